// The start of an event: the water processes restart from the current time,
// the per-event totals are cleared and event-start copies taken of the
// run-long totals, and the water on the surface at the start is measured.
#include <algorithm>
#include <cstdio>

#include "channel/channel_storage.hpp"
#include "core/base/julian_date.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "output/seepage_in_transit.hpp"
#include "simulation/overland_sediment_steps.hpp"
#include "simulation/channel_constituent_steps.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "simulation/event_constituents.hpp"
#include "simulation/hydromet_step.hpp"
#include "simulation/process_steps.hpp"
#include "simulation/soil_moisture_rebuild.hpp"

namespace zavro {

namespace {

bool event_starts_now(const run_state& s) {
    // The event step of the same pass set the start; a start between two
    // steps is taken at the first step at or after it.
    return s.event_initialised != s.event && s.event > 0 && due_now(s, s.event_start_time);
}

// The wetland pools at an event start of a run whose surface starts afresh
// with every event (no soil column, groundwater, point sources or
// redistribution carried over): each wetland cell holds its pool depth. The
// ground of a wetland cell lies lower by its record's lowering; the ground is
// lowered at the first event of the run only, never again. Cells outside the
// wetlands keep the water they hold.
// The pools are water the run did not hold when its initial surface volume
// was taken at the set-up: what filling them adds (or, for a pool that held
// more, takes away) is booked there, so that the run's balance closes.
void fill_wetland_pools(run_state& s) {
    const bool afresh = !scheme_of(s).carries_soil_state && !s.gw_simulation && !s.ov_point_source_given;
    if (!afresh || !s.wetlands_given || s.wetland_mask.empty()) return;
    const bool lower_ground = !s.wetland_ground_lowered;
    const int records = static_cast<int>(s.wetlands.size());
    const double area = s.gridsize * s.gridsize;
    double added = 0;  // m3
    for (int j = 1; j <= s.num_cells; ++j) {
        const int w = s.wetland_mask[j];
        if (w <= 0 || w >= records) continue;
        const wetland& pool = s.wetlands[static_cast<std::size_t>(w)];
        added += (pool.value_1_scaled - s.overland_depth[j]) * area;
        constituents_follow_initial_water(s, j, s.overland_depth[j], pool.value_1_scaled);
        s.overland_depth[j] = pool.value_1_scaled;               // m
        if (lower_ground) s.elevation[j] -= pool.value_7_scaled;  // m
    }
    s.wetland_ground_lowered = 1;
    s.initial_volume_on_surface += added;
}

// The water lying on the surface, m3.
double surface_water_volume(const run_state& s) {
    const double area = s.gridsize * s.gridsize;
    // The water of an overland-lake cell is its lake's: each lake counts
    // once, by its volume, over the cells it holds now.
    const bool overland_lakes = s.overland_lake_map_given && !s.oland_lake_new.empty();
    // The water of a channel-lake cell is its lake's, counted in the lake's
    // volume, as at the event end.
    const bool channel_lakes = s.chan_lakes_on && !s.lake_mask.empty();
    double volume = 0;
    for (int j = 1; j <= s.num_cells; ++j)
        if ((!overland_lakes || s.oland_lake_new[j] <= 0) && (!channel_lakes || s.lake_mask[j] <= 0))
            volume += s.overland_depth[j] * area;
    if (overland_lakes) volume += overland_lake_volume(s.overland_lakes.data(), s.num_overland_lakes);
    return volume;
}

// The per-location event peaks and volumes of the optimisation output start
// from nothing; the caller's current-event slots read "not simulated" until
// the event end writes them.
void reset_optimize_locations(run_state& s) {
    if (!s.optimize_given) return;
    const bool locations = s.optimize_sed ? s.in_sed_loc_given != 0 : s.in_hyd_location_given != 0;
    if (!locations) return;
    const int count = s.optimize_sed ? s.num_sed_locations : s.num_hyd_locations;
    for (int k = 1; k <= count; ++k) {
        const std::size_t m = static_cast<std::size_t>(k);
        if (!s.optimize_sed && m < s.optimize_peaks.size() && m < s.optimize_volumes.size())
            s.optimize_peaks[m] = s.optimize_volumes[m] = 0;
        if (s.optimize_sed && k <= s.optimize_sed_peak.size() && k <= s.optimize_sed_volume.size())
            s.optimize_sed_peak[k] = s.optimize_sed_volume[k] = 0;
        calib_output* record = s.calib_receiver;
        if (record != nullptr && m < record->location_peaks.size() && m < record->location_volumes.size())
            record->location_peaks[m] = record->location_volumes[m] = calib_not_simulated;
    }
}

// The soil columns at the event start: each surface restarts in the flux
// state with no water counted through it, the water the columns hold is the
// start of the event's soil balance, and the next sub-step is no longer than
// the infiltration interval. Without a groundwater model the water that
// drained out of the columns leaves the run here.
void start_richards_event(run_state& s) {
    richards_columns& c = s.richards;
    s.event_start_avg_soil_moisture = 0;
    s.initial_volume_in_soils_cu_m = 0;
    s.number_of_cells_at_start_of_event = 0;
    s.vol_from_gw_to_unsat_this_event = 0;
    s.volume_of_total_evaporation = 0;
    s.event_start_recharge_cm = 0;
    if (c.THETA.empty()) return;
    const double area = s.gridsize * s.gridsize;
    const double interval_h = s.infiltration.interval_days * 24.0;
    for (int j = 1; j <= s.num_cells; ++j) {
        s.infil_flux_cell[j] = 0;
        s.cum_infiltration[j] = 0;
        s.cum_infiltration_prev[j] = 0;
        s.inf_rich[j] = 0;
        c.bound_type[j] = 1;
        for (int k = 1; k <= c.numcells[j] - 1; ++k) {
            s.initial_volume_in_soils_cu_m += c.DZ[j][k] * c.THETA[j][k] / 100.0 * area;
            s.number_of_cells_at_start_of_event += 1;
        }
        if (s.long_term) s.event_start_avg_soil_moisture += relative_saturation(c, j, s.soil_moist_depth);
        if (interval_h > 0) c.dtr[j] = std::min(c.dtr[j], interval_h);
        if (!s.gw_simulation) {
            s.total_downward_flux_from_unsaturated_zone += s.downward_flux_cm[j] / 100.0 * area;
            s.downward_flux_cm[j] = 0;
        } else {
            // Over an aquifer the drained water waits for the groundwater
            // step; the event's recharge is what the bottoms passed from now.
            s.event_start_recharge_cm += s.gw_recharge_cm[j];
        }
    }
    if (s.long_term && s.num_cells > 0) s.event_start_avg_soil_moisture /= s.num_cells;
}

// Between the storms of a long-term run the soil columns are solved on
// their own slower schedule; at the start of an event they are brought up to
// the start from their last solve, so that the event begins from the soil as
// it is now. What left them upwards meanwhile is the run's evaporation, and
// what entered them from the surface its infiltration; the event's own
// evaporation starts from nothing. The columns then go on at the event's
// water-input pace from here, never solving the caught-up time again.
void catch_up_richards_columns(run_state& s) {
    if (!s.long_term || s.pass_count == 1 || !scheme_of(s).solves_columns || s.richards.THETA.empty()) return;
    const double t = s.current_time;
    const double dt = elapsed_seconds(s, s.infiltration.last);  // s
    if (dt > 0) {
        advance_richards_columns(s, dt);
        book_infiltration_since_last(s);
    }
    if (s.summary_file.is_open())
        std::fprintf(s.summary_file.file, "Total evaporation at beginning of event %lf \n",
                     s.total_amount_of_evaporation);
    s.volume_of_total_evaporation = 0;
    const double iw = s.water_input.interval_days;
    s.infiltration.last = t;
    if (s.infiltration.next > t + iw || s.infiltration.next <= t + s.time_tolerance) {
        s.infiltration.next = t + iw;
        if (s.ov_con_trans) s.ov_con_mass_next = t + iw;
    }
}

}  // namespace

double relative_saturation(const richards_columns& c, int cell, double depth_cm) {
    if (!(depth_cm > 0)) return 0.0;
    double saturation = 0.0;  // sum of theta / theta_s x thickness, cm
    double thickness = 0.0;   // cm
    for (int k = 1; k <= c.numcells[cell] && thickness < depth_cm; ++k) {
        const double dz = std::min(c.DZ[cell][k], depth_cm - thickness);
        if (c.THETAS[cell][k] > 0) saturation += c.THETA[cell][k] / c.THETAS[cell][k] * dz;
        thickness += dz;
    }
    return thickness > 0 ? saturation / thickness : 0.0;
}

void initialize_event_state(run_state& s) {
    if (!event_starts_now(s)) return;
    s.event_initialised = s.event;
    const double t = s.current_time;
    const double iw = s.water_input.interval_days;

    s.surface_water_present = 1;
    catch_up_richards_columns(s);
    s.water_input.last = t;
    s.water_input.next = t + iw;
    s.infiltration.set_interval(s.water_input.interval_s);
    if (s.infiltration.next > t + 2 * iw) s.infiltration.next = t + 2 * iw;
    restart_overland_constituent_clocks(s);
    restart_channel_constituent_clocks(s);

    // Each event starts afresh: the surface keeps its water, the routing's
    // work depths start from nothing.
    const bool long_term_accounting = s.long_term && !s.unsat_depth.empty() && !s.top_layer_water.empty();
    // Every cell alone; the accounting may print about a cell, in cell order.
    const int n = s.num_cells;
    const infiltration_traits scheme = scheme_of(s);
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells && !long_term_accounting)
    for (int j = 1; j <= n; ++j) {
        if (!s.overland_depth_work.empty()) s.overland_depth_work[j] = 0;
        if ((scheme.fixed_soil_moisture || scheme.has_layers || scheme.redistributes) && !s.cum_infiltration.empty()) {
            s.cum_infiltration[j] = 0;
            s.cum_infiltration_prev[j] = 0;
        }
        if (scheme.has_layers) {
            s.wetdep[j] = 0;
            s.infil_flux_cell[j] = 0;
            if (long_term_accounting) layered_moisture_from_accounting(s, j, true);
        }
        if (scheme.redistributes) {
            // Each event starts a fresh wetting profile from the soil's moisture.
            s.iter_pond_1[j] = s.iter_i_less_k[j] = s.no_wat_prof[j] = s.iter_n[j] = 0;
            s.redist_front_work[j] = 0;
            // Between the storms of a long-term run the accounting dried or
            // drained the soil: the new front starts from what it left.
            if (long_term_accounting) s.moisture[j] = redist_moisture_from_accounting(s, j);
            s.redist_surface_moisture[j] = s.redist_initial_moisture[j] = s.moisture[j];
        }
        if (s.interception_coeff_given && !s.icep_dep.empty()) s.icep_dep[j] = 0;
    }
    fill_wetland_pools(s);
    // The event's constituent masses start from the pools as filled (the
    // overland totals first: their clearing takes the channel's too).
    start_constituent_event_totals(s);
    start_channel_constituent_event_totals(s);
    if (scheme_of(s).solves_columns) start_richards_event(s);
    // The soil water the event starts from, in the measure its end is given.
    else if (s.long_term) s.event_start_avg_soil_moisture = basin_soil_water_content(s);

    if (scheme_of(s).redistributes) s.redist_initialised = 1;
    if (s.pass_count != 1) s.event_step_count = 1;
    s.event_infiltration_count = 1;
    s.peak_discharge = 0;
    s.event_peak_discharge = 0;
    s.event_reference_volume = 0;
    s.volume_precip_to_lake = 0;
    s.volume_overland_to_lake = 0;
    s.volume_overland_from_lake = 0;
    s.initial_volume_of_overland_flow = 0;
    s.volume_of_discharge = 0;
    s.event_discharge_volume = 0;
    s.volume_in_through_outlet = 0;
    s.event_outlet_inflow_volume = 0;
    // Surface water evaporated between storms belongs to the run, not to the event.
    s.total_direct_evaporation += take_direct_evaporation(s);
    s.volume_of_et_removed_water = 0;
    s.net_vol_infiltrated_to_soil_cu_m = 0;
    s.volume_of_water_exfiltrated = 0;
    s.first_rain = 1;
    s.event_rain_volume_sum = 0;
    s.event_start_exfil_volume = s.total_amount_of_exfiltration;
    s.event_start_interception = s.total_amount_of_interception;
    s.overland_lake_changed = 0;
    reset_optimize_locations(s);

    // The water already on the surface enters the event's balance: besides an
    // initial depth or a carried-over soil state, that is the water an
    // earlier event of the same run left behind.
    s.initial_volume_of_overland_flow = surface_water_volume(s);
    if (s.initial_volume_of_overland_flow > 1e-6) {
        s.first_rain = 0;
        s.event_rain_volume_sum = s.initial_volume_of_overland_flow;
    }
    if (s.sacramento_given) {
        s.volume_of_base_flow_from_sacramento = 0;
        s.volume_of_infil_water_sac_recieves = 0;
        s.sac_et_volume_event = 0;
        s.volume_of_subsurface_at_event_end = 0;
        s.volume_of_subsurface_at_event_start = sacramento_subsurface_volume(s);
        s.sac_transit_at_event_start = sacramento_water_in_transit(s);
    }
    s.volume_of_infiltrated_water = 0;
    s.time_of_first_rain = 0;
    s.rain_timesteps = 0;
    s.rain_period = 1;

    if (!s.super_quiet && s.optimizer_quiet != 1) std::printf("Initialized Arrays\n");

    if (!s.long_term && !s.qob) {
        if (!s.quiet) std::printf("simulation duration %d minutes\n", s.tot_time);
        s.end_time = julian_after_minutes(s.first_data_time, s.tot_time);
    }

    s.final_volume_of_snow_cu_m = 0;
    s.initial_liquid_equiv_volume_of_snow = s.snow_present ? snow_water_volume(s) : 0.0;
    s.volume_from_overland_point_sources = 0;
    s.volume_of_gw_to_tile_drains = 0;
    s.vol_gain_for_gw_from_xy_boundaries = 0;
    s.vol_loss_for_gw_from_xy_boundaries = 0;
    s.overland_inputs_to_superlink = 0;
    s.volume_of_superlink_to_overland = 0;
    s.volume_of_superlink_to_channels = 0;
    s.volume_of_superlink_to_boundaries = 0;
    // The drains hold at the event start what the network's last step left
    // in them (nothing before its first step).
    s.initial_volume_in_sub_surface_drains = s.storm_sewer_given ? s.final_volume_in_drains : 0.0;
    if (s.storm_sewer_given) {
        // The drains restart on the water-input schedule; a network that has
        // run already keeps its state.
        superlink_network& net = s.superlink_network;
        if (net.drain_call_count > 0) net.drain_call_count = 1;
        s.drain.set_interval(s.water_input.interval_s);
        s.drain.next = t + iw;
        s.drain.last = t;
        net.drain_network_active = 1;
    }
    s.volume_to_specified_slope_out = 0;
    s.volume_to_specified_head_out = 0;
    s.volume_from_specified_head_in = 0;
    s.volume_from_specified_discharge_in = 0;
    s.volume_to_specified_discharge_out = 0;
    s.volume_of_specified_discharge_unmet = 0;
    // The boundary totals run on over the whole run; the event's share is
    // what they gain from here on.
    s.event_start_head_lost = s.volume_lost_to_specified_head_boundary;
    s.event_start_head_gained = s.volume_gained_from_specified_head_boundary;
    s.event_start_slope_lost = s.volume_lost_to_specified_slope_boundary;
    s.event_start_discharge_gained = s.volume_gained_from_specified_discharge_boundary;
    s.event_start_discharge_lost = s.volume_lost_from_specified_discharge_boundary;
    s.event_start_discharge_unmet = s.volume_of_specified_discharge_boundary_unmet;

    // The channels' share of the event's balance: their storage at the start
    // and the run-long totals the event's channel volumes are measured from.
    s.initial_volume_in_channels = 0;
    s.initial_volume_in_lakes = 0;
    s.volume_of_gw_to_chan = 0;
    s.volume_of_water_from_chan_to_gw = 0;
    s.volume_of_gw_to_lakes = 0;
    s.volume_of_water_from_lakes_to_gw = 0;
    // The seepage of the last event that the aquifer has yet to take: that
    // event counted it, this one must not when the aquifer books it.
    const seepage_in_transit transit = seepage_waiting_for_aquifer(s);
    s.event_start_transit_to_chan = transit.to_channels;
    s.event_start_transit_from_chan = transit.from_channels;
    s.event_start_transit_to_lakes = transit.to_lakes;
    s.event_start_transit_from_lakes = transit.from_lakes;
    s.event_start_channel_point_sources = s.total_channel_point_sources;
    s.event_start_lake_evap = s.volume_of_lake_evap;
    settle_suspended_sediment(s);
    ground_follows_sediment(s);  // what settled lies on the ground
    start_channel_sediment_event(s);
    if (s.chan_explic) {
        s.initial_volume_in_channels = channel_storage_volume(s, false);
        if (s.chan_lakes_on && !s.lake_volume.empty())
            for (int k = 1; k <= s.num_lakes && k <= s.lake_volume.size(); ++k)
                s.initial_volume_in_lakes += s.lake_volume[k];
    }
}

}  // namespace zavro
