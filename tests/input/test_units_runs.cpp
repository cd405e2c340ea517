// UNITS 1 through the executable: the elevation map and GRIDSIZE are read in
// feet and the run works in metres, as its summary says.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::write_file;

const std::string exe = ZAVRO_EXE;

struct units_run {
    std::string summary;
    std::string wse;  // water surface of cell (1, 1) every HYD_FREQ minutes
};

// The tilted plane of fixtures/projects (12 cells of 30 map units, ground
// 100.00 to 100.09 map units, 12 mm/h for 30 minutes) with the extra cards.
units_run run_tilted_plane(const std::string& cards) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    write_file(dir / "wse.loc", "1\n1 1\n");
    write_file(dir / "units.prj", read_file(dir / "tilted_plane.prj") +
                                      "OVERLAND_WSE_LOCATION wse.loc\nOVERLAND_WSE wse.out\n" + cards);
    const auto r = run_command("cd " + dir.str() + " && " + exe + " units.prj");
    EXPECT_EQ(r.status, 0) << r.output;
    return {read_file(dir / "run.sum"), read_file(dir / "wse.out")};
}

}  // namespace

// The rain on the plane is intensity x duration x cell area x 12 cells:
// 0.006 m x 900 m2 x 12 = 64.8 m3 for 30 m cells, and 0.3048^2 of it
// (6.02 m3) for cells of 30 ft. The ground of cell (1, 1), 100.09, is
// 30.507 m when given in feet.
TEST(units_runs, feet_are_converted_to_metres_as_the_summary_says) {
    const units_run metres = run_tilted_plane("");
    const units_run feet = run_tilted_plane("UNITS 1\n");

    EXPECT_NE(metres.summary.find("elevation and gridsize are in meters\n"), std::string::npos);
    EXPECT_NE(feet.summary.find("elevation and gridsize were converted from feet to meters\n"), std::string::npos);

    const double rain_metres = zavro_test::value_after(metres.summary, "Total amount of precip=");
    const double rain_feet = zavro_test::value_after(feet.summary, "Total amount of precip=");
    EXPECT_NEAR(rain_metres, 64.8, 0.005);
    EXPECT_NEAR(rain_feet, 64.8 * 0.3048 * 0.3048, 0.005);

    // First line: minute 0, then ground plus the little rain of the first step.
    EXPECT_NEAR(zavro_test::values_after(metres.wse, "0.00000000").at(0), 100.09, 1e-3);
    EXPECT_NEAR(zavro_test::values_after(feet.wse, "0.00000000").at(0), 100.09 * 0.3048, 1e-3);

    // Converted, the run still closes its balance.
    EXPECT_NEAR(zavro_test::value_after(feet.summary, "Overall mass balance error ="), 0.0, 1e-3);
}
