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

ZAVRO_GATED_STEP(sediment_constituent_source_step, s.soil_erosion_given && s.sediment_contam, "sediment-bound constituents")
ZAVRO_GATED_STEP(channel_sediment_constituent_step, s.chan_sediment_routing && s.sediment_contam,
                 "sediment-bound constituents in the channels")

#undef ZAVRO_GATED_STEP

}  // namespace zavro
