// The constituent part of an event start.
#pragma once

namespace zavro {

struct run_state;

// With overland constituents on: the overland constituent interval becomes
// the water-input interval and the transport clock and its sub-step clocks
// restart from the current time (the cell-mass clock from the infiltration
// clock, the channel-exchange clock from the channel routing clock).
void restart_overland_constituent_clocks(run_state& state);

// Clears the per-constituent event totals and starts the event's initial
// masses from the state: the overland water outside channel lakes, the land
// surface, and (with soil transport) every layer of the soil columns, kg.
void start_constituent_event_totals(run_state& state);

// The event start set the overland depth of cell `j` from `before` to
// `after` (m), as it does for a wetland pool: water added carries the
// concentration the run's initial overland water has there, water taken
// leaves at the cell's; the cell's new mass is the run's initial mass as
// the added water is its initial volume. Cells of a channel lake are the
// lake's and keep none.
void constituents_follow_initial_water(run_state& state, int j, double before, double after);

}  // namespace zavro
