// Water that the run's state holds or has booked, read for the event and run balances by the steps and the
// summaries alike.
#include "core/state/stored_water.hpp"

#include "core/state/run_state.hpp"

namespace zavro {

double snow_water_volume(const run_state& s) {
    const int n = s.num_cells;
    if (s.snow_swe.size() < n) return 0.0;
    const bool lakes = s.chan_lakes_on && s.lake_mask.size() >= n;
    double depth = 0;  // m summed over the cells
    for (int j = 1; j <= n; ++j)
        if (!lakes || s.lake_mask[j] <= 0) depth += s.snow_swe[j];
    return depth * s.gridsize * s.gridsize;
}

double take_direct_evaporation(run_state& s) {
    if (!s.long_term || s.direct_evap_cm.size() < s.num_cells) return 0.0;
    double cm = 0;  // summed over the cells
    for (int j = 1; j <= s.num_cells; ++j) {
        cm += s.direct_evap_cm[j];
        s.direct_evap_cm[j] = 0;
    }
    return cm / 100.0 * s.gridsize * s.gridsize;
}

double sacramento_water_in_transit(const run_state& s) {
    const double not_yet_taken = (s.sac_infil_depth - s.sac_prev_infil_depth) * s.gridsize * s.gridsize;
    return not_yet_taken + s.sac_chan_pending;
}

}  // namespace zavro
