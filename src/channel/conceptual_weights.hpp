// The shares in which the channel grid-stream entries take the basin outflow
// of the two lumped models, and the hand-over of that outflow to `qlat`.
#pragma once

namespace zavro {

struct run_state;

// Fills `gst_sac_weight`: each entry's channel length times the topographic
// index of its cell (length alone without the index), normalised to sum 1.
// Failures stop the run.
void compute_sacramento_weights(run_state& state);

// Fills `gst_cgw_weight` from the upslope areas that each link adds to the
// network, per node and by the entry's share of the node, normalised to sum 1.
void compute_cgw_weights(run_state& state);

// Hands the lumped models' booked outflow to the channel entries for a
// channel step of `dt` seconds: at their hourly rate, never more than is
// booked. The water enters `qlat`, so the routing's lateral total counts it
// once; the returned volume (m3) is what entered in this step.
double distribute_lumped_inflow(run_state& state, double dt);

}  // namespace zavro
