// Water that the run's state holds or has booked, read for the event and run
// balances by the steps and the summaries alike.
#pragma once

namespace zavro {

struct run_state;

// Water held as snow over the cells outside channel lakes, m3.
double snow_water_volume(const run_state& s);

// Takes the surface evaporation each cell has booked in `direct_evap_cm`
// since the last call (cm) and clears it; returns the volume, m3.
double take_direct_evaporation(run_state& s);

// Water on its way in a Sacramento run, m3: the infiltration the hourly step
// has not yet taken into the stores and the stores' outflow the channels have
// not yet taken (at most about an hour of each).
double sacramento_water_in_transit(const run_state& state);

}  // namespace zavro
