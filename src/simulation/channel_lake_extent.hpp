// The changing extent of the channel-network lakes: the lake volume turned
// into level, area and cells, and the hourly lake evaporation. Both reach
// into the overland depths, the aquifer codes and the constituents of the
// cells a lake takes or gives back.
#pragma once

#include "channel/channel_lake_cells.hpp"

namespace zavro {

struct run_state;

// Magnus-Tetens constants of the saturation vapour pressure over water,
// es = 6.11 exp(17.3 T / (T + 237.3)) hPa with T in degrees Celsius.
inline constexpr double tetens_es0_hpa = 6.11;
inline constexpr double tetens_a = 17.3;
inline constexpr double tetens_b_celsius = 237.3;

// The extent update of every lake: spreads each lake's volume change since
// its previous update over level, area and cells, taking the surface water of
// the cells it takes in (booked in `lake_in_dv`) and, with overland sediment,
// their suspended sediment (`move_cell_sediment_into_lake`). Two sequence
// lakes meeting print the merge message and store code 4000 (the run stops
// after the step).
void update_lake_extent_from_cell_lists(run_state& s);

// One hydrometeorological hour of evaporation from every lake (air
// temperature in degrees Celsius, relative humidity in percent, wind speed in
// m/s); the volume taken is added to `cumulative_lake_evap` and to
// `volume_of_lake_evap`, never more than a lake holds. The suspended sediment
// stays behind (`lake_sediment_after_evaporation`). The extent update follows.
void apply_lake_evaporation(run_state& s, double air_temp_c, double rel_humidity_pct, double wind_speed_ms);

}  // namespace zavro
