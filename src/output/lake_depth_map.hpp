// The depth map with the lakes: a cell of a channel-network lake or of an
// overland lake shows its lake's water surface above the ground instead of
// its overland depth.
#pragma once

namespace zavro {

struct run_state;

// The depth map: `output_depth` from the overland depths, with the lake
// cells at their lake's level above the ground (0 where the ground stands
// above an overland lake's level).
void fill_depth_with_lakes(run_state& s);

// The overland lake of every cell (1-based, 0 none), or null when the run
// has no overland lakes.
const int* overland_lake_of_cells(const run_state& s);

}  // namespace zavro
