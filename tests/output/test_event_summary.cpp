// The event summary block, byte for byte, and the cases that change its lines:
// a balance without input, an event without a peak, the warnings and the
// forms of precipitation input.
#include <gtest/gtest.h>

#include <string>

#include "core/base/error_state.hpp"
#include "output/output_steps.hpp"
#include "core/state/run_warnings.hpp"
#include "output_test_grid.hpp"

namespace {

using namespace output_test;

class EventSummary : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        open(s.summary_file, "run.sum");
        // A uniform storm of 12 mm/h for 30 minutes over 11 cells of 30 m, ended after 2 hours.
        s.uniform_precip = 1;
        s.rain_intensity = 12.0;
        s.rain_duration = 30.0;
        s.first_event_start = {2000, 1, 2, 3, 4};
        s.event = 1;
        s.rain_timesteps = 180;
        s.time_of_first_rain = 1.0 / 6.0;
        s.event_peak_discharge = 0.0312;
        s.peak_julian_date = 2451546.1;
        s.peak_year = 2000, s.peak_month = 1, s.peak_day = 2, s.peak_hour = 3, s.peak_minute = 34, s.peak_second = 5;
        s.watershed_area = 11 * 30.0 * 30.0;  // m2: 59.4 m3 over it are 6 mm
        s.event_reference_volume = 59.4;
        s.volume_of_infiltrated_water = 20.25;
        s.volume_of_discharge = 38.0;
        s.final_volume_on_surface = 1.15;
        s.mass_balance_input = 59.4;
        s.mass_balance_output = 59.4;
        s.mass_conservation_error = 0.0;
    }
    std::string summary() {
        write_event_summary(s);
        return written(s.summary_file, "run.sum");
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(EventSummary, block_of_a_uniform_storm_with_green_ampt_and_boundaries) {
    s.infiltration_scheme = infiltration_kind::green_ampt;
    s.manning_n_given = 1;
    s.reten_depth_given = 1;
    s.map_datasets = 1;
    s.depth_given = 1;
    s.map_kind_outputs[map_kind_depth].frames_written = 3;
    s.in_celldepdis_location_given = 1;
    s.ov_boundary = 1;
    s.volume_to_specified_slope_out = 3.5;
    s.volume_from_specified_discharge_in = 10.0;
    s.mass_balance_input = 69.4;
    s.mass_balance_output = 69.0;
    s.mass_conservation_error = 0.4 / 69.4;
    const std::string golden = zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/output/event_summary.golden");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(summary(), golden);
}

TEST_F(EventSummary, a_balance_without_input_prints_an_error_of_0_and_no_warning) {
    s.event_reference_volume = s.final_volume_on_surface = s.volume_of_discharge = 0;
    s.volume_of_infiltrated_water = 0;
    s.event_peak_discharge = 0;
    s.mass_balance_input = s.mass_balance_output = 0;
    s.mass_conservation_error = -1;
    const std::string text = summary();
    EXPECT_TRUE(has(text,
                    "mass conservation error:                          0.000000 percent\n"
                    "Note: positive mass conservation error indicates mass was created.\n"));
    EXPECT_TRUE(has(text, "\nNote: no rainfall was input.\n"));
    EXPECT_TRUE(has(text, "THE FOLLOWING WARNINGS ARE GIVEN:\nNo Warnings.\n"));
    EXPECT_FALSE(prints_non_number(text));
}

TEST_F(EventSummary, warnings_follow_the_error_and_the_water_left_on_the_surface) {
    // Error of 2.5 percent: the mass-conservation warning; a negative error notes mass gained.
    s.mass_conservation_error = -0.025;
    std::string text = summary();
    EXPECT_TRUE(has(text,
                    "mass conservation error:                         -2.500000 percent\n"
                    "Note: negative mass conservation error indicates mass was gained.\n"));
    EXPECT_TRUE(has(text, "THE FOLLOWING WARNINGS ARE GIVEN:\n-Mass conservation error (absolute)"));
    EXPECT_FALSE(has(text, "No Warnings."));
    EXPECT_FALSE(has(text, "Note: no rainfall was input."));

    // More than 5 percent of the rain still on the surface: the heading stands alone.
    s.summary_file.close();
    open(s.summary_file, "run.sum");
    s.mass_conservation_error = 0.01;
    s.final_volume_on_surface = 0.06 * s.event_reference_volume;
    text = summary();
    EXPECT_TRUE(has(text, "THE FOLLOWING WARNINGS ARE GIVEN:\n\n THE FOLLOWING INPUTS WERE READ:\n"));
}

TEST_F(EventSummary, warnings_given_during_the_run_are_listed_once_by_the_next_summary) {
    give_run_warning(s, "Warning: first thing\n");
    give_run_warning(s, "Warning: second thing\n");
    give_run_warning(s, "Warning: first thing\n");
    std::string text = summary();
    EXPECT_TRUE(has(text, "THE FOLLOWING WARNINGS ARE GIVEN:\n"
                          "-Warning: first thing\n (given 2 times in the run)\n\n"
                          "-Warning: second thing\n\n"
                          "\n THE FOLLOWING INPUTS WERE READ:\n"));
    EXPECT_FALSE(has(text, "No Warnings."));

    // The next event's summary lists only what was given after the first.
    s.summary_file.close();
    open(s.summary_file, "run.sum");
    text = summary();
    EXPECT_TRUE(has(text, "THE FOLLOWING WARNINGS ARE GIVEN:\nNo Warnings.\n"));
    s.summary_file.close();
    open(s.summary_file, "run.sum");
    give_run_warning(s, "Warning: second thing\n");
    text = summary();
    EXPECT_TRUE(has(text, "THE FOLLOWING WARNINGS ARE GIVEN:\n-Warning: second thing\n (given 2 times in the run)\n"));
    EXPECT_FALSE(has(text, "first thing"));
}

TEST_F(EventSummary, an_event_without_peak_leaves_out_the_peak_date) {
    s.event_peak_discharge = 0;
    const std::string text = summary();
    EXPECT_FALSE(has(text, "peak occured"));
    EXPECT_FALSE(has(text, "date/time of peak"));
    EXPECT_TRUE(has(text, " \nEvent peak discharge (cubic meters per second):        0.0000\n\n"));
}

// The coded warnings that the reporter prints while the time loop runs stand
// in the next summary's warnings, without the blank line the reporter puts
// before them; set-up warnings (the start-up report holds them) and errors
// do not.
TEST_F(EventSummary, coded_warnings_of_the_time_loop_are_listed) {
    store_error(55);  // set-up: before the loop
    report_error(error_state);
    set_warning_run(&s);
    store_error(235, {}, {}, 3);
    report_error(error_state);
    store_error(246);
    report_error(error_state);
    store_error(4000);
    report_error(error_state);
    set_warning_run(nullptr);
    store_error(236, {}, {}, 5);  // after the run's loop: no run to keep it
    report_error(error_state);
    const std::string text = summary();
    EXPECT_TRUE(has(text, "THE FOLLOWING WARNINGS ARE GIVEN:\n"
                          "-WARNING: Cloud cover > 1.0 in evapo_trans - possible problem with hmet file \n"
                          "(first at cell 3; taken as 1.0)\n\n"
                          "-Time Step Became Greater Than 1 hour in Snow Melt\nChanging dtp to 1.0 hour \n\n"
                          "\n THE FOLLOWING INPUTS WERE READ:\n"))
        << text;
    EXPECT_FALSE(has(text, "defaulting to 1 hour"));
    EXPECT_FALSE(has(text, "not converging"));
}

// The map list names a map only once the run has written a frame of it,
// in the form it was written: a card that asks for a map is not enough.
TEST_F(EventSummary, map_lines_name_only_the_maps_written) {
    struct map_case {
        const char* name;
        int map_type;          // 0 grid files, 1 ASCII datasets, 2 binary datasets
        int kind_written;      // the one map of which frames were written; -1 none
        const char* expected;  // the lines after the heading, up to the next list
    };
    const map_case cases[] = {
        {"nothing written yet", 1, -1, ""},
        {"grid files", 0, map_kind_depth, "Floating point GRASS output maps were written.\n     overland flow depth.\n"},
        {"ascii dataset", 1, map_kind_depth, "ASCII VEK maps of:\n     overland flow depth.\n"},
        {"binary dataset", 2, map_kind_depth, "BINARY VEK maps of:\n     overland flow depth.\n"},
        {"surface moisture only", 1, map_kind_surface_moisture,
         "Soil surface moisture maps were output.\nASCII VEK maps of:\n     distributed surface moisture.\n"},
        {"infiltration rate only", 0, map_kind_infiltration_rate,
         "Floating point GRASS output maps were written.\nInfiltration rate maps were output.\n"
         "     distributed infiltration rate.\n"},
    };
    for (const map_case& c : cases) {
        s.map_ascii_frames = c.map_type == 0;
        s.map_datasets = c.map_type >= 1;
        s.map_binary_datasets = c.map_type == 2;
        // Every map is asked for, and the run redistributes soil moisture.
        s.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
        s.depth_given = s.surf_moist_given = s.rate_of_infil_given = 1;
        for (map_output& m : s.map_kind_outputs) m.frames_written = 0;
        if (c.kind_written >= 0) s.map_kind_outputs[static_cast<std::size_t>(c.kind_written)].frames_written = 2;
        s.summary_file.close();
        open(s.summary_file, "run.sum");
        EXPECT_TRUE(has(summary(), " THE FOLLOWING OUTPUT MAPS WERE WRITTEN EVERY 360 TIMESTEP(S):\n" +
                                       std::string(c.expected) +
                                       "\n THE FOLLOWING ASCII OUTPUT FILES WERE WRITTEN"))
            << c.name << "\n"
            << written(s.summary_file, "run.sum");
    }
}

TEST_F(EventSummary, precipitation_input_is_described_by_its_source) {
    struct source_case {
        int radar_flag, thiessen, inverse_distance;
        const char* line;
    };
    const source_case cases[] = {
        {0, 1, 0, "\nWith raingage data using Thiessen polygon interpolation.\n\nelevation"},
        {0, 0, 1, "\nWith raingage data using inverse-distance squared interpolation.\n\nelevation"},
        {2, 1, 0, "\nWith radar-rainfall estimates using Thiessen polygon interpolation.\n\nelevation"},
    };
    s.uniform_precip = 0;
    s.precip_file_given = 1;
    s.event_start_date = {2001, 7, 8, 9, 10};
    for (const source_case& c : cases) {
        s.summary_file.close();
        open(s.summary_file, "run.sum");
        s.radar_flag = c.radar_flag;
        s.rain_thiessen = c.thiessen;
        s.rain_inv_distance = c.inverse_distance;
        const std::string text = summary();
        EXPECT_TRUE(has(text, "            Event began on 07/08/2001 at 09:10\n" + std::string(c.line + 1))) << text;
        EXPECT_FALSE(has(text, "uniform rainfall"));
    }
}

TEST_F(EventSummary, long_term_header_names_the_event_its_dates_and_weather) {
    // Event 2 of a long-term run from 10 Feb 2001 02:00 (GMT -6) to 15:30 the
    // same day, with a SAMSON station file of 1 Jan 2001 00:00 to 31 Dec 23:00.
    s.uniform_precip = 0;
    s.precip_file_given = 1;
    s.long_term = 1;
    s.event = 2;
    s.event_start_date = {2001, 2, 10, 2, 0};
    s.event_start_julian = 2451950.5 + 2.0 / 24.0;
    s.current_time = 2451950.5 + 15.5 / 24.0;
    s.gmt = -6;
    s.hmet_first_date = {2001, 1, 1, 0, 0};
    s.hmet_last_date = {2001, 12, 31, 23, 0};
    s.hmet.hmet_repaired_points = 3;
    s.hmet.hmet_station_name = "DENVER/STAPLETON     CO";
    s.event_start_avg_soil_moisture = 0.5555555;
    s.final_soil_water_content = 0.6;
    struct flag_case {
        int run_state::*flag;
        const char* line;  // the header line the flag adds after the repaired-points line
    };
    const flag_case cases[] = {
        {nullptr, ""},
        {&run_state::hmet_samson_given, ""},
        {&run_state::hmet_surfaways_given, ""},
        {&run_state::et_calc_penman, "Penman-Montieth evapotranspiration was calculated.\n"},
        {&run_state::et_calc_deardorff, "Deardorff bare-soil evaporation was calculated.\n"},
        {&run_state::sacramento_given, "Sacramento soil moisture accounting was used.\n"},
    };
    for (const flag_case& c : cases) {
        s.summary_file.close();
        open(s.summary_file, "run.sum");
        if (c.flag != nullptr) s.*c.flag = 1;
        std::string station;
        if (s.hmet_samson_given)
            station = "ZAVRO used NCDC/SAMSON hydrometeorological data from the DENVER station\n";
        if (s.hmet_surfaways_given) station = "ZAVRO used NCDC/Surface Airways hydrometeorological data.\n";
        const std::string expected = std::string("\n\n") +
                                     "------------------------------------------------------------------------------\n"
                                     "       ZAVRO LONG-TERM RUNOFF SIMULATION SUMMARY- EVENT 2\n"
                                     "Event began on strict Julian date:                    2451950.58333333\n"
                                     "Event ended on strict Julian date:                    2451951.14583333\n"
                                     "Event began on 02/10/2001 at 02:00  GMT -6.0 hours.\n\n" +
                                     station +
                                     "Hydrometeorology data began on: 01/01/2001 at  0:00\n"
                                     "and ended on:                   12/31/2001 at 23:00\n"
                                     "The following number of hydromet. data points were repaired:3\n" +
                                     c.line + "\nWith raingage data ";
        const std::string text = summary();
        EXPECT_EQ(text.substr(0, expected.size()), expected);
        EXPECT_TRUE(has(text, "timestep                                    10.0 seconds\n"
                              "initial basin-averaged soil water content: 55.56 percent\n"
                              "number of timesteps with rain:"));
        EXPECT_TRUE(has(text, "mass cleanup error from overland:      0.000000 m3\n\n"
                              "final basin-averaged soil water content: 60.00 percent\n"));
        if (c.flag != nullptr) s.*c.flag = 0;
    }

    // The first event of the run has no separator; event runs have no
    // long-term lines.
    s.event = 1;
    s.summary_file.close();
    open(s.summary_file, "run.sum");
    EXPECT_EQ(summary().rfind("       ZAVRO LONG-TERM RUNOFF SIMULATION SUMMARY- EVENT 1\n", 0), 0u);
    s.long_term = 0;
    s.summary_file.close();
    open(s.summary_file, "run.sum");
    const std::string text = summary();
    EXPECT_FALSE(has(text, "soil water content"));
    EXPECT_FALSE(has(text, "LONG-TERM"));
}

}  // namespace
