// The sediment part of the channel routing step: eroded sediment from the
// stream cells into the channel nodes, the sand transport and the wash-load
// routing of the step, and the step's channel and lake sediment books.
#pragma once

#include "quality/wash_load_routing.hpp"

namespace zavro {

struct run_state;

// The wash-load kernels' view of the run: its channel sediment, size
// classes, network, lakes and cells.
wash_load_view wash_load_view_of(run_state& state);

// The sand transport of one channel step of `dt` seconds on the run's
// network, lakes and bed porosity (quality/channel_sand_transport.hpp).
void channel_sediment_transport(run_state& state, double dt);

// The wash-load routing of one channel step of `dt` seconds on the run's
// network and lakes (quality/wash_load_routing.hpp).
void advect_channel_contaminants(run_state& state, double dt);

// One channel step of `dt` seconds, after the routing. Lateral sediment that
// is not a number stops the run ("qlat_sed is not a number, exiting.",
// code 4000 reported) before anything is moved.
void channel_sediment_step(run_state& state, double dt);

// The net change of the soil surface that the overland sediment pools hold
// reaches the ground record, and with "adjust_elev" the elevations, once
// (`follow_surface_change`); called after every step that moves sediment
// onto or off the cells. Nothing without soil erosion.
void ground_follows_sediment(run_state& state);

// At an event start: clears the event's channel and lake sediment totals and
// takes the sediment the network holds as the event's initial volumes: the
// wash load suspended and the sand stored (every layer and the parent bed)
// in the nodes of the routed links, and each lake's suspended volume (row 0
// their total). The lakes' per-class step entries that the next channel step
// has still to book are kept. Nothing without channel sediment routing.
void start_channel_sediment_event(run_state& state);

// The bed update of the erodible break-point links (channel/xsec_update.hpp)
// on the run's network and channel sand stores, at an event's end. Returns
// 0, or -1 after a stop.
int xsec_update(run_state& state);

}  // namespace zavro
