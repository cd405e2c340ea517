// Event start and the rain rate of each rain period, driven step by step
// over a small watershed of two 10 m cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"
#include "precip_test_grid.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;

class EventRain : public ::testing::Test {
protected:
    void SetUp() override {
        precip_test::clear_errors();
        s = precip_test::small_watershed(1, 2);
    }
    void TearDown() override { precip_test::clear_errors(); }

    // Scans `text` as the precipitation file of an event run.
    void load(const std::string& text) {
        precip_test::open_precip_file(*s, dir, text);
        capture_output out(capture_output::both_streams);
        prepare_precipitation_input(*s);
        ASSERT_EQ(error_state.fatal, 0) << out.finish();
    }

    // Steps 0..steps of `dt_s` seconds from `start`: the event start (which
    // restarts the water-input schedule, as the event state does), the rates
    // and, with `apply`, the rain onto the surface followed by the move of the
    // water-input schedule that the overland step makes. Returns cell 1's
    // rate in each step: the rate of the step that ends at that pass.
    std::vector<double> run(int steps, double start, double dt_s, bool apply = false) {
        s->water_input.set_interval(dt_s);
        s->water_input.next = start;
        s->water_input.last = start - s->water_input.interval_days;
        std::vector<double> rates;
        capture_output out(capture_output::both_streams);
        for (int k = 0; k <= steps && error_state.fatal == 0; ++k) {
            precip_test::clock_at_step(*s, start, dt_s, k);
            const int event_before = s->event;
            start_next_precipitation_event(*s);
            if (s->event != event_before) {
                s->water_input.last = s->current_time;
                s->water_input.next = s->current_time + s->water_input.interval_days;
            }
            update_rainfall_intensity(*s);
            if (apply) {
                const double before = s->event_rain_volume_sum;
                apply_rainfall_to_surface(*s);
                if (s->event_rain_volume_sum != before) ++rain_steps;
                s->water_input.last = s->current_time;
                s->water_input.next = s->current_time + s->water_input.interval_days;
            }
            rates.push_back(s->rain_rate[1]);
        }
        printed = out.finish();
        return rates;
    }

    temp_dir dir;
    std::unique_ptr<run_state> s;
    std::string printed;
    int rain_steps = 0;
};

// Records at 10:00, 10:15 and 11:15, stepped every 5 minutes from 10:00.
TEST_F(EventRain, each_kind_of_record_rains_every_interval_up_to_its_last_record) {
    struct kind_case {
        const char* what;
        const char* records;
        double first_rate, second_rate;  // mm/h from 10:00 and from 10:15
    } cases[] = {
        {"depths fallen in each period", "GAGES 2004 5 1 10 0 0\nGAGES 2004 5 1 10 15 3\nGAGES 2004 5 1 11 15 6\n", 12,
         6},
        {"accumulated depths", "ACCUM 2004 5 1 10 0 0\nACCUM 2004 5 1 10 15 2\nACCUM 2004 5 1 11 15 2\n", 8, 0},
        {"intensities from each record", "RATES 2004 5 1 10 0 12\nRATES 2004 5 1 10 15 6\nRATES 2004 5 1 11 15 99\n",
         12, 6},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        load(std::string("EVENT e\nNRGAG 1\nNRPDS 3\nCOORD 0 0\n") + c.records);
        const std::vector<double> rates = run(16, precip_test::julian(2004, 5, 1, 10, 0), 300);
        for (int k = 0; k <= 16; ++k) {
            const double expected = k == 0 ? 0.0 : k <= 3 ? c.first_rate : k <= 15 ? c.second_rate : 0.0;
            EXPECT_NEAR(rates[static_cast<std::size_t>(k)], expected, 1e-9) << "step " << k;
        }
        EXPECT_EQ(s->precip_state, precip_waiting);
        EXPECT_EQ(s->rain_falling, 0);
        EXPECT_EQ(s->event, 1);
    }
}

TEST_F(EventRain, accumulated_depths_every_half_hour_give_four_then_nothing) {
    load("EVENT e\nNRGAG 1\nNRPDS 3\nCOORD 0 0\n"
         "ACCUM 2004 5 1 10 0 0\nACCUM 2004 5 1 10 30 2\nACCUM 2004 5 1 11 0 2\n");
    const std::vector<double> rates = run(3, precip_test::julian(2004, 5, 1, 10, 0), 1800);
    EXPECT_EQ(rates[0], 0.0);
    EXPECT_NEAR(rates[1], 4.0, 1e-9);
    EXPECT_NEAR(rates[2], 0.0, 1e-9);
    EXPECT_EQ(rates[3], 0.0);
    EXPECT_EQ(s->precip_state, precip_waiting);
}

// A two-record event has one interval; its rain reaches the ground, and the
// volume put on the cells equals the depth of the records.
TEST_F(EventRain, a_two_record_event_rains_its_whole_depth) {
    load("EVENT e\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nGAGES 2004 5 1 10 0 0\nGAGES 2004 5 1 10 30 3\n");
    const std::vector<double> rates = run(40, precip_test::julian(2004, 5, 1, 10, 0), 60, true);
    EXPECT_EQ(rates[0], 0.0);
    EXPECT_NEAR(rates[1], 6.0, 1e-9);
    EXPECT_NEAR(rates[30], 6.0, 1e-9);
    EXPECT_EQ(rates[31], 0.0);
    EXPECT_EQ(rain_steps, 30);
    // 3 mm on two cells of 100 m2.
    EXPECT_NEAR(s->total_amount_of_precip, 0.6, 1e-12);
    EXPECT_NEAR(s->event_reference_volume, 0.6, 1e-12);
    EXPECT_NEAR(s->overland_depth[2], 0.003, 1e-15);
}

// Records at 10:00, 10:04 and 10:08 with steps of 2 minutes at odd minutes
// from 09:59: the event starts at the first step after its first record,
// and each step takes the mean rate of the records over its two minutes.
TEST_F(EventRain, times_between_steps_fall_due_at_the_next_step) {
    load("EVENT e\nNRGAG 1\nNRPDS 3\nCOORD 0 0\n"
         "RATES 2004 5 1 10 0 12\nRATES 2004 5 1 10 4 6\nRATES 2004 5 1 10 8 0\n");
    const std::vector<double> rates = run(6, precip_test::julian(2004, 5, 1, 9, 59), 120);
    // Steps ending at 09:59, 10:01, 10:03, ..., 10:11.
    const double expected[] = {0, 6, 12, 9, 6, 3, 0};
    for (int k = 0; k <= 6; ++k) EXPECT_DOUBLE_EQ(rates[static_cast<std::size_t>(k)], expected[k]) << "step " << k;
    EXPECT_DOUBLE_EQ(s->event_start_julian, precip_test::julian(2004, 5, 1, 10, 1));
    EXPECT_EQ(s->precip_state, precip_waiting);
}

// One storm, 12 mm/h from 10:00 for 25 minutes (5 mm), given as a uniform
// storm and as each kind of precipitation file, stepped every 5, 7 and 10
// minutes from 10:00. The rate of the step from t - dt to t is
// 12 mm/h x (the part of the step inside 10:00-10:25) / dt for every source,
// so each source puts exactly 5 mm x 200 m2 = 1 m3 on the two cells, also
// when the storm's end falls inside a step.
TEST_F(EventRain, one_storm_rains_alike_from_every_source_whatever_the_step) {
    const char* const header = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 990\ncellsize 10\nNODATA_value -9999\n";
    struct source_case {
        const char* what;
        std::string file;  // empty: the uniform storm
    };
    const std::string head = "EVENT e\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n";
    const std::vector<source_case> sources = {
        {"uniform storm", ""},
        {"depths", head + "GAGES 2004 5 1 10 0 0\nGAGES 2004 5 1 10 25 5\n"},
        {"accumulated depths", head + "ACCUM 2004 5 1 10 0 1\nACCUM 2004 5 1 10 25 6\n"},
        {"rates", head + "RATES 2004 5 1 10 0 12\nRATES 2004 5 1 10 25 0\n"},
        {"radar grids", ""},
    };
    const double start = precip_test::julian(2004, 5, 1, 10, 0);
    for (double dt_s : {300.0, 420.0, 600.0}) {
        for (const source_case& c : sources) {
            SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(dt_s));
            SetUp();
            rain_steps = 0;
            if (std::string(c.what) == "radar grids") {
                zavro_test::write_file(dir / "r1000.asc", std::string(header) + "0 0\n");
                zavro_test::write_file(dir / "r1025.asc", std::string(header) + "12 12\n");
                s->radar_mm = 1;
                load("EVENT radar\nNRGAG FILES\nNRPDS 2\nRADAR 2004 5 1 10 0 " + (dir / "r1000.asc").string() +
                     "\nRADAR 2004 5 1 10 25 " + (dir / "r1025.asc").string() + "\n");
            } else if (c.file.empty()) {
                s->uniform_precip = 1;
                s->rain_intensity = 12;
                s->rain_duration = 25;
                s->precip_state = precip_raining;
                s->event = 1;
                s->rain_period_next = start;
            } else {
                load(c.file);
            }
            const int steps = static_cast<int>(std::ceil(1500.0 / dt_s)) + 2;
            const std::vector<double> rates = run(steps, start, dt_s, true);
            ASSERT_EQ(error_state.fatal, 0) << printed;
            for (int k = 0; k <= steps; ++k) {
                const double covered = std::max(0.0, std::min(k * dt_s, 1500.0) - std::max((k - 1) * dt_s, 0.0));
                EXPECT_NEAR(rates[static_cast<std::size_t>(k)], 12.0 * covered / dt_s, 1e-12) << "step " << k;
            }
            EXPECT_EQ(rain_steps, static_cast<int>(std::ceil(1500.0 / dt_s)));
            EXPECT_NEAR(s->total_amount_of_precip, 1.0, 1e-12);
            EXPECT_NEAR(s->overland_depth[1], 0.005, 1e-15);
        }
    }
}

// Records at 10:00, 10:05, 10:08 and 10:13 on steps of 2 minutes: a step
// that takes in a record time takes each period's rate for its share of the
// step, so the cells get 12 x 5 + 6 x 3 + 30 x 5 mm/h-minutes = 3.8 mm.
TEST_F(EventRain, periods_that_do_not_fit_the_steps_keep_their_depth) {
    load("EVENT e\nNRGAG 1\nNRPDS 4\nCOORD 0 0\nRATES 2004 5 1 10 0 12\nRATES 2004 5 1 10 5 6\n"
         "RATES 2004 5 1 10 8 30\nRATES 2004 5 1 10 13 0\n");
    const std::vector<double> rates = run(9, precip_test::julian(2004, 5, 1, 10, 0), 120, true);
    const double expected[] = {0, 12, 12, 9, 6, 30, 30, 15, 0, 0};
    for (int k = 0; k <= 9; ++k) EXPECT_DOUBLE_EQ(rates[static_cast<std::size_t>(k)], expected[k]) << "step " << k;
    EXPECT_NEAR(s->total_amount_of_precip, 0.0038 * 200, 1e-12);
}

// Two gages with nearest-gage and inverse-distance rates.
TEST_F(EventRain, gage_rates_reach_the_cells_by_either_rule) {
    const std::string two_gages = "EVENT e\nNRGAG 2\nNRPDS 2\nCOORD 5 995\nCOORD 15 995\n"
                                  "GAGES 2004 5 1 10 0 0 0\nGAGES 2004 5 1 11 0 3 9\n";
    s->rain_thiessen = 1;
    load(two_gages);
    run(1, precip_test::julian(2004, 5, 1, 10, 0), 600);
    EXPECT_DOUBLE_EQ(s->rain_rate[1], 3.0);
    EXPECT_DOUBLE_EQ(s->rain_rate[2], 9.0);
    EXPECT_EQ(s->nearest[2], 2);

    SetUp();
    s->rain_inv_distance = 1;
    load(two_gages);
    run(1, precip_test::julian(2004, 5, 1, 10, 0), 600);
    EXPECT_DOUBLE_EQ(s->rain_rate[1], 3.0);  // each gage sits on a cell centre
    EXPECT_DOUBLE_EQ(s->rain_rate[2], 9.0);
}

TEST_F(EventRain, uneven_records_and_bad_values_are_reported) {
    // 31 January 23:00 to 1 February 01:00 is two hours.
    load("EVENT e\nNRGAG 1\nNRPDS 3\nCOORD 0 0\nGAGES 2004 1 31 23 0 0\nGAGES 2004 2 1 1 0 4\n"
         "GAGES 2004 2 3 1 0 0\n");
    run(1, precip_test::julian(2004, 1, 31, 23, 0), 600);
    EXPECT_DOUBLE_EQ(s->rain_rate[1], 2.0);
    EXPECT_NE(printed.find("WARNING: you have a long delta t in your precip file\n"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 0);

    // Negative rain is refused when the file is read, before any rate is made.
    for (const char* records : {"GAGES 2004 5 1 10 0 0\nGAGES 2004 5 1 11 0 -1\n",
                                "RATES 2004 5 1 10 0 -2\nRATES 2004 5 1 11 0 0\n"}) {
        SetUp();
        precip_test::open_precip_file(*s, dir, std::string("EVENT e\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n") + records);
        capture_output out(capture_output::both_streams);
        prepare_precipitation_input(*s);
        const std::string refused = out.finish();
        EXPECT_NE(refused.find("rain cannot be negative.\n(File "), std::string::npos) << refused;
        EXPECT_EQ(error_state.fatal, 1);
    }

    // A negative rate that a source writes onto the cells all the same stops the run.
    SetUp();
    load("EVENT e\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nRATES 2004 5 1 10 0 2\nRATES 2004 5 1 11 0 0\n");
    run(1, precip_test::julian(2004, 5, 1, 10, 0), 600);
    s->rain_rate[1] = -2;
    s->rain_rates_unchecked = 1;
    {
        capture_output out(capture_output::both_streams);
        update_rainfall_intensity(*s);
        printed = out.finish();
    }
    EXPECT_NE(printed.find("A negative rainfall has been detected for overland cell 1, check your rainfall input "
                           "for negative values\n"),
              std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
}


// A radar event of two grids, 10:00 and 10:30: the period from 10:00 rains
// the grid of 10:30, in inches per hour unless the millimetre card is on.
TEST_F(EventRain, a_radar_event_rains_its_grids_in_inches_or_millimetres) {
    const char* const header = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 990\ncellsize 10\nNODATA_value -9999\n";
    zavro_test::write_file(dir / "r1000.asc", std::string(header) + "9 9\n");
    zavro_test::write_file(dir / "r1030.asc", std::string(header) + "0.5 0.25\n");
    const std::string text = "EVENT radar\nNRGAG FILES\nNRPDS 2\nRADAR 2004 5 1 10 0 \"" +
                             (dir / "r1000.asc").string() +
                             "\"\nRADAR 2004 5 1 10 30 " + (dir / "r1030.asc").string() + "\n";
    for (int millimetres : {0, 1}) {
        SCOPED_TRACE(millimetres);
        SetUp();
        s->radar_mm = millimetres;
        load(text);
        const std::vector<double> rates = run(3, precip_test::julian(2004, 5, 1, 10, 0), 900);
        const double factor = millimetres ? 1.0 : 25.4;
        EXPECT_EQ(rates[0], 0.0);
        EXPECT_NEAR(rates[1], 0.5 * factor, 1e-12);
        EXPECT_NEAR(rates[2], 0.5 * factor, 1e-12);
        EXPECT_EQ(rates[3], 0.0);
        EXPECT_NE(printed.find("Reading radar precip file " + (dir / "r1030.asc").string() + ".\n"), std::string::npos);
    }

    // A grid that cannot be read stops the run and names the file.
    SetUp();
    load(text);
    std::filesystem::remove(dir / "r1030.asc");
    run(1, precip_test::julian(2004, 5, 1, 10, 0), 900);
    EXPECT_NE(printed.find("could not be taken from file " + (dir / "r1030.asc").string()), std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
}

// Three events of one file in a run that goes from event to event (the
// event-to-event rules of long-term runs): each starts at its first record,
// rains its records' depth and ends when, its rain over, the outlet is below
// the cut-off; the processes then skip to the next event's start, and the
// last event ends the run. The overland step is stood in for by an outlet
// that takes every cell's water at once.
TEST_F(EventRain, several_events_of_one_file_start_rain_and_end_in_turn) {
    load("EVENT one\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nGAGES 2004 5 1 10 0 0\nGAGES 2004 5 1 10 30 3\n"
         "EVENT two\nNRGAG 1\nNRPDS 3\nCOORD 0 0\nRATES 2004 5 1 12 0 6\nRATES 2004 5 1 12 20 12\n"
         "RATES 2004 5 1 12 40 0\n"
         "EVENT three\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nACCUM 2004 5 2 0 0 1\nACCUM 2004 5 2 1 0 2\n");
    // The event-to-event rules are those of long-term runs; the rain step of
    // a long-term run also feeds the snow pack, which is left out here, so
    // the run is long-term for the event steps only.
    const auto long_term = [this](void (*step)(run_state&)) {
        s->long_term = 1;
        step(*s);
        s->long_term = 0;
    };
    s->event_count = 3;  // after the scan, which in an event run simulates one
    s->hmet_first_date = {2004, 1, 1, 0, 0};  // the events lie inside the hydrometeorological data
    s->hmet_last_date = {2004, 12, 31, 23, 0};
    s->event_min_q = 0.5;
    s->run_on = 1;
    s->quiet = s->super_quiet = 1;
    const double start = precip_test::julian(2004, 5, 1, 10, 0);
    const double dt_s = 300;
    s->water_input.set_interval(dt_s);
    s->water_input.next = start;
    s->water_input.last = start - s->water_input.interval_days;

    std::vector<int> started_at, ended_at;  // steps
    std::vector<double> event_rain;         // m3 per finished event
    capture_output out(capture_output::both_streams);
    int k = 0;
    for (; k <= 400 && s->run_on && error_state.fatal == 0; ++k) {
        precip_test::clock_at_step(*s, start, dt_s, k);
        const int event_before = s->event;
        long_term(start_next_precipitation_event);
        if (s->event != event_before) started_at.push_back(k);
        long_term(initialize_event_state);
        update_rainfall_intensity(*s);
        apply_rainfall_to_surface(*s);
        if (due_now(*s, s->water_input.next)) {
            for (int j = 1; j <= s->num_cells; ++j) s->overland_depth[j] = 0;  // all runs off
            s->water_input.last = s->current_time;
            s->water_input.next = s->current_time + s->water_input.interval_days;
        }
        long_term(check_event_end);
        if (s->event_ended) ended_at.push_back(k);
        end_event_transition(*s);
        if (s->event_finished) event_rain.push_back(s->event_reference_volume);
        finish_event(*s);
    }
    const std::string printed_here = out.finish();
    ASSERT_EQ(error_state.fatal, 0) << printed_here;
    // Starts at 10:00, 12:00 (step 24) and 00:00 the next day (step 168).
    EXPECT_EQ(started_at, (std::vector<int>{0, 24, 168}));
    // Each ends at the first pass after its last record that has no rain.
    EXPECT_EQ(ended_at, (std::vector<int>{7, 33, 181}));
    // 3 mm, 6 mm/h x 20 min + 12 mm/h x 20 min = 6 mm, and 1 mm, on 200 m2.
    ASSERT_EQ(event_rain.size(), 3u);
    EXPECT_NEAR(event_rain[0], 0.6, 1e-12);
    EXPECT_NEAR(event_rain[1], 1.2, 1e-12);
    EXPECT_NEAR(event_rain[2], 0.2, 1e-12);
    EXPECT_NEAR(s->total_amount_of_precip, 2.0, 1e-12);
    EXPECT_EQ(s->finished_event_count, 3);
    EXPECT_EQ(s->run_on, 0);
    EXPECT_EQ(s->event, 3);
}

// A uniform storm of 30 minutes on 60 s steps rains on the 30 steps that
// end 1 to 30 minutes after its start and puts 12 mm/h x 0.5 h = 6 mm on
// every cell.
TEST_F(EventRain, a_uniform_storm_rains_for_its_duration) {
    s->uniform_precip = 1;
    s->rain_intensity = 12;
    s->rain_duration = 30;
    s->record_count = 30;  // rain steps, as the clock sets them
    s->precip_state = precip_raining;
    s->event = 1;
    s->rain_period_next = precip_test::julian(2004, 5, 1, 10, 0);  // the storm's start, as the clock sets it
    const std::vector<double> rates = run(40, precip_test::julian(2004, 5, 1, 10, 0), 60, true);
    EXPECT_EQ(rain_steps, 30);
    EXPECT_EQ(rates[0], 0.0);
    EXPECT_DOUBLE_EQ(rates[1], 12.0);
    EXPECT_DOUBLE_EQ(rates[30], 12.0);
    EXPECT_EQ(rates[31], 0.0);
    EXPECT_EQ(s->precip_state, precip_all_over);
    EXPECT_NEAR(s->overland_depth[1], 0.006, 0.006e-6);
    EXPECT_NEAR(s->total_amount_of_precip, 1.2, 1.2e-6);
}

// Each step of a uniform storm leaves every cell holding its rate to the
// bit, also a cell that held another rate or the other zero before; a
// negative intensity stops the run.
TEST_F(EventRain, a_uniform_storm_sets_every_cell_and_stops_on_a_negative_intensity) {
    struct storm_case {
        double intensity;  // mm/h
        double stale;      // cell 2's rate before the storm, mm/h
    };
    for (const storm_case& c : {storm_case{12, 99}, storm_case{0, -0.0}, storm_case{-3, 5}}) {
        SetUp();
        s->uniform_precip = 1;
        s->rain_intensity = c.intensity;
        s->rain_duration = 30;
        s->record_count = 30;
        s->precip_state = precip_raining;
        s->event = 1;
        s->rain_period_next = precip_test::julian(2004, 5, 1, 10, 0);
        s->rain_rate[2] = c.stale;
        run(2, precip_test::julian(2004, 5, 1, 10, 0), 60);
        EXPECT_EQ(error_state.fatal, c.intensity < 0 ? 1 : 0) << c.intensity;
        for (int cell = 1; cell <= 2; ++cell) {
            EXPECT_EQ(s->rain_rate[cell], c.intensity) << c.intensity << " cell " << cell;
            EXPECT_EQ(std::signbit(s->rain_rate[cell]), std::signbit(c.intensity)) << c.intensity << " cell " << cell;
        }
    }
}

}  // namespace
