// Channel steps that are not built yet.
#include "channel/channel_steps.hpp"
#include "core/error_state.hpp"

namespace zavro {

void initialize_channel_state(run_state&) { fail_not_available("the initial channel state"); }

}  // namespace zavro
