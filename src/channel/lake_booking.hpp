// The water that enters or leaves the channel-network lakes through the
// channel links over one routing sub-step.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct channel_state;
struct channel_lake_state;

// After a sub-step of `bc` seconds: the discharge of the last node of every
// routed link draining into a lake link, or into a link a lake has overtaken,
// joins that lake; a lake's outflow over the structure link below it leaves
// the lake. Each volume is added to `lake_in_dv` or `lake_out_dv` by its
// direction (m3), and to `channels_to_lakes` or `lakes_to_channels` (m3).
void book_lake_sub_step(const channel_state& channel, channel_lake_state& lakes, double bc,
                        double& channels_to_lakes, double& lakes_to_channels);

// The lake-bed seepage over `seconds` at the rates of `lake_gw_flux`: each
// lake cell's volume (rate x `gridsize` x seconds, m3) joins its lake's
// volume, the lakes' total inflow `into_lakes` or outflow `from_lakes` by its
// direction (never the exchange with the cells and channels, `lake_in_dv`
// and `lake_out_dv`: the seepage has its own lines), the cell's
// `lake_source`, which the aquifer takes at its next solve, and, when sized,
// the cell's `lake_cell_gw_volume`. A lake loses at most what it holds: its
// losing cells are scaled down together. `lake_mask` gives the lake of each
// of the `num_cells` cells (0 none).
void apply_lake_bed_seepage(channel_lake_state& lakes, int num_lakes, const ivec1& lake_mask, int num_cells,
                            double gridsize, vec1& lake_cell_gw_volume, double seconds, double& into_lakes,
                            double& from_lakes);

// Moves the lakes' exchange since the last booking (`lake_in_dv`,
// `lake_out_dv`) into the totals given (m3; each lake's share added in turn)
// and empties it, so nothing is counted twice.
void book_lake_exchange(channel_lake_state& lakes, int num_lakes, double& into_lakes, double& overland_to_lake,
                        double& from_lakes, double& overland_from_lake);

}  // namespace zavro
