// The infiltration step of the main loop: on the infiltration schedule it
// runs the Green-Ampt form the project selects over the interval since its
// last run, lets groundwater standing above the ground exfiltrate onto the
// cells that may exfiltrate, and books the infiltrated water into the run's
// totals. Depths in m, volumes in m3.
#include <algorithm>
#include <cstddef>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "overland/green_ampt.hpp"
#include "overland/richards_solver.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

// The arrays every Green-Ampt form shares.
void fill_common_cells(run_state& s, green_ampt_cells& cells) {
    cells.num_cells = s.num_cells;
    cells.gridsize = s.gridsize;
    cells.overland_depth = s.overland_depth.data();
    cells.infiltration_depth = s.cum_infiltration.data();
    cells.infiltration_rate = s.infil_flux_cell.data();
    cells.conductivity = s.conductivity.data();
    cells.area_reduction = s.area_reduction_given && !s.area_reduction.empty() ? s.area_reduction.data() : nullptr;
    cells.lake_mask = s.chan_lakes_on && !s.lake_mask.empty() ? s.lake_mask.data() : nullptr;
    cells.boundary_type = s.ov_boundary && !s.boundary_type.empty() ? s.boundary_type.data() : nullptr;
}

const int* overland_lake_cells(const run_state& s) {
    return s.overland_lake_map_given && !s.oland_lake_new.empty() ? s.oland_lake_new.data() : nullptr;
}

void run_green_ampt(run_state& s, double dt) {
    // The capillary drive of this run's parameters, made at its first call.
    if (s.capillary_term.empty() && s.num_cells > 0) {
        alloc_double_vector(s.capillary_term, s.num_cells, "capillary_term");
        if (s.capillary_term.empty()) return;
        fill_capillary_term(s.num_cells, s.capillary.data(), s.porosity.data(), s.moisture.data(),
                            s.capillary_term.data());
    }
    green_ampt_cells cells;
    fill_common_cells(s, cells);
    infiltrate_green_ampt(cells, s.capillary_term.data(), dt, s.volume_gained_from_specified_head_boundary);
}

void run_green_ampt_redistribution(run_state& s, double dt) {
    redistribution_cells cells;
    fill_common_cells(s, cells);
    cells.capillary = s.capillary.data();
    cells.porosity = s.porosity.data();
    cells.moisture = s.moisture.data();
    cells.pore_index = s.pore_index.data();
    cells.residual_sat = s.residual_sat.data();
    cells.yes_exfil = s.yes_exfil.data();
    cells.oland_lake_new = overland_lake_cells(s);
    cells.frozen_ground_index = s.long_term && !s.cfgi.empty() ? s.cfgi.data() : nullptr;
    cells.front_moisture = s.redist_initial_moisture.data();
    cells.old_profile_depth = s.redist_front_work.data();
    cells.top_moisture = s.redist_surface_moisture.data();
    cells.iter_pond_1 = s.iter_pond_1.data();
    cells.iter_n = s.iter_n.data();
    cells.iter_i_less_k = s.iter_i_less_k.data();
    cells.no_wat_prof = s.no_wat_prof.data();
    infiltrate_green_ampt_redistribution(cells, dt, s.event_infiltration_count,
                                         s.volume_gained_from_specified_head_boundary);
}

void run_green_ampt_multilayer(run_state& s, double dt) {
    layered_soil_cells cells;
    fill_common_cells(s, cells);
    cells.soiltype = s.soiltype.data();
    cells.soil_layer_block = s.soil_layer_block.data();
    cells.THETA_ML = s.THETA_ML.row_table();
    cells.wetdep = s.wetdep.data();
    infiltrate_green_ampt_multilayer(cells, dt, s.volume_gained_from_specified_head_boundary);
}

// The constituents carried by the exfiltrated depth J (m) of cell j: with
// soil constituents the soil columns take the water (and carry the mass);
// otherwise the overland water gains J x A at the groundwater concentration,
// or loses it at its own when J is negative. Richards columns hand the
// overland steps the volume only with overland constituents on.
void book_exfiltrated_constituents(run_state& s, int j, double exfiltrated, bool richards) {
    const double v = exfiltrated * s.gridsize * s.gridsize;  // m3
    if (richards && !s.ov_con_trans) return;
    if (s.ov_con_trans && (richards || !s.soil_con_trans) && !s.ov_exfil_volume.empty()) s.ov_exfil_volume[j] += v;
    if (s.soil_con_trans) {
        if (!s.soil_exfil_volume.empty()) s.soil_exfil_volume[j] += v;
        return;
    }
    for (int c = 1; c <= s.num_constituents; ++c) {
        double* pool = s.ov_exfil_mass.row(c);
        const double* from = v >= 0 ? s.gw_constituent_conc.row(c) : s.constituent_conc.row(c);
        if (pool != nullptr && from != nullptr) pool[j] += v * from[j];
    }
}

// Moves the exfiltrated depth J (m; negative: the surface loses water to the
// ground) onto cell j: a cell cannot lose more than it holds, and a cell of a
// specified-head boundary keeps its depth, the boundary booking the water.
void apply_exfiltration(run_state& s, int j, double exfiltrated, const int* boundary_type, bool richards) {
    const double area = s.gridsize * s.gridsize;
    const double h = s.overland_depth[j];
    const bool held = holds_specified_head(boundary_type, j);
    if (h < -exfiltrated) {
        exfiltrated = -h;
        if (held)
            s.volume_gained_from_specified_head_boundary += h * area;
        else
            s.overland_depth[j] = 0.0;
    } else if (held) {
        s.volume_lost_to_specified_head_boundary += exfiltrated * area;
    } else {
        s.overland_depth[j] = h + exfiltrated;
    }
    if (!s.exfil_depth_cell.empty()) s.exfil_depth_cell[j] += exfiltrated;
    s.total_amount_of_exfiltration += exfiltrated * area;
    if (s.ov_con_trans || s.soil_con_trans) book_exfiltrated_constituents(s, j, exfiltrated, richards);
}

// Groundwater standing above the ground rises onto the cells that may
// exfiltrate, through the soil above the water table; with saturated
// groundwater a water table below the ground draws surface water down at the
// leakage rate. The layered form takes its soil from the cell's soil type.
void exfiltrate(run_state& s, bool layered, double dt) {
    if (!s.exfil_present || s.elevgw.empty() || s.yes_exfil.empty()) return;
    const int* const overland_lakes = overland_lake_cells(s);
    const bool channel_lakes = s.chan_lakes_on && !s.lake_mask.empty();
    const int* const boundary_type = s.ov_boundary && !s.boundary_type.empty() ? s.boundary_type.data() : nullptr;
    const double leakage = -s.gw_leakage_rate / 360000.0 * dt;  // m, from cm/h

    for (int j = 1; j <= s.num_cells; ++j) {
        if (s.yes_exfil[j] < 1) continue;
        if (overland_lakes != nullptr && overland_lakes[j] > 0) continue;
        if (channel_lakes && s.lake_mask[j] > 0) continue;

        const double h = s.overland_depth[j];
        const double head = s.elevgw[j] - (s.elevation[j] + h);  // m above the water on the surface
        double rise = 0;                                          // m over the interval
        if (layered) {
            // The layer-1 conductivity (cm/h) through the two upper layers (cm).
            const soil_layer_record& soil = s.soil_layer_block[static_cast<std::size_t>(s.soiltype[j])];
            rise = head * soil.KS[0] / (soil.thickness[0] + soil.thickness[1]) * dt / 3600.0;
        } else {
            rise = head * s.conductivity[j] / (s.soil_moist_depth / 100.0) * dt;
        }
        double exfiltrated = 0;  // J, m; negative: the surface loses water to the ground
        if (s.gw_simulation)
            exfiltrated = head > 0 ? rise : leakage;
        else
            exfiltrated = std::max(0.0, rise);

        apply_exfiltration(s, j, exfiltrated, boundary_type, false);
    }
}

// Richards columns: groundwater standing above the water on a cell that
// sits on its water table rises onto it, and a water table below that water
// draws it down (the column under such a cell is not solved, the water table
// takes what the surface loses). Without an aquifer model the fixed table
// drives the flow through the soil layers at their thickness-weighted
// conductivity (cm/h over cm), with no floor at zero. With one, the aquifer
// gives the water it holds above the surface water over the groundwater
// interval (its storage coefficient times the head above it), and a table
// below the surface water takes that water at the leakage rate.
void exfiltrate_richards(run_state& s, double dt) {
    if (!s.exfil_present || s.elevgw.empty() || s.yes_exfil.empty()) return;
    const int* const overland_lakes = overland_lake_cells(s);
    const bool channel_lakes = s.chan_lakes_on && !s.lake_mask.empty();
    const int* const boundary_type = s.ov_boundary && !s.boundary_type.empty() ? s.boundary_type.data() : nullptr;
    const bool aquifer = s.gw_simulation && !s.gw_storage_coef.empty() && s.groundwater.interval_s > 0;
    const double leakage = -s.gw_leakage_rate / 360000.0 * dt;  // m, from cm/h
    for (int j = 1; j <= s.num_cells; ++j) {
        if (s.yes_exfil[j] != 1) continue;
        if (overland_lakes != nullptr && overland_lakes[j] > 0) continue;
        if (channel_lakes && s.lake_mask[j] > 0) continue;
        const double h = s.overland_depth[j];
        const double head = s.elevgw[j] - (s.elevation[j] + h);  // m
        double exfiltrated = 0;                                  // m
        if (aquifer)
            exfiltrated = head > 0 ? head * dt / s.groundwater.interval_s * s.gw_storage_coef[j] : leakage;
        else
            exfiltrated = head * s.avgks[j] / s.totaldz[j] * dt / 3600.0;
        apply_exfiltration(s, j, exfiltrated, boundary_type, true);
    }
}

// Advances every cell's soil column over dt seconds with the surface water as
// its upper boundary; water that leaves the soil upwards counts as
// evaporation.
void run_richards(run_state& s, double dt) {
    richards_cells cells;
    cells.num_cells = s.num_cells;
    cells.gridsize = s.gridsize;
    cells.long_term = s.long_term;
    cells.overland_depth = s.overland_depth.data();
    cells.infiltration_rate = s.infil_flux_cell.data();
    cells.infiltration_depth = s.cum_infiltration.data();
    cells.inf_rich = s.inf_rich.data();
    cells.gw_recharge = s.downward_flux_cm.data();
    cells.gw_recharge_cum = s.gw_recharge_cm.data();
    cells.yes_exfil = s.yes_exfil.empty() ? nullptr : s.yes_exfil.data();
    cells.lake_mask = s.chan_lakes_on && !s.lake_mask.empty() ? s.lake_mask.data() : nullptr;
    cells.boundary_type = s.ov_boundary && !s.boundary_type.empty() ? s.boundary_type.data() : nullptr;
    if (s.long_term) {
        // Between and during storms the columns lose water to the air: the
        // hour's potential rate from surface water while it does not rain,
        // the actual rate from the root zone once that water is gone.
        cells.rain_rate = s.rain_rate.data();
        cells.root_depth = s.root_depth.data();
        cells.cell_direct_evap_depth = s.direct_evap_cm.data();
        cells.richards_et_rate = s.pet_rate.data();
        cells.richards_root_et_rate = s.aet_rate.data();
        cells.frozen_ground_index = s.cfgi.empty() ? nullptr : s.cfgi.data();
    }
    cells.surface_moisture = s.surface_moisture.data();
    cells.overland_lakes = overland_lake_cells(s);
    const double area = s.gridsize * s.gridsize;
    const double evaporated = solve_richards_column(dt, s.richards, cells);  // m
    s.volume_gained_from_specified_head_boundary += cells.volume_gained_from_specified_head_boundary;
    s.volume_of_total_evaporation += evaporated * area;
    s.total_amount_of_evaporation += evaporated * area;
}

// Books each cell's infiltration since the previous call into the run's
// totals and the per-cell event depths. The arrays and sums are taken into
// locals for the loop: the sums are run-state members the compiler would
// otherwise reload and store around every cell's writes. The cells are
// summed in the same order, so the totals keep their bits.
void book_infiltration(run_state& s) {
    if (s.cum_infiltration.empty()) return;
    const double area = s.gridsize * s.gridsize;
    const double* const infiltrated = s.cum_infiltration.data();
    double* const infiltrated_before = s.cum_infiltration_prev.data();
    double* const event_depth = s.infiltrated_depth_cell.data();
    double* const since_et =
        scheme_of(s).accounts_soil_moisture && !s.infil_since_et.empty() ? s.infil_since_et.data() : nullptr;
    // The overland constituents leave with the infiltrated water.
    double* const ov_volume = s.ov_con_trans && !s.ov_infil_volume.empty() ? s.ov_infil_volume.data() : nullptr;
    // The lumped models take the infiltrated water as their input.
    const bool sacramento = s.sacramento_given;
    const bool conceptual_gw = s.conceptual_gw_given;
    double total = s.total_amount_of_infiltration;  // m3
    double sac_input = s.sac_infil_depth;           // m
    double congw_input = s.congw_input;             // m
    for (int j = 1; j <= s.num_cells; ++j) {
        const double d = infiltrated[j] - infiltrated_before[j];
        total += d * area;
        event_depth[j] += d;
        if (since_et != nullptr) since_et[j] += d;
        if (sacramento) sac_input += d;
        if (conceptual_gw) congw_input += d;
        if (ov_volume != nullptr) ov_volume[j] += d * area;
        infiltrated_before[j] = infiltrated[j];
    }
    s.total_amount_of_infiltration = total;
    s.sac_infil_depth = sac_input;
    s.congw_input = congw_input;
}

}  // namespace

void advance_richards_columns(run_state& s, double dt) { run_richards(s, dt); }

void book_infiltration_since_last(run_state& s) { book_infiltration(s); }

void infiltration_step(run_state& s) {
    if (!scheme_of(s).infiltrates) return;
    if (!due_now(s, s.infiltration.next)) return;

    const double t = s.current_time;
    const double dt = elapsed_seconds(s, s.infiltration.last);
    // The one place that runs a scheme by its name; no default, so a new
    // scheme without its kernel here is a compiler warning.
    switch (s.infiltration_scheme) {
    case infiltration_kind::none: break;
    case infiltration_kind::green_ampt: run_green_ampt(s, dt); break;
    case infiltration_kind::green_ampt_redistribution:
        run_green_ampt_redistribution(s, dt);
        s.event_infiltration_count += 1;
        exfiltrate(s, false, dt);
        break;
    case infiltration_kind::layered_green_ampt:
        run_green_ampt_multilayer(s, dt);
        exfiltrate(s, true, dt);
        break;
    case infiltration_kind::richards:
        exfiltrate_richards(s, dt);
        run_richards(s, dt);
        break;
    }
    book_infiltration(s);

    s.infiltration.last = t;
    s.infiltration.next = t + s.infiltration.interval_days;

    // A quiet surface between events of a long-term run: the infiltration
    // waits for the next event, whose start pulls it forward again.
    const bool quiet = !s.surface_water_present && !s.overland_water_present && !s.exfil_present && !s.event_active;
    if (scheme_of(s).accounts_soil_moisture && quiet && s.event + 1 < max_events) {
        if (scheme_of(s).redistributes) s.redist_initialised = 0;
        s.infiltration.next = s.event_start_times[static_cast<std::size_t>(s.event + 1)] + s.water_input.interval_days;
        // The overland constituents rest with it, unless overland point
        // sources flow: they are applied on the constituent clock, and a
        // resting clock would drop their water (the next event restarts the
        // clock from its own start). Their water wakes the infiltration again.
        if (s.ov_con_trans && !s.ov_point_source_given) {
            s.constituent_next = s.ov_con_mass_next = s.infiltration.next;
            if (s.contam_from_mapping_table) s.ov_con_infil_next = s.ov_con_uptake_next = s.infiltration.next;
        }
    }
}

}  // namespace zavro
