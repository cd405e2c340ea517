// The overland schemes' views of a run: the run state's arrays and switches
// that the explicit and ADE routings take, as the overland flow step hands
// them over.
#pragma once

#include "overland/overland_ade.hpp"
#include "overland/overland_explicit.hpp"

namespace zavro {

struct run_state;

// The routing's view of a run, with the channel-network lakes when the
// network has them.
explicit_overland_cells explicit_cells_of(run_state& state);
// The ADE scheme's view of a run: the routing's view and the scheme's own.
ade_overland_cells ade_cells_of(run_state& state);

}  // namespace zavro
