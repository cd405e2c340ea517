// The groundwater step of the main loop: on its own schedule, one implicit
// solve of the aquifer over the groundwater interval, and the run totals
// that the aquifer's balance and the run's overall balance take.
//
// The aquifer is coupled here to wells, static fluxes, bottom leakage, its
// fixed-head cells, the stream beds and the beds of the channel lakes (the
// seepage the channel routing left per cell since the last solve), and to the
// soil above the water table: the Richards soil columns, or the
// soil-moisture accounting of Green-Ampt redistribution and layered soils.
#include <algorithm>
#include <cmath>

#include "channel/channel_routing.hpp"
#include "channel/channel_section.hpp"
#include "simulation/channel_flow_route.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/aquifer_arrays.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "input/xy_boundary_input.hpp"
#include "groundwater/aquifer.hpp"
#include "overland/soil_layer_record.hpp"
#include "overland/richards_hydraulics.hpp"
#include "overland/richards_water_table.hpp"
#include "groundwater/groundwater_solver.hpp"
#include "simulation/stream_aquifer_exchange.hpp"
#include "simulation/overland_constituent_steps.hpp"
#include "simulation/process_steps.hpp"
#include "simulation/soil_moisture_rebuild.hpp"

namespace zavro {

namespace {

// The bed seepage `volumes` (m3 per cell, positive from the aquifer) that the
// channel routing left since the last solve, into the run's totals by `book`
// (the solve takes them from the cells). Every solved cell counts: a river
// cell a lake has taken meanwhile still hands the aquifer what it exchanged
// before.
template <typename Book>
void book_bed_seepage(run_state& s, const vec1& volumes, Book book) {
    for (int k = 1; k <= s.num_cells; ++k) {
        const double w = volumes[k];
        if (w != 0.0 && !gw_fixed_head(s.gwbound[k])) book(s, w);
    }
}

void book_stream_seepage(run_state& s) {
    if (!s.stream_loss || !s.aquifer.chan_explic || s.cell_river_exchange.empty()) return;
    book_bed_seepage(s, s.cell_river_exchange, book_bed_exchange);
}

// The lake beds likewise (the channel routing, or the last step without
// routing, left their seepage in lake_source).
void book_lake_seepage(run_state& s) {
    if (!lake_bed_seepage_on(s)) return;
    groundwater_aquifer& aq = s.aquifer;
    if (aq.lake_losses != 1) {
        // From now on the aquifer reads the run's lake volumes.
        aq.own.lake_source.release();
        aq.lake_source = {};
        aq.chan_lakes_on = aq.lake_losses = 1;
    }
    book_bed_seepage(s, s.lake_source, book_lake_bed_exchange);
}

// Lakes whose channels are not routed exchange with the aquifer here, over
// the groundwater interval `dt` (s), at the rates just computed.
void lake_seepage_without_routing(run_state& s, double dt) {
    if (!lake_bed_seepage_on(s)) return;
    book_lake_exchange(s);
    apply_lake_bed_seepage(s, dt);
    book_lake_exchange(s);
}

// Channels that are not routed but hold standing water lose it through
// their beds over the interval `dt` (s): at most what each node holds, the
// volume taken from its area and left per cell for the next solve. Returns
// false after a stop on a negative area.
bool drain_standing_water(run_state& s, double dt) {
    for (int i = 1; i <= s.links; ++i) {
        if (!link_is_routed(s.ltype[i], s.nx[i])) continue;
        const double dx = s.node_spacing[i];
        for (int j = 1; j <= s.nx[i]; ++j) {
            double& q = s.qriv[j][i];
            double held = s.area[j][i] * dx;  // m3
            const double loss = -q * dx * dt;
            const bool emptied = q < 0.0 && held < loss;
            if (emptied) {
                // Scale the losing entries of the node to what it holds.
                q = 0.0;
                for (int r = 1; r <= s.streamcells; ++r)
                    for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
                        if (s.gst_link[r][e] != i || s.gst_node[r][e] != j) continue;
                        if (s.gst_qriv[r][e] < 0.0) s.gst_qriv[r][e] *= held / loss;
                        q += s.gst_pct[r][e] * s.gst_qriv[r][e];
                    }
            }
            held += dt * q * dx;
            // A node that loses all it holds keeps nothing, or what its
            // gaining entries bring: never less. What the scaled loss misses
            // by rounding (a few units in the last place of the volume) must
            // not read as a negative area.
            if (emptied) held = std::max(held, 0.0);
            double& a = s.area[j][i];
            a = held / dx;
            if (std::fabs(a) < 1e-15) a = 0.0;
            if (a < 0.0) {
                stop_with_message(format_text(
                    "Error undating channels for groundwater influence without routing: node %d link %d \n", j, i));
                return false;
            }
        }
    }
    // Each entry's volume goes to its cell and, with channel constituents, to
    // the entry's exchange volume, which the constituent step reads (and
    // clears) as the node's mass leaving at its concentration, or arriving at
    // the aquifer's. Every node counts, scaled or not: the water of each left
    // its area above, and a pool that loses water without its mass would
    // concentrate as it drains.
    const bool constituents = s.chan_con_trans && !s.gst_qriv_vol.empty();
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
            const int i = s.gst_link[r][e], j = s.gst_node[r][e];
            if (!link_is_routed(s.ltype[i], s.nx[i]) || j > s.nx[i]) continue;
            const double v = dt * s.gst_qriv[r][e] * s.node_spacing[i] * s.gst_pct[r][e];  // m3, + from the aquifer
            s.cell_river_exchange[s.gst_gnum[r][e]] += v;
            if (constituents) s.gst_qriv_vol[r][e] += v;
            if (!s.av_qriv.empty()) s.av_qriv[j][i] += v;
        }
    return ex_section(s, section_area_to_depth, s.area) >= 0;
}

// Dry channels: seepage that would make them flow starts the channel
// routing now, on an interval of at most an hour.
void start_channels_from_seepage(run_state& s, double t, double dt) {
    if (!s.chan_explic || !(s.stream_loss || lake_bed_seepage_on(s)) || s.chan_has_water != 0) return;
    const int state = compute_stream_aquifer_exchange(s);
    if (state < 0) return;
    s.stream_seepage_state = state;
    lake_seepage_without_routing(s, dt);
    if (state == 2) {
        drain_standing_water(s, dt);
        return;
    }
    if (state != 1) return;
    // Nothing has moved yet; the routing moves it from now on.
    for (int k = 1; k <= s.num_cells; ++k) s.cell_river_exchange[k] = 0;
    s.chan_has_water = 1;
    double interval = s.groundwater.interval_s;
    while (interval > 3600.0) interval *= 0.5;
    s.channel.set_interval(interval);
    // The first routing, in this pass, covers this pass's step only: the
    // time before it is written out already with the channels dry, so an
    // outlet volume routed over it would stand in no hydrograph. The water
    // the beds would have given meanwhile stays in the aquifer (nothing of
    // it was booked).
    s.channel.next = t;
    s.channel.last = t - s.dt_days;
}


// ---- the soil-moisture accounting above the aquifer (redistribution and layered soils)

// The soil of cell k as the moisture accounting sees it: depths in cm,
// contents as volume fractions; layered soils take their two upper layers
// from the cell's soil type, the others the cell's own values.
struct accounting_soil {
    double depth = 0;      // soil-moisture depth d, cm
    double top = 0;        // top layer depth d1, cm
    double p1 = 0, p2 = 0;  // saturated contents
    double r1 = 0, r2 = 0;  // residual contents
    double f1 = 0, f2 = 0;  // field capacities
};

accounting_soil soil_of_cell(const run_state& s, int k) {
    accounting_soil a;
    if (scheme_of(s).has_layers) {
        const soil_layer_record& soil = s.soil_layer_block[static_cast<std::size_t>(s.soiltype[k])];
        a.depth = soil.thickness[0] + soil.thickness[1];
        a.top = soil.thickness[0];
        a.p1 = soil.THETAS[0], a.p2 = soil.THETAS[1];
        a.r1 = soil.THETAR[0], a.r2 = soil.THETAR[1];
        a.f1 = soil.THETAFC[0], a.f2 = soil.THETAFC[1];
    } else {
        a.depth = s.soil_moist_depth;
        a.top = s.top_layer_depth;
        a.p1 = a.p2 = s.porosity[k];
        a.r1 = a.r2 = s.residual_sat[k];
        a.f1 = a.f2 = s.field_capacity.empty() ? s.porosity[k] : s.field_capacity[k];
    }
    return a;
}

// Storage coefficient of the water table of cell k: 1 above the ground, the
// soil's porosity within the soil-moisture depth, the aquifer's below.
double accounting_storage(const run_state& s, int k, const accounting_soil& soil) {
    const double below_ground = s.elevation[k] - s.elevgw[k];  // m
    if (below_ground <= 0) return 1.0;
    if (below_ground > soil.depth / 100.0) return s.gw_porosity[k];
    if (!scheme_of(s).has_layers) return s.porosity[k];
    return soil.top > s.unsat_depth[k] ? soil.p1 : soil.p2;
}

void set_accounting_storage(run_state& s) {
    for (int k = 1; k <= s.num_cells; ++k) {
        double c = accounting_storage(s, k, soil_of_cell(s, k));
        if (c <= 0) {
            c = s.gw_porosity[k];
            if (s.optimizer_quiet != 1) give_run_warning(s, "there is a problem with groundwater storage term");
            else keep_run_warning(s, "there is a problem with groundwater storage term");
        }
        s.gw_storage_coef[k] = c;
    }
}

// Water `g` (cm, either sign) leaves the soil downwards: it waits in
// downward_flux_cm for the next solve; the cumulative recharge of the maps
// follows except under a fixed head, which takes it itself.
void pass_down(run_state& s, int k, double g) {
    s.downward_flux_cm[k] += g;
    if (s.gwbound[k] != 2) s.gw_recharge_cm[k] += g;
}

// Fills the soil between depths `from` and `to` (cm below the ground) to
// field capacity from the groundwater; returns the water taken, cm.
double fill_to_field_capacity(run_state& s, int k, const accounting_soil& soil, double from, double to) {
    if (!(to > from)) return 0.0;
    const double upper = std::max(0.0, std::min(to, soil.top) - from);  // cm in the top layer
    const double lower = (to - from) - upper;                           // cm below it
    const double g1 = upper * soil.f1, g2 = lower * soil.f2;
    s.top_layer_water[k] += g1;
    s.second_layer_water[k] += g2;
    s.soil_water_cell[k] += g1 + g2;
    pass_down(s, k, -(g1 + g2));
    return g1 + g2;
}

// Sets the layers of a column of thickness u (cm) to the contents c1, c2.
void set_layers(run_state& s, int k, const accounting_soil& soil, double u, double c1, double c2) {
    if (u > soil.top) {
        s.top_layer_water[k] = c1 * soil.top;
        s.second_layer_water[k] = c2 * (u - soil.top);
    } else {
        s.top_layer_water[k] = u * c1;
        s.second_layer_water[k] = 0;
    }
    s.soil_water_cell[k] = s.top_layer_water[k] + s.second_layer_water[k];
}

// Thickness-weighted content of the layers a column of thickness u reaches.
double layer_mean(const accounting_soil& soil, double u, double c1, double c2) {
    if (u <= soil.top) return c1;
    return (c1 * soil.top + c2 * (u - soil.top)) / u;
}

// Water of the unsaturated zone below the soil-moisture depth (held at
// gw_inf_redist_theta) for a water table `below_ground` m under the ground, cm.
double deep_zone_water(const run_state& s, int k, const accounting_soil& soil, double below_ground) {
    return std::max(0.0, below_ground * 100.0 - soil.depth) * s.gw_inf_redist_theta[k];
}

// Whether cell k may exfiltrate: lake cells leave the groundwater to their lake.
bool may_exfiltrate(const run_state& s, int k) {
    const bool channel_lakes = s.chan_lakes_on && !s.lake_mask.empty();
    const bool overland_lakes = s.overland_lake_map_given && !s.oland_lake_new.empty();
    if (!channel_lakes && !overland_lakes) return true;
    if (channel_lakes && s.lake_mask[k] == 0) return true;
    if (overland_lakes && s.oland_lake_new[k] <= 0) return true;
    return false;
}

// After the solve: the water the soil passed down is booked, the storage the
// solve gave the moved table beyond the aquifer's porosity (the pores of the
// soil, or the open water above the ground) is handed to the soil column so
// that the aquifer's volume and its inputs agree, and the soil column follows
// the new water table. Returns false after a stop.
bool follow_water_table(run_state& s, double area) {
    const int n = s.num_cells;
    double handed_to_soil = 0;  // cm summed over cells
    for (int k = 1; k <= n; ++k) {
        s.yes_exfil[k] = 0;
        s.sat_unsat_cell[k] = 0;
        const double down = s.downward_flux_cm[k];
        if (s.gwbound[k] != 2 && s.gwbound[k] != 5) s.recharge_to_groundwater += down / 100.0 * area;
        s.total_downward_flux_from_unsaturated_zone += down / 100.0 * area;
        s.downward_flux_cm[k] = 0;
        if (std::isnan(s.elevgw[k])) {
            stop_with_message(format_text("A non-real value for the groudwater head was detected for in cell %d after "
                                          "running the groundwater flow routine.\n",
                                          k));
            return false;
        }
    }
    for (int k = 1; k <= n; ++k) {
        const accounting_soil soil = soil_of_cell(s, k);
        const double rise = s.elevgw[k] - s.old_elevgw[k];  // m
        if (!gw_fixed_head(s.gwbound[k])) {
            const double handed = (s.gw_storage_coef[k] - s.gw_porosity[k]) * rise * 100.0;  // cm
            if (handed != 0) {
                if (s.unsat_depth[k] > soil.top) s.second_layer_water[k] += handed;
                else s.top_layer_water[k] += handed;
                s.soil_water_cell[k] += handed;
                // Water the soil took from below, already out of the aquifer:
                // a negative recharge, booked now rather than at the next solve.
                s.gw_recharge_cm[k] -= handed;
                handed_to_soil += handed;
            }
        }
        const double l = (s.elevation[k] - s.elevgw[k]) * 100.0;  // new unsaturated thickness, cm
        const double old = s.unsat_depth[k];                      // cm
        // The zone below the soil-moisture depth keeps its moisture: water
        // the table leaves there comes from the groundwater, water of the
        // zone it rises through returns to it.
        s.sat_unsat_cell[k] += deep_zone_water(s, k, soil, s.elevation[k] - s.old_elevgw[k]) -
                               deep_zone_water(s, k, soil, s.elevation[k] - s.elevgw[k]);
        if (l <= 1e-16) {
            if (may_exfiltrate(s, k)) {
                s.yes_exfil[k] = 1;
                s.exfil_present = 1;
            }
            pass_down(s, k, s.soil_water_cell[k]);
            s.unsat_depth[k] = s.soil_water_cell[k] = s.top_layer_water[k] = s.second_layer_water[k] = 0;
        } else if (l < old) {
            s.unsat_depth[k] = l;
        } else if (l > old) {
            const double bottom = std::min(l, soil.depth);
            if (soil.depth < l || rise < 1e-16) fill_to_field_capacity(s, k, soil, old, bottom);
            s.unsat_depth[k] = bottom;
        }
        const double u = s.unsat_depth[k];
        if (u > 1e-16) {
            const double mean = s.soil_water_cell[k] / u;
            const double wettest = layer_mean(soil, u, soil.p1, soil.p2);
            const double driest = layer_mean(soil, u, soil.r1, soil.r2);
            if (mean > wettest || mean < driest) {
                const double before = s.soil_water_cell[k];
                if (mean > wettest) set_layers(s, k, soil, u, soil.p1, soil.p2);
                else set_layers(s, k, soil, u, soil.r1, soil.r2);
                pass_down(s, k, before - s.soil_water_cell[k]);
            }
        }
        s.vol_from_gw_to_unsat_this_event -= s.sat_unsat_cell[k] / 100.0 * area;
        s.sat_unsat_trickery_into_gw += s.sat_unsat_cell[k] / 100.0 * area;
    }
    // What the aquifer handed to the soil is not the aquifer's input.
    s.total_inputs_to_groundwater -= handed_to_soil / 100.0 * area;
    s.total_downward_flux_from_unsaturated_zone -= handed_to_soil / 100.0 * area;
    s.recharge_to_groundwater -= handed_to_soil / 100.0 * area;
    return true;
}

// ---- the Richards soil columns above the aquifer

// Water the soil columns hold above their water tables (nodes 1..N-1; the
// bottom node is part of the saturated zone), cm summed over the cells.
double richards_column_water(const run_state& s) {
    const richards_columns& c = s.richards;
    double sum = 0;
    for (int k = 1; k <= s.num_cells; ++k)
        for (int l = 1; l <= c.numcells[k] - 1; ++l) sum += c.DZ[k][l] * c.THETA[k][l];
    return sum;
}

// The fields the re-layout of the columns reads and writes; the heads, the
// ground, the bottom and the codes through the aquifer's views, pointed at
// their homes for the solve.
water_table_cells richards_table_cells(run_state& s) {
    const groundwater_aquifer& aq = s.aquifer;
    water_table_cells cells;
    cells.soil_layer_block = s.soil_layer_block.data();
    cells.soiltype = s.soiltype.data();
    cells.num1 = s.num1.data();
    cells.num2 = s.num2.data();
    cells.num3 = s.num3.data();
    cells.numtot = s.numtot.empty() ? nullptr : s.numtot.data();
    cells.elevation = aq.elevation.data();
    cells.elevgw = aq.elevgw.data();
    cells.bottom_elev = aq.bottom_elev.data();
    cells.aquifer_delta_z = s.aquifer_delta_z;
    cells.gwbound = aq.gwbound.data();
    cells.yes_exfil = s.yes_exfil.data();
    return cells;
}

// After the solve over the columns: each column's hydraulics follow its new
// layout and its next sub-step starts short (10 s); the water its bottom
// passed down since the last solve is booked as recharge (a held head takes
// it out of the run); what the re-layouts made the columns release to the
// aquifer (or take from it) is booked as the exchange of the saturated and
// the unsaturated zone, once, when the column changed: the aquifer takes it
// within this solve, or, after its last sub-step, at the next one. The
// storage the solve gave the moving table beyond the aquifer's porosity
// stays the aquifer's. `released_in_solve` is the exchange the solve applied
// itself, cm summed over cells.
void follow_richards_columns(run_state& s, double area, double released_in_solve, double stored_volume) {
    richards_columns& c = s.richards;
    double released = released_in_solve;  // cm summed over cells
    double porosity_volume = 0;           // m3
    for (int k = 1; k <= s.num_cells; ++k) {
        c.dtr[k] = std::min(c.dtr[k], 0.002777777777777778);
        if (c.richards_c_option == richards_brooks_corey)
            richards_hydraulics_brooks_corey(k, c);
        else
            richards_hydraulics_haverkamp(k, c);
        const double down = s.downward_flux_cm[k];
        s.total_downward_flux_from_unsaturated_zone += down / 100.0 * area;
        if (!gw_fixed_head(s.gwbound[k])) {
            s.recharge_to_groundwater += down / 100.0 * area;
            released += s.sat_unsat_cell[k];
            porosity_volume += s.gw_porosity[k] * (s.elevgw[k] - s.old_elevgw[k]) * area;
        }
        s.downward_flux_cm[k] = 0;
    }
    s.vol_from_gw_to_unsat_this_event -= released / 100.0 * area;
    s.sat_unsat_trickery_into_gw += released / 100.0 * area;
    s.aquifer.storage_beyond_porosity += stored_volume - porosity_volume;
}

// Groundwater breaking out at a quiet surface wakes the surface processes:
// the water input and the infiltration run on the model step from now, the
// soil evapotranspiration with the infiltration, the drain network restarts,
// and the soil moisture of the infiltration is rebuilt from the moisture
// accounting.
void wake_surface_for_exfiltration(run_state& s, double t, double area) {
    if (!s.exfil_present || s.event_active || s.surface_water_present) return;
    s.surface_water_present = 1;
    const double step_days = s.dt_seconds / 86400.0;
    s.water_input.set_interval(s.dt_seconds);
    s.infiltration.set_interval(s.dt_seconds);
    s.water_input.last = s.infiltration.last = t;
    s.water_input.next = s.infiltration.next = t + step_days;
    if (s.ov_con_trans) {
        s.constituent_interval_s = s.water_input.interval_s;
        s.constituent_interval_days = s.water_input.interval_days;
        wake_overland_constituent_clocks(s, t, t + step_days);
    }
    // The drains rest with the surface; water breaking out over their inlets
    // must find them running, on the water-input step.
    if (s.storm_sewer_given) {
        s.drain.set_interval(s.water_input.interval_s);
        s.drain.last = t;
        s.drain.next = t + s.water_input.interval_days;
        s.superlink_network.drain_network_active = 1;
    }
    if (!scheme_of(s).accounts_soil_moisture) return;
    s.soil_et.next = s.infiltration.next;
    s.soil_et.set_interval(s.dt_seconds);
    if (scheme_of(s).redistributes && !s.redist_initialised) {
        s.redist_initialised = 1;
        for (int k = 1; k <= s.num_cells; ++k) {
            const double m = redist_moisture_from_accounting(s, k);
            s.moisture[k] = m;
            s.iter_pond_1[k] = s.iter_n[k] = s.no_wat_prof[k] = s.iter_i_less_k[k] = 0;
            s.cum_infiltration[k] = s.cum_infiltration_prev[k] = 0;
            s.redist_front_work[k] = 0;
            s.redist_surface_moisture[k] = s.redist_initial_moisture[k] = m;
        }
    } else if (scheme_of(s).has_layers) {
        for (int k = 1; k <= s.num_cells; ++k) layered_moisture_from_accounting(s, k, false);
    }
    if (!s.direct_evap_cm.empty())
        for (int k = 1; k <= s.num_cells; ++k) {
            s.total_direct_evaporation += s.direct_evap_cm[k] / 100.0 * area;
            s.direct_evap_cm[k] = 0;
        }
}

}  // namespace

void groundwater_step(run_state& s) {
    if (s.gw_simulation != 1) return;
    const double t = s.current_time;
    if (!(std::fabs(s.groundwater.next - t) < s.time_tolerance)) return;
    // The scheduled interval, not the time since the last run.
    const double dt = (s.groundwater.next - s.groundwater.last) * 86400.0;
    const double area = s.gridsize * s.gridsize;
    const int n = s.num_cells;

    s.exfil_present = 0;
    s.column_water_sum = 0;
    // Heads a parent model sets jump before the solve; the jump is booked as
    // the parent's gain or loss, not as a move of the table under the soil.
    apply_xy_groundwater_boundary(s);
    if (error_state.fatal == 1) return;
    for (int k = 1; k <= n; ++k) s.old_elevgw[k] = s.elevgw[k];

    groundwater_aquifer& aq = s.aquifer;
    aq.current_time = t;
    aq.gw_sweep_direction = s.gw_sweep_order;
    book_stream_seepage(s);
    book_lake_seepage(s);
    const bool columns = scheme_of(s).solves_columns && !s.richards.THETA.empty();
    const bool accounting =
        scheme_of(s).accounts_soil_moisture && !scheme_of(s).solves_columns && !s.unsat_depth.empty();
    if (columns) {
        s.column_water_sum = richards_column_water(s);
        s.subsurface_water_sum = s.column_water_sum + s.aquifer_water_sum;
    }
    if (accounting) set_accounting_storage(s);
    double net_input = 0;
    {
        point_aquifer_fields(aq, run_aquifer_arrays(s));
        water_table_cells cells;
        if (columns) {
            cells = richards_table_cells(s);
            aq.columns = &s.richards;
            aq.column_cells = &cells;
        }
        net_input = solve_groundwater(aq, dt);
        aq.columns = nullptr;
        aq.column_cells = nullptr;
    }
    if (error_state.fatal == 1) return;
    s.total_inputs_to_groundwater += net_input;
    if (columns) {
        s.gw_sweep_order = s.gw_sweep_order == 1 ? 2 : 1;
        follow_richards_columns(s, area, aq.gw_column_exchange_total, aq.stored_volume);
        s.column_water_sum = richards_column_water(s);
    }
    if (accounting && !follow_water_table(s, area)) return;

    // The rates the solver applied over the interval (m/s over the cell),
    // booked in m3; the fixed-head cells apply none.
    double aquifer_sum = 0, leakage = 0, pumped = 0;
    for (int k = 1; k <= n; ++k) {
        aquifer_sum += (s.elevgw[k] - s.bottom_elev[k]) * s.gw_porosity[k] * 100.0;
        leakage += dt * s.gw_leakage_cell[k] * area;
        if (s.gwbound[k] != 2 && s.gwbound[k] != 5) pumped += dt * s.well_rate[k] * area;
        s.gw_flux[k] = 0;
        if (s.yes_exfil[k] == 1) s.exfil_present = 1;
    }
    s.aquifer_water_sum = aquifer_sum;
    // A head held 0.001 m above the bottom did not give what the withdrawals
    // planned: book only what was taken, from the wells first, so the run's
    // balance sees the aquifer's.
    double not_taken = aq.withdrawal_not_taken;
    if (not_taken > 0) {
        const double from_wells = std::min(not_taken, std::max(pumped, 0.0));
        pumped -= from_wells;
        leakage -= std::min(not_taken - from_wells, leakage);
    }
    s.leakage_to_deep_aquifer += leakage;
    s.pumping += pumped;
    // What the fixed-head cells gave their solved neighbours (negative: took).
    s.flux_across_head_boundaries += aq.boundary_inflow_volume;
    // A held head gives the surface what exfiltrates from it (or takes what
    // the surface loses to it): the solve leaves those cells alone, so the
    // boundary gives the cell the water and the cell the surface, as a solved
    // cell's exfiltration is its output.
    if (!s.exfil_depth_cell.empty())
        for (int k = 1; k <= n; ++k) {
            if (!gw_fixed_head(s.gwbound[k])) continue;
            s.flux_across_head_boundaries += s.exfil_depth_cell[k] * area;
            s.total_inputs_to_groundwater -= s.exfil_depth_cell[k] * area;
            s.exfil_depth_cell[k] = 0;
        }
    s.subsurface_water_sum = s.column_water_sum + s.aquifer_water_sum;

    if (accounting || columns) wake_surface_for_exfiltration(s, t, area);

    start_channels_from_seepage(s, t, dt);
    if (error_state.fatal == 1) return;

    s.groundwater.last = t;
    s.groundwater.next = t + s.groundwater.interval_days;
}

}  // namespace zavro
