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
// surface, (with soil transport) every layer of the soil columns, and (with
// channel constituents) the channel nodes and lakes, kg.
void start_constituent_event_totals(run_state& state);

// At the event end: the masses the state holds now, kg per constituent, for
// the event summary's balances: the overland water outside channel lakes
// (`OV_MASS_FINAL`), the land surface (`OV_LAND_MASS_FINAL`), the soil
// columns (`soil_mass_final`), the channel nodes (`chan_con_final`) and the
// channel lakes (`event_lake_con_final`).
void total_constituent_event_finals(run_state& state);

}  // namespace zavro
