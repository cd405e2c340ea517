// The constituent part of an event start: the overland constituent clocks
// restart from the clock, and the per-constituent event totals start from the
// masses the state holds now.
//
// Units: cell masses g, event totals kg (mass / 1000).
#include "simulation/event_constituents.hpp"

#include <algorithm>
#include <initializer_list>

#include "core/base/cell_chunks.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

namespace {

// Entries 1..min(n, size) of each array := 0.
void clear_totals(std::initializer_list<checked_array<double>*> totals, int n) {
    for (checked_array<double>* total : totals)
        for (int c = 1; c <= std::min(n, total->count); ++c) (*total)[c] = 0;
}

// The masses constituent c holds at the event start, kg.
struct event_start_sums {
    double overland = 0;  // in the overland water, outside channel lakes
    double land = 0;      // on the land surface (with soil transport: the soil top layer)
    double soil = 0;      // in the soil columns, all layers
};

event_start_sums constituent_masses(const run_state& s, int c) {
    const int n = s.num_cells;
    const double* mass = s.constituent_mass.row(c);
    const double* loads = s.ov_mass_loads.row(c);
    double* const* soil = s.soil_con_trans && c <= s.soil_mass.count ? s.soil_mass.planes[c] : nullptr;
    const bool skip_lakes = s.chan_lakes_on && !s.lake_mask.empty();
    const int layers = s.constituent_soil_layers;
    event_start_sums chunk_sums[cell_chunk_count] = {};
    // The sums go by fixed chunks, so the totals do not depend on the thread count.
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 0; k < cell_chunk_count; ++k) {
        const cell_chunk chunk = chunk_of_cells(n, k);
        event_start_sums& sums = chunk_sums[k];
        for (int j = chunk.first; j <= chunk.last; ++j) {
            // The water of a channel-lake cell and its mass are the lake's.
            if (mass != nullptr && !(skip_lakes && s.lake_mask[j] > 0)) sums.overland += mass[j] / 1000.0;
            if (loads != nullptr) sums.land += loads[j] / 1000.0;
            if (soil != nullptr)
                for (int l = 1; l <= layers; ++l) sums.soil += soil[j][l] / 1000.0;
        }
    }
    event_start_sums total;
    for (const event_start_sums& sums : chunk_sums) {
        total.overland += sums.overland;
        total.land += sums.land;
        total.soil += sums.soil;
    }
    // An overland lake's water is overland water.
    if (const double* lakes = s.ov_lake_con_mass.row(c))
        for (int u = 1; u <= s.num_overland_lakes && u <= s.ov_lake_con_mass.row_length; ++u)
            total.overland += lakes[u] / 1000.0;
    return total;
}

}  // namespace

void restart_overland_constituent_clocks(run_state& s) {
    if (!s.ov_con_trans) return;
    const double t = s.current_time;
    const double iw = s.water_input.interval_days;
    s.constituent_interval_s = s.water_input.interval_s;
    s.constituent_interval_days = iw;
    s.constituent_next = s.ov_precip_con_next = t + iw;
    s.constituent_last = s.ov_precip_con_last = t;
    // The cell masses follow the infiltration that empties the cells.
    s.ov_con_mass_next = s.infiltration.next;
    s.ov_con_mass_last = s.infiltration.last;
    if (s.contam_from_mapping_table) {
        s.ov_con_infil_next = s.ov_con_uptake_next = t + iw;
        s.ov_con_infil_last = s.ov_con_uptake_last = t;
    }
    if (s.krl_on) {
        s.krl_ov_soil_next = s.krl_ov_next = t + iw;
        s.krl_ov_soil_last = s.krl_ov_last = t;
    }
}

// The rain's and the melt's mass enters the cells as it falls and is booked
// later, with the transport (its pool). Mass still waiting in the pool at an
// event start, melt between the storms above all, is already in the cells and
// so in the event's initial mass: it is booked to the run's totals now, not
// again as the new event's precipitation.
void book_waiting_precipitation_mass(run_state& s, int c) {
    double* pool = s.ov_precip_mass.row(c);
    if (pool == nullptr) return;
    double waiting = 0;  // g
    for (int j = 1; j <= s.num_cells && j <= s.ov_precip_mass.row_length; ++j) {
        waiting += pool[j];
        pool[j] = 0;
    }
    if (c <= s.OV_PRECIP_MASS.count) s.OV_PRECIP_MASS[c] += waiting / 1000.0;
    if (c <= s.global_precip_mass.count) s.global_precip_mass[c] += waiting / 1000.0;
}

void start_constituent_event_totals(run_state& s) {
    const int n = s.num_constituents;
    for (int c = 1; c <= n; ++c) book_waiting_precipitation_mass(s, c);
    clear_totals({&s.event_ov_precip_mass, &s.event_ov_decay_mass, &s.event_ov_uptake_mass, &s.event_ov_qlat_mass,
                  &s.event_ov_mass_out, &s.event_ov_exfil_mass, &s.event_ov_infil_mass, &s.event_ov_point_mass,
                  &s.event_ov_mass_init, &s.event_ov_land_mass, &s.event_ov_neg_mass},
                 n);
    if (s.krl_on) clear_totals({&s.event_ov_krl_gain_mass, &s.event_ov_krl_loss_mass}, n);
    if (s.soil_con_trans)
        clear_totals({&s.event_soil_mass_init, &s.event_soil_infil_mass, &s.event_soil_seep_down_mass,
                      &s.event_soil_seep_up_mass, &s.event_soil_decay_mass, &s.event_soil_to_surface_mass,
                      &s.event_surface_to_soil_mass, &s.event_soil_sed_mass},
                     n);
    for (const constituent_total_entry& t : constituent_total_table())
        if (t.event) clear_totals({&(s.*t.member)}, n);
    for (int c = 1; c <= n; ++c) {
        const event_start_sums sums = constituent_masses(s, c);
        s.event_ov_mass_init[c] += sums.overland;
        s.event_ov_land_mass[c] += sums.land;
        if (s.soil_con_trans) s.event_soil_mass_init[c] += sums.soil;
        if (s.drain_constituents.active()) s.event_drain_mass_init[c] = s.drain_constituents.drain_mass[c] / 1000.0;
    }
}

void constituents_follow_initial_water(run_state& s, int j, double before, double after) {
    if (!s.ov_con_trans) return;
    if (s.chan_lakes_on && !s.lake_mask.empty() && s.lake_mask[j] != 0) return;
    const double area = s.gridsize * s.gridsize;  // m2
    constexpr double presence = 1e-16;            // a depth below this is no water, m
    for (int c = 1; c <= s.num_constituents; ++c) {
        if (c > s.constituent_mass.count || c > s.constituent_conc.count) break;
        double& mass = s.constituent_mass.rows[c][j];  // g
        double& conc = s.constituent_conc.rows[c][j];  // g/m3
        const double held = mass;
        if (after > before) {
            const double initial = c <= s.ov_initial_conc.count ? s.ov_initial_conc.rows[c][j] : 0.0;
            mass += (after - before) * area * initial;
        } else {
            mass = before > presence ? mass * after / before : 0.0;
        }
        conc = after > presence ? mass / (after * area) : 0.0;
        const double added = (mass - held) / 1000.0;  // kg
        if (c <= s.OV_MASS_INIT.count) s.OV_MASS_INIT[c] += added;
        if (c <= s.GLOBAL_MASS_INIT.count) s.GLOBAL_MASS_INIT[c] += added;
    }
    if (!s.overland_depth_prev.empty()) s.overland_depth_prev[j] = after;
}

}  // namespace zavro
