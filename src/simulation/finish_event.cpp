// Closing an event: the water left on the surface, the event's totals, its
// mass conservation error and the event summary.
#include <cstdio>

#include "core/run_state.hpp"
#include "output/output_steps.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

void finish_event(run_state& s) {
    if (!s.event_finished) return;
    s.event_finished = 0;
    const double area = s.gridsize * s.gridsize;

    if ((s.green_ampt || s.inf_redist || s.inf_layered_soil || s.inf_richards) && !s.cum_infiltration.empty()) {
        s.volume_of_infiltrated_water = 0;
        for (int j = 1; j <= s.num_cells; ++j) s.volume_of_infiltrated_water += s.cum_infiltration[j] * area;
    }
    s.final_volume_on_surface = 0;
    for (int j = 1; j <= s.num_cells; ++j) s.final_volume_on_surface += s.overland_depth[j] * area;

    s.volume_of_water_exfiltrated = s.total_amount_of_exfiltration - s.event_start_exfil_volume;
    s.volume_of_discharge = s.event_discharge_volume;
    s.event_peak_discharge = s.peak_discharge;
    s.volume_of_interception = s.total_amount_of_interception - s.event_start_interception;

    // Mass conservation of the event without channels: what came in against
    // what left or is stored; -1 when nothing came in.
    const double inputs = s.event_reference_volume + s.initial_volume_of_overland_flow +
                          s.volume_of_water_exfiltrated + s.initial_liquid_equiv_volume_of_snow +
                          s.volume_from_overland_point_sources + s.volume_from_specified_head_in;
    if (inputs > 0) {
        s.mass_balance_input = inputs + s.volume_from_specified_discharge_in;
        s.mass_balance_output = s.volume_of_infiltrated_water + s.final_volume_on_surface + s.volume_of_discharge +
                                s.volume_of_et_removed_water + s.final_volume_of_snow_cu_m +
                                s.volume_to_specified_head_out + s.volume_to_specified_slope_out +
                                s.volume_of_gw_to_tile_drains + s.volume_to_specified_discharge_out;
        s.mass_conservation_error = (s.mass_balance_input - s.mass_balance_output) / s.mass_balance_input;
    } else {
        s.mass_balance_input = 0;
        s.mass_balance_output = 0;
        s.mass_conservation_error = -1;
    }
    s.final_soil_water_content = 0;

    write_event_summary(s);
    if (!s.super_quiet && s.optimizer_quiet != 1) std::printf("finished event \n");
    if (s.summary_file.is_open()) std::fflush(s.summary_file.file);
    s.finished_event_count += 1;
}

}  // namespace zavro
