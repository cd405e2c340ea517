// The event totals of a run: peaks, the volumes of the event's water balance
// and the event-start copies of the run-long totals that turn them into
// event values. Volumes in m3, discharges in m3/s.
#pragma once

namespace zavro {

struct event_balance {
    // ---- peak of the outlet hydrograph -------------------------------------
    double peak_discharge = 0;        // largest outlet discharge of the event, m3/s
    double peak_julian_date = 0;      // when it occurred, Julian days
    int peak_year = 0, peak_month = 0, peak_day = 0, peak_hour = 0, peak_minute = 0, peak_second = 0;
    double event_peak_discharge = 0;  // the event's peak as the summary prints it, m3/s

    // ---- the event's water balance -----------------------------------------
    double initial_volume_of_overland_flow = 0;  // water on the surface at the event start
    double final_volume_on_surface = 0;          // water on the surface at the event end
    double volume_of_infiltrated_water = 0;      // infiltrated during the event
    double volume_of_discharge = 0;              // left through the outlet during the event
    double event_discharge_volume = 0;           // running outlet volume of the event
    double volume_in_through_outlet = 0;         // let in by the held outlet (HEAD_BOUND) during the event
    double event_outlet_inflow_volume = 0;       // running volume of that inflow
    double volume_of_et_removed_water = 0;       // evapotranspired during the event
    double net_vol_infiltrated_to_soil_cu_m = 0; // infiltrated into the soil columns
    double volume_of_water_exfiltrated = 0;      // exfiltrated during the event
    double total_amount_of_exfiltration = 0;     // exfiltrated since the start of the run
    double event_start_exfil_volume = 0;         // that total at the event start
    double volume_from_overland_point_sources = 0;
    double volume_from_specified_head_in = 0;    // gained at specified-head boundaries
    double volume_from_specified_discharge_in = 0;
    double volume_to_specified_head_out = 0;     // lost at specified-head boundaries
    double volume_to_specified_slope_out = 0;    // lost at specified-slope boundaries
    double volume_to_specified_discharge_out = 0;
    double volume_of_specified_discharge_unmet = 0;
    // The run-long overland boundary totals at the event start: the event's
    // boundary volumes above are their differences at the event end.
    double event_start_head_lost = 0;            // volume_lost_to_specified_head_boundary
    double event_start_head_gained = 0;          // volume_gained_from_specified_head_boundary
    double event_start_slope_lost = 0;           // volume_lost_to_specified_slope_boundary
    double event_start_discharge_gained = 0;     // volume_gained_from_specified_discharge_boundary
    double event_start_discharge_lost = 0;       // volume_lost_from_specified_discharge_boundary
    double event_start_discharge_unmet = 0;      // volume_of_specified_discharge_boundary_unmet
    double volume_of_gw_to_tile_drains = 0;
    // The drain network's share of the event: its storage at the start, what
    // its inlets took from the surface, what it gave back to the surface and
    // to the channels, and what left it at its held heads.
    double initial_volume_in_sub_surface_drains = 0;
    double overland_inputs_to_superlink = 0;
    double volume_of_superlink_to_overland = 0;
    double volume_of_superlink_to_channels = 0;
    double volume_of_superlink_to_boundaries = 0;  // net out at held-head junctions that are not outlets
    // The channels' exchange with the aquifer and the channel lakes' storage
    // in the event's balance with channel routing.
    double volume_of_gw_to_chan = 0;             // aquifer to stream in the event
    double volume_of_water_from_chan_to_gw = 0;  // stream to aquifer in the event
    double volume_of_gw_to_lakes = 0;            // aquifer to channel lakes in the event
    double volume_of_water_from_lakes_to_gw = 0; // channel lakes to aquifer in the event
    // Bed seepage still waiting for the aquifer at the event start (the
    // previous event counted it): taken off what the aquifer books in this
    // event, m3, each direction >= 0.
    double event_start_transit_to_chan = 0;
    double event_start_transit_from_chan = 0;
    double event_start_transit_to_lakes = 0;
    double event_start_transit_from_lakes = 0;
    double initial_volume_in_lakes = 0;          // channel-lake storage at the event start
    double volume_remaining_in_lakes = 0;        // channel-lake storage at the event end
    double event_start_channel_point_sources = 0;  // total_channel_point_sources at the event start
    double initial_liquid_equiv_volume_of_snow = 0;
    double final_volume_of_snow_cu_m = 0;
    double total_amount_of_interception = 0;     // held by the canopy since the start of the run
    double event_start_interception = 0;         // that total at the event start
    double volume_of_interception = 0;           // held by the canopy during the event
    double mass_conservation_error = 0;          // (in - out) / in of the event; -1 without input
    double mass_balance_input = 0;               // the event's input total
    double mass_balance_output = 0;              // the event's output total
    double final_soil_water_content = 0;         // basin-averaged relative soil water at the event end

    // ---- channel volumes of the event (explicit channel routing) ---------------
    double initial_volume_in_channels = 0;       // channel storage at the event start
    double event_start_lateral_inflow = 0;       // total_lateral_inflow_into_channels at the event start
    double event_start_lateral_flow_in = 0;      // total_lateral_flow_into_channels at the event start
    double event_start_lateral_flow_out = 0;     // total_lateral_flow_out_of_channels at the event start (<= 0)
    double volume_of_stream_point_sources = 0;   // added by channel point sources during the event
    double volume_of_stream_point_sinks = 0;     // taken by channel point sinks during the event
    double volume_of_lake_point_sources = 0;     // added by point sources into channel lakes during the event
    double volume_of_lake_point_sinks = 0;       // taken from channel lakes by point sinks during the event
    double volume_of_lake_evaporation = 0;       // evaporated from channel lakes during the event
    double event_start_lake_evap = 0;            // volume_of_lake_evap at the event start
    double volume_of_total_evaporation = 0;      // left the soil columns upwards or evaporated from the surface
    double initial_volume_in_soils_cu_m = 0;     // water in the soil columns at the event start
    double event_start_avg_soil_moisture = 0;    // basin-averaged relative saturation at the event start
    int number_of_cells_at_start_of_event = 0;   // soil-column nodes counted at the event start
    int number_of_cells_at_end_of_event = 0;     // the same at the event end
    double vol_from_gw_to_unsat_this_event = 0;  // from the aquifer into the soil columns in the event
    double vol_gain_for_gw_from_xy_boundaries = 0;  // the aquifer gained at heads set by a parent model in the event
    double vol_loss_for_gw_from_xy_boundaries = 0;  // the aquifer lost at heads set by a parent model in the event
    double event_start_recharge_cm = 0;          // soil columns over an aquifer: the cells' gw_recharge_cm
                                                 // summed at the event start, cm
    double richard_equation_mass_balance_error = 0;  // soil columns' balance error of the event, %

    // ---- flags and counters ----------------------------------------------------
    int surface_water_present = 0;    // some cell may hold surface water
    int event_infiltration_count = 0; // infiltration calls of the event
    int flush_counter = 0;            // progress lines since the last console flush
    int wetland_ground_lowered = 0;   // the wetland cells' ground was lowered (once per run)
    int snow_present = 0;             // some cell may hold snow (an initial snow water equivalent)
};

}  // namespace zavro
