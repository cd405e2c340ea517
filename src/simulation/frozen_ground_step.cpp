// The hourly frozen ground index of every cell of a run.
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/frozen_ground.hpp"
#include "simulation/hydromet_step.hpp"

namespace zavro {

void update_frozen_ground_index(run_state& s) {
    const hmet_record& w = s.hmet;
    const int n = s.num_cells;
    if (n <= 0) return;
    if (s.cfgi.size() < n) s.cfgi = vec1::zeroed(n);

    // Daily means of the two gages, deg C (hours not yet read count as 0).
    double t1 = 0, t2 = 0;
    for (int h = 0; h < 24; ++h) {
        t1 += w.hmet_temperature_history[0][static_cast<std::size_t>(h)];
        t2 += w.hmet_temperature_history[1][static_cast<std::size_t>(h)];
    }
    t1 /= 24.0;
    t2 /= 24.0;

    const bool gridded = s.hmet_ascii_given != 0 && w.hmet_cell_air_temperature.size() >= n;
    const bool has_elevation = s.elevation.size() >= n;
    const bool two_gages = w.hmet_orog_gages_given && w.orog_gages_file_given && has_elevation;
    const bool lapse = w.hmet_orog_gages_given && !w.orog_gages_file_given && has_elevation;
    // Two gages at one elevation give no lapse rate (the reader warned when it
    // read the header): their cells take the main gage's mean unchanged.
    const double gage_rise_km = (w.orog_gage2_elevation - w.orog_gage1_elevation) / 1000.0;
    const bool overland_lakes = s.overland_lake_map_given && s.oland_lake_new.size() >= n;
    const bool channel_lakes = s.chan_lakes_on && s.lake_mask.size() >= n;
    const bool snow = s.snow_swe.size() >= n;

    // Each cell reads the hour's shared values and writes only its own index.
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int c = 1; c <= n; ++c) {
        double t = t1;
        if (gridded) {
            // A cell the grid gives no value takes the hour's mean of the others.
            const double cell_t = w.hmet_cell_air_temperature[c];
            t = cell_t > hmet_missing_limit ? cell_t : w.hmet_air_temperature;
        } else if (two_gages) {
            if (gage_rise_km != 0)
                t = (t2 - t1) / gage_rise_km * (s.elevation[c] - w.orog_gage1_elevation) / 1000.0 + t1;
        } else if (lapse) {
            t = (s.elevation[c] - w.hmet_elev_gage) / 1000.0 * w.hmet_lapse_rate + t1;
        }
        if (overland_lakes && s.oland_lake_new[c] > 0) continue;
        if (channel_lakes && s.lake_mask[c] > 0) continue;
        const double snow_cm = snow ? s.snow_swe[c] * 100.0 : 0.0;
        if (s.snow_no_infiltrate == 1 && snow_cm > 1e-16)
            s.cfgi[c] = frozen_ground_under_snow;
        else
            s.cfgi[c] = frozen_ground_hour(s.cfgi[c], t, snow_cm);
    }
}

}  // namespace zavro
