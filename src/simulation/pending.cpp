// Process steps whose processes are not built yet. A step does nothing while
// its process is off; a project that switches the process on stops with a
// clear message instead of running without it.
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

// A step of a process that is not built yet: nothing while the process is
// off, a stop when the project switches it on.
#define ZAVRO_GATED_STEP(step, switched_on, feature) \
    void step(run_state& s) {                        \
        if (switched_on) fail_not_available(feature); \
    }

ZAVRO_GATED_STEP(apply_overland_point_sources, s.ov_point_source_given, "overland point sources")
ZAVRO_GATED_STEP(soil_column_constituent_step, s.soil_con_trans, "soil-column constituents")
ZAVRO_GATED_STEP(overland_constituent_step, s.ov_con_trans, "overland constituents")
ZAVRO_GATED_STEP(overland_constituent_transport_step, s.ov_con_trans, "overland constituent transport")
ZAVRO_GATED_STEP(channel_constituent_sources_step, s.chan_con_trans, "channel constituents")
ZAVRO_GATED_STEP(channel_constituent_routing_step, s.chan_con_trans, "channel constituent routing")

#undef ZAVRO_GATED_STEP

}  // namespace zavro
