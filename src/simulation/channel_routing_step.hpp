// The channel routing step of the main loop: once per channel interval it
// exchanges water between the cells and the channel nodes, routes the
// network, and keeps the outlet discharge, the depth maxima and the volume
// books of the channels.
#pragma once

namespace zavro {

struct run_state;

// The step's body (the main loop reaches it through `channel_routing_step`).
// Acts only when the channel schedule is due and explicit or mesh channel
// routing is selected. Channel lakes, the stream-aquifer exchange, channel
// sediment and the drain network are not part of this version: a run that
// switches them on stops with a message.
void channel_routing_step(run_state& state);

}  // namespace zavro
