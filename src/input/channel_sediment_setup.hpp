// Set-up of the channel and lake sediment arrays of a run with channel
// sediment routing, and the initial bed store of the erodible nodes.
#pragma once

namespace zavro {

struct run_state;

// Allocates and zeroes the channel and lake sediment arrays and the run's
// channel sediment totals, sets the bed elevations of erodible nodes
// (`new_bel` = `org_bel` = `bel`) and fills the initial bed store of every
// erodible trapezoid and break-point node into its parent layer, its layer 0,
// `initial_volume_of_sand_in_channels` and, for break-point nodes,
// `ch_sand_vol0`. Refuses (code 4000, reported) a sand class without a
// positive diameter or with a specific gravity not above 1, and a kinematic
// viscosity that is not positive: the sand could not settle or move.
void alloc_channel_lake_sediment_arrays(run_state& state);

}  // namespace zavro
