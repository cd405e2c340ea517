// The depth map with the channel-network lakes: a lake cell shows its lake's
// water surface above the ground instead of its overland depth.
#pragma once

namespace zavro {

struct run_state;

// The depth map: `output_depth` from the overland depths, with the lake
// cells at their lake's level above the ground when channel lakes are on.
void fill_depth_with_lakes(run_state& s);

}  // namespace zavro
