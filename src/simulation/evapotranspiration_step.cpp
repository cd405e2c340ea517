// The hourly evapotranspiration of every cell of a run: the weather of the
// hour, the surface energy balance and the rates (see hydromet/evapotranspiration.hpp).
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/evapotranspiration.hpp"
#include "simulation/hydromet_step.hpp"

namespace zavro {

namespace {

// Allocates the outputs of the step that the set-up has not made (a run that
// reaches the step without them, or a caller outside the model).
void ensure_et_arrays(run_state& s) {
    const int n = s.num_cells;
    for (vec1* v : {&s.pet_rate, &s.aet_rate, &s.ground_temperature, &s.surface_energy_residual, &s.albedo})
        if (v->size() < n) *v = vec1::zeroed(n);
    // Penman-Monteith without vegetation maps: the least height, no canopy
    // resistance, full transmission (a coefficient of 0 means 1).
    if (s.et_calc_penman)
        for (vec1* v : {&s.vheight, &s.tcoeff, &s.canopy})
            if (v->size() < n) *v = vec1::zeroed(n);
}

// The gridded quantities in the order of `grid_mean`, with the kind whose
// default stands in when no cell of a grid has a value.
constexpr std::array<hmet_quantity, 6> gridded_kinds = {
    hmet_quantity::pressure,          hmet_quantity::cloud_cover,      hmet_quantity::relative_humidity,
    hmet_quantity::air_temperature,   hmet_quantity::global_radiation, hmet_quantity::wind_speed};

std::array<const vec1*, 6> gridded_quantities(const hmet_record& w) {
    return {&w.hmet_cell_pressure,          &w.hmet_cell_cloud_cover,       &w.hmet_cell_relative_humidity,
            &w.hmet_cell_air_temperature,   &w.hmet_cell_global_radiation,  &w.hmet_cell_wind_speed};
}

// Gridded grids the reader has not sized yet hold no value in any cell.
void ensure_gridded_arrays(run_state& s) {
    const int n = s.num_cells;
    hmet_record& w = s.hmet;
    for (vec1* v : {&w.hmet_cell_pressure, &w.hmet_cell_cloud_cover, &w.hmet_cell_relative_humidity,
                    &w.hmet_cell_air_temperature, &w.hmet_cell_global_radiation, &w.hmet_cell_wind_speed}) {
        if (v->size() >= n) continue;
        *v = vec1::zeroed(n);
        for (int c = 1; c <= n; ++c) (*v)[c] = hmet_missing_value;
    }
}

// Threads for the hourly energy balance: the run's threads, but no more than
// the processors that other programs leave idle by the one-minute load
// average (this run's own thread counted as busy). On a machine busier than
// its processors a region waits at its closing barrier until every worker
// has been scheduled, which costs more than the balance itself. Any count
// gives the same numbers: each cell solves its own balance.
int energy_balance_threads() {
    const int most = omp_get_max_threads();
    double load = 0;  // runnable tasks, one-minute mean
    if (most <= 1 || getloadavg(&load, 1) != 1) return most;
    const int idle = omp_get_num_procs() - static_cast<int>(load) + 1;
    return std::clamp(idle, 1, most);
}

const double* data_or_null(const vec1& v) { return v.empty() ? nullptr : v.data(); }

}  // namespace

double evapo_trans(run_state& s) {
    const hmet_record& w = s.hmet;
    const int n = s.num_cells;
    if (n <= 0) return w.hmet_air_temperature;
    ensure_et_arrays(s);

    const bool gridded = s.hmet_ascii_given != 0;
    const bool per_cell_temperature =
        (gridded || w.hmet_orog_gages_given) && w.hmet_cell_air_temperature.size() >= n;

    // Gridded weather: a cell whose grid gives no value (the missing mark)
    // takes the mean of the cells that have one, or the quantity's default
    // when no cell has; the air temperature of the hour is the mean.
    std::array<double, 6> grid_mean = {};
    first_failure grid_gap;
    if (gridded) {
        ensure_gridded_arrays(s);
        const std::array<const vec1*, 6> grids = gridded_quantities(w);
        for (std::size_t q = 0; q < grids.size(); ++q) {
            double sum = 0;
            int count = 0;
            for (int c = 1; c <= n; ++c) {
                const double v = (*grids[q])[c];
                if (v > hmet_missing_limit) {
                    sum += v;
                    ++count;
                } else {
                    grid_gap.note(c);
                }
            }
            grid_mean[q] = count > 0 ? sum / count : hmet_repair_memory::physical_default(gridded_kinds[q]);
        }
    }
    const double air_temperature = gridded ? grid_mean[3] : w.hmet_air_temperature;

    // The first call of every run starts the ground at the air temperature.
    if (!s.et_ground_temperature_set) {
        double* ground = s.ground_temperature.data();
        const double* cell_t = per_cell_temperature ? w.hmet_cell_air_temperature.data() : nullptr;
        const double station_t = air_temperature;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int c = 1; c <= n; ++c) {
            const double t = cell_t && cell_t[c] > hmet_missing_limit ? cell_t[c] : station_t;
            ground[c] = t + kelvin_offset;
        }
        s.et_ground_temperature_set = 1;
    }

    // Scalars of the hour.
    et_step_cells in;
    in.station = {w.hmet_pressure * 0.1, w.hmet_air_temperature + kelvin_offset, w.hmet_wind_speed,
                  w.hmet_relative_humidity / 100.0, w.hmet_cloud_cover / 10.0, w.hmet_global_radiation};
    const int j = et_day_of_year(s.year, s.month, s.day);
    const int hour = std::clamp(s.hour, 0, 23);
    in.month_factor = s.seasonal_rs ? seasonal_resistance_factor(s.month, s.latitude) : 1.0;
    in.hour_factor = canopy_resistance_hour_factor[static_cast<std::size_t>(hour)];
    in.sun = sun_at(s.latitude * et_pi / 180.0, j, hour);

    in.gridded = gridded;
    in.penman = s.et_calc_penman != 0;
    in.snow = s.snow_present != 0 && s.snow_swe.size() >= n;
    in.reduce = s.area_reduction_given != 0 && s.area_reduction.size() >= n;
    in.orog = w.hmet_orog_gages_given && !gridded && w.hmet_cell_air_temperature.size() >= n;
    in.have_depth = s.overland_depth.size() >= n;
    in.have_slopes = s.slope_x.size() >= n && s.slope_y.size() >= n;
    if (gridded) {
        const std::array<const vec1*, 6> grids = gridded_quantities(w);
        for (std::size_t q = 0; q < grids.size(); ++q) in.grid[q] = grids[q]->data();
        in.grid_mean = grid_mean;
    }
    in.cell_air_temperature = data_or_null(w.hmet_cell_air_temperature);
    in.overland_depth = data_or_null(s.overland_depth);
    in.snow_swe = data_or_null(s.snow_swe);
    in.slope_x = data_or_null(s.slope_x);
    in.slope_y = data_or_null(s.slope_y);
    in.area_reduction = data_or_null(s.area_reduction);
    in.tcoeff = data_or_null(s.tcoeff);
    in.canopy = data_or_null(s.canopy);
    in.albedo = s.albedo.data();
    in.vheight = s.vheight.empty() ? nullptr : s.vheight.data();
    in.ground_temperature = s.ground_temperature.data();
    in.surface_energy_residual = s.surface_energy_residual.data();
    in.pet_rate = s.pet_rate.data();
    in.aet_rate = s.aet_rate.data();

    first_failure cloud_clamped, not_converged, not_finite;

    // Each cell solves its own energy balance and writes only its own values.
    const int threads = n >= min_parallel_solve_cells ? energy_balance_threads() : 1;
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int c = 1; c <= n; ++c) evapotranspiration_cell(in, c, cloud_clamped, not_converged, not_finite);

    if (grid_gap.failed()) raise_error(238, {}, {}, grid_gap.item());
    if (cloud_clamped.failed()) raise_error(235, {}, {}, cloud_clamped.item());
    if (not_converged.failed()) raise_error(236, {}, {}, not_converged.item());
    if (not_finite.failed()) raise_error(237, {}, {}, not_finite.item());
    return air_temperature;
}

}  // namespace zavro
