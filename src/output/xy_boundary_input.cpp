// Boundary values a nested model receives from its parent.
#include "output/xy_boundary_input.hpp"

#include "core/error_state.hpp"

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
