#include "output/run_warnings.hpp"

#include <algorithm>
#include <cstdio>

#include "core/console.hpp"
#include "core/run_state.hpp"

namespace zavro {

void keep_run_warning(run_state& s, const std::string& text) {
    auto same = std::find_if(s.run_warnings.begin(), s.run_warnings.end(),
                             [&](const run_warning& w) { return w.text == text; });
    if (same == s.run_warnings.end()) {
        s.run_warnings.push_back({text, 1, false});
        return;
    }
    ++same->times;
    // Given again after a summary listed it: the next summary lists it again.
    same->listed = false;
}

void give_run_warning(run_state& s, const std::string& text) {
    print_out("%s", text.c_str());
    keep_run_warning(s, text);
}

bool run_warnings_to_list(const run_state& s) {
    return std::any_of(s.run_warnings.begin(), s.run_warnings.end(), [](const run_warning& w) { return !w.listed; });
}

void list_run_warnings(std::FILE* f, run_state& s) {
    for (run_warning& w : s.run_warnings) {
        if (w.listed) continue;
        w.listed = true;
        std::fprintf(f, "-%s", w.text.c_str());
        if (!w.text.empty() && w.text.back() != '\n') std::fputs("\n", f);
        if (w.times > 1) std::fprintf(f, " (given %lld times in the run)\n", w.times);
        std::fputs("\n", f);
    }
}

}  // namespace zavro
