// Channel network steps that the single-run driver calls.
#pragma once

#include "input/channel_initial_state.hpp"  // initialize_channel_state
#include "input/channel_setup.hpp"          // init_channel_network

namespace zavro {

struct run_state;

// Set-up, only with explicit channel routing: finds the channel node and link
// of every drain-network outlet that drains onto a stream.
void connect_superlink_outlets(run_state& state);

}  // namespace zavro
