// Sediment, contaminant and nutrient steps that are not built yet: nothing
// while their process is off, a stop when the project switches it on. The
// set-up steps report at once, so that the set-up stops there.
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "quality/quality_steps.hpp"

namespace zavro {

void stop_unbuilt_constituent_transport(run_state& s) {
    if (s.ov_con_trans) stop_not_available("overland constituent transport");
}

}  // namespace zavro
