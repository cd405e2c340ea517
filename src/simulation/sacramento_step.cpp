// The hourly Sacramento step: the water that infiltrated into the cells since
// the last call, as a basin-average depth, runs through the Sacramento stores;
// their outflow is booked for the channels over the next hour.
#include "core/state/run_state.hpp"
#include "hydromet/conceptual_models.hpp"
#include "simulation/channel_routing_step.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

void sacramento_step(run_state& s) {
    if (!s.sacramento_given || !due_now(s, s.sacramento.next)) return;
    sacramento_basin& b = s.sacramento_basin;
    const double T = s.current_time, Aw = s.watershed_area;

    if (++s.sac_call_count == 1) {
        s.sac_prev_infil_depth = 0;
        s.initial_subsurface_storage_mm = s.sac_initial_storage_run_mm = sacramento_storage_mm(b);
        s.sac_outflow_mm = s.sac_mean_outflow_mm = b.lzfpc * b.lzpk + b.lzfsc * b.lzsk;
        s.sac_area = Aw;
    }
    const double demand = s.hourly_aet_cm_per_h * 10.0;  // mm over the hour
    s.sac_et_mm = demand;
    s.sacramento.last = T;
    s.sacramento.next = T + 1.0 / 24.0;

    s.sac_water_input_mm = (s.sac_infil_depth - s.sac_prev_infil_depth) / s.num_cells * 1000.0;
    s.input_rainfall_mm += s.sac_water_input_mm;
    s.sac_input_run_mm += s.sac_water_input_mm;
    s.volume_of_infil_water_sac_recieves += s.sac_water_input_mm * Aw / 1000.0;

    sacramento_soil_moisture_step(b, s.sac_et_mm, s.sac_water_input_mm, s.sac_deep_recharge_mm);
    s.sacramento_simulation_total_residual_water_balance = b.residual;
    const double E = s.sac_et_mm, Q = b.outflow;

    s.sac_prev_outflow_mm = s.sac_outflow_mm;
    s.sac_outflow_mm = Q;
    s.sac_prev_infil_depth = s.sac_infil_depth;

    s.sac_et_run_mm += E;
    s.sac_et_volume_event += E * Aw / 1000.0;
    s.aet_calculated_by_sacramento_mm += E;
    s.pet_calculated_by_zavro_mm += demand;
    s.subsurface_runoff_mm += Q;
    s.recharge_to_deep_g_w_mm += s.sac_deep_recharge_mm;

    s.sac_mean_outflow_mm = (Q + s.sac_prev_outflow_mm) * 0.5;
    s.sac_qlat = Q * Aw / 3600000.0;
    s.sac_base_flow_volume_run += Q * Aw / 1000.0;
    s.volume_of_base_flow_from_sacramento += Q * Aw / 1000.0;
    // Whatever the channel steps have not taken of the last hour's outflow
    // stays booked; they never take more than is booked.
    s.sac_chan_pending += Q * Aw / 1000.0;
    if (Q > 0.0) start_channels_for_lumped_outflow(s);
}

double sacramento_subsurface_volume(const run_state& s) {
    return sacramento_storage_mm(s.sacramento_basin) * s.watershed_area / 1000.0;
}

}  // namespace zavro
