// The hourly conceptual groundwater step: the water that infiltrated since the
// last call recharges the slow and fast stores, whose outflow is booked for
// the channels over the next hour.
#include <cstdio>

#include "core/base/console.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/conceptual_models.hpp"
#include "simulation/channel_routing_step.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

void conceptual_groundwater_step(run_state& s) {
    if (!s.conceptual_gw_given || !due_now(s, s.conceptual_gw.next)) return;
    conceptual_gw_stores& g = s.conceptual_gw_stores;
    const double T = s.current_time;

    s.cgw_call_count += 1;
    if (s.cgw_call_count == 1) s.congw_input_prev = 0;
    const double I = (s.congw_input - s.congw_input_prev) / s.num_cells * 1000.0;  // mm
    s.sac_water_input_mm = I;
    print_out("congw_input %lf \n", s.congw_input);

    s.conceptual_gw.last = T;
    s.conceptual_gw.next = T + 1.0 / 24.0;
    s.cgw_outflow_mm = s.cgw_q1 = s.cgw_q2 = 0;
    s.cgw_storage_before_mm = g.slow_content + g.fast_content;
    s.cgw_input_mm = I;

    conceptual_gw_step(I, g, s.cgw_q1, s.cgw_q2);

    s.cgw_outflow_mm = s.cgw_q1 + s.cgw_q2;
    s.cgw_storage_after_mm = g.slow_content + g.fast_content;
    if (I > 0)
        s.cgw_balance_error_percent =
            (s.cgw_storage_before_mm - s.cgw_storage_after_mm - s.cgw_outflow_mm + I) / I * 100.0;
    s.cgw_qlat = s.cgw_outflow_mm * s.watershed_area / 3600000.0;
    s.cgw_chan_pending += s.cgw_outflow_mm * s.watershed_area / 1000.0;
    if (s.cgw_outflow_mm > 0.0) start_channels_for_lumped_outflow(s);
    print_out("congw_qlat  %lf \n", s.cgw_qlat);
    s.congw_input_prev = s.congw_input;
}

}  // namespace zavro
