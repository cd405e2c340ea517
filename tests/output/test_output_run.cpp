// A whole run of the small tilted-plane project: the outlet hydrograph gets a
// line at every hydrograph interval from the start to the end of the run, and
// the summary file the event summary followed by the run's totals, whose
// balance closes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/run_driver.hpp"
#include "support/test_support.hpp"

namespace {

using zavro_test::value_after;

namespace fs = std::filesystem;
using namespace zavro;

using zavro_test::lines_of;

TEST(output_run, hydrograph_and_summaries_of_the_tilted_plane) {
    zavro_test::temp_dir dir;
    reset_path_settings();
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    fs::current_path(dir.path());
    // The project with the second outlet copy, the depth at the outlet cell and
    // the depth/discharge series at the outlet cell and at a place outside the
    // grid; one thread, since 12 cells give the others nothing to do.
    zavro_test::write_file(dir / "depth.loc", "1\n3 4\n");
    zavro_test::write_file(dir / "cells.loc", "2\n3 4\n9 9\n");
    zavro_test::write_file(dir / "plane.prj", zavro_test::read_file(dir / "tilted_plane.prj") +
                                                  "SIG_OUTLET_HYDRO run.sig\n"
                                                  "OVERLAND_DEPTHS depths.out\n"
                                                  "OVERLAND_DEPTH_LOCATION depth.loc\n"
                                                  "IN_CELLDEPDIS_LOCATION cells.loc\n"
                                                  "OUT_CELLDEPDIS_LOCATION cells.out\n"
                                                  "NUM_THREADS 1\n");
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const int result = run_single_simulation("plane.prj", nullptr, run_console::full);
    const std::string console = out.finish();
    reset_path_settings();
    ASSERT_EQ(result, 0) << console;
    ASSERT_EQ(error_state.fatal, 0) << console;

    // 120 minutes written every 5 minutes: the lines at 0, 5, ..., 120.
    const std::vector<std::string> hydrograph = lines_of(zavro_test::read_file(dir / "run.otl"));
    ASSERT_EQ(hydrograph.size(), 25u);
    for (std::size_t i = 0; i < hydrograph.size(); ++i) {
        ASSERT_EQ(hydrograph[i].size(), 18u) << hydrograph[i];  // "%8.2lf %9.3lf"
        EXPECT_DOUBLE_EQ(std::strtod(hydrograph[i].c_str(), nullptr), 5.0 * static_cast<double>(i));
        EXPECT_GE(std::strtod(hydrograph[i].c_str() + 8, nullptr), 0.0);
    }
    const std::vector<std::string> second_copy = lines_of(zavro_test::read_file(dir / "run.sig"));
    ASSERT_EQ(second_copy.size(), 25u);
    EXPECT_EQ(second_copy[24].substr(0, 9), "  120.00 ");
    const std::vector<std::string> depths = lines_of(zavro_test::read_file(dir / "depths.out"));
    ASSERT_EQ(depths.size(), 25u);
    EXPECT_EQ(depths[24].substr(0, 15), "  120.00000000 ");
    // A run without channels reads its cell list too: every line holds the time,
    // five blanks, two depths, eight blanks and two discharges ("%12.6lf  " each);
    // the outlet cell's depth is the one of the depth series, the place outside
    // the grid gives 0.
    const std::vector<std::string> cells = lines_of(zavro_test::read_file(dir / "cells.out"));
    ASSERT_EQ(cells.size(), 25u);
    bool some_water = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        ASSERT_EQ(cells[i].size(), 19u + 2 * 14 + 8 + 2 * 14) << cells[i];
        EXPECT_EQ(cells[i].substr(19 + 28, 8), "        ");
        EXPECT_EQ(cells[i].substr(0, 14), depths[i].substr(0, 14));
        EXPECT_EQ(cells[i].substr(19, 12), depths[i].substr(15, 12));
        EXPECT_EQ(cells[i].substr(19 + 14, 14), "    0.000000  ");
        EXPECT_EQ(cells[i].substr(19 + 28 + 8 + 14, 14), "    0.000000  ");
        some_water = some_water || std::strtod(cells[i].c_str() + 19, nullptr) > 0;
    }
    EXPECT_TRUE(some_water);

    const std::string summary = zavro_test::read_file(dir / "run.sum");
    const std::size_t event_block = summary.find("         ZAVRO EVENT RUNOFF SIMULATION SUMMARY\n");
    const std::size_t totals = summary.find("SIMULATION TOTALS\n");
    ASSERT_NE(event_block, std::string::npos) << summary;
    ASSERT_NE(totals, std::string::npos) << summary;
    EXPECT_LT(event_block, totals);
    EXPECT_EQ(summary.find("EVENT RUNOFF SIMULATION SUMMARY", event_block + 20), std::string::npos);
    EXPECT_NE(summary.find("            Event began on 01/01/2000 at 00:00\n"), std::string::npos);
    // 12 mm/h for 30 minutes on 12 cells of 30 m: 64.8 m3, 6 mm.
    EXPECT_NE(summary.find("volume of rainfall to overland:                  64.8   (6.00 mm over the watershed)\n"),
              std::string::npos);
    EXPECT_NE(summary.find("Total amount of precip=                                  64.80\n"), std::string::npos);
    // Everything that fell left through the outlet or lies on the plane.
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Mass balance error of surface components ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6);
    EXPECT_EQ(console.find("writing the hydrograph"), std::string::npos) << console;
    EXPECT_EQ(console.find("summaries"), std::string::npos) << console;
}

}  // namespace
