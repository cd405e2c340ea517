// Peak tracking, the progress line and the end-of-event test.
#include <cstdio>

#include "core/run_state.hpp"
#include "output/output_steps.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

void track_peak_discharge(run_state& s) {
    if (s.qout <= s.peak_discharge) return;
    s.peak_discharge = s.qout;
    s.peak_year = s.year;
    s.peak_month = s.month;
    s.peak_day = s.day;
    s.peak_hour = s.hour;
    s.peak_minute = s.minute;
    s.peak_second = s.second;
    s.peak_julian_date = s.current_time;
}

void print_progress(run_state& s) {
    // A line after every overland (or channel) step, when that step has just run.
    const double just_ran = s.chan_explic || s.chan_mesh ? s.channel.last : s.water_input.last;
    if (s.current_time != just_ran) return;
    if (s.quiet) return;
    if (!s.super_quiet && s.optimizer_quiet != 1) {
        if (s.qout_cfs)
            std::printf("event %2d elapsed time %8.2lf  %2d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d Qout=%10.1lf cfs\n",
                        s.event, s.elapsed_time, s.month, s.day, s.year, s.hour, s.minute, s.second,
                        s.qout * s.cfs_per_cms);
        else
            std::printf("event %2d elapsed time %8.2lf  %2d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d Qout=%8.2lf cms\n",
                        s.event, s.elapsed_time, s.month, s.day, s.year, s.hour, s.minute, s.second, s.qout);
    }
    if (s.flush_buffer_given && ++s.flush_counter >= s.flush_buffer) {
        std::fflush(stdout);
        s.flush_counter = 0;
    }
}

namespace {

void end_event(run_state& s) {
    s.event_active = 0;
    s.event_ended = 1;
    s.event_finished = 1;
}

}  // namespace

void check_event_end(run_state& s) {
    if (s.end_time_given && s.current_time > s.end_julian) {
        end_event(s);
        s.run_on = 0;
        return;
    }
    if (!s.long_term && !s.qob && s.current_time >= s.end_time) {
        s.run_on = 0;
        end_event(s);
    }
    const bool rain_over = s.precip_state == precip_waiting || s.precip_state == precip_all_over;
    if ((s.long_term || s.qob) && s.event_active && rain_over && s.qout < s.event_min_q) {
        const bool last_event = s.event == s.event_count;
        if (last_event) {
            const double area = s.gridsize * s.gridsize;
            s.final_volume_on_surface = 0;
            for (int j = 1; j <= s.num_cells; ++j) s.final_volume_on_surface += s.overland_depth[j] * area;
            // The run goes on while at least 5 % of the event's rain still lies on the surface.
            if (s.event_reference_volume > 0 &&
                s.final_volume_on_surface - s.initial_volume_of_overland_flow >= 0.05 * s.event_reference_volume &&
                !s.water_table_given && !s.sacramento_given) {
                s.run_on = 1;
                return;
            }
        }
        end_event(s);
        // Without soil water or groundwater to carry between events, the
        // processes skip to the start of the next event.
        if (!s.inf_richards && !s.gw_simulation && !s.ov_point_source_given && !s.inf_redist &&
            s.event + 1 < max_events) {
            s.water_input.next = s.event_start_times[static_cast<std::size_t>(s.event + 1)];
            s.water_input.last = s.water_input.next - s.water_input.interval_days;
        }
        if (last_event) {
            s.run_on = 0;
            if (!s.super_quiet && s.optimizer_quiet != 1)
                std::printf(s.event_min_q > s.peak_discharge
                                ? "simulation ended normally; peak flow after last event fell below cutoff value.\n"
                                : "simulation ended normally; end of data for last event reached\n");
        }
    }
    if (s.event_ended) update_analyzers(s, analyzer_event_ended);
}

}  // namespace zavro
