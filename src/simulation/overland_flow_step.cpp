// The overland flow step: on the water-input schedule it applies the overland
// boundary conditions, routes the surface water between cells and books the
// outlet discharge; in long-term runs it parks the water-input schedule at the
// next event once the surface has gone quiet.
#include <cmath>

#include "core/base/cell_chunks.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "overland/overland_ade.hpp"
#include "overland/overland_boundaries.hpp"
#include "simulation/overland_boundary_step.hpp"
#include "simulation/overland_flow_step.hpp"
#include "overland/overland_explicit.hpp"
#include "overland/overland_lake_extent.hpp"
#include "simulation/overland_sediment_steps.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

// Depths and face flows at or below this count as none (m, m3/s).
constexpr double negligible = 1e-16;

template <class T>
const T* data_or_null(const one_based_vector<T>& values) {
    return values.empty() ? nullptr : values.data();
}
template <class T>
T* data_or_null(one_based_vector<T>& values) {
    return values.empty() ? nullptr : values.data();
}

// Sets `overland_water_present` and `overland_flow_present` from the cells
// outside the lakes. A depth that is not a number stops the run with a
// message, for the lowest such cell, that ends with `when`; the result is
// then false. Parallel over fixed chunks of cells, each taken by whichever
// thread is free (the processors do not all run equally fast); the flags and
// the cell do not depend on the threads.
bool scan_surface(run_state& s, const char* when) {
    const int n = s.num_cells;
    const int* const overland_lake =
        s.overland_lake_map_given && !s.oland_lake_new.empty() ? s.oland_lake_new.data() : nullptr;
    const int* const channel_lake = s.chan_lakes_on && !s.lake_mask.empty() ? s.lake_mask.data() : nullptr;
    const bool lakes = overland_lake != nullptr || channel_lake != nullptr;
    const double* const depth = s.overland_depth.data();
    const double* const flux_x = s.overland_flux_x.data();
    const double* const flux_y = s.overland_flux_y.data();
    int water = 0, flow = 0;
    first_failure not_a_number;
#pragma omp parallel for schedule(dynamic, 1) reduction(| : water, flow) if (n >= min_parallel_cells)
    for (int chunk_index = 0; chunk_index < cell_chunk_count; ++chunk_index) {
        const cell_chunk chunk = chunk_of_cells(n, chunk_index);
        if (lakes) {
            for (int k = chunk.first; k <= chunk.last; ++k) {
                if (overland_lake != nullptr && overland_lake[k] > 0) continue;
                if (channel_lake != nullptr && channel_lake[k] > 0) continue;
                const double h = depth[k];
                if (std::isnan(h)) not_a_number.note(k);
                if (h > negligible) water = 1;
                if (!flow && (std::fabs(flux_x[k]) > negligible || std::fabs(flux_y[k]) > negligible)) flow = 1;
            }
            continue;
        }
        // Without lakes every cell counts: the depths in one pass without
        // branches, the cell that is not a number sought only where there is one.
        int not_a_number_here = 0, water_here = 0;
        for (int k = chunk.first; k <= chunk.last; ++k) {
            const double h = depth[k];
            not_a_number_here |= std::isnan(h);
            water_here |= h > negligible;
        }
        if (not_a_number_here) {
            for (int k = chunk.first; k <= chunk.last; ++k)
                if (std::isnan(depth[k])) {
                    not_a_number.note(k);
                    break;
                }
        }
        water |= water_here;
        // Once a thread has met a flowing face it reads no more fluxes.
        for (int k = chunk.first; k <= chunk.last && !flow; ++k)
            if (std::fabs(flux_x[k]) > negligible || std::fabs(flux_y[k]) > negligible) flow = 1;
    }
    if (not_a_number.failed()) {
        stop_with_message(format_text("A non-real overland flow water depth has been detected in cell %d %s.\n",
                                      not_a_number.item(), when));
        return false;
    }
    // A lake over the outlet drains through it even where every other cell
    // is dry; it is water to route, not a flowing face, so a resting
    // long-term surface still rests.
    if (overland_lake != nullptr && lake_stands_over_outlet(s.overland_lakes.data(), overland_lake,
                                                            s.elevation.data(), s.outlet_cell))
        water = 1;
    if (water) s.overland_water_present = 1;
    if (flow) s.overland_flow_present = 1;
    return true;
}

// The quiet surface of a long-term run: the water-input schedule waits for
// the next event, and the infiltration schedule either follows it or, while
// the soil still takes water, the hourly hydrometeorology schedule.
void park_quiet_surface(run_state& s) {
    const double T = s.current_time;
    s.surface_water_present = 0;
    const int next_event = s.event + 1;
    const double next_start = next_event >= 1 && next_event < max_events ? s.event_start_times[next_event] : T;
    s.water_input.next = next_start;
    s.water_input.last = next_start - s.water_input.interval_days;
    if (!s.chan_explic) s.qout = 0.0;  // with channels the outlet discharge is the channel's

    const infiltration_traits scheme = scheme_of(s);
    const bool soil_takes_water =
        (scheme.solves_columns || s.gw_simulation || (scheme.redistributes && s.redist_initialised)) &&
        s.overland_water_present;
    if (soil_takes_water) {
        s.infiltration.next = s.hydromet.next;
        s.infiltration.set_interval(3600.0);
        s.soil_et.next = s.hydromet.next;
        s.soil_et.set_interval(3600.0);
    } else {
        s.infiltration.next = s.water_input.next;
        s.infiltration.last = s.water_input.last;
    }

    if (s.gw_simulation) {
        // The channels hold no water in this version: channel routing is not built.
        const double groundwater_step_s = s.gw_timestep;
        if (s.infiltration.interval_s > groundwater_step_s) {
            s.groundwater.set_interval(groundwater_step_s);
            s.groundwater.next = std::fmin(T, s.hydromet.next);
            s.infiltration.set_interval(s.groundwater.interval_s);
            s.infiltration.next = T + s.infiltration.interval_days;
        } else {
            s.groundwater.set_interval(groundwater_step_s);
            s.groundwater.next = T;
        }
    }
}

// With both kinds of lake the explicit scheme routes in its channel-lake
// form, so the cells of the overland lakes are routed as plain ground. Their
// water belongs to their lake, which holds it as volume: what the routing left
// on them joins the lake's pending change, once.
void hand_overland_lake_cells_to_their_lakes(run_state& s) {
    if (!s.overland_lake_map_given || s.oland_lake_new.empty() || s.overland_lakes.empty()) return;
    const double area = s.gridsize * s.gridsize;  // m2
    for (int k = 1; k <= s.num_cells; ++k) {
        const int lake = s.oland_lake_new[k];
        if (lake <= 0 || !(s.overland_depth[k] > 0.0)) continue;
        s.overland_lakes[lake].pending_volume_change += s.overland_depth[k] * area;
        s.overland_depth[k] = 0.0;
        s.overland_lake_changed = 1;
    }
}

}  // namespace

// The routing's view of the run, with the channel-network lakes when the
// network has them.
explicit_overland_cells explicit_cells_of(run_state& s) {
    explicit_overland_cells c;
    c.num_cells = s.num_cells;
    c.gridsize = s.gridsize;
    c.mask = s.mask.row_table();
    c.elevation = s.elevation.data();
    c.rightcon = s.rightcon.data();
    c.belowcon = s.belowcon.data();
    c.leftcon = s.leftcon.data();
    c.abovecon = s.abovecon.data();
    c.slope_x = s.slope_x.data();
    c.slope_y = s.slope_y.data();
    c.retent_dep = s.retent_dep.data();
    c.dist_rough = s.dist_rough.data();
    c.overland_depth = s.overland_depth.data();
    c.overland_depth_change = s.overland_depth_work.data();
    c.overland_flux_x = s.overland_flux_x.data();
    c.overland_flux_y = s.overland_flux_y.data();
    c.outlet_cell = s.outlet_cell;
    c.outslope = s.outslope;
    c.chan_explic = s.chan_explic;
    c.quiet = s.quiet;
    if (s.dike_map_given) c.dike_mask = data_or_null(s.dike_mask);
    if (s.dike_map_given && s.lowspot_file_given && !s.low_spots.empty()) {
        c.num_low_spots = s.num_low_spots;
        c.low_spots = s.low_spots.data();
        c.low_spot_flow_cell = data_or_null(s.low_spot_flow_cell);
    }
    if (!s.wetland_mask.empty() && !s.wetlands.empty()) {
        c.wetland_mask = s.wetland_mask.data();
        c.wetlands = s.wetlands.data();
    }
    if (s.overland_lake_map_given && !s.oland_lake_new.empty() && !s.overland_lakes.empty()) {
        c.oland_lake_new = s.oland_lake_new.data();
        c.overland_lakes = s.overland_lakes.data();
    }
    if (s.chan_lakes_on && s.num_lakes > 0 && !s.lake_mask.empty()) {
        c.num_lakes = s.num_lakes;
        c.lake_cells = s.lake_cells.data();
        c.lake_by_rating = s.yes_defined_curve_lake.data();
        c.lake_search = &s.lake_search;
        c.lake_mask = s.lake_mask.data();
        c.lake_elev = s.lake_elev.data();
        c.lake_volume = s.lake_volume.data();
        c.lake_in_dv = s.lake_in_dv.data();
        c.lake_out_dv = s.lake_out_dv.data();
    }
    if (s.ov_boundary) c.boundary_type = data_or_null(s.boundary_type);
    c.face_volume_x = data_or_null(s.overland_call_volume_x);
    c.face_volume_y = data_or_null(s.overland_call_volume_y);
    return c;
}

ade_overland_cells ade_cells_of(run_state& s) {
    ade_overland_cells c;
    c.grid = explicit_cells_of(s);
    c.roughness_exp = data_or_null(s.roughness_exp);
    c.overtype = s.overtype;
    c.sweep_order = s.ade_sweep_order;
    if (c.grid.overland_lakes != nullptr) c.num_overland_lakes = s.num_overland_lakes;
    if (s.route_lat_snow == 1 && !s.snow_swe.empty() && !s.sn_stat.empty()) {
        c.snow_swe = s.snow_swe.data();
        c.snow_state = s.sn_stat.row_table();
        c.snow_darcy = s.snow_darcy;
    }
    return c;
}

namespace {

// The routers add the water each face moves in a call to the call volumes:
// they start every call at nothing.
void clear_call_volumes(run_state& s) {
    if (s.overland_call_volume_x.empty()) return;
    double* const vx = s.overland_call_volume_x.data();
    double* const vy = s.overland_call_volume_y.data();
    const int n = s.num_cells;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) vx[k] = vy[k] = 0.0;
}

// The constituents take the water of every call since their last step.
void keep_call_volumes_for_constituents(run_state& s) {
    if (s.overland_face_volume_x.empty() || s.overland_call_volume_x.empty()) return;
    const double* const cx = s.overland_call_volume_x.data();
    const double* const cy = s.overland_call_volume_y.data();
    double* const vx = s.overland_face_volume_x.data();
    double* const vy = s.overland_face_volume_y.data();
    const int n = s.num_cells;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        vx[k] += cx[k];
        vy[k] += cy[k];
    }
    // The water over a dike's low spot crosses a face the routing keeps shut:
    // it stands on that face (east and south faces positive out of the cell).
    if (!s.dike_map_given || !s.lowspot_file_given) return;
    for (int k = 1; k <= s.num_low_spots && k <= s.low_spots.size(); ++k) {
        const low_spot& spot = s.low_spots[k];
        const double v = spot.moved_volume;
        const int a = s.mask[spot.row][spot.column];
        if (v == 0.0 || a <= 0) continue;
        switch (spot.side) {
        case 2: vx[a] += v; break;
        case 4: vy[a] += v; break;
        case 8:
            if (const int b = s.leftcon[a]; b > 0) vx[b] -= v;
            break;
        case 1:
            if (const int b = s.abovecon[a]; b > 0) vy[b] -= v;
            break;
        default: break;
        }
    }
}

}  // namespace

void overland_flow_step(run_state& s) {
    // Snow roughness on every pass, also when the step is not due.
    if (s.snow_roughness_given && !s.dist_rough_copy.empty()) {
        const int n = s.num_cells;
        const double* const snow_swe = s.snow_swe.empty() ? nullptr : s.snow_swe.data();
        const double* const bare = s.dist_rough_copy.data();
        double* const rough = s.dist_rough.data();
        const double snow_roughness = s.snow_roughness;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int k = 1; k <= n; ++k)
            rough[k] = snow_swe != nullptr && snow_swe[k] > 0.0 ? snow_roughness : bare[k];
    }
    if (!due_now(s, s.water_input.next)) return;

    const double T = s.current_time;
    const double dt = elapsed_seconds(s, s.water_input.last);  // s
    s.overland_water_present = 0;
    s.overland_flow_present = 0;

    if (s.ov_boundary) {
        set_overland_boundary_values(s);
        if (error_state.fatal) return;
        apply_overland_boundaries(s, dt);
        if (error_state.fatal) return;
    }
    // The overland pumps of the "ov_pump" card: no reader fills their list in
    // this version, so with the card there is nothing to take out.

    if (!scan_surface(s, "after applying overland boundary conditions and overland pumping")) return;

    // `qout` is the outlet discharge in m3/s. With channel routing it is the
    // channel's, set by the channel step; the overland outlet then passes
    // nothing and the field is left alone.
    if (!s.chan_explic) s.qout = 0.0;
    clear_call_volumes(s);
    if (s.overland_water_present) {
        head_boundary_volumes head;
        double outlet_volume = 0;  // m3
        if (s.overtype == 1) {
            const long long held_before = s.explicit_memory.steps_held_at_floor;
            outlet_volume = route_overland_explicit(dt, explicit_cells_of(s), s.explicit_memory, head);
            if (held_before == 0 && s.explicit_memory.steps_held_at_floor > 0)
                give_run_warning(s, held_at_floor_warning(s.explicit_memory));
            if (s.chan_lakes_on) hand_overland_lake_cells_to_their_lakes(s);
        } else {
            outlet_volume = route_overland_ade(dt, ade_cells_of(s), s.ade_memory, head);
            if (outlet_volume < 0 || error_state.fatal) return;  // the sub-step became too small: stopped
            if (s.ade_memory.long_steps > 0 && !s.ade_memory.long_steps_warned) {
                s.ade_memory.long_steps_warned = true;
                give_run_warning(s, ade_long_step_warning(s.ade_memory));
            }
        }
        keep_call_volumes_for_constituents(s);
        s.volume_lost_to_specified_head_boundary += head.into_head_cells;
        s.volume_gained_from_specified_head_boundary += head.out_of_head_cells;

        if (s.flood_grid_given && !s.flood_max_depth.empty())
            update_maximum_values(s.overland_depth.data(), s.flood_max_depth.data(), s.num_cells);
        s.ade_sweep_order = s.ade_sweep_order == 1 ? 2 : 1;
        if (!s.chan_explic) {
            s.event_discharge_volume += outlet_volume;
            s.total_amount_of_discharge += outlet_volume;
            if (s.ov_con_trans) s.ov_outlet_volume += outlet_volume;
            s.qout = dt > 0.0 ? outlet_volume / dt : 0.0;  // m3/s
        }
    }

    overland_sediment_step(s, dt);

    if (s.overland_lake_map_given) s.overland_lake_changed = 1;

    s.water_input.last = T;
    s.water_input.next = T + s.water_input.interval_days;
    if (s.rain_falling) return;

    s.overland_water_present = 0;
    s.overland_flow_present = 0;
    if (!scan_surface(s, "after overland flow routing")) return;

    if (s.long_term && !s.exfil_present && !s.overbank_flow &&
        (!s.overland_water_present || !s.overland_flow_present))
        park_quiet_surface(s);
}

}  // namespace zavro
