// The channel routing step of the main loop: once per channel interval it
// exchanges water between the cells and the channel nodes, routes the
// network, and keeps the outlet discharge, the depth maxima and the volume
// books of the channels.
#pragma once

namespace zavro {

struct run_state;
struct head_boundary_volumes;

// The step's body (the main loop reaches it through `channel_routing_step`).
// Acts only when the channel schedule is due and explicit or mesh channel
// routing is selected. With channel sediment routing it also moves the
// step's sediment (channel_sediment_step.hpp).
void channel_routing_step(run_state& state);

// The overland-to-channel exchange (channel/overland_channel_exchange.hpp)
// on the run's cells and network for the channel step `dt_seconds`; the
// fixed-head volumes are added to `head` for the caller to book. A
// level-driven flow reaches the common level of node and cell at the
// earliest after `horizon_seconds` (0: the whole step).
double compute_overland_to_channel_inflow(run_state& state, double dt_seconds, head_boundary_volumes& head,
                                          double horizon_seconds = 0.0);

// The same exchange for the channel routing step: the volume spilled onto
// specified-head cells is added to `spilled_onto_boundary` (m3) for the
// caller to book as lost to the boundary; the volume drawn from them is
// booked here, as gained from the specified-head boundary.
double compute_overland_to_channel_inflow(run_state& state, double dt_seconds, double& spilled_onto_boundary,
                                          double horizon_seconds = 0.0);

// Hands the lumped models' booked outflow to the channel entries for a
// channel step of `dt` seconds: at their hourly rate, never more than is
// booked. The water enters `qlat`, so the routing's lateral total counts it
// once; the returned volume (m3) is what entered in this step.
double distribute_lumped_inflow(run_state& state, double dt);

// Outflow of the lumped stores (Sacramento, conceptual groundwater) that the
// channels have not taken yet, m3. While there is some, the channels of a
// long-term run are not put to rest.
double lumped_outflow_waiting(const run_state& state);

// Outflow of the lumped stores reaches idle channels: with explicit routing
// the routing starts again one channel interval from now, as it does for
// the drains' water, so that the stores' base flow keeps the stream flowing.
void start_channels_for_lumped_outflow(run_state& state);

}  // namespace zavro
