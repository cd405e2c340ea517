// Wash load in the channels: the fine size classes carried in suspension
// from node to node, and the suspended sediment of the channel lakes.
#pragma once

namespace zavro {

struct run_state;

// One channel step of `dt` seconds: adds the step's lateral fine sediment to
// the node stores, advects the suspended volumes, records the node and
// outlet rates and the concentrations, and, with channel lakes, settles and
// mixes the lakes' suspended sediment. Called after the sand transport.
void advect_channel_contaminants(run_state& state, double dt);

}  // namespace zavro
