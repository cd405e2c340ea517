// The water that enters or leaves the channel-network lakes through the
// channel links over one routing sub-step.
#pragma once

namespace zavro {

struct run_state;

// After a sub-step of `bc` seconds: the discharge of the last node of every
// routed link draining into a lake link, or into a link a lake has overtaken,
// joins that lake; a lake's outflow over the structure link below it leaves
// the lake. Each volume is added to `lake_in_dv` or `lake_out_dv` by its
// direction (m3).
void book_lake_sub_step(run_state& s, double bc);

// The lake-bed seepage over `seconds` at the rates of `lake_gw_flux`: each
// lake cell's volume (rate x gridsize x seconds, m3) joins its lake's volume,
// `lake_in_dv` or `lake_out_dv` by its direction, and the cell's
// `lake_source`, which the aquifer takes at its next solve. A lake loses at
// most what it holds: its losing cells are scaled down together.
void apply_lake_bed_seepage(run_state& s, double seconds);

// Moves the lakes' exchange since the last booking (`lake_in_dv`,
// `lake_out_dv`) into the run's lake totals and empties it, so nothing is
// counted twice.
void book_lake_exchange(run_state& s);

}  // namespace zavro
