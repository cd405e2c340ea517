// The subsurface drain (pipe) network steps that the set-up calls.
#pragma once

namespace zavro {

struct run_state;

// Set-up: reads the drain network and makes its per-cell exchange vectors
// when the "storm_sewer" card is given; does nothing otherwise.
void init_superlink(run_state& state);

}  // namespace zavro
