// The end-of-run summaries: the final storages of the whole run, its global
// water balance and the "SIMULATION TOTALS" block of the summary file.
// Volumes in m3, balance errors in percent of the water that came in.
//
// A balance with nothing coming in has nothing to be in error about: its
// error is 0, so no summary prints a value that is not a number. Lines and
// blocks of processes this version does not simulate (groundwater, Sacramento
// accounting, overland lakes, long-term evaporation,
// snow) are not written: their switches stay off.
// The channels enter through their storage at the start and the end of the
// run, their point sources and the outlet discharge.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/channel_routing.hpp"
#include "channel/channel_storage.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/interrupts.hpp"
#include "core/base/julian_date.hpp"
#include "core/state/run_state.hpp"
#include "core/state/stored_water.hpp"
#include "groundwater/aquifer.hpp"
#include "output/seepage_in_transit.hpp"
#include "groundwater/superlink_step.hpp"
#include "output/constituent_summaries.hpp"
#include "output/end_of_run_files.hpp"
#include "output/output_steps.hpp"
#include "output/run_balances.hpp"
#include "core/state/run_warnings.hpp"
#include "output/sacramento_summary.hpp"
#include "output/sediment_summaries.hpp"
#include "input/xy_boundary_input.hpp"
#include "overland/overland_ade.hpp"
#include "overland/overland_explicit.hpp"

namespace zavro {

namespace {

// A percentage as the summaries print it: a ratio whose base is not above 0
// is 0; one taken from a volume that is not finite is not finite (NaN), and
// prints so: never as a closed balance.
double percent_of(double difference, double base) {
    if (!std::isfinite(difference) || !std::isfinite(base)) return std::nan("");
    if (!(base > 0)) return 0.0;
    const double percent = difference * 100.0 / base;
    // Round-off below the printed precision is no error, and never "-0.000000".
    return std::isfinite(percent) && std::fabs(percent) >= 5e-7 ? percent : 0.0;
}

// A balance percentage in a field of `width` characters with six decimals,
// or "not finite" in the same field.
std::string percent_field(double percent, int width) {
    if (!std::isfinite(percent)) return format_text("%*s", width, "not finite");
    return format_text("%*.6lf", width, percent);
}

// The depth of the simple soil layer of cell k, cm: the project's depth, or
// with layered soils the two upper layers of the cell's soil type (the column
// the initial water state filled).
double simple_soil_depth_cm(const run_state& s, int k) {
    if (!scheme_of(s).has_layers || s.soiltype.empty()) return s.soil_moist_depth;
    const int type = s.soiltype[k];
    if (type < 0 || type >= soil_layer_block_size) return s.soil_moist_depth;
    const soil_layer_record& soil = s.soil_layer_block[static_cast<std::size_t>(type)];
    return soil.thickness[0] + soil.thickness[1];
}

// True when the soils hold what plain Green-Ampt infiltrated: the method
// keeps the infiltrated depth of each cell and nothing drains or evaporates
// it, unless a lumped model takes it as its input.
bool soils_hold_green_ampt_water(const run_state& s) {
    return scheme_of(s).fixed_soil_moisture && !s.sacramento_given && !s.conceptual_gw_given &&
           !s.infiltrated_depth_cell.empty();
}

// What the stores hold at the end of the run, read from the state, m3.
struct end_storages {
    double snow = 0;                  // snow packs outside the channel lakes (water equivalent), with
                                      // the melt routed through them that is not on the surface yet
    double direct_evaporation = 0;    // the run's surface evaporation with what the cells booked since the last take
    double on_surface = 0;            // cell depths outside the lakes
    double in_soils = 0;              // soil water the balances hold
    double simple_soil = 0;           // water of the simple soil layer
    double overland_lakes = 0;        // `final_volume_in_overland_lakes` as the summary prints it
    double channels = 0;              // water in the routed links
    double perennial_lakes = 0;       // channel lakes' volumes as they stand (may be below empty)
    double aquifer = 0;               // `gw_volume_end` as the summary prints it
    double drains = 0;                // the drain network's water
};

// The water the aquifer holds now, m3: the saturated thickness over the
// porosity of every cell, and under soil columns the storage the table took
// through the nodes it moved through.
double aquifer_water_held(const run_state& s) {
    const double area = s.gridsize * s.gridsize;
    double volume = 0;
    for (int k = 1; k <= s.num_cells; ++k) volume += (s.elevgw[k] - s.bottom_elev[k]) * s.gw_porosity[k] * area;
    return volume + s.aquifer.storage_beyond_porosity;
}

bool aquifer_held_in_state(const run_state& s) {
    return s.gw_simulation && !s.elevgw.empty() && !s.gw_porosity.empty();
}

// Routed melt waiting in the cells' lag tables (outside the channel lakes),
// m3: water that left the packs' water equivalent and has not reached the
// surface yet.
double routed_melt_volume(const run_state& s) {
    if (s.Melt_Vol.empty() || s.Melt_Vol.rows() < s.num_cells) return 0.0;
    const bool lakes = s.chan_lakes_on && s.lake_mask.size() >= s.num_cells;
    const int last_slot = std::min(s.melt_history_length, s.Melt_Vol.cols());
    double depth = 0;  // m summed over the cells and slots
    for (int k = 1; k <= s.num_cells; ++k) {
        if (lakes && s.lake_mask[k] > 0) continue;
        for (int l = 0; l <= last_slot; ++l) depth += s.Melt_Vol[k][l];
    }
    return depth * s.gridsize * s.gridsize;
}

// The surface evaporation the cells booked since it was last taken, m3.
double direct_evaporation_pending(const run_state& s) {
    if (!s.long_term || s.direct_evap_cm.size() < s.num_cells) return 0.0;
    double cm = 0;  // summed over the cells
    for (int j = 1; j <= s.num_cells; ++j) cm += s.direct_evap_cm[j];
    return cm / 100.0 * s.gridsize * s.gridsize;
}

// Water on the surface, in the soils and in the simple soil layer, and every
// other store, as the state holds them now.
end_storages storages_of(const run_state& s) {
    end_storages e;
    const double area = s.gridsize * s.gridsize;
    const bool skip_lake_cells = s.chan_lakes_on && !s.lake_mask.empty();
    // Overland lakes keep their own storage, as at the start of the run.
    const bool overland_lakes = s.overland_lake_map_given && !s.oland_lake_new.empty();
    const infiltration_traits scheme = scheme_of(s);
    const bool richards_soil = scheme.solves_columns && !s.richards.THETA.empty();
    const bool simple_soil = !scheme.solves_columns && scheme.accounts_soil_moisture && !s.soil_water_cell.empty();
    const bool pending_infiltration = simple_soil && !s.infil_since_et.empty();
    const bool green_ampt_soil = soils_hold_green_ampt_water(s);
    // The unsaturated zone below the simple soil layer holds water only where
    // its moisture is kept (with saturated groundwater).
    const bool deep_unsaturated_zone =
        simple_soil && s.water_table_given && !s.gw_inf_redist_theta.empty() && !s.elevgw.empty();

    // The packs' water and the melt routed through them that has not
    // reached the surface yet.
    e.snow = snow_water_volume(s) + routed_melt_volume(s);
    e.direct_evaporation = s.total_direct_evaporation + direct_evaporation_pending(s);
    // Summed in cell order, as the balances have always been.
    double on_surface = 0, in_soils = 0, simple_soil_volume = 0;
    for (int k = 1; k <= s.num_cells; ++k) {
        if ((!skip_lake_cells || s.lake_mask[k] == 0) && (!overland_lakes || s.oland_lake_new[k] <= 0))
            on_surface += s.overland_depth[k] * area;
        if (richards_soil) {
            // The last node of the column is left out, as in the initial storage.
            const zavro::richards_columns& c = s.richards;
            for (int j = 1; j <= c.numcells[k] - 1; ++j) in_soils += c.THETA[k][j] * c.DZ[k][j] / 100.0 * area;
        } else if (simple_soil) {
            // `infil_since_et` holds water that has entered the soil since the
            // soil store's last update and is not yet in `soil_water_cell`
            // (the update that moves it into the store must clear it). In
            // event runs, which have no such update, the whole run's
            // infiltration waits there.
            const double pending = pending_infiltration ? s.infil_since_et[k] : 0.0;  // m
            const double v = (s.soil_water_cell[k] / 100.0 + pending) * area;
            simple_soil_volume += v;
            in_soils += v;
            if (deep_unsaturated_zone) {
                const double d = simple_soil_depth_cm(s, k) / 100.0;
                const double to_water_table = s.elevation[k] - s.elevgw[k];
                if (to_water_table > d) in_soils += (to_water_table - d) * s.gw_inf_redist_theta[k] * area;
            }
        } else if (green_ampt_soil) {
            // The depth infiltrated since the run start (the soil's water
            // before the run is not counted, as at the start).
            in_soils += s.infiltrated_depth_cell[k] * area;
        }
    }
    e.on_surface = on_surface;
    e.in_soils = in_soils;
    e.simple_soil = simple_soil_volume;
    e.overland_lakes = overland_lakes ? overland_lake_volume(s.overland_lakes.data(), s.num_overland_lakes)
                                      : s.final_volume_in_overland_lakes;
    // Water left in the routed links: the overall balance takes the change
    // from the run's initial channel storage, and the outlet volume once,
    // through the discharge total that the channel routing keeps.
    e.channels = s.chan_explic ? channel_storage_volume(s, s.chan_lakes_on != 0) : 0.0;
    if (s.chan_lakes_on && !s.lake_volume.empty())
        for (int k = 1; k <= s.num_lakes && k <= s.lake_volume.size(); ++k) e.perennial_lakes += s.lake_volume[k];
    e.aquifer = aquifer_held_in_state(s) ? aquifer_water_held(s) : s.gw_volume_end;
    // The drain network's water from its junctions and pipes, once it is set up.
    const superlink_network& net = s.superlink_network;
    const bool network_held = s.storm_sewer_given && (net.n_sjunc > 0 || net.superlinks > 0);
    e.drains = network_held ? superlink_held_volume(net) : s.final_volume_in_drains;
    return e;
}

// The water the channel lakes hold at the end, m3, from their volumes: a
// lake drawn below empty holds nothing, and what it gave beyond that was
// made, so the balances see it as made water and never as stored.
double lake_water_held(const run_state& s) {
    double held = 0;
    if (s.chan_lakes_on && !s.lake_volume.empty())
        for (int k = 1; k <= s.num_lakes && k <= s.lake_volume.size(); ++k) held += std::max(s.lake_volume[k], 0.0);
    return held;
}

// Water in the drain network at the start and at the end of the run, m3; 0
// without the network. At the end never below empty, as the balances take it.
double initial_drain_volume(const run_state& s) { return s.storm_sewer_given ? s.initial_volume_in_drains : 0.0; }
double drain_water_held(const end_storages& e, const run_state& s) {
    return s.storm_sewer_given ? std::max(e.drains, 0.0) : 0.0;
}

// The balances of the totals block, from the state and its end storages.
struct balance_totals {
    double total_boundary_inflow = 0, total_boundary_outflow = 0;  // m3
    double total_initial_storage = 0, total_final_storage = 0;     // m3
    double overland_lake_balance_error = 0;                        // m3
    double overall_percent = 0, surface_percent = 0, simple_soil_percent = 0;
};

balance_totals balances_of(const run_state& s, const end_storages& e) {
    balance_totals b;
    b.total_boundary_inflow = s.total_boundary_inflow;
    b.total_boundary_outflow = s.total_boundary_outflow;
    if (s.ov_boundary || s.xybdyinput_ovdep) {
        b.total_boundary_inflow =
            s.volume_gained_from_specified_discharge_boundary + s.volume_gained_from_specified_head_boundary;
        b.total_boundary_outflow = s.volume_lost_to_specified_slope_boundary +
                                   s.volume_lost_to_specified_head_boundary +
                                   s.volume_lost_from_specified_discharge_boundary;
    }

    // Overall balance: storage at the start and water in, against storage at
    // the end and water out. The drains count with their storage at both ends.
    b.total_initial_storage = s.initial_volume_on_surface + s.run_initial_volume_in_channels +
                              s.initial_volume_in_soils + s.gw_volume_start + s.initial_volume_in_perennial_lakes +
                              initial_drain_volume(s) + s.initial_volume_of_snow;
    b.total_final_storage = e.channels + e.on_surface + e.in_soils +
                            e.aquifer + e.snow + lake_water_held(s) + drain_water_held(e, s);
    // The overland lakes' water is surface water held apart from the cell depths.
    const double initial_in_overland_lakes = s.overland_lake_map_given ? s.initial_overland_lake_volume : 0.0;
    const double final_in_overland_lakes = s.overland_lake_map_given ? e.overland_lakes : 0.0;
    b.total_initial_storage += initial_in_overland_lakes;
    b.total_final_storage += final_in_overland_lakes;
    // Bed seepage the channels took or gave after the aquifer's last solve:
    // the channel volume holds it already, the aquifer not yet.
    const seepage_in_transit transit = seepage_waiting_for_aquifer(s);
    const double seepage_in_transit_in = transit.to_channels + transit.to_lakes;       // m3, into the channels and lakes
    const double seepage_in_transit_out = transit.from_channels + transit.from_lakes;  // m3, out of them
    b.total_final_storage -= seepage_in_transit_in - seepage_in_transit_out;
    // Soil-moisture accounting over the aquifer: water the soil passed down,
    // and the moisture of the zone below the soil the moved table left or
    // took, wait for the aquifer's next solve; the soil no longer holds it.
    // Over the Richards columns likewise: what their bottoms passed down, and
    // what the last re-layout released (or took), wait for the next solve.
    const infiltration_traits scheme = scheme_of(s);
    if (s.gw_simulation && (scheme.accounts_soil_moisture || scheme.solves_columns) && !s.downward_flux_cm.empty() &&
        !s.sat_unsat_cell.empty())
        for (int k = 1; k <= s.num_cells; ++k)
            b.total_final_storage += (s.downward_flux_cm[k] + s.sat_unsat_cell[k]) / 100.0 * s.gridsize * s.gridsize;
    // The tile water the drains took after the aquifer's last solve: the
    // network holds it already, the aquifer still does too.
    if (s.storm_sewer_given) {
        const vec1& tile_in_transit = s.superlink_network.vol_tile_grid;
        if (s.gw_simulation && !tile_in_transit.empty())
            for (int k = 1; k <= s.num_cells; ++k) b.total_final_storage -= tile_in_transit[k];
    }
    b.overland_lake_balance_error = initial_in_overland_lakes + s.volume_of_flow_into_overland_lakes -
                                    final_in_overland_lakes - s.volume_of_flow_from_overland_lakes;
    double inputs = s.total_amount_of_precip + s.flux_across_head_boundaries + s.total_overland_point_sources +
                    s.total_channel_point_sources + b.total_boundary_inflow + s.total_outlet_inflow;
    double outputs = s.total_amount_of_evaporation + s.total_amount_of_discharge + b.total_boundary_outflow +
                     s.volume_of_lake_evap;
    // Water the drains passed out through held heads other than their
    // outlets; a net inflow through them is water the run took in.
    if (s.storm_sewer_given) {
        const double through_held_heads = s.volume_of_subsurface_drains_to_boundaries;
        (through_held_heads < 0 ? inputs : outputs) += std::fabs(through_held_heads);
    }
    // Heads set by a parent model add water to the aquifer or take it away.
    inputs += s.gain_from_xy_boundaries;
    outputs += s.loss_to_xy_boundaries;
    if (s.gw_simulation) {
        outputs += (s.total_downward_flux_from_unsaturated_zone - s.recharge_to_groundwater) +
                   s.leakage_to_deep_aquifer + s.pumping;
        // Plain Green-Ampt passes nothing to the aquifer: its soils hold what
        // infiltrated, unless a lumped model took it, when it leaves the balance.
        if (scheme.fixed_soil_moisture && !soils_hold_green_ampt_water(s)) outputs += s.total_amount_of_infiltration;
    } else {
        if (!scheme.fixed_soil_moisture) outputs += s.total_downward_flux_from_unsaturated_zone;
        else if (!soils_hold_green_ampt_water(s)) outputs += s.total_amount_of_infiltration;
        // The lake beds likewise; with the aquifer both sides of their
        // exchange lie inside the balance.
        outputs += s.total_flux_from_river_to_gw + s.total_flux_from_lakes_to_gw;
        inputs += s.total_flux_from_gw_to_river + s.total_flux_from_gw_to_lakes;
        // Without a groundwater model the water table is held fixed: what it
        // gives the surface (or takes from it, when negative) crosses the
        // balance's edge, as it does in the surface balance below.
        inputs += s.total_amount_of_exfiltration;
        // Likewise the water that tile drains take from a fixed water table.
        if (s.storm_sewer_given) inputs += s.to_tile_drains;
    }
    const double water_in = b.total_initial_storage + inputs;
    b.overall_percent = percent_of(water_in - (b.total_final_storage + outputs), water_in);

    // Balance of the surface: what reached the surface against what left it or lies on it.
    const double surface_in = s.total_flux_from_gw_to_river + s.total_amount_of_precip + s.total_flux_from_gw_to_lakes +
                              s.total_amount_of_exfiltration + s.total_overland_point_sources +
                              s.total_channel_point_sources + s.volume_of_subsurface_drains_to_channels +
                              s.volume_of_subsurface_drains_to_overland + b.total_boundary_inflow +
                              s.total_outlet_inflow + seepage_in_transit_in;
    b.surface_percent = 0;
    if (!(surface_in <= 0)) {  // a surface input that is not finite makes the balance not finite
        const double surface_final = e.snow + e.channels + e.on_surface +
                                     lake_water_held(s) + final_in_overland_lakes;
        const double surface_out = s.total_flux_from_river_to_gw + s.total_flux_from_lakes_to_gw +
                                   e.direct_evaporation + s.total_amount_of_discharge +
                                   s.total_amount_of_infiltration + b.total_boundary_outflow + s.volume_of_lake_evap +
                                   s.volume_of_overland_to_subsurface_drains + surface_final +
                                   seepage_in_transit_out;
        const double surface_start = s.initial_volume_on_surface + s.run_initial_volume_in_channels +
                                     s.initial_volume_in_perennial_lakes + initial_in_overland_lakes +
                                     s.initial_volume_of_snow;
        b.surface_percent =
            percent_of(surface_start + surface_in - surface_out, surface_final + surface_in);
    }

    // Balance of the simple soil layer.
    b.simple_soil_percent = 0;
    if (scheme_of(s).accounts_soil_moisture && s.initial_volume_in_soils > 0) {
        const double soil_et =
            s.total_amount_of_evaporation - e.direct_evaporation - s.total_et_outside_soil_layer;
        // Over the aquifer the soil's last drainage still waits for the next solve.
        double pending_down = 0;  // m3
        if (s.gw_simulation && !scheme_of(s).solves_columns && !s.downward_flux_cm.empty())
            for (int k = 1; k <= s.num_cells; ++k) pending_down += s.downward_flux_cm[k] / 100.0 * s.gridsize * s.gridsize;
        b.simple_soil_percent =
            percent_of(s.total_amount_of_infiltration + s.initial_soil_water_volume - e.simple_soil -
                           soil_et - s.total_downward_flux_from_unsaturated_zone - pending_down,
                       s.total_amount_of_infiltration + s.initial_volume_in_soils);
    }
    return b;
}

void write_simulation_totals(std::FILE* f, const run_state& s) {
    const bool simple_soil_lines = scheme_of(s).accounts_soil_moisture && !s.gw_simulation;
    const bool boundary_lines = s.ov_boundary || s.xybdyinput_ovdep;

    std::fputs("\n \n", f);
    std::fputs("SIMULATION TOTALS", f);
    std::fputs("\n", f);
    std::fputs("GLOBAL MASS BALANCE CALCULATIONS \n", f);
    std::fputs("All volumes are in cubic meters \n \n", f);

    std::fprintf(f, "Initial volume on surface=                      %14.2lf \n", s.initial_volume_on_surface);
    std::fprintf(f, "Initial volume in channels=                     %14.2lf \n", s.run_initial_volume_in_channels);
    if (simple_soil_lines)
        std::fprintf(f, "Initial volume in soil over simple soil depth   %14.2lf \n", s.initial_volume_in_soils);
    else
        std::fprintf(f, "Initial volume in soils=                        %14.2lf \n", s.initial_volume_in_soils);
    std::fprintf(f, "Initial volume in groundwater=                  %14.2lf \n", s.gw_volume_start);
    if (s.initial_volume_of_snow > 0)
        std::fprintf(f, "Initial volume of snow=                         %14.2lf \n", s.initial_volume_of_snow);
    if (s.chan_lakes_on)
        std::fprintf(f, "Initial volume in perennial lakes               %14.2lf \n",
                     s.initial_volume_in_perennial_lakes);
    std::fputs("\n", f);

    std::fprintf(f, "Final volume on surface=                        %14.2lf\n", s.final_volume_on_surface);
    const double wetland_volume = wetland_surface_volume(s);
    if (wetland_volume >= 0)
        std::fprintf(f, "  of which in wetlands=                         %14.2lf\n", wetland_volume);
    if (s.overland_lake_map_given)
        std::fprintf(f, "Final volume in overland lakes=                 %14.2lf\n", s.final_volume_in_overland_lakes);
    std::fprintf(f, "Final volume in channels=                       %14.2lf\n", s.final_volume_in_channels);
    if (s.storm_sewer_given)
        std::fprintf(f, "Final volume in drains=                         %14.2lf\n", s.final_volume_in_drains);
    if (simple_soil_lines)
        std::fprintf(f, "Final volume in soil over simple soil depth     %14.2lf\n", s.final_volume_in_soils);
    else
        std::fprintf(f, "Final volume in soils=                          %14.2lf\n", s.final_volume_in_soils);
    std::fprintf(f, "Final volume in groundwater=                    %14.2lf\n", s.gw_volume_end);
    std::fprintf(f, "Final volume of snow=                           %14.2lf\n", s.final_volume_of_snow);
    if (s.chan_lakes_on)
        std::fprintf(f, "Final volume in perennial lakes                 %14.2lf\n", s.final_volume_in_perennial_lakes);
    std::fputs("\n", f);

    std::fprintf(f, "Total amount of precip=                         %14.2lf\n", s.total_amount_of_precip);
    std::fprintf(f, "Total amount of interception=                   %14.2lf\n", s.total_amount_of_interception);
    std::fprintf(f, "Total amount of infiltration=                   %14.2lf\n", s.total_amount_of_infiltration);
    std::fprintf(f, "Total amount of evaporation=                    %14.2lf\n", s.total_amount_of_evaporation);
    std::fprintf(f, "Total direct evaporation=                       %14.2lf\n", s.total_direct_evaporation);
    if (!s.sacramento_given)
        std::fprintf(f, "Total amount of exfiltration=                   %14.2lf\n", s.total_amount_of_exfiltration);
    std::fputs("\n", f);
    if (!s.sacramento_given && s.gw_simulation) {
        std::fprintf(f, "Total recharge inputs to groundwater=           %14.2lf\n", s.recharge_to_groundwater);
        std::fprintf(f, "Total pumping from groundwater=                 %14.2lf\n", s.pumping);
    }
    if (!s.sacramento_given) {
        std::fprintf(f, "Total downward flux from unsaturated zone=      %14.2lf\n",
                     s.total_downward_flux_from_unsaturated_zone);
        std::fprintf(f, "Total flux of gw across bounds=                 %14.2lf\n", s.flux_across_head_boundaries);
    }
    if (s.sacramento_given)
        std::fprintf(f, "Total recharge to deep g.w.=                    %14.2lf\n", s.recharge_to_deep_g_w_mm);
    std::fprintf(f, "Total overland point sources=                   %14.2lf\n", s.total_overland_point_sources);
    std::fprintf(f, "Total channel point sources=                    %14.2lf\n\n", s.total_channel_point_sources);
    if (boundary_lines) {
        std::fprintf(f, "Volume lost to specified head boundary:         %14.2lf\n",
                     s.volume_lost_to_specified_head_boundary);
        std::fprintf(f, "Volume gained from specified head boundary:     %14.2lf\n",
                     s.volume_gained_from_specified_head_boundary);
    }
    if (s.ov_boundary) {
        std::fprintf(f, "Volume lost to specified slope boundary:        %14.2lf\n",
                     s.volume_lost_to_specified_slope_boundary);
        std::fprintf(f, "Volume gained from specified discharge boundary:%14.2lf\n",
                     s.volume_gained_from_specified_discharge_boundary);
        std::fprintf(f, "Volume lost from specified discharge boundary:  %14.2lf\n",
                     s.volume_lost_from_specified_discharge_boundary);
        std::fprintf(f, "Volume of specified discharge boundary unmet:   %14.2lf\n",
                     s.volume_of_specified_discharge_boundary_unmet);
    }
    std::fputs("\n", f);

    std::fprintf(f, "Total lateral inflow into channels=             %14.2lf\n", s.total_lateral_inflow_into_channels);
    std::fprintf(f, "Total amount of discharge=                      %14.2lf\n", s.total_amount_of_discharge);
    if (s.head_bound && s.chan_explic)
        std::fprintf(f, "Total inflow through the held outlet=           %14.2lf\n", s.total_outlet_inflow);
    if (s.stream_loss)
        std::fprintf(f, "Total flux from river to gw=                    %14.2lf\n", s.total_flux_from_river_to_gw);
    if (s.stream_loss && s.water_table_given)
        std::fprintf(f, "Total flux from gw to river=                    %14.2lf\n", s.total_flux_from_gw_to_river);
    if (s.chan_lakes_on) {
        std::fputs("\n", f);
        std::fprintf(f, "Volume precip to lakes=                         %14.2lf\n", s.volume_precip_to_lakes);
        // The lakes' inflow of the run holds the rain on them, listed above:
        // this line gives the flow alone (the lake balance takes both).
        std::fprintf(f, "Volume of flow into lakes=                      %14.2lf\n",
                     s.volume_of_flow_into_lakes - s.volume_precip_to_lakes);
        std::fprintf(f, "Volume of flow from lakes=                      %14.2lf\n", s.volume_of_flow_from_lakes);
        std::fprintf(f, "Volume of lake evap=                            %14.2lf\n", s.volume_of_lake_evap);
        if (s.mlake_on) {
            std::fprintf(f, "Total flux from lakes to gw=                    %14.2lf\n", s.total_flux_from_lakes_to_gw);
            std::fprintf(f, "Total flux from gw to lakes=                    %14.2lf\n", s.total_flux_from_gw_to_lakes);
        }
    }
    if (s.storm_sewer_given) {
        std::fputs("\n", f);
        std::fprintf(f, "Volume of overland to subsurface drains         %14.2lf\n",
                     s.volume_of_overland_to_subsurface_drains);
        std::fprintf(f, "Volume of subsurface drains to overland         %14.2lf\n",
                     s.volume_of_subsurface_drains_to_overland);
        std::fprintf(f, "Volume of subsurface drains to channels         %14.2lf\n",
                     s.volume_of_subsurface_drains_to_channels);
        std::fprintf(f, "Volume of groundwater to tile drains            %14.2lf\n", s.to_tile_drains);
        if (superlink_has_held_heads(s.superlink_network))
            std::fprintf(f, "Volume of subsurface drains to boundaries       %14.2lf\n",
                         s.volume_of_subsurface_drains_to_boundaries);
    }
    if (xy_groundwater_heads_given(s)) {
        std::fputs("\n", f);
        std::fprintf(f, "Volume gained from XY boundaries                %14.2lf\n", s.gain_from_xy_boundaries);
        std::fprintf(f, "Volume lost to XY boundaries                    %14.2lf\n", s.loss_to_xy_boundaries);
    }
    std::fputs("\n", f);

    std::fprintf(f, "Mass balance error of surface components =              %s percent\n\n",
                 percent_field(s.mass_balance_error_of_surface_components, 10).c_str());
    if (!s.sacramento_given) {
        std::fprintf(f, "Overall mass balance error =                        %s percent\n \n",
                     percent_field(s.overall_mass_balance_error, 14).c_str());
    } else {
        std::fprintf(f, "Overall mass balance error =                    %s percent\n \n",
                     percent_field(s.overall_mass_balance_error, 10).c_str());
        std::fputs("*overall mass balance error will not be zero when using the Sacramento\n"
                   "model because of errors associated with interpolating hourly outflows to\n"
                   "the channel routing time step, which is generally much less than one\n"
                   "hour.  However, this error should be less than one percent, except for\n"
                   "simulations of very short events (only a few hours long).\n \n",
                   f);
    }
    if (scheme_of(s).has_soils_balance_line)
        std::fprintf(f, "Simple soil moisture mass balance =             %s percent \n\n",
                     percent_field(s.simple_soil_mass_balance_error, 19).c_str());
}

// A signed volume onto the side of the balance it belongs to.
void add_signed(store_balance& c, double volume) { (volume >= 0 ? c.in : c.out) += std::fabs(volume); }

// The soils' books, where the balances hold soil water: the Richards
// columns, the simple soil layer, or what plain Green-Ampt infiltrated. In
// comes the infiltration; out goes the evapotranspiration the soil gave and
// what it passed down (booked, or still waiting for the booking or the
// aquifer's next solve). Exfiltration rises from the water table onto the
// surface past the soil store, and the drains take from the aquifer: neither
// crosses the soil store's edge.
bool soil_balance(const run_state& s, const end_storages& e, store_balance& c) {
    const double area = s.gridsize * s.gridsize;
    if (s.sacramento_given || s.conceptual_gw_given) return false;  // a lumped model takes the infiltration
    if (scheme_of(s).solves_columns && !s.richards.THETA.empty()) {
        c.start = s.initial_volume_in_soils;
        c.in = s.total_amount_of_infiltration;
        // Water that left the columns upwards is booked as evaporation with
        // the surface water's; the latter is the direct evaporation.
        c.out = s.total_amount_of_evaporation - e.direct_evaporation + s.total_downward_flux_from_unsaturated_zone;
        // What the bottoms passed down since it was booked, and (over the
        // aquifer) what the re-layouts under the moving table released to it
        // (booked when the column changed; negative: taken from it).
        if (!s.downward_flux_cm.empty())
            for (int k = 1; k <= s.num_cells; ++k) c.out += s.downward_flux_cm[k] / 100.0 * area;
        if (s.gw_simulation) c.out += s.sat_unsat_trickery_into_gw;
        c.end = e.in_soils;
        return true;
    }
    if (scheme_of(s).accounts_soil_moisture && !s.soil_water_cell.empty()) {
        // The simple soil layer (the zone below it is the aquifer's side).
        c.start = s.initial_soil_water_volume;
        c.in = s.total_amount_of_infiltration;
        c.out = s.total_amount_of_evaporation - e.direct_evaporation - s.total_et_outside_soil_layer +
                s.total_downward_flux_from_unsaturated_zone;
        if (s.gw_simulation && !s.downward_flux_cm.empty())
            for (int k = 1; k <= s.num_cells; ++k) c.out += s.downward_flux_cm[k] / 100.0 * area;
        c.end = e.simple_soil;
        return true;
    }
    if (soils_hold_green_ampt_water(s)) {
        c.start = 0;  // the soil's water before the run is not counted
        c.in = s.total_amount_of_infiltration;
        c.end = e.in_soils;
        return true;
    }
    return false;
}

// The stores of the run that keep their own books, each with its state at
// both ends and the flows across its edge.
std::vector<store_balance> component_balances(const run_state& s, const end_storages& e) {
    std::vector<store_balance> list;
    const seepage_in_transit transit = seepage_waiting_for_aquifer(s);
    // The routed links. Where channel lakes share their water, what the
    // links gave the lakes (their outflow into a lake, the nodes a lake took
    // over) and what the lakes gave them (over the structures below them,
    // the nodes a lake gave back) cross the links' edge as well.
    if (s.chan_explic) {
        store_balance c{"channels"};
        c.start = s.run_initial_volume_in_channels;
        // The lateral inflow holds the cells' water, the drain outlets' and
        // the lumped models' outflow; the point sources hold the headwater
        // inflow. The conceptual groundwater outflow is in the lateral inflow
        // already, though booked as groundwater to the streams as well.
        c.in = s.total_lateral_flow_into_channels + transit.to_channels + s.total_outlet_inflow;
        if (!s.conceptual_gw_given) c.in += s.total_flux_from_gw_to_river;
        c.out = -s.total_lateral_flow_out_of_channels + s.total_amount_of_discharge + s.total_flux_from_river_to_gw +
                transit.from_channels;
        add_signed(c, s.total_channel_point_sources);
        if (s.chan_lakes_on) {
            c.in += s.volume_from_lakes_to_channels;
            c.out += s.volume_from_channels_to_lakes;
        }
        c.end = e.channels;
        list.push_back(c);
    }
    if (s.chan_lakes_on) {
        store_balance c{"channel lakes"};
        c.start = s.initial_volume_in_perennial_lakes;
        c.in = s.volume_of_flow_into_lakes;
        c.out = s.volume_of_flow_from_lakes + s.volume_of_lake_evap;
        c.end = lake_water_held(s);
        list.push_back(c);
    }
    if (s.storm_sewer_given) {
        store_balance c{"drains"};
        c.start = initial_drain_volume(s);
        c.in = s.volume_of_overland_to_subsurface_drains + s.to_tile_drains;
        c.out = s.volume_of_subsurface_drains_to_overland + s.volume_of_subsurface_drains_to_channels;
        add_signed(c, -s.volume_of_subsurface_drains_to_boundaries);
        c.end = drain_water_held(e, s);
        list.push_back(c);
    }
    if (s.gw_simulation && !s.sacramento_given) {
        store_balance c{"aquifer"};
        c.start = s.gw_volume_start;
        add_signed(c, s.total_inputs_to_groundwater);
        add_signed(c, s.flux_across_head_boundaries);
        c.in += s.gain_from_xy_boundaries;
        c.out += s.loss_to_xy_boundaries;
        c.end = std::max(e.aquifer, 0.0);
        list.push_back(c);
    }
    {
        store_balance c{"soils"};
        if (soil_balance(s, e, c)) {
            c.end = std::max(c.end, 0.0);
            list.push_back(c);
        }
    }
    // The snow packs of long-term runs (and any run that starts under snow):
    // snowfall in, melt that reached the surface out.
    if (s.snow_swe.size() >= s.num_cells && (s.long_term || s.initial_volume_of_snow > 0)) {
        store_balance c{"snow"};
        c.start = s.initial_volume_of_snow;
        c.in = s.total_snowfall;
        c.out = s.snow.melt_to_surface;
        c.end = std::max(e.snow, 0.0);
        list.push_back(c);
    }
    return list;
}

// Above this, in percent, a balance error is larger than typical values.
constexpr double balance_warning_percent = 2.0;

// One error line per store that keeps its own books, in the form of the
// surface components' line, and a warning, which stands in the summary's
// last warnings too, for each store (and for the overall and surface balances) whose error is
// larger than typical values.
void write_component_balances(std::FILE* f, run_state& s, const std::vector<store_balance>& components) {
    std::vector<std::string> warnings;
    const auto check = [&](const std::string& name, double percent) {
        if (std::isfinite(percent) && std::fabs(percent) <= balance_warning_percent) return;
        warnings.push_back(format_text("Warning: the mass balance error of %s is %s percent, larger than typical "
                                       "values (<2 percent): the water it took in and held does not match what it "
                                       "gave and holds at the end.\n",
                                       name.c_str(), percent_field(percent, 0).c_str()));
    };
    if (!s.sacramento_given) {
        check("surface components", s.mass_balance_error_of_surface_components);
        check("the run (overall)", s.overall_mass_balance_error);
    }
    for (const store_balance& c : components) {
        const std::string label = format_text("Mass balance error of %s =", c.name.c_str());
        const double percent = c.error_percent();
        std::fprintf(f, "%-56s%s percent\n", label.c_str(), percent_field(percent, 10).c_str());
        check(c.name, percent);
    }
    if (!components.empty()) std::fputs("\n", f);
    // Listed with the run's other warnings that no event summary has listed,
    // at the end of the summary.
    for (const std::string& text : warnings) give_run_warning(s, text);
}

// The overland lakes' flows and their balance (evaporation is printed but
// not part of it).
void write_overland_lake_balance(std::FILE* f, const run_state& s) {
    if (!s.overland_lake_map_given) return;
    std::fprintf(f, "Volume of flow into overland lakes:             %14.2lf\n", s.volume_of_flow_into_overland_lakes);
    std::fprintf(f, "Volume of flow from overland lakes:             %14.2lf\n", s.volume_of_flow_from_overland_lakes);
    std::fprintf(f, "Volume of evaporation from lakes:               %14.2lf\n", s.volume_of_lake_evap);
    std::fprintf(f, "Overland lake mass bal error m^3:               %14.2lf\n\n", s.overland_lake_balance_error);
}

// The channel lakes' own books: what came in and went out against the
// change of their storage, m3.
void write_channel_lake_balance(std::FILE* f, run_state& s) {
    if (!s.chan_lakes_on) return;
    s.perennial_lake_balance_error = s.volume_of_flow_into_lakes - s.volume_of_flow_from_lakes -
                                     s.final_volume_in_perennial_lakes + s.initial_volume_in_perennial_lakes -
                                     s.volume_of_lake_evap;
    std::fprintf(f, "Perennial lake mass bal error m^3=              %14.2lf\n\n", s.perennial_lake_balance_error);
}

// The drain network's balance: its water at the start (from its state),
// what its inlets and tile drains took in, against what it released onto
// the surface, into the channels and through its held heads, and its water
// at the end (from its state), m3.
void write_drain_balance(std::FILE* f, const run_state& s) {
    if (!s.storm_sewer_given) return;
    const double error = initial_drain_volume(s) + s.volume_of_overland_to_subsurface_drains + s.to_tile_drains -
                         s.volume_of_subsurface_drains_to_overland - s.volume_of_subsurface_drains_to_channels -
                         s.volume_of_subsurface_drains_to_boundaries - s.final_volume_in_drains;
    std::fprintf(f, "Subsurface drain mass bal error m^3=            %14.2lf\n\n", error);
    // The network's step control, where it acted.
    const superlink_network& net = s.superlink_network;
    if (net.divided_steps > 0) {
        std::fprintf(f, "Drain steps divided into sub-steps=             %14lld\n", net.divided_steps);
        std::fprintf(f, "Most sub-steps in one drain step=               %14d\n", net.most_sub_steps);
        if (net.limited_steps > 0)
            std::fprintf(f, "Drain steps held at the most sub-steps=         %14lld\n", net.limited_steps);
        std::fputs("\n", f);
    }
}

// The cells into which water flowed over a dike low spot.
void write_dike_report(std::FILE* f, const run_state& s) {
    if (!s.dike_map_given || !s.lowspot_file_given) return;
    std::fputs("You specifed overland dikes and lowspots \n", f);
    std::fputs("The following cells experienced flow from over the embankment \n", f);
    std::fputs("If no cells are listed then there was no flow overtopping the dike \n", f);
    std::fputs("Check the 'maskmap' to see the location of these cells \n", f);
    if (!s.low_spot_flow_cell.empty())
        for (int k = 1; k <= s.num_cells; ++k)
            if (s.low_spot_flow_cell[k] == 1) std::fprintf(f, "Dike Overtopped in cell:  %d \n", k);
    std::fputs("\n", f);
}

// The aquifer at the end of the run and its balance: storage change against
// the net inputs the solver applied and the fluxes across head boundaries.
void compute_groundwater_balance(run_state& s) {
    if (!aquifer_held_in_state(s)) return;
    s.gw_volume_end += aquifer_water_held(s);
    // The same threshold rule as the other balances: never a division by an
    // empty aquifer.
    s.mass_balance_error = aquifer_balance_error(
        s.gw_volume_start,
        s.total_inputs_to_groundwater + s.flux_across_head_boundaries + s.gain_from_xy_boundaries -
            s.loss_to_xy_boundaries,
        s.gw_volume_end);
}

void write_groundwater_block(std::FILE* f, const run_state& s) {
    std::fputs("\n \n", f);
    std::fputs("GROUNDWATER CALCULATIONS \n\n", f);
    std::fprintf(f, "GW volume start =                %14.2lf \n", s.gw_volume_start);
    std::fprintf(f, "GW volume end =                  %14.2lf \n", s.gw_volume_end);
    std::fprintf(f, "Sat/unsat. trickery (into gw) =  %14.2lf \n", s.sat_unsat_trickery_into_gw);
    std::fprintf(f, "Exfiltration back on overland =  %14.2lf \n", s.total_amount_of_exfiltration);
    std::fprintf(f, "Recharge to groundwater =        %14.2lf \n", s.recharge_to_groundwater);
    std::fprintf(f, "Total inputs to groundwater=     %14.2lf \n", s.total_inputs_to_groundwater);
    std::fprintf(f, "Flux across head boundaries=     %14.2lf \n", s.flux_across_head_boundaries);
    std::fprintf(f, "Leakage to deep aquifer+         %14.2lf \n", s.leakage_to_deep_aquifer);
    std::fprintf(f, "Pumping                          %14.2lf \n", s.pumping);
    std::fprintf(f, "To tile drains                   %14.2lf \n", s.to_tile_drains);
    std::fprintf(f, "Gain from XY boundaries          %14.2lf \n", s.gain_from_xy_boundaries);
    std::fprintf(f, "Loss to XY boundaries            %14.2lf \n", s.loss_to_xy_boundaries);
    std::fprintf(f, "Mass Balance error =             %14.2lf %%  \n", s.mass_balance_error);
    std::fputs("\n", f);
    std::fputs("If you have any head boundaries \n", f);
    std::fputs("Mass balance errors are likely due to flux across boundary \n", f);
    std::fputs("Which is not exactly calculated \n", f);
}

// A long-term run ends when the outlet falls below EVENT_MIN_Q after its
// last storm, not at its TOT_TIME nor at the end of its weather: the summary
// says when, and how far the weather and TOT_TIME would have gone on.
void write_run_end(std::FILE* f, const run_state& s) {
    if (!s.ended_with_last_event) return;
    std::fprintf(f,
                 "\nThe run ended with its last event on %2.2d/%2.2d/%4d at %2d:%2.2d: after the last storm the outlet "
                 "discharge fell below EVENT_MIN_Q (%g m3/s).\n",
                 s.month, s.day, s.year, s.hour, s.minute, s.event_min_q);
    const date_time_record& weather_end = s.hmet_last_date;
    const double weather_end_time = julian_date(weather_end.year, weather_end.month, weather_end.day,
                                                weather_end.hour, 0, 0.0);
    if (weather_end.year != 0 && weather_end_time > s.current_time)
        std::fprintf(f, "Its weather data went on to %2.2d/%2.2d/%4d at %2d:00.\n", weather_end.month, weather_end.day,
                     weather_end.year, weather_end.hour);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    const double tot_time_end = julian_after_minutes(s.start_time_days, s.tot_time);
    if (tot_time_end > s.current_time &&
        calendar_from_julian(tot_time_end, year, month, day, hour, minute, seconds))
        std::fprintf(f, "Its TOT_TIME of %d minutes went on to %2.2d/%2.2d/%4d at %2d:%2.2d.\n", s.tot_time, month,
                     day, year, hour, minute);
}

}  // namespace

double store_balance::error_percent() const { return percent_of(start + in - out - end, start + in); }

const store_balance* run_balances::find(const std::string& name) const {
    for (const store_balance& c : stores)
        if (c.name == name) return &c;
    return nullptr;
}

run_balances take_run_balances(const run_state& s) {
    const end_storages e = storages_of(s);
    const balance_totals b = balances_of(s, e);
    run_balances r;
    r.overall_percent = b.overall_percent;
    r.surface_percent = b.surface_percent;
    r.stores = component_balances(s, e);
    return r;
}

void write_run_summaries(run_state& s) {
    compute_groundwater_balance(s);
    s.total_direct_evaporation += take_direct_evaporation(s);
    // The storages at the end and the balances, kept in the run's totals for
    // the blocks below and the files written after them.
    const end_storages e = storages_of(s);
    s.final_volume_of_snow = e.snow;
    s.final_volume_on_surface = e.on_surface;
    s.final_volume_in_soils = e.in_soils;
    s.final_simple_soil_volume = e.simple_soil;
    s.final_volume_in_overland_lakes = e.overland_lakes;
    s.final_volume_in_channels = e.channels;
    s.final_volume_in_perennial_lakes = e.perennial_lakes;
    s.final_volume_in_drains = e.drains;
    const balance_totals b = balances_of(s, e);
    s.total_boundary_inflow = b.total_boundary_inflow;
    s.total_boundary_outflow = b.total_boundary_outflow;
    s.total_initial_storage = b.total_initial_storage;
    s.total_final_storage = b.total_final_storage;
    s.overland_lake_balance_error = b.overland_lake_balance_error;
    s.overall_mass_balance_error = b.overall_percent;
    s.mass_balance_error_of_surface_components = b.surface_percent;
    s.simple_soil_mass_balance_error = b.simple_soil_percent;
    const std::vector<store_balance> components = component_balances(s, e);
    if (!s.summary_file.is_open()) {
        write_overland_step_report(nullptr, s.explicit_memory);
    } else {
        std::FILE* f = s.summary_file.file;
        if (interrupt_requested())
            std::fprintf(f,
                         "\nThe run was interrupted by %s on %2.2d/%2.2d/%4d at %2d:%2.2d, %.2f minutes into its "
                         "TOT_TIME of %d minutes: the totals and balances below stand at that time.\n",
                         interrupt_signal_name(), s.month, s.day, s.year, s.hour, s.minute, s.elapsed_time, s.tot_time);
        write_run_end(f, s);
        if (s.gw_simulation) write_groundwater_block(f, s);
        write_sacramento_summary(f, s);
        write_simulation_totals(f, s);
        write_component_balances(f, s, components);
        write_overland_lake_balance(f, s);
        write_channel_lake_balance(f, s);
        write_drain_balance(f, s);
        write_dike_report(f, s);
        // A bed-elevation file that cannot be written stops the run's end here.
        if (!write_run_sediment_summaries(f, s)) {
            std::fflush(f);
            return;
        }
        write_run_constituent_summaries(f, s);
        write_overland_step_report(f, s.explicit_memory);
        write_ade_step_report(f, s.ade_memory);
        write_channel_step_report(f, s.routing_memory);
        // Warnings given after the last event summary listed its own.
        if (run_warnings_to_list(s)) {
            std::fputs("\nTHE FOLLOWING WARNINGS ARE GIVEN:\n", f);
            list_run_warnings(f, s);
        }
        std::fflush(f);
    }
    write_end_of_run_files(s);
}

}  // namespace zavro
