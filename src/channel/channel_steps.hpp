// Channel network steps that the single-run driver calls.
#pragma once

namespace zavro {

struct run_state;

// Sets the initial channel state before the time loop and opens the channel
// point-source file.
void initialize_channel_state(run_state& state);

// Set-up: reads the channel input file and builds the channel network when
// explicit channel routing is on; does nothing otherwise.
void init_channel_network(run_state& state);

// Set-up, only with explicit channel routing: finds the channel node and link
// of every drain-network outlet that drains onto a stream.
void connect_superlink_outlets(run_state& state);

}  // namespace zavro
