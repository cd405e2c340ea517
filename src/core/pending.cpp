// Run-control steps whose inputs are not read yet: a run that reaches them
// stops with a clear message.
#include "core/error_state.hpp"
#include "core/model_files.hpp"
#include "core/option_checks.hpp"

namespace zavro {

void check_project_options(run_state&) { fail_not_available("checking project options"); }
void apply_time_step_settings(run_state&) { fail_not_available("the time-step settings"); }
void open_project_files(run_state&) { fail_not_available("opening the project's files"); }

}  // namespace zavro
