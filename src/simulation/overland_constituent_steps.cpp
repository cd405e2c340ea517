// The overland constituent steps of the main loop: the sub-steps that fill
// the source and sink pools on their own clocks, and the transport that
// releases the pools, moves each constituent over the cells, gives away the
// mass of cells that have dried and books every pool into the totals.
//
// Units: cell masses g, totals kg (g / 1000), times in Julian days, step
// lengths in seconds.
#include "simulation/overland_constituent_steps.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/base/error_state.hpp"
#include "core/base/console.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "quality/krl_state.hpp"
#include "quality/overland_constituent_sources.hpp"
#include "quality/overland_constituent_transport.hpp"
#include "input/quality_steps.hpp"
#include "simulation/process_steps.hpp"
#include "simulation/rain_to_surface.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;

int type_of(const run_state& s, int c) { return c <= s.constituent_type.count ? s.constituent_type[c] : 0; }

// The next time of a constituent clock that would run at `next`: between the
// events of a long-term run the water's clocks rest while the surface is
// quiet, and the constituents, which move only with the water, rest with
// them until the earlier of its next input and its next infiltration.
// Overland point sources flow on the constituent clock: with them it never
// rests (their water wakes the surface).
double resting_next(const run_state& s, double next) {
    if (!s.long_term || s.ov_point_source_given) return next;
    return std::max(next, std::min(s.water_input.next, s.infiltration.next));
}

// Runs a sub-step when its clock is due: dt is the time since its last run;
// the clock moves to now and to the next time `next_after` gives.
template <class Body>
void run_sub_step(run_state& s, double& next, double& last, double& dt_field, double next_after, Body body) {
    if (!due_now(s, next)) return;
    const double dt = elapsed_seconds(s, last);
    body(dt);
    dt_field = dt;
    last = s.current_time;
    next = next_after;
}

// Adds pool[c] / 1000 to each total (entries that exist) and clears the pool.
void book(checked_array<double>& pool, int c, std::initializer_list<checked_array<double>*> totals) {
    if (c > pool.count) return;
    const double kg = pool[c] / 1000.0;
    for (checked_array<double>* t : totals)
        if (c <= t->count) (*t)[c] += kg;
    pool[c] = 0;
}

// The mass m (g) left in cell i after its water is gone: into its channel
// lake, else with the infiltrated water (booked as infiltrated; into the soil
// pool of the constituent, or of its soil partner with the nutrient model,
// when the soil columns are simulated).
void give_away_dried_mass(run_state& s, int c, int i, double m) {
    if (s.chan_lakes_on && !s.lake_mask.empty() && s.lake_mask[i] > 0) {
        // The lake's balance books the mass as it releases its inflow pool;
        // without channel constituents it leaves the books here.
        if (double* lake = s.lake_ov_inflow_mass.row(c)) {
            lake[s.lake_mask[i]] += m;
            return;
        }
        s.ov_to_lake_mass[c] += m / 1000.0;
        s.event_ov_to_lake_mass[c] += m / 1000.0;
        return;
    }
    s.ov_infil_dmt[c] += m;
    if (!s.soil_con_trans) return;
    const int target = s.krl_on ? krl_partner_species(s.first_krl_constituent, c, 1) : c;
    if (double* pool = target > 0 ? s.soil_infil_mass.row(target) : nullptr)
        pool[i] += m;
    else if (c <= s.krl_unpaired_total.count)
        s.krl_unpaired_total[c] += m / 1000.0;
}

// The overland lakes of the run: the lake of each cell, or null without them
// (or before their constituent tables are made).
const int* overland_lake_cells_of(const run_state& s) {
    const bool on = s.overland_lake_map_given && !s.oland_lake_new.empty() && !s.overland_lakes.empty() &&
                    s.ov_lake_con_inflow.size() >= s.num_overland_lakes && s.num_overland_lakes > 0;
    return on ? s.oland_lake_new.data() : nullptr;
}

// The concentration of each overland lake of constituent c: its mass over the
// water it holds, with the water gathered for its next extent update, g/m3.
void update_overland_lake_concentrations(run_state& s, int c) {
    double* mass = s.ov_lake_con_mass.row(c);
    double* conc = s.ov_lake_con_conc.row(c);
    if (mass == nullptr || conc == nullptr) return;
    for (int u = 1; u <= s.num_overland_lakes; ++u) {
        const double water = s.overland_lakes[u].volume + s.overland_lakes[u].pending_volume_change;  // m3
        conc[u] = water > tiny ? mass[u] / water : 0.0;
    }
}

// The water of an overland lake's cells is the lake's: the mass the faces
// brought into the lakes or took from them, the mass the rain left on their
// cells and that of the cells a lake took in join the lakes' masses. A lake
// the faces took more from than it held ends empty, the mass made booked.
void gather_overland_lake_mass(run_state& s, int c, const int* lake_of, double* mass, double* conc) {
    double* lakes = s.ov_lake_con_mass.row(c);
    if (lakes == nullptr) return;
    for (int i = 1; i <= s.num_cells; ++i) {
        const int u = lake_of[i];
        if (u < 1 || u > s.num_overland_lakes) continue;
        lakes[u] += mass[i];
        mass[i] = conc[i] = 0;
    }
    for (int u = 1; u <= s.num_overland_lakes; ++u) {
        lakes[u] += s.ov_lake_con_inflow[u];
        s.ov_lake_con_inflow[u] = 0;
        if (lakes[u] < 0) {
            s.event_ov_neg_mass[c] += -lakes[u] / 1000.0;
            s.ov_neg_mass[c] += -lakes[u] / 1000.0;
            lakes[u] = 0;
        }
    }
    update_overland_lake_concentrations(s, c);
}

// A lake that holds the outlet cell gave the water that left through the
// outlet since the last transport (`ov_outlet_volume`, taken from its
// pending change): the mass goes with it at the lake's concentration over
// the water it held before that outflow, and out of the grid.
void drain_overland_lake_mass_at_outlet(run_state& s, int c, const int* lake_of) {
    const int o = s.outlet_cell;
    if (s.chan_explic || o < 1 || o > s.num_cells || lake_of[o] < 1 || !(s.ov_outlet_volume > 0)) return;
    const int u = lake_of[o];
    double* lakes = s.ov_lake_con_mass.row(c);
    if (lakes == nullptr || u > s.num_overland_lakes || !(lakes[u] > 0)) return;
    const double held = s.overland_lakes[u].volume + s.overland_lakes[u].pending_volume_change;  // m3, after it
    const double out = std::min(lakes[u], lakes[u] * s.ov_outlet_volume / (std::max(held, 0.0) + s.ov_outlet_volume));
    lakes[u] -= out;
    s.ov_out_dmt[c] += out;
    update_overland_lake_concentrations(s, c);
}

void transport_constituent(run_state& s, const overland_constituent_view& v, int c, double a,
                           const overland_transport_order& order) {
    auto& work = s.constituent_work;
    const int n = s.num_cells;
    double* mass = s.constituent_mass.row(c);
    double* conc = s.constituent_conc.row(c);
    const double* disp = s.ov_disp_coefs.row(c);
    if (mass == nullptr || conc == nullptr) return;
    double largest_disp = 0;  // m2/s
    for (int i = 1; i <= n; ++i) {
        work[work_mass][i] = mass[i];
        work[work_conc][i] = conc[i];
        work[work_disp][i] = disp != nullptr ? disp[i] : 0.0;
        largest_disp = std::max(largest_disp, work[work_disp][i]);
    }
    // The explicit dispersion passes of a step grow with K a / dx^2; a step
    // that would need more than the transport can carry is refused rather
    // than left to run for hours or overflow.
    const double passes = overland_dispersion_passes(a, largest_disp, s.gridsize * s.gridsize);
    if (passes > max_overland_dispersion_passes)
        return stop_with_message(format_text(
            "Error: the overland dispersion coefficient %g m2/s of constituent %d needs %.0f dispersion passes in a "
            "transport step of %g s over cells of %g m; at most %d are carried. Lower the dispersion coefficient "
            "(CONTAMINANT_TRANSPORT table, OV_DISPERSION or the DISPERSION table) or the time step.\n",
            largest_disp, c, passes, a, s.gridsize, max_overland_dispersion_passes));
    overland_constituent_exchange_cells(v, c, a, work[work_rate].data());
    drain_constituent_store& drains = s.drain_constituents;
    overland_transport_cells cells{work[work_mass].data(),    work[work_conc].data(),
                                   work[work_disp].data(),    work[work_rate].data(),
                                   largest_disp,              work[work_leaving].data(),
                                   work[work_held].data()};
    double to_drains = 0;  // g
    if (drains.active() && drains.drain_pending_volume > 0) {
        cells.drain_taken = drains.drain_cell_volume.data();
        cells.to_drains = &to_drains;
    }
    const int* lake_of = overland_lake_cells_of(s);
    if (lake_of != nullptr) {
        update_overland_lake_concentrations(s, c);
        cells.overland_lake = lake_of;
        cells.overland_lake_conc = s.ov_lake_con_conc.row(c);
        cells.overland_lake_inflow = s.ov_lake_con_inflow.data();
    }
    overland_constituent_transport(v, c, a, order, cells);
    if (lake_of != nullptr) {
        gather_overland_lake_mass(s, c, lake_of, work[work_mass].data(), work[work_conc].data());
        drain_overland_lake_mass_at_outlet(s, c, lake_of);
    }
    // What the drain inlets took enters the network's store.
    if (cells.drain_taken != nullptr) {
        drains.drain_mass[c] += to_drains;
        s.ov_to_drain_mass[c] += to_drains / 1000.0;
        s.event_ov_to_drain_mass[c] += to_drains / 1000.0;
    }

    for (int i = 1; i <= n; ++i) {
        mass[i] = work[work_mass][i];
        conc[i] = work[work_conc][i];
        if (mass[i] < 0) {
            // A dry cell that gave more than it held: the mass made by setting it to 0 is booked.
            s.event_ov_neg_mass[c] += -mass[i] / 1000.0;
            s.ov_neg_mass[c] += -mass[i] / 1000.0;
            mass[i] = conc[i] = 0;
        }
        if (s.overland_depth[i] < tiny && mass[i] >= tiny) {
            give_away_dried_mass(s, c, i, mass[i]);
            mass[i] = conc[i] = 0;
        }
    }

    book(s.ov_out_dmt, c, {&s.OV_MASS_OUT, &s.event_ov_mass_out, &s.GLOBAL_MASS_OUT});
    book(s.ov_qlat_dmt, c, {&s.OV_QLAT_MASS, &s.event_ov_qlat_mass});
    book(s.ov_point_dmt, c, {&s.OV_POINT_MASS, &s.event_ov_point_mass, &s.GLOBAL_POINT_SOURCE});
    book(s.ov_decay_dmt, c, {&s.OV_MASS_DECAY, &s.event_ov_decay_mass, &s.GLOBAL_MASS_DECAY});
    book(s.ov_infil_dmt, c, {&s.OV_INFIL_MASS, &s.event_ov_infil_mass});
    book(s.ov_uptake_dmt, c, {&s.OV_UPTAKE_MASS, &s.event_ov_uptake_mass});
    book(s.ov_precip_dmt, c, {&s.OV_PRECIP_MASS, &s.event_ov_precip_mass, &s.global_precip_mass});
    book(s.ov_exfil_dmt, c, {&s.OV_EXFIL_MASS, &s.event_ov_exfil_mass});
    if (s.sediment_contam) book(s.ov_sed_source_dmt, c, {&s.ov_sed_source_mass, &s.event_ov_sed_source_mass});
    book(s.ov_krl_dmt_out, c, {&s.ov_krl_loss_mass, &s.event_ov_krl_loss_mass, &s.global_krl_mass_lost});
    book(s.ov_krl_dmt_in, c, {&s.ov_krl_gain_mass, &s.event_ov_krl_gain_mass, &s.global_krl_mass_gained});
    book(s.ov_krl_dmt, c, {});
}

}  // namespace

overland_constituent_view overland_constituent_view_of(run_state& s) {
    return {
        .num_constituents = s.num_constituents,
        .first_krl_constituent = s.first_krl_constituent,
        .contam_from_mapping_table = s.contam_from_mapping_table,
        .constituent_mass = s.constituent_mass,
        .constituent_conc = s.constituent_conc,
        .constituent_max_conc = s.constituent_max_conc,
        .ov_mass_loads = s.ov_mass_loads,
        .ov_uptake_rates = s.ov_uptake_rates,
        .ov_decay_coefs = s.ov_decay_coefs,
        .ov_precip_mass = s.ov_precip_mass,
        .ov_infil_mass = s.ov_infil_mass,
        .ov_exfil_mass = s.ov_exfil_mass,
        .ov_soil_exchange_mass = s.ov_soil_exchange_mass,
        .ov_decay_mass = s.ov_decay_mass,
        .ov_lateral_mass = s.ov_lateral_mass,
        .ov_sed_release_mass = s.ov_sed_release_mass,
        .ov_krl_exchange_mass = s.ov_krl_exchange_mass,
        .soil_infil_mass = s.soil_infil_mass,
        .soil_exchange_mass = s.soil_exchange_mass,
        .soil_frac_diss = s.soil_frac_diss,
        .THETA = s.THETA,
        .krl_unpaired_total = s.krl_unpaired_total,
        .ov_infil_volume = s.ov_infil_volume,
        .ov_precip_con_dt = s.ov_precip_con_dt,
        .ov_con_mass_dt = s.ov_con_mass_dt,
        .ov_con_infil_dt = s.ov_con_infil_dt,
        .ov_con_uptake_dt = s.ov_con_uptake_dt,
        .krl_ov_dt = s.krl_ov_dt,
        .ov_con_lateral_dt = s.ov_con_lateral_dt,
        .krl_soil_dt = s.krl_soil_dt,
        .streamcells = s.streamcells,
        .gst_ncellsingrid = s.gst_ncellsingrid,
        .gst_gnum = s.gst_gnum,
        .gst_link = s.gst_link,
        .gst_node = s.gst_node,
        .gst_Vlat = s.gst_Vlat,
        .maxnodes_plus_one = s.maxnodes_plus_one,
        .ltype = s.ltype,
        .chan_qlat_mass = s.chan_qlat_mass,
        .chan_node_conc = s.chan_node_conc,
        .lake_conc = s.lake_conc,
        .lake_ov_inflow_mass = s.lake_ov_inflow_mass,
        .new_flooded_grid = s.new_flooded_grid,
        .ov_outlet_volume = s.ov_outlet_volume,
        .num_cells = s.num_cells,
        .gridsize = s.gridsize,
        .outlet_cell = s.outlet_cell,
        .abovecon = s.abovecon,
        .belowcon = s.belowcon,
        .leftcon = s.leftcon,
        .rightcon = s.rightcon,
        .lake_mask = s.lake_mask,
        .soiltype = s.soiltype,
        .overland_depth = s.overland_depth,
        .overland_depth_prev = s.overland_depth_prev,
        .overland_face_volume_x = s.overland_face_volume_x,
        .overland_face_volume_y = s.overland_face_volume_y,
        .rain_rate = s.rain_rate,
        .ri_eff = s.ri_eff,
        .snow_swe = s.snow_swe,
        .moisture = s.moisture,
        .surface_moisture = s.surface_moisture,
        .soil_layer_block = s.soil_layer_block,
        .chan_explic = s.chan_explic,
        .chan_lakes_on = s.chan_lakes_on,
        .krl_on = s.krl_on,
        .long_term = s.long_term,
        .interception_coeff_given = s.interception_coeff_given,
        .sediment_contam = s.sediment_contam,
        .soil_con_trans = s.soil_con_trans,
        .infiltration_scheme = s.infiltration_scheme,
        .mixing_layer_depth = s.mixing_layer_depth,
        .snow_temp_base = s.snow_temp_base,
        .air_temperature = s.air_temperature,
        .constituent_type = s.constituent_type,
        .precip_conc = s.precip_conc,
        .constituent_layer_thickness = s.constituent_layer_thickness,
        .soil_mass = s.soil_mass,
        .event_ov_neg_mass = s.event_ov_neg_mass,
        .ov_out_dmt = s.ov_out_dmt,
        .ov_decay_dmt = s.ov_decay_dmt,
        .ov_infil_dmt = s.ov_infil_dmt,
        .ov_krl_dmt = s.ov_krl_dmt,
        .ov_krl_dmt_in = s.ov_krl_dmt_in,
        .ov_krl_dmt_out = s.ov_krl_dmt_out,
        .ov_precip_dmt = s.ov_precip_dmt,
        .ov_qlat_dmt = s.ov_qlat_dmt,
        .ov_uptake_dmt = s.ov_uptake_dmt,
        .ov_exfil_dmt = s.ov_exfil_dmt,
        .ov_sed_source_dmt = s.ov_sed_source_dmt,
        .ov_neg_mass = s.ov_neg_mass,
        .ov_to_lake_mass = s.ov_to_lake_mass,
        .event_ov_to_lake_mass = s.event_ov_to_lake_mass
    };
}

void set_up_overland_constituent_transport(run_state& s) {
    read_overland_point_source_rates(s);
    if (!s.ov_con_trans || error_state.fatal != 0) return;
    const int n = s.num_cells;
    alloc_double_vector(s.ov_infil_volume, n, "ov_infil_volume");
    alloc_double_vector(s.ov_exfil_volume, n, "ov_exfil_volume");
    // The transport moves the constituents with the water the routing moved.
    alloc_double_vector(s.overland_face_volume_x, n, "overland_face_volume_x");
    alloc_double_vector(s.overland_face_volume_y, n, "overland_face_volume_y");
    if (s.overland_call_volume_x.empty()) alloc_double_vector(s.overland_call_volume_x, n, "overland_call_volume_x");
    if (s.overland_call_volume_y.empty()) alloc_double_vector(s.overland_call_volume_y, n, "overland_call_volume_y");
    s.ov_transport_order.cells = ivec1::zeroed(n);
    s.ov_transport_order.waiting = ivec1::zeroed(n);
    if (s.overland_depth_prev.empty()) alloc_double_vector(s.overland_depth_prev, n, "overland_depth_prev");
    // What the nutrient releases take back of the infiltration, one row per
    // soil species with a water partner.
    if (s.krl_on && s.soil_con_trans && s.krl_model != nullptr && s.krl_model->release_netted.count == 0 &&
        !s.krl_model->release_netted.add_zeroed_rows(krl_paired_soil_species, n))
        return stop_with_message("Error: the nutrient release table could not be made.\n");
    // The drain network carries the constituents of the water it takes.
    if (s.storm_sewer_given) make_drain_constituent_store(s.drain_constituents, s.num_constituents, n);
    // The channel exchange follows the lateral volume of every stream cell.
    if (s.chan_explic) {
        s.lateral_volume_tracking = 1;
        alloc_double_vector(s.chan_lateral_cell_volume, n, "chan_lateral_cell_volume");
    }
}

void wake_overland_constituent_clocks(run_state& s, double last, double next) {
    if (!s.ov_con_trans) return;
    s.constituent_last = s.ov_con_mass_last = last;
    s.constituent_next = s.ov_con_mass_next = next;
    if (s.contam_from_mapping_table) {
        s.ov_con_uptake_last = s.ov_con_infil_last = last;
        s.ov_con_uptake_next = s.ov_con_infil_next = next;
    }
}

void overland_constituent_step(run_state& s) {
    if (!s.ov_con_trans) return;
    const int n = s.num_constituents;
    const double t = s.current_time;
    const double interval = s.constituent_interval_days;
    const double kinetics = interval * s.kinetics_timestep_factor;
    const overland_constituent_view v = overland_constituent_view_of(s);

    if (s.rain_falling) {
        run_sub_step(s, s.ov_precip_con_next, s.ov_precip_con_last, s.ov_precip_con_dt, s.water_input.next,
                     [&](double dt) {
                         const double* cell_t = cell_air_temperatures(s);
                         for (int c = 1; c <= n; ++c) constituent_precip_mass_ov(v, c, dt, cell_t);
                     });
    } else if (due_now(s, s.ov_precip_con_next)) {
        // No rain: the clock follows the water input, so that rain falling
        // again brings the mass of its own steps only, not of the dry spell.
        s.ov_precip_con_last = t;
        s.ov_precip_con_next = s.water_input.next;
    }
    run_sub_step(s, s.ov_con_mass_next, s.ov_con_mass_last, s.ov_con_mass_dt, s.infiltration.next, [&](double) {
        for (int c = 1; c <= n; ++c) update_constituent_cell_masses(v, c);
    });
    if (s.contam_from_mapping_table) {
        run_sub_step(s, s.ov_con_infil_next, s.ov_con_infil_last, s.ov_con_infil_dt,
                     resting_next(s, t + (s.soil_con_trans ? interval : kinetics)), [&](double dt) {
                         for (int c = 1; c <= n; ++c)
                             if (type_of(s, c) == constituent_contaminant) constituent_infiltration_ov(v, c, dt);
                     });
        run_sub_step(s, s.ov_con_uptake_next, s.ov_con_uptake_last, s.ov_con_uptake_dt, resting_next(s, t + kinetics),
                     [&](double dt) {
                         for (int c = 1; c <= n; ++c)
                             if (type_of(s, c) == constituent_contaminant) constituent_uptake_ov(v, c, dt);
                     });
    }
    if (s.krl_on) {
        run_sub_step(s, s.krl_ov_soil_next, s.krl_ov_soil_last, s.krl_soil_dt, t + kinetics, [](double) {});
        if (s.soil_con_trans)
            run_sub_step(s, s.krl_ov_next, s.krl_ov_last, s.krl_ov_dt, t + kinetics,
                         [&](double) { krl_soil_release_step(s); });
    }
}

void route_lateral_constituent_mass(run_state& s, double dt) {
    if (!s.ov_con_trans || !s.lateral_volume_tracking || s.gst_Vlat.empty()) return;
    const overland_constituent_view v = overland_constituent_view_of(s);
    for (int c = 1; c <= s.num_constituents; ++c) route_constituent_mass_ov(v, c);
    for (int k = 1; k <= s.streamcells; ++k)
        for (int en = 1; en <= s.gst_ncellsingrid[k]; ++en) s.gst_Vlat[k][en] = 0;
    s.ov_con_lateral_dt = dt;
}

void overland_constituent_transport_step(run_state& s) {
    if (!s.ov_con_trans || !due_now(s, s.constituent_next)) return;
    const double a = std::round((s.constituent_next - s.constituent_last) * 86400.0 * 1e3) / 1e3;
    if (a > 0) {
        const overland_constituent_view v = overland_constituent_view_of(s);
        order_overland_transport(v, s.ov_transport_order, overland_lake_cells_of(s));
        for (int c = 1; c <= s.num_constituents; ++c)
            if (type_of(s, c) != constituent_krl_soil_only) {
                transport_constituent(s, v, c, a, s.ov_transport_order);
                if (error_state.fatal) return;
            }
    }
    const double t = s.current_time;
    s.constituent_last = t;
    s.constituent_next = resting_next(s, t + s.constituent_interval_days);
    for (int i = 1; i <= s.num_cells; ++i) {
        s.overland_depth_prev[i] = s.overland_depth[i];
        if (!s.ov_exfil_volume.empty()) s.ov_exfil_volume[i] = 0;
        // The next transport takes the water moved after this one.
        s.overland_face_volume_x[i] = s.overland_face_volume_y[i] = 0;
    }
    // The transport has given the water what the releases took back of its infiltration.
    if (s.krl_model != nullptr)
        for (int k = 1; k <= s.krl_model->release_netted.count; ++k)
            std::fill_n(s.krl_model->release_netted.rows[k] + 1, s.num_cells, 0.0);
    s.ov_outlet_volume = 0;
    // The inlets' water has its mass now.
    drain_constituent_store& drains = s.drain_constituents;
    if (drains.active() && drains.drain_pending_volume > 0) {
        std::fill_n(drains.drain_cell_volume.data() + 1, s.num_cells, 0.0);
        drains.drain_pending_volume = 0;
    }
}

}  // namespace zavro
