// Channel steps that are not built yet.
#include "channel/channel_input_file.hpp"
#include "channel/channel_steps.hpp"
#include "core/error_state.hpp"
#include "core/run_state.hpp"

namespace zavro {

void connect_superlink_outlets(run_state& s) {
    if (!s.chan_explic || !s.storm_sewer_given) return;
    fail_not_available("the connection of the drain network to the channels");
}

}  // namespace zavro
