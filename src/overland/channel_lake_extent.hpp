// The changing extent of the channel-network lakes: the lake volume turned
// into level, area and cells, the hourly lake evaporation, and the depth map
// with the lake depths.
//
// The two kinds of lake hold their cells differently. A sequence lake (no
// rating table) holds exactly the first `lake_cells` points of its search
// list and grows or shrinks at the end of that prefix. A rating lake holds
// the listed cells whose ground lies below its rating level, wherever they
// stand in the list: whatever walks a lake's cells must walk all its points
// and act where `lake_mask` names the lake (`for_each_lake_cell`).
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct run_state;
struct channel_lake_state;

// Magnus-Tetens constants of the saturation vapour pressure over water,
// es = 6.11 exp(17.3 T / (T + 237.3)) hPa with T in degrees Celsius.
inline constexpr double tetens_es0_hpa = 6.11;
inline constexpr double tetens_a = 17.3;
inline constexpr double tetens_b_celsius = 237.3;

// Calls `f(cell)` for every cell that lake `lake` holds now: the first
// `lake_cells` listed points of a sequence lake, and every listed point of a
// rating lake whose cell `lake_mask` gives to that lake.
template <class F>
void for_each_lake_cell(const channel_lake_state& k, const imatrix1& mask, const ivec1& lake_mask, int lake, F&& f);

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

// The depth map: `output_depth` from the overland depths, with the lake
// cells at their lake's level above the ground when channel lakes are on.
void fill_depth_with_lakes(run_state& s);

}  // namespace zavro

#include "channel/channel_lake_data.hpp"

namespace zavro {

template <class F>
void for_each_lake_cell(const channel_lake_state& k, const imatrix1& mask, const ivec1& lake_mask, int lake, F&& f) {
    const bool rating = k.yes_defined_curve_lake[lake] == 1;
    const int last = rating ? k.numpts[lake] : k.lake_cells[lake];
    for (int m = 1; m <= last; ++m) {
        const int cell = mask[k.lake_search[lake][1][m]][k.lake_search[lake][2][m]];
        if (cell < 1) continue;
        if (rating && lake_mask[cell] != lake) continue;
        f(cell);
    }
}

}  // namespace zavro
