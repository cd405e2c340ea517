// The transition between storm events in runs of the host environment: the
// control line and the conversions of the maps the co-run model returns, and
// whole runs of the small tilted plane (3 x 4 cells of 30 m, two storms on
// 1 January 2000: 6 mm from 00:00 to 00:30 and 4 mm from 01:00 to 01:20).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/julian_date.hpp"
#include "simulation/event_transition.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zavro;

// Day numbers count whole days since 31 December 01:00 of the year before.
// 10 March 12:00 of 2001 lies 69 d 11 h after it, 1 April 00:00 90 d 23 h.
TEST(exchange_control_line, day_numbers_right_aligned_or_the_last_event_mark) {
    const double end = julian_date(2001, 3, 10, 12, 0, 0.0);
    EXPECT_EQ(exchange_control_line(end, 2001, false, julian_date(2001, 4, 1, 0, 0, 0.0)), " 69  90\n");
    EXPECT_EQ(exchange_control_line(end, 2001, true, julian_date(2001, 4, 1, 0, 0, 0.0)), "999 999\n");
    EXPECT_EQ(exchange_control_line(end, 2001, false, -1.0), " 69  -1\n");
    // A leap year's March is a day later; a start on the hour of a whole day
    // keeps that day.
    EXPECT_EQ(exchange_day_number(julian_date(2000, 3, 10, 12, 0, 0.0), 2000), 70);
    EXPECT_EQ(exchange_day_number(julian_date(2000, 1, 1, 1, 0, 0.0), 2000), 1);
    EXPECT_EQ(exchange_day_number(julian_date(2000, 1, 1, 0, 59, 59.0), 2000), 0);
}

TEST(exchanged_values, moisture_is_held_inside_the_soil_and_roughness_stays_positive) {
    struct moisture_case {
        double value, porosity, residual;
        bool long_term;
        double expected;
    };
    const std::vector<moisture_case> cases = {
        {0.30, 0.45, 0.05, false, 0.30},                      // inside: kept
        {0.60, 0.45, 0.05, false, 0.99 * 0.45},               // above porosity
        {0.05, 0.45, 0.05, false, 0.10},                      // below 0.1
        {0.60, 0.45, 0.05, true, 0.05 + 0.99 * 0.40},         // long-term: below porosity, above residual
        {0.05, 0.45, 0.05, true, 0.05 + 0.01 * 0.40},         // long-term: at residual
        {0.07, 0.45, 0.05, true, 0.07},
    };
    for (const moisture_case& c : cases)
        EXPECT_DOUBLE_EQ(limit_exchanged_moisture(c.value, c.porosity, c.residual, c.long_term), c.expected)
            << c.value << " " << c.long_term;
    EXPECT_EQ(exchanged_roughness(0.0), 0.04);
    EXPECT_EQ(exchanged_roughness(-1.0), 0.04);
    EXPECT_EQ(exchanged_roughness(0.2), 0.2);
    // 36 cm/h is 0.0001 m/s.
    EXPECT_DOUBLE_EQ(36.0 / ksat_exchange_factor, 0.0001);
}

// A GRASS raster of the 3 x 4 plane with one value everywhere.
std::string uniform_map(const std::string& value) {
    std::string text = "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n";
    for (int r = 0; r < 3; ++r) text += value + " " + value + " " + value + " " + value + "\n";
    return text;
}

// The values of a GRASS raster written by the model, after its six header lines.
std::vector<double> map_values(const fs::path& path) {
    std::istringstream in(zavro_test::read_file(path));
    std::string line;
    for (int k = 0; k < 6; ++k) std::getline(in, line);
    std::vector<double> values;
    double v = 0;
    while (in >> v) values.push_back(v);
    return values;
}

// Every occurrence of the number printed after `label`.
std::vector<double> values_after(const std::string& text, const std::string& label) {
    std::vector<double> values;
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        values.push_back(std::strtod(text.c_str() + at + label.size(), nullptr));
    return values;
}

class HostExchangeRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        fs::create_directory(dir / "exchange");
        // A tight soil (0.05 cm/h), so that the storms pond and the soil
        // moisture the co-run model returns changes what the second storm
        // infiltrates.
        zavro_test::write_file(dir / "maps/ksat.asc", uniform_map("0.05"));
        zavro_test::write_file(dir / "maps/poros.asc", uniform_map("0.45"));
        zavro_test::write_file(dir / "maps/moist.asc", uniform_map("0.2"));
        zavro_test::write_file(dir / "maps/cap.asc", uniform_map("10"));
    }

    // The two-storm plane with Green-Ampt, run in the host environment with
    // the exchange cards `cards`.
    void write_project(const std::string& cards) {
        std::string text = zavro_test::read_file(dir / "tilted_plane_gages.prj");
        const std::string marker = "# GREEN_AMPT comes with the infiltration step\n";
        text.replace(text.find(marker), marker.size(),
                     "GREEN_AMPT\nCONDUCTIVITY maps/ksat.asc\nPOROSITY maps/poros.asc\nMOISTURE maps/moist.asc\n"
                     "CAPILLARY maps/cap.asc\nQOB\nPEXO control.txt\n" +
                         cards);
        zavro_test::write_file(dir / "host.prj", text);
    }

    // The maps the co-run model answers with.
    void write_answer(const std::string& moisture, const std::string& roughness, const std::string& ksat) {
        zavro_test::write_file(dir / "exchange/moist_in.asc", uniform_map(moisture));
        zavro_test::write_file(dir / "exchange/rough_in.asc", uniform_map(roughness));
        zavro_test::write_file(dir / "exchange/ksat_in.asc", uniform_map(ksat));
    }

    zavro_test::command_result run() {
        return zavro_test::run_command("cd " + dir.str() + " && " + std::string(ZAVRO_EXE) + " host.prj 2>&1");
    }

    zavro_test::temp_dir dir;
};

const char* const all_maps = "MOIST_TO_PEXO moist_out.asc\nROUGH_TO_PEXO rough_out.asc\nKSAT_TO_PEXO ksat_out.asc\n"
                             "POROS_TO_PEXO poros_out.asc\nMOIST_FROM_PEXO moist_in.asc\n"
                             "ROUGH_FROM_PEXO rough_in.asc\nKSAT_FROM_PEXO ksat_in.asc\n";

// Both storms run; after the first the maps go out and the answer comes
// back, converted (0.36 cm/h is 1e-6 m/s, a roughness of 0 becomes 0.04);
// the maps of the second event end show the converted values in the
// exchange units. The soil-moisture map carries the infiltrated depth (m):
// times the cell area it sums to the infiltration of both events. Every
// event balance closes.
TEST_F(HostExchangeRun, maps_go_out_and_come_back_converted_between_events) {
    write_project(all_maps);
    write_answer("0.3", "0", "0.36");
    const auto result = run();
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(values_after(result.output, "reading PEXO exchange maps").size(), 1u) << result.output;

    EXPECT_EQ(zavro_test::read_file(dir / "exchange/control.txt"), "999 999\n");
    for (double v : map_values(dir / "exchange/ksat_out.asc")) EXPECT_NEAR(v, 0.36, 1e-6);
    for (double v : map_values(dir / "exchange/rough_out.asc")) EXPECT_NEAR(v, 0.04, 1e-6);
    for (double v : map_values(dir / "exchange/poros_out.asc")) EXPECT_NEAR(v, 0.45, 1e-6);
    // The header is the grid's own, so the model's reader takes the map back.
    const std::string written = zavro_test::read_file(dir / "exchange/ksat_out.asc");
    EXPECT_EQ(written.substr(0, written.find("0.36")),
              "north:     90.00\nsouth:      0.00\neast:    120.00\nwest:      0.00\nrows:     3\ncols:     4\n");

    const std::string summary = zavro_test::read_file(dir / "run.sum");
    const std::vector<double> errors = values_after(summary, "mass conservation error:");
    ASSERT_EQ(errors.size(), 2u) << summary;
    for (double e : errors) EXPECT_NEAR(e, 0.0, 1e-6);
    const std::vector<double> rain = values_after(summary, "volume of rainfall to overland:");
    ASSERT_EQ(rain.size(), 2u);
    EXPECT_NEAR(rain[0], 64.8, 0.05);
    EXPECT_NEAR(rain[1], 43.2, 0.05);
    const std::vector<double> infiltrated = values_after(summary, "volume of infiltrated water:");
    ASSERT_EQ(infiltrated.size(), 2u);
    double map_volume = 0;
    for (double depth : map_values(dir / "exchange/moist_out.asc")) map_volume += depth * 900.0;
    EXPECT_NEAR(map_volume, infiltrated[0] + infiltrated[1], 0.1);
    EXPECT_GT(infiltrated[1], 0.0);
}

// The soil moisture returned after the first storm governs the second: a
// soil handed back nearly saturated (above its porosity, held at 0.99 of it)
// takes in less of the second storm than one handed back dry (held at 0.1).
TEST_F(HostExchangeRun, the_returned_moisture_governs_the_next_storm) {
    write_project(all_maps);
    std::vector<double> second_event;
    for (const char* moisture : {"0.9", "0.02"}) {
        write_answer(moisture, "0.035", "0.05");
        const auto result = run();
        ASSERT_EQ(result.status, 0) << result.output;
        const std::vector<double> infiltrated =
            values_after(zavro_test::read_file(dir / "run.sum"), "volume of infiltrated water:");
        ASSERT_EQ(infiltrated.size(), 2u);
        second_event.push_back(infiltrated[1]);
    }
    // About 14 m3 against 40 m3 of the 43.2 m3 of rain.
    EXPECT_LT(2.0 * second_event[0], second_event[1]) << second_event[0] << " " << second_event[1];
}

// The host environment asks for one event: the run starts at that event,
// simulates it alone, writes its maps and control line (day numbers of its
// end and of the next start) and ends without waiting for an answer.
TEST_F(HostExchangeRun, event_mode_simulates_exactly_the_requested_event) {
    struct event_case {
        int event;
        std::string control;
        double rain;
        const char* first_line;
    };
    const std::vector<event_case> cases = {
        {1, "  0   1\n", 64.8, " 1/01/2000 00:00:00"},
        {2, "999 999\n", 43.2, " 1/01/2000 01:00:00"},
    };
    for (const event_case& c : cases) {
        // No answer is read in this mode: the FROM files do not exist.
        write_project(std::string(all_maps) + "QOB_EVENT_NUM " + std::to_string(c.event) + "\n");
        const auto result = run();
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("Searching through precip input file for QOB event " + std::to_string(c.event)),
                  std::string::npos);
        EXPECT_NE(result.output.find("End of QOB event " + std::to_string(c.event) + "\n"), std::string::npos);
        EXPECT_EQ(result.output.find("reading PEXO exchange maps"), std::string::npos);
        EXPECT_EQ(values_after(result.output, "finished event").size(), 1u);
        const std::size_t first = result.output.find("elapsed time");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(result.output.find(std::string("elapsed time     0.00  ") + c.first_line), first)
            << result.output.substr(first, 60);
        EXPECT_EQ(zavro_test::read_file(dir / "exchange/control.txt"), c.control);
        const std::string summary = zavro_test::read_file(dir / "run.sum");
        const std::vector<double> rain = values_after(summary, "volume of rainfall to overland:");
        ASSERT_EQ(rain.size(), 1u);
        EXPECT_NEAR(rain[0], c.rain, 0.05);
        EXPECT_NEAR(zavro_test::value_after(summary, "mass conservation error:"), 0.0, 1e-6);
    }
}

// A map the run needs from the co-run model that is missing stops the run
// with its message and a failure status: at the end of the first storm, or
// before the loop when the co-run model runs first.
TEST_F(HostExchangeRun, a_missing_answer_stops_the_run_with_its_message) {
    struct missing_case {
        std::string extra_cards, removed, message;
    };
    const std::vector<missing_case> cases = {
        {"", "rough_in.asc", "2 Can't open roughness exchange file exchange/rough_in.asc for reading\n"},
        {"", "ksat_in.asc", "2 Can't open Ksat exchange file exchange/ksat_in.asc for reading\n"},
        {"PEXO_FIRST\n", "moist_in.asc",
         "1 Can't open soil moisture exchange file exchange/moist_in.asc for reading\n"},
    };
    for (const missing_case& c : cases) {
        write_project(std::string(all_maps) + c.extra_cards);
        write_answer("0.3", "0.035", "0.05");
        fs::remove(dir / "exchange" / c.removed);
        const auto result = run();
        EXPECT_NE(result.status, 0) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
}

}  // namespace
