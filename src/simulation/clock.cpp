// The model clock: its start, the schedules of the periodic processes, and
// the step that advances it at the start of every pass.
#include <cstdio>

#include "core/error_state.hpp"
#include "core/julian_date.hpp"
#include "core/run_state.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

// A schedule that first falls due at `next`.
void start_schedule(schedule& s, double interval_s, double last, double next) {
    s.set_interval(interval_s);
    s.last = last;
    s.next = next;
}

bool any_infiltration(const run_state& s) {
    return s.green_ampt || s.inf_redist || s.inf_layered_soil || s.inf_richards;
}

// A run of the host environment that simulates the one event it asked for.
bool qob_event_mode(const run_state& s) {
    return s.qob && s.qob_event_num_given && s.qob_event_num > 0 && !s.uniform_precip;
}

}  // namespace

void initialize_simulation_clock(run_state& s) {
    if (s.long_term) return fail_not_available("the long-term simulation clock (hydrometeorological data)");
    if (!s.uniform_precip) s.first_data_time = s.event_start_times[1];

    s.total_amount_of_exfiltration = 0;
    s.event_start_exfil_volume = 0;
    s.volume_of_water_exfiltrated = 0;
    s.qout = 0;
    s.event_ended = 0;
    s.event_active = 0;

    s.dt_days = s.dt_seconds / 86400.0;
    s.time_tolerance = default_time_tolerance;
    s.current_time = s.first_data_time;
    // The host environment's single event starts the clock at that event.
    if (qob_event_mode(s)) s.current_time = s.event_start_times[static_cast<std::size_t>(s.qob_event_num)];

    const double t = s.current_time;
    const double step_s = s.run_parameters.timestep;  // the TIMESTEP card, s
    s.water_input.set_interval(step_s);
    s.water_input.next = t;
    s.water_input.last = t - s.water_input.interval_days;
    if (s.long_term) start_schedule(s.hydromet, 3600.0, t - 1.0 / 24.0, t);
    if (s.gw_simulation) start_schedule(s.groundwater, s.gw_timestep, t, t + s.gw_timestep / 86400.0);
    if (s.sacramento_given) start_schedule(s.sacramento, 3600.0, t - 1.0 / 24.0, t);
    if (s.conceptual_gw_given) start_schedule(s.conceptual_gw, 3600.0, s.first_data_time - 1.0 / 24.0, s.first_data_time);
    if (any_infiltration(s)) start_schedule(s.infiltration, step_s, t, t + step_s / 86400.0);
    if (s.gw_simulation && s.groundwater.interval_s > s.infiltration.interval_s && !s.moisture_redistribution &&
        any_infiltration(s))
        start_schedule(s.groundwater, s.infiltration.interval_s, t, t + s.infiltration.interval_days);
    if (s.moisture_redistribution) s.soil_et = s.infiltration;
    if (s.chan_explic) start_schedule(s.channel, step_s, s.first_data_time, s.first_data_time + step_s / 86400.0);
    if (s.storm_sewer_given) start_schedule(s.drain, step_s, t, t + step_s / 86400.0);
    s.rain_period_next = s.uniform_precip ? t : s.event_start_times[1];
    if (qob_event_mode(s)) {
        // Everything starts at the requested event; its channels are routed
        // from its first step.
        s.rain_period_next = t;
        if (s.chan_explic) {
            s.channel.last = t;
            s.channel.next = t + s.dt_days;
            s.chan_has_water = 1;
        }
    }

    if (s.uniform_precip) {
        s.event = 1;
        s.precip_state = precip_raining;
        s.event_active = 1;
        s.record_count = static_cast<int>(s.rain_duration * 60.0 / s.run_parameters.timestep);
    } else {
        s.precip_state = precip_waiting;
    }
    s.event_finished = 0;

    if (s.uniform_precip && s.year == 0) {
        std::printf("You did not specify the starting date and time in the\n");
        std::printf("project file.  You must do this for simulations with\n");
        std::printf("uniform precipitation using the START_DATE and START_TIME\n");
        std::printf("cards.  Edit the project file.   Program terminated.\n");
        raise_error(code_message_printed);
        return;
    }

    s.event_step_count = 0;
    s.step_count = 0;
    s.pass_count = 0;
    s.run_on = 1;
    s.start_time_days = s.current_time;
}

void advance_time_step(run_state& s) {
    if (s.pass_count > 0) {
        s.step_count += 1;
        s.event_step_count += 1;
        // A product, never a running sum: no rounding accumulates over a long run.
        s.current_time = s.start_time_days + s.step_count * s.dt_days;
        s.elapsed_time = s.step_count * s.timestep / 60.0;
    }
    s.pass_count += 1;
    calendar_from_julian(s.current_time, s.year, s.month, s.day, s.hour, s.minute, s.seconds);
    s.second = static_cast<int>(s.seconds);
    s.day_of_year = day_of_year(s.year, s.month, s.day);
}

}  // namespace zavro
