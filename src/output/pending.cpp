// Output steps that are not built yet: a run that reaches one stops with a
// clear message instead of going on without its outputs.
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "output/output_steps.hpp"

namespace zavro {

void setup_xy_outputs(run_state& s) {
    if (s.project_input.xybdyoutput_on) fail_not_available("the nested-model boundary output");
}

}  // namespace zavro

#include "output/xy_boundary_input.hpp"

namespace zavro {

void read_xy_boundary_file(project_input&, const std::string&, std::string_view, std::string_view, bool) {
    fail_not_available("nested-model boundary input");
}
void read_xy_stream_boundary_file(project_input&, const std::string&) {
    fail_not_available("nested-model stream boundary input");
}
void read_xy_stream_ts_boundary_file(project_input&, const std::string&) {
    fail_not_available("nested-model stream boundary input");
}

}  // namespace zavro
