// Rain onto the surface and canopy interception.
#include "simulation/rain_to_surface.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/cell_chunks.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/snow.hpp"
#include "simulation/hydromet_step.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

constexpr double mm_h_s_to_m = 1.0 / 3600000.0;  // (mm/h) x s -> m

}  // namespace

double interception_month_factor(int month, double latitude, int seasonal_rs) {
    if (!seasonal_rs || month < 1 || month > 12) return 1.0;
    static constexpr double south[13] = {1, 4, 4, 4, 2.5, 1, 1, 1, 1, 1, 2.5, 4, 4};  // latitude < 37
    static constexpr double north[13] = {1, 4, 4, 4, 4, 3, 2, 1, 1, 1, 2.5, 4, 4};    // latitude >= 37
    return latitude < 37 ? south[month] : north[month];
}

void apply_canopy_interception(int num_cells, double dt, const double* icep_stor, const double* icep_coef,
                               const double* rain_rate, double* ri_eff, double* icep_dep, double& total_interception,
                               double cell_size, int month, int seasonal_rs, double latitude, int chan_lakes_on,
                               const int* lake_mask) {
    const double f = interception_month_factor(month, latitude, seasonal_rs);
    const double area = cell_size * cell_size;
    // Each cell keeps to its own canopy; the kept volume is summed by fixed
    // chunks, so the total does not depend on the thread count.
    double kept_volume[cell_chunk_count] = {};  // m3 per chunk
#pragma omp parallel for schedule(static) if (num_cells >= min_parallel_cells)
    for (int c = 0; c < cell_chunk_count; ++c) {
        const cell_chunk chunk = chunk_of_cells(num_cells, c);
        double chunk_kept = 0;  // m3
        for (int i = chunk.first; i <= chunk.last; ++i) {
            const double r = rain_rate[i];
            if (r < 0) {
                ri_eff[i] = 0;
                continue;
            }
            if (chan_lakes_on && lake_mask != nullptr && lake_mask[i] > 0) {
                ri_eff[i] = r;
                continue;
            }
            const double free = std::max(icep_stor[i] / f - icep_dep[i], 0.0);  // mm
            const double coef = icep_coef[i] / f;
            const double fall = r * dt / 3600.0;  // mm this step
            double kept = 0;                      // mm
            if (free > fall) {
                ri_eff[i] = 0;
                kept = fall;
            } else {
                // The store fills with `free`; of the rest the canopy keeps the
                // fraction coef and passes the remainder.
                const double beyond = fall - free;
                kept = free + coef * beyond;
                ri_eff[i] = (1 - coef) * beyond / dt * 3600.0;
            }
            icep_dep[i] += kept;
            chunk_kept += kept * area / 1000.0;
        }
        kept_volume[c] = chunk_kept;
    }
    for (const double v : kept_volume) total_interception += v;
}

namespace {

// The rain of one step on cells first..last, in cell order, adding to `sums`;
// stops at the first cell whose depth is not a number or negative.
int rain_on_cells(const rain_surface_cells& cells, int first, int last, rain_surface_totals& sums) {
    const double area = cells.cell_size * cells.cell_size;
    const double dt = cells.dt;
    for (int i = first; i <= last; ++i) {
        const double t = cells.cell_air_temperature != nullptr ? cells.cell_air_temperature[i] : cells.air_temperature;
        const double volume = dt * cells.rain_rate[i] * area * mm_h_s_to_m;

        if (cells.lake_mask != nullptr && cells.lake_mask[i] > 0) {
            const int lake = cells.lake_mask[i];
            cells.lake_volume[lake] += volume;
            sums.volume_of_flow_into_lakes += volume;
            sums.volume_precip_to_lakes += volume;
            sums.volume_precip_to_lake += volume;
            sums.total_amount_of_precip += volume;
            if (cells.lake_precip_volume != nullptr) cells.lake_precip_volume[lake] += volume;
            continue;
        }

        const double rate = cells.ri_eff != nullptr ? cells.ri_eff[i] : cells.rain_rate[i];
        const double reaching = cells.ri_eff != nullptr ? area * rate * dt * mm_h_s_to_m : volume;
        sums.event_reference_volume += reaching;
        sums.total_amount_of_precip += reaching;
        sums.event_rain_volume_sum += rate;

        // Rain on an overland-lake cell joins the lake's pending change and
        // nothing else: the cell's depth stays as it is, and the lake extent
        // update books the change into the lake's volume and run totals.
        if (cells.oland_lake_new != nullptr && cells.oland_lake_new[i] > 0) {
            cells.overland_lakes[cells.oland_lake_new[i]].pending_volume_change += reaching;
            sums.overland_lake_changed = 1;
            if (cells.overland_depth_work != nullptr) cells.overland_depth_work[i] = 0;
            continue;
        }

        if (cells.long_term && t <= cells.snow_temp_base) {
            sums.snow_present = 1;
            if (cells.eb_snow) cells.snowfall_factor[i] = 1;
            const double fallen = cells.snowfall_factor[i] * rate * dt * mm_h_s_to_m;  // m
            cells.snow_swe[i] += fallen;
            sums.snowfall += fallen * area;
            continue;
        }

        const double depth = dt * rate * mm_h_s_to_m;  // m
        const int boundary = cells.boundary_type != nullptr ? cells.boundary_type[i] : 0;
        if (boundary == 2 || boundary == 3 || boundary == 9)
            sums.volume_lost_to_specified_head_boundary += area * depth;
        else
            cells.overland_depth[i] += depth;
        if (std::isnan(cells.overland_depth[i])) return i;
        if (cells.overland_depth[i] < -1e-16) return -i;
        if (cells.overland_depth_work != nullptr) cells.overland_depth_work[i] = 0;
    }
    return rain_depth_ok;
}

// `rain_on_cells` for a grid without lakes whose rain never falls as snow:
// the same sums in the same order, kept in registers, and no tests per cell
// for what the grid does not have (nor a rate read per cell under a uniform
// storm without a canopy).
template <bool intercepted, bool uniform = false>
int rain_on_ground(const rain_surface_cells& cells, int first, int last, rain_surface_totals& sums) {
    const double area = cells.cell_size * cells.cell_size;
    const double dt = cells.dt;
    const double* const rain_rate = cells.rain_rate;
    const double* const ri_eff = cells.ri_eff;
    const int* const boundary_type = cells.boundary_type;
    double* const depth_of = cells.overland_depth;
    double* const work = cells.overland_depth_work;
    double reference = sums.event_reference_volume, precip = sums.total_amount_of_precip;
    double rain_sum = sums.event_rain_volume_sum, lost = sums.volume_lost_to_specified_head_boundary;
    int status = rain_depth_ok;
    for (int i = first; i <= last; ++i) {
        double rate = 0, reaching = 0;
        if constexpr (intercepted) {
            rate = ri_eff[i];
            reaching = area * rate * dt * mm_h_s_to_m;
        } else {
            rate = uniform ? cells.uniform_rate : rain_rate[i];
            reaching = dt * rate * area * mm_h_s_to_m;
        }
        reference += reaching;
        precip += reaching;
        rain_sum += rate;

        const double depth = dt * rate * mm_h_s_to_m;  // m
        const int boundary = boundary_type != nullptr ? boundary_type[i] : 0;
        if (boundary == 2 || boundary == 3 || boundary == 9)
            lost += area * depth;
        else
            depth_of[i] += depth;
        if (std::isnan(depth_of[i])) {
            status = i;
            break;
        }
        if (depth_of[i] < -1e-16) {
            status = -i;
            break;
        }
        if (work != nullptr) work[i] = 0;
    }
    sums.event_reference_volume = reference;
    sums.total_amount_of_precip = precip;
    sums.event_rain_volume_sum = rain_sum;
    sums.volume_lost_to_specified_head_boundary = lost;
    return status;
}

// The rain of one step on cells first..last with the chunk's own sums, kept
// on this thread's stack while the chunk runs (the chunks' sums share cache lines).
int rain_on_chunk(const rain_surface_cells& cells, int first, int last, rain_surface_totals& chunk_sums) {
    rain_surface_totals sums;
    const bool ground_only = cells.lake_mask == nullptr && cells.oland_lake_new == nullptr && !cells.long_term;
    int status = rain_depth_ok;
    if (!ground_only) status = rain_on_cells(cells, first, last, sums);
    else if (cells.ri_eff != nullptr) status = rain_on_ground<true>(cells, first, last, sums);
    else if (cells.uniform_rain) status = rain_on_ground<false, true>(cells, first, last, sums);
    else status = rain_on_ground<false>(cells, first, last, sums);
    chunk_sums = sums;
    return status;
}

void add_rain_sums(const rain_surface_totals& sums, rain_surface_totals& totals) {
    totals.total_amount_of_precip += sums.total_amount_of_precip;
    totals.event_reference_volume += sums.event_reference_volume;
    totals.volume_precip_to_lake += sums.volume_precip_to_lake;
    totals.volume_precip_to_lakes += sums.volume_precip_to_lakes;
    totals.volume_of_flow_into_lakes += sums.volume_of_flow_into_lakes;
    totals.volume_of_flow_into_overland_lakes += sums.volume_of_flow_into_overland_lakes;
    totals.volume_lost_to_specified_head_boundary += sums.volume_lost_to_specified_head_boundary;
    totals.event_rain_volume_sum += sums.event_rain_volume_sum;
    totals.overland_lake_changed |= sums.overland_lake_changed;
    totals.snow_present |= sums.snow_present;
    totals.snowfall += sums.snowfall;
}

}  // namespace

int apply_rain_to_cells(const rain_surface_cells& cells, rain_surface_totals& totals) {
    const int n = cells.num_cells;
    // Rain on a lake adds to the lake's volume, which many cells share: those
    // runs keep to one thread. The chunks are the same either way, and so are
    // the sums.
    const bool lakes = cells.lake_mask != nullptr || cells.oland_lake_new != nullptr;
    rain_surface_totals step[cell_chunk_count] = {};  // the step's sums of each chunk
    int failure[cell_chunk_count] = {};               // each chunk's first bad depth, as the result below
    const auto rain_chunk = [&](int c) {
        const cell_chunk chunk = chunk_of_cells(n, c);
        failure[c] = rain_on_chunk(cells, chunk.first, chunk.last, step[c]);
    };
    // A grid below the parallel size does not enter a parallel region at all:
    // this runs at every step of a storm, and even a region on one thread
    // costs more than the rain of a small grid. Each chunk goes to whichever
    // thread is free: the processors do not all run equally fast.
    if (n >= min_parallel_cells && !lakes) {
#pragma omp parallel for schedule(dynamic, 1)
        for (int c = 0; c < cell_chunk_count; ++c) rain_chunk(c);
    } else {
        for (int c = 0; c < cell_chunk_count; ++c) rain_chunk(c);
    }
    for (const rain_surface_totals& sums : step) add_rain_sums(sums, totals);
    if (n >= 1)
        totals.last_air_temperature =
            cells.cell_air_temperature != nullptr ? cells.cell_air_temperature[n] : cells.air_temperature;
    // The chunks lie in cell order: the first failing chunk holds the lowest cell.
    for (const int result : failure)
        if (result != rain_depth_ok) return result;
    return rain_depth_ok;
}

const double* cell_air_temperatures(const run_state& s) {
    const bool per_cell = (s.hmet_ascii_given || s.hmet_ascii_pet_given || s.hmet.hmet_orog_gages_given) &&
                          s.hmet.hmet_cell_air_temperature.size() >= s.num_cells;
    return per_cell ? s.hmet.hmet_cell_air_temperature.data() : nullptr;
}

void apply_rainfall_to_surface(run_state& s) {
    if (s.precip_state != precip_raining || !due_now(s, s.water_input.next)) return;

    const double dt = elapsed_seconds(s, s.water_input.last);

    const bool interception = s.interception_coeff_given != 0;
    if (interception)
        apply_canopy_interception(s.num_cells, dt, s.icep_stor.data(), s.icep_coef.data(), s.rain_rate.data(),
                                  s.ri_eff.data(), s.icep_dep.data(), s.total_amount_of_interception, s.gridsize,
                                  s.month, s.seasonal_rs, s.latitude, s.chan_lakes_on, s.lake_mask.data());

    const bool overland_lakes = s.overland_lake_map_given && !s.oland_lake_new.empty() && !s.overland_lakes.empty();
    if (overland_lakes)
        for (int k = 0; k <= s.overland_lakes.size(); ++k) s.overland_lakes[k].pending_volume_change = 0;

    rain_surface_cells cells;
    cells.num_cells = s.num_cells;
    cells.cell_size = s.gridsize;
    cells.dt = dt;
    cells.rain_rate = s.rain_rate.data();
    cells.uniform_rain = s.uniform_rate_held;
    cells.uniform_rate = s.uniform_rate;
    cells.ri_eff = interception ? s.ri_eff.data() : nullptr;
    cells.overland_depth = s.overland_depth.data();
    cells.overland_depth_work = s.overland_depth_work.data();
    // Rain on a specified-head cell leaves through the boundary.
    if (s.ov_boundary && !s.boundary_type.empty()) cells.boundary_type = s.boundary_type.data();
    if (s.chan_lakes_on && !s.lake_mask.empty()) {
        cells.lake_mask = s.lake_mask.data();
        cells.lake_volume = s.lake_volume.data();
        if (s.chan_con_trans && !s.lake_precip_volume.empty()) cells.lake_precip_volume = s.lake_precip_volume.data();
    }
    if (overland_lakes) {
        cells.oland_lake_new = s.oland_lake_new.data();
        cells.overland_lakes = s.overland_lakes.data();
    }

    // Long-term runs: rain at or below the snow base temperature falls as snow.
    if (s.long_term && !s.snow_swe.empty()) {
        cells.long_term = 1;
        cells.air_temperature = s.air_temperature;
        cells.cell_air_temperature = cell_air_temperatures(s);
        cells.snow_temp_base = s.snow_temp_base;
        cells.eb_snow = s.eb_snow;
        cells.snowfall_factor = s.SCF.data();
        cells.snow_swe = s.snow_swe.data();
    }

    rain_surface_totals totals;
    totals.total_amount_of_precip = s.total_amount_of_precip;
    totals.event_reference_volume = s.event_reference_volume;
    totals.volume_of_flow_into_overland_lakes = s.volume_of_flow_into_overland_lakes;
    totals.event_rain_volume_sum = s.event_rain_volume_sum;
    totals.volume_lost_to_specified_head_boundary = s.volume_lost_to_specified_head_boundary;
    totals.volume_precip_to_lake = s.volume_precip_to_lake;
    totals.volume_precip_to_lakes = s.volume_precip_to_lakes;
    totals.volume_of_flow_into_lakes = s.volume_of_flow_into_lakes;
    totals.snowfall = s.total_snowfall;
    const int failed = apply_rain_to_cells(cells, totals);
    s.total_amount_of_precip = totals.total_amount_of_precip;
    s.event_reference_volume = totals.event_reference_volume;
    s.volume_of_flow_into_overland_lakes = totals.volume_of_flow_into_overland_lakes;
    s.event_rain_volume_sum = totals.event_rain_volume_sum;
    s.volume_lost_to_specified_head_boundary = totals.volume_lost_to_specified_head_boundary;
    s.overland_lake_changed |= totals.overland_lake_changed;
    s.volume_precip_to_lake = totals.volume_precip_to_lake;
    s.volume_precip_to_lakes = totals.volume_precip_to_lakes;
    s.volume_of_flow_into_lakes = totals.volume_of_flow_into_lakes;
    s.total_snowfall = totals.snowfall;

    if (failed > 0) {
        stop_with_message(format_text("A non-real number for water depth has been detected for overland cell %d "
                                      "after applying rainfall\n",
                                      failed));
        return;
    }
    if (failed < 0) {
        stop_with_message(format_text("A negative depth has been detected for overland cell %d after applying "
                                      "rainfall, check your rainfall input for negative values\n",
                                      -failed));
        return;
    }

    if (s.event_rain_volume_sum > 0) {
        s.rain_timesteps += 1;
        if (s.first_rain) {
            s.time_of_first_rain = s.elapsed_time;
            s.first_rain = 0;
        }
    }

    // Snow that fell in this step, and the pack under the rain.
    if (cells.long_term) {
        s.snow_present |= totals.snow_present;
        if (s.snow_present && (totals.last_air_temperature > s.snow_temp_base || !s.eb_snow) &&
            !s.snow.nwsrfs_ati.empty()) {
            set_snow_weather(s, false);
            s.snow.hourly_call = 0;
            s.snow.rainfall_active = 1;
            s.snow.single_precip_record = s.uniform_precip || s.record_count == 1;
            s.snow_present = snow_accumulation_melt(s, dt);
            s.snow.rainfall_active = 0;
        }
    }
}

}  // namespace zavro
