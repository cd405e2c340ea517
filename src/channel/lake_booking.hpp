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

}  // namespace zavro
