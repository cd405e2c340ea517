// The channel routing step of the main loop: once per channel interval it
// exchanges water between the cells and the channel nodes, routes the
// network, and keeps the outlet discharge, the depth maxima and the volume
// books of the channels.
#pragma once

namespace zavro {

struct run_state;

// The step's body (the main loop reaches it through `channel_routing_step`).
// Acts only when the channel schedule is due and explicit or mesh channel
// routing is selected. With channel sediment routing it also moves the
// step's sediment (channel_sediment_step.hpp).
void channel_routing_step(run_state& state);

// Outflow of the lumped stores (Sacramento, conceptual groundwater) that the
// channels have not taken yet, m3. While there is some, the channels of a
// long-term run are not put to rest.
double lumped_outflow_waiting(const run_state& state);

// Outflow of the lumped stores reaches idle channels: with explicit routing
// the routing starts again one channel interval from now, as it does for
// the drains' water, so that the stores' base flow keeps the stream flowing.
void start_channels_for_lumped_outflow(run_state& state);

}  // namespace zavro
