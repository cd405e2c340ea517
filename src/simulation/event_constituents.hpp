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

}  // namespace zavro
