// Where a warning goes from code that has no run state at hand.
#include "core/base/run_warning_sink.hpp"

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"

namespace zavro {

namespace {

run_warning_keeper run_keeper = nullptr;  // see set_run_warning_keeper

}  // namespace

void set_run_warning_keeper(run_warning_keeper keeper) { run_keeper = keeper; }

void give_run_warning(const std::string& text) {
    print_out("%s", text.c_str());
    keep_run_warning(text);
}

void keep_run_warning(const std::string& text) {
    if (run_keeper != nullptr) run_keeper(text);
}

void emit_run_warning(const std::string& text) {
    emit_warning_text(error_log_file, text);
    keep_run_warning(text);
}

}  // namespace zavro
