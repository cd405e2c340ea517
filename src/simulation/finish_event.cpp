// Closing an event: the water left on the surface, the event's totals, its
// mass conservation error and the event summary.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_storage.hpp"
#include "core/base/console.hpp"
#include "core/state/run_state.hpp"
#include "output/seepage_in_transit.hpp"
#include "simulation/hydromet_step.hpp"
#include "output/output_steps.hpp"
#include "core/state/run_warnings.hpp"
#include "output/sediment_series.hpp"
#include "simulation/channel_lake_extent.hpp"
#include "simulation/overland_sediment_steps.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

// The cubic-feet factor of the optimisation output.
constexpr double optimize_cfs_factor = 35.32;

// The event's line of the optimisation output: event, outlet peak and volume,
// then the peak and volume of each hydrograph location; the values also go to
// the calibration caller's record when there is one. Locations beyond the
// table were refused when the output was opened.
void write_optimize_line(run_state& s) {
    if (!s.optimize_given || s.optimize_sed) return;
    const bool cfs = s.qout_cfs != 0;
    const double factor = cfs ? optimize_cfs_factor : 1.0;
    const int locations = s.in_hyd_location_given ? std::min(s.num_hyd_locations, optimize_table_size - 1) : 0;
    // The volume the observations measure: what passed the outlet, net of
    // what a held outlet let in.
    const double net_outlet_volume = s.volume_of_discharge - s.volume_in_through_outlet;
    const bool tables = static_cast<int>(s.optimize_peaks.size()) > locations &&
                        static_cast<int>(s.optimize_volumes.size()) > locations;
    if (s.optimize_file.is_open()) {
        std::FILE* f = s.optimize_file.file;
        std::fprintf(f, cfs ? "%d %8.2lf %13.1lf" : "%d %9.3lf %13.1lf", s.event, s.event_peak_discharge * factor,
                     net_outlet_volume * factor);
        for (int k = 1; tables && k <= locations; ++k)
            std::fprintf(f, cfs ? "%8.2lf %13.1lf" : "%9.3lf %13.1lf",
                         s.optimize_peaks[static_cast<std::size_t>(k)] * factor,
                         s.optimize_volumes[static_cast<std::size_t>(k)] * factor);
        std::fputs("\n", f);
    }

    calib_output* record = s.calib_receiver;
    if (record == nullptr || s.event < 1 || record->stride < 1) return;
    const std::size_t first = static_cast<std::size_t>(s.event - 1) * static_cast<std::size_t>(record->stride) + 1;
    if (first < record->event_peaks.size() && first < record->event_volumes.size()) {
        record->event_peaks[first] = s.event_peak_discharge * factor;
        record->event_volumes[first] = net_outlet_volume * factor;
    }
    // Each location's values pass through the record's current-event slots
    // and are converted as the outlet's are.
    for (int k = 1; tables && k <= locations && k < record->stride; ++k) {
        const std::size_t at = first + static_cast<std::size_t>(k);
        const std::size_t m = static_cast<std::size_t>(k);
        if (at >= record->event_peaks.size() || at >= record->event_volumes.size()) break;
        if (m < record->location_peaks.size() && m < record->location_volumes.size()) {
            record->location_peaks[m] = s.optimize_peaks[m];
            record->location_volumes[m] = s.optimize_volumes[m];
        }
        record->event_peaks[at] = s.optimize_peaks[m] * factor;
        record->event_volumes[at] = s.optimize_volumes[m] * factor;
    }
}

void no_event_input(run_state& s) {
    s.mass_balance_input = 0;
    s.mass_balance_output = 0;
    s.mass_conservation_error = -1;
}

// Mass conservation of the event without channels: what came in against
// what left or is stored; -1 when nothing came in.
// The soil columns' balance of the event: what they hold now against what
// they held at the start, what came in through the surface and what left
// through the bottom, as a percentage of the start (0, with a note in the
// summary, when the columns held nothing).
void close_richards_event_balance(run_state& s) {
    const richards_columns& c = s.richards;
    const double area = s.gridsize * s.gridsize;
    s.net_vol_infiltrated_to_soil_cu_m = 0;
    s.final_volume_in_soils = 0;
    s.number_of_cells_at_end_of_event = 0;
    for (int j = 1; j <= s.num_cells; ++j) {
        s.net_vol_infiltrated_to_soil_cu_m += s.inf_rich[j] * area;
        for (int k = 1; k <= c.numcells[j] - 1; ++k) {
            s.final_volume_in_soils += c.DZ[j][k] * c.THETA[j][k] / 100.0 * area;
            s.number_of_cells_at_end_of_event += 1;
        }
    }
    if (s.initial_volume_in_soils_cu_m > 0) {
        s.richard_equation_mass_balance_error =
            (s.final_volume_in_soils - s.initial_volume_in_soils_cu_m - s.net_vol_infiltrated_to_soil_cu_m +
             s.volume_of_groundwater_recharge - s.vol_from_gw_to_unsat_this_event) /
            s.initial_volume_in_soils_cu_m * 100.0;
    } else {
        s.richard_equation_mass_balance_error = 0;
        if (s.summary_file.is_open()) std::fputs("\n No Unsaturated Cells in Grid, No infiltration \n", s.summary_file.file);
    }
}

// Water that left the soil columns upwards onto the surface during the event
// (outside long-term runs nothing evaporates: all of it joins the surface).
double richards_return_flow(const run_state& s) {
    return scheme_of(s).solves_columns && !s.long_term ? s.volume_of_total_evaporation : 0.0;
}

// The drain network lies inside the event's balance: its storage at the
// start and what tile drains took from the aquifer come in, its storage at
// the end and what left it at held heads other than its outlets go out (a
// net inflow there comes in), and its exchanges with the surface and the
// channels stay inside. Both are 0 without the network.
double drain_event_inputs(const run_state& s) {
    return s.storm_sewer_given ? s.initial_volume_in_sub_surface_drains + s.volume_of_gw_to_tile_drains +
                                     std::max(-s.volume_of_superlink_to_boundaries, 0.0)
                               : 0.0;
}
double drain_event_outputs(const run_state& s) {
    return s.storm_sewer_given ? s.final_volume_in_drains + std::max(s.volume_of_superlink_to_boundaries, 0.0) : 0.0;
}

void close_overland_event_balance(run_state& s) {
    const double inputs = s.event_reference_volume + s.initial_volume_of_overland_flow + richards_return_flow(s) +
                          s.volume_of_water_exfiltrated + s.initial_liquid_equiv_volume_of_snow +
                          s.volume_from_overland_point_sources + s.volume_from_specified_head_in +
                          drain_event_inputs(s);
    if (inputs > 0) {
        s.mass_balance_input = inputs + s.volume_from_specified_discharge_in;
        s.mass_balance_output = s.volume_of_infiltrated_water + s.final_volume_on_surface + s.volume_of_discharge +
                                s.volume_of_et_removed_water + s.final_volume_of_snow_cu_m +
                                s.volume_to_specified_head_out + s.volume_to_specified_slope_out +
                                drain_event_outputs(s) + s.volume_to_specified_discharge_out;
        s.mass_conservation_error = (s.mass_balance_input - s.mass_balance_output) / s.mass_balance_input;
    } else {
        no_event_input(s);
    }
}

// Mass conservation of the event with channel routing: the channels' and
// channel lakes' storage at the start and end, their exchange with the
// aquifer and their point sources join the balance; the water that the
// overland-to-channel exchange moves stays inside it. -1 when nothing came in.
// With the Sacramento stores the infiltrated water stays below the surface:
// the balance takes the change of the stores' volume and of the water on its
// way into the stores and from them to the channels instead of the
// infiltration, and the stores' evapotranspiration as the event's.
void close_sacramento_event_balance(run_state& s, double considered) {
    s.volume_of_subsurface_at_event_end = sacramento_subsurface_volume(s);
    const double transit_end = sacramento_water_in_transit(s);
    // The event's line reports the stores' evapotranspiration; what
    // evaporated straight from the surface (long-term runs) leaves too.
    const double from_surface = s.volume_of_et_removed_water;
    s.volume_of_et_removed_water = s.sac_et_volume_event;
    if (considered <= 1e-16) return no_event_input(s);
    const double in = s.event_reference_volume + s.volume_precip_to_lake + s.volume_of_subsurface_at_event_start +
                      s.sac_transit_at_event_start + s.volume_of_water_exfiltrated + richards_return_flow(s) +
                      s.initial_volume_in_channels + s.initial_volume_of_overland_flow + s.volume_of_gw_to_chan -
                      s.volume_of_water_from_chan_to_gw + s.volume_of_gw_to_lakes - s.volume_of_water_from_lakes_to_gw +
                      s.initial_volume_in_lakes + s.initial_liquid_equiv_volume_of_snow +
                      s.volume_from_overland_point_sources + s.volume_from_specified_head_in + s.volume_from_specified_discharge_in + drain_event_inputs(s) +
                      s.volume_in_through_outlet;
    const double out = drain_event_outputs(s) + s.final_volume_on_surface + s.final_volume_in_channels +
                       s.volume_of_discharge + s.volume_of_subsurface_at_event_end + transit_end +
                       s.volume_of_et_removed_water + from_surface +
                       s.final_volume_of_snow_cu_m +
                       s.volume_remaining_in_lakes + s.volume_to_specified_slope_out + s.volume_to_specified_head_out +
                       s.volume_to_specified_discharge_out;
    const double reference = s.event_reference_volume + s.volume_of_water_exfiltrated + s.initial_volume_in_channels +
                             s.initial_volume_of_overland_flow + s.initial_liquid_equiv_volume_of_snow +
                             s.volume_from_overland_point_sources + s.initial_volume_in_lakes +
                             s.volume_of_subsurface_at_event_start + s.sac_transit_at_event_start;
    s.mass_balance_input = in;
    s.mass_balance_output = out;
    s.mass_conservation_error = reference > 0.0 ? -(in - out) / reference : -1.0;
}

// The aquifer books the bed seepage when it takes it, at its next solve: the
// event's exchange is what it booked, less what was still in transit at the
// event start (the previous event counted it), plus what the channels and
// lakes exchanged since its last solve (their volumes hold it already). A
// cell whose exchange changed direction across the event start can leave
// one direction below 0: that part moved the other way.
void add_seepage_in_transit(run_state& s) {
    const seepage_in_transit end = seepage_waiting_for_aquifer(s);
    const auto settle = [](double& in, double& out, double in_change, double out_change) {
        in += in_change;
        out += out_change;
        if (in < 0) {
            out -= in;
            in = 0;
        }
        if (out < 0) {
            in -= out;
            out = 0;
        }
    };
    settle(s.volume_of_gw_to_chan, s.volume_of_water_from_chan_to_gw, end.to_channels - s.event_start_transit_to_chan,
           end.from_channels - s.event_start_transit_from_chan);
    settle(s.volume_of_gw_to_lakes, s.volume_of_water_from_lakes_to_gw, end.to_lakes - s.event_start_transit_to_lakes,
           end.from_lakes - s.event_start_transit_from_lakes);
}

void close_channel_event_balance(run_state& s) {
    s.final_volume_in_channels = channel_storage_volume(s, false);
    const double considered = s.volume_precip_to_lake + s.event_reference_volume + s.volume_of_water_exfiltrated +
                              richards_return_flow(s) +
                              s.initial_volume_in_channels + s.initial_volume_of_overland_flow +
                              s.volume_of_gw_to_chan + s.initial_liquid_equiv_volume_of_snow +
                              s.volume_from_overland_point_sources + s.initial_volume_in_perennial_lakes +
                              s.volume_from_specified_head_in + s.volume_of_lake_point_sources +
                              s.volume_of_stream_point_sources + s.volume_from_specified_discharge_in +
                              s.volume_in_through_outlet + drain_event_inputs(s);
    if (s.sacramento_given) return close_sacramento_event_balance(s, considered + s.volume_of_base_flow_from_sacramento);
    if (considered <= 1e-16) return no_event_input(s);
    s.mass_balance_input = s.volume_precip_to_lake + s.event_reference_volume + s.volume_of_water_exfiltrated +
                           richards_return_flow(s) +
                           s.initial_volume_in_channels + s.initial_volume_of_overland_flow + s.volume_of_gw_to_chan +
                           s.volume_of_gw_to_lakes + s.initial_volume_in_lakes +
                           s.initial_liquid_equiv_volume_of_snow + s.volume_from_overland_point_sources +
                           s.volume_from_specified_head_in + s.volume_of_lake_point_sources +
                           s.volume_of_stream_point_sources + drain_event_inputs(s) +
                           s.volume_from_specified_discharge_in + s.volume_in_through_outlet;
    s.mass_balance_output = s.volume_of_infiltrated_water + s.final_volume_on_surface + s.final_volume_in_channels +
                            s.volume_of_discharge + s.volume_of_et_removed_water + s.final_volume_of_snow_cu_m +
                            s.volume_remaining_in_lakes + s.volume_of_water_from_chan_to_gw +
                            s.volume_of_water_from_lakes_to_gw + s.volume_to_specified_head_out +
                            s.volume_to_specified_slope_out + s.volume_of_lake_point_sinks +
                            s.volume_of_stream_point_sinks + s.volume_of_lake_evaporation +
                            s.volume_to_specified_discharge_out + drain_event_outputs(s);
    s.mass_conservation_error = (s.mass_balance_input - s.mass_balance_output) / s.mass_balance_input;
}

// Relative saturation of cell j's layered top layer: its water over the
// layer's depth (or the unsaturated depth when the water table lies inside
// it) and its porosity; a cell whose water table stands at the surface is
// saturated.
double layered_top_saturation(const run_state& s, int j) {
    const int type = s.soiltype.empty() ? -1 : s.soiltype[j];
    if (type < 0 || type >= soil_layer_block_size) return 0.0;
    const soil_layer_record& r = s.soil_layer_block[static_cast<std::size_t>(type)];
    const double u = s.unsat_depth[j], depth = r.thickness[0], porosity = r.THETAS[0];
    if (u <= 1e-16) return 1.0;
    return s.top_layer_water[j] / std::min(u, depth) / porosity;
}

// Relative saturation of cell j's simple soil store: the water the store
// holds (with the infiltration that has not yet reached it) over the pore
// space of the zone above the water table; the same water the run's soil
// balance counts.
double simple_store_saturation(const run_state& s, int j) {
    const double u = s.unsat_depth[j];  // cm
    if (u <= 1e-16) return 1.0;
    const double pending_cm = s.infil_since_et.empty() ? 0.0 : 100.0 * s.infil_since_et[j];
    return (s.soil_water_cell[j] + pending_cm) / (u * s.porosity[j]);
}

}  // namespace

double basin_soil_water_content(const run_state& s) {
    const int n = s.num_cells;
    if (!s.long_term || n <= 0) return 0.0;
    enum { none, richards, layered, simple } kind = none;
    if (scheme_of(s).solves_columns && !s.richards.THETA.empty()) kind = richards;
    else if (scheme_of(s).has_layers && !s.unsat_depth.empty() && !s.top_layer_water.empty()) kind = layered;
    else if (scheme_of(s).redistributes && !s.unsat_depth.empty() && !s.soil_water_cell.empty() && !s.porosity.empty())
        kind = simple;
    if (kind == none) return 0.0;
    double sum = 0;  // relative saturation summed over the cells
    for (int j = 1; j <= n; ++j) {
        const double w = kind == richards ? relative_saturation(s.richards, j, s.soil_moist_depth)
                         : kind == layered ? layered_top_saturation(s, j)
                                           : simple_store_saturation(s, j);
        if (std::isfinite(w)) {
            sum += w;
        } else {
            const std::string text = format_text("problem with final soil moisture in cell: %d\n", j);
            if (s.optimizer_quiet != 1) give_run_warning(text);
            else keep_run_warning(text);
        }
    }
    return sum / n;
}

void finish_event(run_state& s) {
    if (!s.event_finished) return;
    s.event_finished = 0;
    const double area = s.gridsize * s.gridsize;

    if (scheme_of(s).infiltrates && !s.cum_infiltration.empty()) {
        s.volume_of_infiltrated_water = 0;
        for (int j = 1; j <= s.num_cells; ++j) s.volume_of_infiltrated_water += s.cum_infiltration[j] * area;
    }
    // The lakes' extent follows their last volume changes before the books close.
    if (s.chan_lakes_on == 1 && s.num_lakes > 0) {
        update_lake_extent_from_cell_lists(s);
        for (int k = 1; k <= s.num_lakes; ++k) {
            s.volume_of_flow_into_lakes += s.lake_in_dv[k];
            s.volume_overland_to_lake += s.lake_in_dv[k];
            s.lake_in_dv[k] = 0;
        }
    }
    // The water of channel-lake cells belongs to their lake.
    const int* const lake_cell = s.chan_lakes_on && !s.lake_mask.empty() ? s.lake_mask.data() : nullptr;
    // An overland lake's water stays on the surface: each lake counts once,
    // by its volume, in place of the depths of the cells it holds.
    const int* const overland_lake_cell =
        s.overland_lake_map_given && !s.oland_lake_new.empty() ? s.oland_lake_new.data() : nullptr;
    if (lake_cell != nullptr && overland_lake_cell != nullptr)
        give_run_warning(s, "You are simulating overland lakes and perennial lakes, not recommended presently. Contact "
                            "your ZAVRO developer for further advice\n\n");
    // Snow still lying at the event end.
    s.final_volume_of_snow_cu_m = s.snow_present ? snow_water_volume(s) : 0.0;
    double on_surface = 0;  // summed in cell order
    for (int j = 1; j <= s.num_cells; ++j)
        if ((lake_cell == nullptr || lake_cell[j] <= 0) &&
            (overland_lake_cell == nullptr || overland_lake_cell[j] <= 0))
            on_surface += s.overland_depth[j] * area;
    s.final_volume_on_surface = on_surface;
    if (overland_lake_cell != nullptr) {
        s.final_volume_in_overland_lakes = overland_lake_volume(s.overland_lakes.data(), s.num_overland_lakes);
        s.final_volume_on_surface += s.final_volume_in_overland_lakes;
    }

    // Water that left the soil layer downwards during the event (cm per cell):
    // the event's recharge; without a groundwater model it also joins the run
    // total of the downward flux and the cells start the next event at 0.
    if ((scheme_of(s).accounts_soil_moisture || scheme_of(s).solves_columns) && !s.downward_flux_cm.empty()) {
        double downward_cm = 0;  // cm summed over the cells
        for (int j = 1; j <= s.num_cells; ++j) {
            downward_cm += s.downward_flux_cm[j];
            if (!s.gw_simulation) {
                s.total_downward_flux_from_unsaturated_zone += s.downward_flux_cm[j] / 100.0 * area;
                s.downward_flux_cm[j] = 0;
            }
        }
        s.volume_of_groundwater_recharge = downward_cm / 100.0 * area;
        // Over an aquifer the groundwater step takes the soil columns' drained
        // water at every solve: the event's recharge is what their bottoms
        // passed since the event start.
        if (scheme_of(s).solves_columns && s.gw_simulation && !s.gw_recharge_cm.empty()) {
            double passed_cm = -s.event_start_recharge_cm;
            for (int j = 1; j <= s.num_cells; ++j) passed_cm += s.gw_recharge_cm[j];
            s.volume_of_groundwater_recharge = passed_cm / 100.0 * area;
        }
    }
    if (scheme_of(s).solves_columns && !s.richards.THETA.empty()) close_richards_event_balance(s);
    // Surface water that evaporated during the event left the event's water.
    if (s.long_term) {
        s.volume_of_et_removed_water = take_direct_evaporation(s);
        s.total_direct_evaporation += s.volume_of_et_removed_water;
    }

    s.volume_of_water_exfiltrated = s.total_amount_of_exfiltration - s.event_start_exfil_volume;
    s.volume_of_discharge = s.event_discharge_volume;
    s.volume_in_through_outlet = s.event_outlet_inflow_volume;
    s.event_peak_discharge = s.peak_discharge;
    s.volume_of_interception = s.total_amount_of_interception - s.event_start_interception;
    // The event's boundary volumes: what the run-long totals gained since the event start.
    s.volume_to_specified_head_out = s.volume_lost_to_specified_head_boundary - s.event_start_head_lost;
    s.volume_from_specified_head_in = s.volume_gained_from_specified_head_boundary - s.event_start_head_gained;
    s.volume_to_specified_slope_out = s.volume_lost_to_specified_slope_boundary - s.event_start_slope_lost;
    s.volume_from_specified_discharge_in =
        s.volume_gained_from_specified_discharge_boundary - s.event_start_discharge_gained;
    s.volume_to_specified_discharge_out =
        s.volume_lost_from_specified_discharge_boundary - s.event_start_discharge_lost;
    s.volume_of_specified_discharge_unmet =
        s.volume_of_specified_discharge_boundary_unmet - s.event_start_discharge_unmet;

    if (s.chan_explic || s.chan_mesh) {
        s.volume_of_stream_point_sources = s.total_channel_point_sources - s.event_start_channel_point_sources;
        s.volume_of_lake_evaporation = s.volume_of_lake_evap - s.event_start_lake_evap;
        s.volume_remaining_in_lakes = 0;
        if (s.chan_lakes_on && !s.lake_volume.empty())
            for (int k = 1; k <= s.num_lakes && k <= s.lake_volume.size(); ++k)
                s.volume_remaining_in_lakes += s.lake_volume[k];
        add_seepage_in_transit(s);
        close_channel_event_balance(s);
    } else {
        close_overland_event_balance(s);
    }
    total_overland_sediment(s);
    warn_of_long_sediment_step(s);
    s.final_soil_water_content = basin_soil_water_content(s);

    write_event_summary(s);
    if (!s.super_quiet && s.optimizer_quiet != 1) std::printf("finished event \n");
    if (s.summary_file.is_open()) std::fflush(s.summary_file.file);
    s.finished_event_count += 1;
    write_optimize_line(s);
    write_optimize_sed_line(s);
}

}  // namespace zavro
