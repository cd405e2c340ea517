// Boundary values a parent model writes for a nested model.
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "output/output_steps.hpp"

namespace zavro {

void setup_xy_outputs(run_state& s) {
    if (s.project_input.xybdyoutput_on) fail_not_available("the nested-model boundary output");
}

}  // namespace zavro
