// The shares in which the channel grid-stream entries take the basin outflow
// of the two lumped models.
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

}  // namespace zavro
