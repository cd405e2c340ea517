// The simulation clock, the due test, peak tracking, the progress line, the
// end-of-event test and the event's water balance.
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/error_state.hpp"
#include "core/base/julian_date.hpp"
#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;

namespace {

// A run state with a uniform storm starting on 1 January 2000 at 00:00 and
// a step of `step_s` seconds, its clock started.
std::unique_ptr<run_state> started_clock(double step_s, int tot_time_min = 60) {
    auto s = init_run_state();
    s->uniform_precip = 1;
    s->rain_intensity = 10;
    s->rain_duration = 30;
    s->year = 2000;
    s->month = 1;
    s->day = 1;
    s->current_time = s->first_data_time = julian_date(2000, 1, 1, 0, 0, 0.0);
    s->run_parameters.timestep = s->timestep = s->dt_seconds = step_s;
    s->tot_time = tot_time_min;
    error_state = error_record{};
    initialize_simulation_clock(*s);
    return s;
}

// Runs the clock and the end test until the run-on flag clears (at most 100
// passes) and returns the passes taken.
int passes_until_the_run_ends(run_state& s) {
    int passes = 0;
    capture_output out(capture_output::both_streams);
    while (s.run_on && passes < 100) {
        advance_time_step(s);
        initialize_event_state(s);
        check_event_end(s);
        ++passes;
    }
    out.finish();
    return passes;
}

}  // namespace

TEST(clock, the_first_pass_keeps_the_start_and_later_passes_step_by_product) {
    auto s = started_clock(30);
    const double start = s->current_time;
    advance_time_step(*s);
    EXPECT_EQ(s->current_time, start);
    EXPECT_EQ(s->pass_count, 1);
    advance_time_step(*s);
    EXPECT_EQ(s->current_time, start + s->dt_days);
    EXPECT_EQ(s->elapsed_time, 0.5);
    // After a million steps the time is one product, no accumulated rounding.
    s->step_count = 999999;
    advance_time_step(*s);
    EXPECT_EQ(s->current_time, start + 1000000 * (30.0 / 86400.0));
}

TEST(clock, calendar_fields_follow_the_gregorian_calendar) {
    struct case_t {
        int year, month, day, day_of_year;
    } cases[] = {
        {2000, 3, 1, 61}, {2001, 3, 1, 60}, {1900, 3, 1, 60}, {2100, 3, 1, 60}, {2000, 12, 31, 366}, {2000, 1, 1, 1},
    };
    for (const case_t& c : cases) {
        auto s = started_clock(60);
        s->start_time_days = s->current_time = julian_date(c.year, c.month, c.day, 6, 30, 0.0);
        advance_time_step(*s);
        EXPECT_EQ(s->day_of_year, c.day_of_year) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(s->hour, 6);
        EXPECT_EQ(s->minute, 30);
    }
}

TEST(clock, a_due_time_between_steps_falls_due_at_the_next_step) {
    clock_state c;
    c.current_time = 2451545.0;
    const double second = 1.0 / 86400;
    EXPECT_TRUE(due_now(c, c.current_time + 0.005 * second));
    EXPECT_FALSE(due_now(c, c.current_time + 0.02 * second));
    EXPECT_TRUE(due_now(c, c.current_time - 0.02 * second));
    EXPECT_TRUE(due_now(c, c.current_time - 17 * second));
}

TEST(clock, a_uniform_storm_needs_its_start_date) {
    auto s = init_run_state();
    s->uniform_precip = 1;
    s->run_parameters.timestep = s->dt_seconds = 60;
    error_state = error_record{};
    capture_output out(capture_output::both_streams);
    initialize_simulation_clock(*s);
    EXPECT_EQ(out.finish(),
              "You did not specify the starting date and time in the\n"
              "project file.  You must do this for simulations with\n"
              "uniform precipitation using the START_DATE and START_TIME\n"
              "cards.  Edit the project file.   Program terminated.\n\n");
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_EQ(s->run_on, 0);
    error_state = error_record{};
}

TEST(events, peaks_are_kept_with_their_time) {
    auto s = started_clock(60);
    advance_time_step(*s);
    for (double q : {1.0, 3.0, 2.0}) {
        advance_time_step(*s);
        s->qout = q;
        track_peak_discharge(*s);
    }
    EXPECT_EQ(s->peak_discharge, 3.0);
    EXPECT_EQ(s->peak_minute, 2);
    EXPECT_DOUBLE_EQ(s->peak_julian_date, s->start_time_days + 2 * s->dt_days);
}

TEST(events, the_progress_line_follows_the_overland_step) {
    auto s = started_clock(60);
    advance_time_step(*s);
    s->qout = 1.0;
    capture_output quiet_out(capture_output::both_streams);
    print_progress(*s);  // the overland step has not run at this time
    EXPECT_EQ(quiet_out.finish(), "");
    s->water_input.last = s->current_time;
    capture_output out(capture_output::both_streams);
    print_progress(*s);
    s->qout_cfs = 1;
    print_progress(*s);
    EXPECT_EQ(out.finish(),
              "event  1 elapsed time     0.00   1/01/2000 00:00:00 Qout=    1.00 cms\n"
              "event  1 elapsed time     0.00   1/01/2000 00:00:00 Qout=      35.3 cfs\n");
}

TEST(events, an_event_only_run_ends_at_its_run_length) {
    auto s = started_clock(60, 3);
    const int passes = passes_until_the_run_ends(*s);
    // Start plus 3 minutes of 60 s steps: the fourth pass reaches it.
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(s->event_finished, 1);
    EXPECT_EQ(s->event_active, 0);
}

TEST(events, the_event_balance_closes_or_says_there_was_no_input) {
    auto s = started_clock(60);
    capture_output out(capture_output::both_streams);
    advance_time_step(*s);
    initialize_event_state(*s);
    s->event_finished = 1;
    finish_event(*s);
    EXPECT_EQ(s->mass_conservation_error, -1);

    // 100 m3 of rain of which 40 left through the outlet and 60 lie on the cells.
    s->event_reference_volume = 100;
    s->event_discharge_volume = 40;
    s->event_finished = 1;
    finish_event(*s);
    out.finish();
    EXPECT_EQ(s->mass_balance_input, 100);
    EXPECT_NEAR(s->mass_conservation_error, 1.0 - 0.4 - s->final_volume_on_surface / 100, 1e-12);
}

// Water passed below the soil layer during the event: 1 cm and 3 cm on two
// cells of 30 m make 0.04 m x 900 m2 = 36 m3 of recharge; without a
// groundwater model it joins the run's downward flux and the cells restart at 0.
TEST(events, the_event_recharge_is_the_downward_flux_of_its_cells) {
    auto s = started_clock(60);
    s->num_cells = 2;
    s->gridsize = 30;
    s->overland_depth = vec1::zeroed(2);
    s->infiltration_scheme = infiltration_kind::green_ampt_redistribution;
    s->downward_flux_cm = vec1::zeroed(2);
    s->downward_flux_cm[1] = 1.0;
    s->downward_flux_cm[2] = 3.0;
    s->total_downward_flux_from_unsaturated_zone = 4.0;
    s->event_finished = 1;
    capture_output out(capture_output::both_streams);
    finish_event(*s);
    out.finish();
    EXPECT_NEAR(s->volume_of_groundwater_recharge, 36.0, 1e-12);
    EXPECT_NEAR(s->total_downward_flux_from_unsaturated_zone, 40.0, 1e-12);
    EXPECT_EQ(s->downward_flux_cm[1], 0.0);
    EXPECT_EQ(s->downward_flux_cm[2], 0.0);
}

// An END_TIME 90 s after the start of a one-hour run with 60 s steps: the run
// ends at the first pass whose time lies after it (120 s), not at one equal
// to it, and long before its run length.
TEST(events, an_end_time_ends_the_run_at_the_first_pass_after_it) {
    auto s = started_clock(60);
    s->end_time_given = 1;
    s->end_julian = s->current_time + 90.0 / 86400.0;
    const int passes = passes_until_the_run_ends(*s);
    EXPECT_EQ(passes, 3);
    EXPECT_DOUBLE_EQ(s->elapsed_time, 2.0);
    EXPECT_EQ(s->event_finished, 1);
    EXPECT_EQ(s->event_ended, 1);
    EXPECT_EQ(s->event_active, 0);

    // An END_TIME on a step: that step does not end the run, the next one does.
    auto t = started_clock(60);
    t->end_time_given = 1;
    t->end_julian = t->current_time + 60.0 / 86400.0;
    EXPECT_EQ(passes_until_the_run_ends(*t), 3);
}
