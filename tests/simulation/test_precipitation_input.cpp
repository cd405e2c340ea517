// Preparation of the precipitation input, the date check against the
// hydrometeorological data and the gage interpolation kernels.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "simulation/precipitation_file.hpp"
#include "simulation/precipitation_input.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"
#include "precip_test_grid.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;

class GageInterpolation : public ::testing::Test {
protected:
    void SetUp() override {
        precip_test::clear_errors();
        s = precip_test::small_watershed(1, 3);  // centres (5, 995), (15, 995), (25, 995)
    }
    void TearDown() override { precip_test::clear_errors(); }

    // Gages 1..n at the given positions, one period holding `values`.
    void gages(std::initializer_list<std::array<double, 3>> list) {
        s->gage_count = static_cast<int>(list.size());
        s->gage_x.assign(list.size() + 1, 0.0);
        s->gage_y.assign(list.size() + 1, 0.0);
        ASSERT_TRUE(s->precip_values.resize(s->gage_count + 1, 3, 0.0));
        int k = 0;
        for (const auto& g : list) {
            ++k;
            s->gage_x[k] = g[0];
            s->gage_y[k] = g[1];
            s->precip_values.rows[k][1] = g[2];
        }
    }

    std::unique_ptr<run_state> s;
};

// Inverse distance squared: rate = sum(v_k / d_k^2) / sum(1 / d_k^2), unless
// a gage lies nearer than one cell size (10 m) to the cell centre.
TEST_F(GageInterpolation, inverse_distance_weights_by_the_square_of_the_distance) {
    gages({{5, 1030, 10.0}, {45, 995, 20.0}, {5, 1000, 7.0}});
    interpolate_gages_to_grid(10.0, 1, s->mask, 3, s->gage_x.data(), s->gage_y.data(), 1000.0, 0.0, s->precip_values,
                              s->rain_rate.data(), 1, 3);
    // Gage 3 lies half a cell from the centre of cell 1: its value, unchanged.
    EXPECT_DOUBLE_EQ(s->rain_rate[1], 7.0);
    // Cell 2: squared distances 1325, 900 and 125.
    EXPECT_NEAR(s->rain_rate[2], (10.0 / 1325 + 20.0 / 900 + 7.0 / 125) / (1.0 / 1325 + 1.0 / 900 + 1.0 / 125), 1e-12);
    // Cell 3: squared distances 1625, 400 and 425.
    EXPECT_NEAR(s->rain_rate[3], (10.0 / 1625 + 20.0 / 400 + 7.0 / 425) / (1.0 / 1625 + 1.0 / 400 + 1.0 / 425), 1e-12);

    // One gage rains the same everywhere.
    gages({{500, 500, 3.5}});
    interpolate_gages_to_grid(10.0, 1, s->mask, 1, s->gage_x.data(), s->gage_y.data(), 1000.0, 0.0, s->precip_values,
                              s->rain_rate.data(), 1, 3);
    EXPECT_DOUBLE_EQ(s->rain_rate[3], 3.5);
}

TEST_F(GageInterpolation, each_cell_takes_its_nearest_gage_and_the_lower_number_on_a_tie) {
    gages({{5, 995, 1.0}, {25, 995, 2.0}, {25, 800, 3.0}});
    alloc_int_vector(s->nearest, 3, "nearest");
    find_neighbor(3, s->mask, s->gage_x.data(), s->gage_y.data(), 1000.0, 0.0, s->nearest.data(), 10.0, 1, 3);
    EXPECT_EQ(s->nearest[1], 1);
    EXPECT_EQ(s->nearest[2], 1);  // 10 m from gages 1 and 2
    EXPECT_EQ(s->nearest[3], 2);
    fetch_cell_rainfall(1, 3, s->nearest.data(), s->precip_values, s->rain_rate.data(), 3);
    EXPECT_DOUBLE_EQ(s->rain_rate[2], 1.0);
    EXPECT_DOUBLE_EQ(s->rain_rate[3], 2.0);
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(GageInterpolation, a_gage_beyond_every_cell_stops_the_run) {
    gages({{5.0e6, 995, 1.0}, {6.0e6, 995, 1.0}});
    alloc_int_vector(s->nearest, 3, "nearest");
    capture_output out(capture_output::both_streams);
    find_neighbor(2, s->mask, s->gage_x.data(), s->gage_y.data(), 1000.0, 0.0, s->nearest.data(), 10.0, 1, 3);
    EXPECT_NE(out.finish().find("Failure to identify closest raingauge in find_neighbor\n"
                                "check rain gage data file, particularly gage coordinates\n"),
              std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
}

// ---------------------------------------------------------------------------

// Hydrometeorological data from 2 June 2000 03:00 to 31 December 2001 23:00.
TEST(HmetDateCheck, an_event_must_start_within_the_hydrometeorological_data) {
    const date_time_record first{2000, 6, 2, 3, 0}, last{2001, 12, 31, 23, 0};
    struct date_case {
        date_time_record start;
        int accepted;
        const char* message;
    } cases[] = {
        {{2001, 3, 10, 5, 0}, 1, ""},
        {{2000, 6, 2, 3, 0}, 1, ""},
        {{2001, 12, 31, 23, 0}, 1, ""},
        {{1999, 12, 1, 0, 0}, 0, "\nRaingage Data starts in 1999, hydromet data doesn't start until 2000.\n"
                                 "Program terminating.  Check your dates.\n"},
        {{2000, 5, 30, 0, 0}, 0, "\nRaingage Data starts in month 5 of 2000 while hmet data starts in\n"
                                 "month 6 of 2000\n"},
        {{2000, 6, 1, 23, 0}, 0, "\nRaingage data starts on day 1 of month 6 in year 2000\n"
                                 "while the hmet data begins on day 2 of month 6 in year 2000\n"},
        {{2000, 6, 2, 1, 0}, 0, "while the hmet data begins on hour 3 day 2 of month 6 in year 2000\n"
                                "Program terminating.  Check your times and dates.\n"},
        {{2002, 1, 1, 0, 0}, 0, "\nRaingage Data starts in 2002, hydromet data ends in 2001.\n"},
        {{2001, 12, 31, 24, 0}, 0, "while the hmet data ends on hour 23 day 31 of month 12 in year 2001\n"},
    };
    for (const date_case& c : cases) {
        SCOPED_TRACE(c.message);
        capture_output out(capture_output::both_streams);
        EXPECT_EQ(check_gage_hmet_dates(first, last, c.start), c.accepted);
        EXPECT_NE(out.finish().find(c.message), std::string::npos);
    }
}

// ---------------------------------------------------------------------------

class PreparePrecipitation : public ::testing::Test {
protected:
    void SetUp() override {
        precip_test::clear_errors();
        s = precip_test::small_watershed(1, 2);
        std::string folder = dir.folder();
        set_project_directory(folder);
    }
    void TearDown() override {
        precip_test::clear_errors();
        reset_path_settings();
    }

    std::string prepare() {
        capture_output out(capture_output::both_streams);
        prepare_precipitation_input(*s);
        return out.finish();
    }

    static std::string event(const std::string& title, int day) {
        return "EVENT " + title + "\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nGAGES 2004 5 " + std::to_string(day) +
               " 10 30 0\nGAGES 2004 5 " + std::to_string(day) + " 11 30 2\n";
    }

    temp_dir dir;
    std::unique_ptr<run_state> s;
};

TEST_F(PreparePrecipitation, an_event_run_scans_every_event_and_simulates_the_first) {
    precip_test::open_precip_file(*s, dir, event("one", 1) + event("two", 2) + event("three", 3));
    const std::string printed = prepare();
    EXPECT_NE(printed.find("using precipitation data from file: "), std::string::npos);
    EXPECT_NE(printed.find("Precip. file contains 3 events, simulating first event only\n"
                           "because LONG_TERM project file card not set in project file.\n"),
              std::string::npos);
    EXPECT_EQ(s->event_count, 1);
    EXPECT_EQ(s->event, 0);
    EXPECT_DOUBLE_EQ(s->event_start_times[1], precip_test::julian(2004, 5, 1, 10, 30));
    EXPECT_DOUBLE_EQ(s->event_start_times[3], precip_test::julian(2004, 5, 3, 10, 30));
    EXPECT_EQ(error_state.fatal, 0);
    // The file is read again from its first event.
    ASSERT_EQ(read_precip_file(s->precip_file, *s), precip_event_read);
    EXPECT_EQ(s->event_title, "one");
}

TEST_F(PreparePrecipitation, a_file_without_events_or_with_too_many_is_refused) {
    struct refused_case {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty file", "", "holds no event: no EVENT card"},
        {"only a comment", "rain for the basin\n", "holds no event: no EVENT card"},
        {"2000 events", "", "holds more than 1999 events; at most 1999 events can be simulated in one run"},
    };
    for (int k = 1; k <= 2000; ++k) cases[2].text += event("e", 1);
    for (refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        precip_test::clear_errors();
        s->precip_file.close();
        precip_test::open_precip_file(*s, dir, c.text);
        EXPECT_NE(prepare().find(c.message), std::string::npos);
        EXPECT_EQ(error_state.fatal, 1);
    }
}

TEST_F(PreparePrecipitation, the_host_environment_gets_a_summary_of_the_events_and_no_run) {
    std::filesystem::create_directory(dir / "exchange");
    precip_test::open_precip_file(*s, dir, event("one", 1) + event("two", 12));
    s->qob = 1;
    s->qob_event_num_given = 1;
    s->qob_event_num = 0;
    const std::string printed = prepare();
    EXPECT_NE(printed.find("No simulations performed.  ZAVRO terminated.\n\n"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_EQ(zavro_test::read_file(dir / "exchange" / "QOB_PRECIP.SUM"), "2\n2004  5  1 10 30\n2004  5 12 10 30\n");

    // An event number beyond the file.
    precip_test::clear_errors();
    s->precip_file.close();
    precip_test::open_precip_file(*s, dir, event("one", 1));
    s->qob_event_num = 4;
    EXPECT_NE(prepare().find("QOB has requested that ZAVRO run event 4.\n"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
}

TEST_F(PreparePrecipitation, the_optimisation_output_takes_its_default_name) {
    precip_test::open_precip_file(*s, dir, event("one", 1));
    s->optimize_given = 1;
    capture_output err(2);
    capture_output out(1);
    prepare_precipitation_input(*s);
    // A set-up line: standard output, not standard error.
    EXPECT_NE(out.finish().find("writing output for optimization to file zavro_optim.out\n"), std::string::npos);
    EXPECT_EQ(err.finish().find("writing output for optimization"), std::string::npos);
    EXPECT_TRUE(s->optimize_file.is_open());
    EXPECT_TRUE(std::filesystem::exists(dir / "zavro_optim.out"));
    EXPECT_EQ(s->optimize_peaks.size(), 101u);
}

}  // namespace

namespace {

// Event 2 with a peak of 2 m3/s and 1000 m3 through the outlet, in cubic
// feet: 2 x 35.32 = 70.64 in eight characters, 35320.0 in thirteen.
TEST_F(PreparePrecipitation, the_optimisation_output_has_one_line_per_event) {
    precip_test::open_precip_file(*s, dir, event("one", 1));
    s->optimize_given = 1;
    s->qout_cfs = 1;
    {
        capture_output err(2);
        prepare();
    }
    s->event = 2;
    s->peak_discharge = 2.0;
    s->event_discharge_volume = 1000.0;
    s->event_finished = 1;
    s->super_quiet = 1;
    finish_event(*s);
    s->optimize_file.close();
    EXPECT_EQ(zavro_test::read_file(dir / "zavro_optim.out"), "2    70.64       35320.0\n");
}

// The optimisation tables follow hydrograph locations 1..100: a longer list
// is refused before anything is written past them.
TEST_F(PreparePrecipitation, the_optimisation_output_follows_at_most_100_locations) {
    precip_test::open_precip_file(*s, dir, event("one", 1));
    s->optimize_given = 1;
    s->in_hyd_location_given = 1;
    s->in_hyd_location_path = "hydro.loc";
    s->num_hyd_locations = 101;
    capture_output err(2);
    const std::string printed = prepare() + err.finish();
    EXPECT_NE(printed.find("at most 100 hydrograph locations, but the file hydro.loc lists 101"), std::string::npos)
        << printed;
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_FALSE(s->optimize_file.is_open());
}

}  // namespace
