// The model clock: its start, the schedules of the periodic processes, and
// the step that advances it at the start of every pass.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/julian_date.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "simulation/event_constituents.hpp"
#include "simulation/process_steps.hpp"
#include "core/base/console.hpp"

namespace zavro {

namespace {

// A schedule that first falls due at `next`.
void start_schedule(schedule& s, double interval_s, double last, double next) {
    s.set_interval(interval_s);
    s.last = last;
    s.next = next;
}

bool any_infiltration(const run_state& s) {
    return scheme_of(s).infiltrates;
}

// A run of the host environment that simulates the one event it asked for.
bool qob_event_mode(const run_state& s) {
    return s.qob && s.qob_event_num_given && s.qob_event_num > 0 && !s.uniform_precip;
}

// Long-term runs: the clock starts at the first hydrometeorological record,
// or at the START_DATE card, which also picks the first event to simulate.
void start_long_term_clock(run_state& s) {
    const date_time_record& first = s.hmet_first_date;
    s.first_data_time = julian_date(first.year, first.month, first.day, first.hour, 0, 0.0);
    s.start_yyyymmdd = yyyymmdd(first.year, first.month, first.day);
    s.start_hhmm = hhmm(first.hour, 0);
    const run_parameters& p = s.run_parameters;
    if (p.start_year == 0) return;
    s.start_from_date = 1;
    set_clock_start(s, p.start_year, p.start_month, p.start_day, p.start_hour, p.start_minute);
    s.first_event_index = first_event_from(s, s.event_count, s.current_time);
}

// A moment as "2000/06/01 12:00".
std::string date_text(double julian) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    calendar_from_julian(julian, year, month, day, hour, minute, seconds);
    return format_text("%4d/%2.2d/%2.2d %2.2d:%2.2d", year, month, day, hour, minute);
}

// The project's dates against the run's own, once the clock has its start:
// END_TIME must lie after the start; a start that is not the project's
// START_DATE and START_TIME (with rain gages the run starts at the first
// record of the precipitation file) and an END_TIME that cuts TOT_TIME
// short are told on the console and in the summary.
void check_run_dates(run_state& s) {
    const double start = s.start_time_days;
    if (s.end_time_given && s.end_julian <= start + s.time_tolerance) {
        stop_with_message(format_text(
            "Error: END_TIME %s is not after the start of the run, %s: the run would simulate nothing.\n"
            "Give an END_TIME after the start, or remove the card.\n  (File: %s, card END_TIME)\n",
            date_text(s.end_julian).c_str(), date_text(start).c_str(), s.project_path.c_str()));
        return;
    }
    const run_parameters& p = s.run_parameters;
    if (p.start_year != 0 && !s.uniform_precip && !s.start_from_date) {
        const double given = julian_date(p.start_year, p.start_month, p.start_day, p.start_hour, p.start_minute, 0.0);
        if (std::fabs(given - start) > s.time_tolerance) {
            const std::string from = qob_event_mode(s) ? format_text("the start of event %d", s.qob_event_num)
                                                       : std::string("the first record");
            give_run_warning(s, format_text("Warning: the run starts at %s, %s of the precipitation file %s, not at "
                                            "the START_DATE and START_TIME of the project, %s. The time columns of "
                                            "the outputs count from %s, and the link/node files give it as their "
                                            "START_TIME.\n",
                                            date_text(start).c_str(), from.c_str(), s.precip_file_path.c_str(),
                                            date_text(given).c_str(), date_text(start).c_str()));
        }
    }
    if (s.end_time_given && !s.long_term && !s.qob && s.tot_time > 0) {
        const double minutes = (s.end_julian - start) * 1440.0;
        if (minutes < s.tot_time - 0.01 / 60.0)
            give_run_warning(s, format_text("Warning: END_TIME %s ends the run %.2f minutes after its start, %s, "
                                            "before the %d minutes of TOT_TIME.\n",
                                            date_text(s.end_julian).c_str(), minutes, date_text(start).c_str(),
                                            s.tot_time));
    }
}

}  // namespace

int first_event_from(const clock_state& clock, int event_count, double t) {
    const int last = std::min(event_count, max_events - 1);
    int k = 1;
    while (k <= last && t > clock.event_start_times[static_cast<std::size_t>(k)] + clock.time_tolerance) ++k;
    return k;
}

void initialize_simulation_clock(run_state& s) {
    s.start_from_date = 0;
    s.first_event_index = 0;
    s.hmet_catch_up_done = 0;
    s.time_tolerance = default_time_tolerance;
    if (s.long_term)
        start_long_term_clock(s);
    else if (!s.uniform_precip)
        s.first_data_time = s.event_start_times[1];
    // With START_DATE after the last event no event is left to simulate.
    const bool events_left =
        !s.start_from_date || (!s.uniform_precip && s.first_event_index <= s.event_count);

    s.total_amount_of_exfiltration = 0;
    s.event_start_exfil_volume = 0;
    s.volume_of_water_exfiltrated = 0;
    s.qout = 0;
    // With channels the outlet discharge is the outlet node's, which the
    // initial state (a channel hotstart) may already hold: the hydrograph's
    // first line gives it, as the node's own series does.
    if (s.chan_explic && s.links >= 1 && !s.qp.empty() && !s.nx.empty()) s.qout = s.qp[s.nx[s.links]][s.links];
    s.event_ended = 0;
    s.event_active = 0;

    s.dt_days = s.dt_seconds / 86400.0;
    if (!s.start_from_date) s.current_time = s.first_data_time;
    // The host environment's single event starts the clock at that event.
    if (qob_event_mode(s)) s.current_time = s.event_start_times[static_cast<std::size_t>(s.qob_event_num)];

    const double t = s.current_time;
    const double step_s = s.run_parameters.timestep;  // the TIMESTEP card, s
    // A long-term run in which no soil exfiltrates and no cell holds water
    // waits for its first event before routing and infiltrating.
    const bool late_start = s.long_term && !s.exfil_present && !s.surface_water_present;
    const double e1 = s.event_start_times[1];
    // The first event the run simulates (the clock's start when none is left).
    const double ek = !s.start_from_date ? e1
                      : events_left      ? s.event_start_times[static_cast<std::size_t>(s.first_event_index)]
                                         : t;
    s.water_input.set_interval(step_s);
    if (s.long_term && s.start_from_date) {
        s.water_input.last = ek;
        s.water_input.next = ek + s.water_input.interval_days;
    } else {
        s.water_input.next = late_start && !s.uniform_precip ? e1 : t;
        s.water_input.last = s.water_input.next - s.water_input.interval_days;
    }
    if (s.long_term) start_schedule(s.hydromet, 3600.0, t - 1.0 / 24.0, t);
    if (s.gw_simulation) start_schedule(s.groundwater, s.gw_timestep, t, t + s.gw_timestep / 86400.0);
    if (s.sacramento_given) start_schedule(s.sacramento, 3600.0, t - 1.0 / 24.0, t);
    if (s.conceptual_gw_given) start_schedule(s.conceptual_gw, 3600.0, s.first_data_time - 1.0 / 24.0, s.first_data_time);
    if (any_infiltration(s)) {
        if (late_start && scheme_of(s).solves_columns) {
            // A dry soil between storms is solved hourly, or with the aquifer.
            double interval = 3600.0;
            if (s.gw_simulation && s.gw_timestep > 0 && s.gw_timestep < interval) interval = s.gw_timestep;
            start_schedule(s.infiltration, interval, t, t + interval / 86400.0);
        } else if (late_start && !s.uniform_precip) {
            start_schedule(s.infiltration, step_s, ek, ek + step_s / 86400.0);
        } else {
            start_schedule(s.infiltration, step_s, t, t + step_s / 86400.0);
        }
    }
    if (s.gw_simulation && s.groundwater.interval_s > s.infiltration.interval_s &&
        !scheme_of(s).accounts_soil_moisture && any_infiltration(s))
        start_schedule(s.groundwater, s.infiltration.interval_s, t, t + s.infiltration.interval_days);
    if (scheme_of(s).accounts_soil_moisture) {
        if (late_start)
            start_schedule(s.soil_et, s.hydromet.interval_s, s.hydromet.next, s.hydromet.next + 1.0 / 24.0);
        else
            s.soil_et = s.infiltration;
        if (s.long_term && s.start_from_date) {
            s.soil_et.next = t;
            s.soil_et.last = t - s.dt_days;
        }
    }
    if (s.chan_explic) {
        double last = s.first_data_time;
        if (s.long_term && s.start_from_date)
            last = ek;
        else if (s.long_term && !s.chan_has_water)
            last = e1;
        start_schedule(s.channel, step_s, last, last + step_s / 86400.0);
    }
    if (s.storm_sewer_given) {
        double last = t;
        if (s.long_term && !s.exfil_present) last = ek;
        start_schedule(s.drain, step_s, last, last + step_s / 86400.0);
    }
    s.rain_period_next = s.uniform_precip ? t : ek;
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
        if (s.start_from_date) {
            // The events before the start date are passed over: the next one to
            // start is the first not before it, and the passed ones count as
            // closed, so that every event run closes at the next one's start.
            s.event = events_left ? s.first_event_index - 1 : s.event_count;
            s.finished_event_count = s.event;
            if (!events_left) s.precip_state = precip_no_more_events;
        }
    }
    s.event_finished = 0;
    // The overland constituent clocks start with the run, as the schedules
    // they follow do: in a long-term run the overland point sources add water
    // before the first event, each time over the interval since the last, and
    // a clock still at 0 would make that interval the whole calendar.
    restart_overland_constituent_clocks(s);

    if (s.uniform_precip && s.year == 0) {
        print_error("You did not specify the starting date and time in the\n");
        print_error("project file.  You must do this for simulations with\n");
        print_error("uniform precipitation using the START_DATE and START_TIME\n");
        print_error("cards.  Edit the project file.   Program terminated.\n");
        raise_error(code_message_printed);
        return;
    }

    s.event_step_count = 0;
    s.step_count = 0;
    s.pass_count = 0;
    s.run_on = 1;
    s.start_time_days = s.current_time;
    check_run_dates(s);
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
