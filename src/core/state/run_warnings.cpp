// Warnings a run gives, from the reading of its project file to its end.
#include "core/state/run_warnings.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "core/base/console.hpp"
#include "core/state/run_state.hpp"
#include "core/base/error_state.hpp"

namespace zavro {

namespace {

run_state* loop_run = nullptr;  // see set_warning_run

// The keeper of the run going on, for the warnings given without its state.
void keep_in_loop_run(const std::string& text) {
    if (loop_run != nullptr) keep_run_warning(*loop_run, text);
}

}  // namespace

void set_warning_run(run_state* s) {
    loop_run = s;
    set_run_warning_keeper(s != nullptr ? keep_in_loop_run : nullptr);
}

void keep_run_warning(run_state& s, const std::string& printed) {
    // Kept without the blank lines some warnings open with.
    const std::size_t start = printed.find_first_not_of('\n');
    if (start == std::string::npos) return;
    const std::string text = printed.substr(start);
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
        // One line end after the text, whatever blank lines it ends with.
        std::string_view text = w.text;
        while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        std::fprintf(f, "-%.*s\n", static_cast<int>(text.size()), text.data());
        if (w.times > 1) std::fprintf(f, " (given %lld times in the run)\n", w.times);
        std::fputs("\n", f);
    }
}

}  // namespace zavro
