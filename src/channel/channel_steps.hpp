// Channel network steps that the single-run driver calls.
#pragma once

namespace zavro {

struct run_state;

// Sets the initial channel state before the time loop and opens the channel
// point-source file.
void initialize_channel_state(run_state& state);

}  // namespace zavro
