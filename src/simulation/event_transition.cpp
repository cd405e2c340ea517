// The exchange with a host environment before the loop, and the transition
// at the end of an event.
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

void initialize_exchange(run_state& s) {
    if (s.qob) fail_not_available("runs in the QOB host environment");
}

void end_event_transition(run_state& s) {
    if (!s.event_ended) return;
    if (s.qob) return fail_not_available("runs in the QOB host environment");
    if (s.chan_sediment_routing) return fail_not_available("channel sediment routing");
    s.event_ended = 0;
    s.event_finished = 1;
}

}  // namespace zavro
