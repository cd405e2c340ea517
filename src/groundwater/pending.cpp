// Groundwater and drain steps that are not built yet: nothing while their
// process is off, a stop when the project switches it on.
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "groundwater/drain_network.hpp"

namespace zavro {

void init_superlink(run_state& s) {
    if (!s.storm_sewer_given) return;
    fail_not_available("the subsurface drain network");
    report_error(error_state);
}

}  // namespace zavro
