// Run state of the two lumped models that take the watershed's infiltration:
// the Sacramento accounting and the conceptual groundwater stores. Depths are
// basin averages in mm; volumes m3; rates m3/s.
#pragma once

namespace zavro {

struct lumped_model_state {
    // ---- water taken from the cells (kept by the infiltration step) -------
    double sac_infil_depth = 0;       // sum over cells of the infiltrated depth, m (Sacramento on)
    double congw_input = 0;           // the same for the conceptual groundwater stores, m

    // ---- Sacramento step --------------------------------------------------
    int sac_call_count = 0;
    double sac_prev_infil_depth = 0;  // `sac_infil_depth` at the previous call, m
    double sac_water_input_mm = 0;    // input of the last call (also the conceptual step's), mm
    double sac_et_mm = 0;             // demand in, actual evapotranspiration out, mm
    double sac_outflow_mm = 0, sac_prev_outflow_mm = 0, sac_mean_outflow_mm = 0;
    double sac_deep_recharge_mm = 0;  // output slot of the step, mm
    double sac_qlat = 0;              // channel inflow over the next hour, m3/s
    double sac_chan_pending = 0;      // outflow booked by the step and not yet given to the channels, m3

    // ---- Sacramento event and run totals ----------------------------------
    double volume_of_base_flow_from_sacramento = 0, sac_et_volume_event = 0, volume_of_infil_water_sac_recieves = 0;
    // Water in the stores at the event's start and end, m3.
    double volume_of_subsurface_at_event_start = 0, volume_of_subsurface_at_event_end = 0;
    // Water on its way at the event's start, m3: infiltration the hourly step
    // has not taken into the stores yet and outflow the channels have not
    // taken yet (the event balance holds it apart from the stores).
    double sac_transit_at_event_start = 0;
    double initial_subsurface_storage_mm = 0, pet_calculated_by_zavro_mm = 0, aet_calculated_by_sacramento_mm = 0;
    double input_rainfall_mm = 0, recharge_to_deep_g_w_mm = 0, sac_base_flow_volume_run = 0;
    double sac_initial_storage_run_mm = 0, sac_input_run_mm = 0, subsurface_runoff_mm = 0, sac_et_run_mm = 0;
    double sac_total_base_flow_volume = 0;  // m3 given to the channels over the run
    double sac_area = 0;                    // m2 the depths apply to (the watershed)
    double hourly_aet_cm_per_h = 0;         // average actual ET of the soil step over the last hour, cm/h

    // ---- conceptual groundwater step --------------------------------------
    double cgw_call_count = 0;
    double congw_input_prev = 0;      // `congw_input` at the previous call, m
    double cgw_q1 = 0, cgw_q2 = 0;    // slow and fast outflow of the last call, mm
    double cgw_outflow_mm = 0, cgw_storage_before_mm = 0, cgw_storage_after_mm = 0, cgw_input_mm = 0;
    double cgw_balance_error_percent = 0;
    double cgw_qlat = 0;              // channel inflow over the next hour, m3/s
    double cgw_chan_pending = 0;      // outflow booked and not yet given to the channels, m3

    // ---- channel weights --------------------------------------------------
    double sac_weights = 0, cgw_weights = 0;  // sums of the weights over the grid-stream entries
};

}  // namespace zavro
