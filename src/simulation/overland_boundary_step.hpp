// The overland boundary conditions of a run (see overland/overland_boundaries.hpp).
//
// The overland step calls, when "ov_boundary" is on and before the pumps and
// the routing, `set_overland_boundary_values` and then
// `apply_overland_boundaries`.
#pragma once

namespace zavro {

struct run_state;

// Sets the boundary value in force of every listed cell for the current time.
void set_overland_boundary_values(run_state& state);

// Applies every cell's condition over the step of `dt_seconds` and adds the
// volumes to the run's boundary totals. Does nothing once the run is stopped.
void apply_overland_boundaries(run_state& state, double dt_seconds);

}  // namespace zavro
