// The run summary's balances, each store on its own, through the executable
// on the bundled examples broken on purpose: a lake whose outlet crest lies
// below its lowest level (a store that would be drawn below empty), a year
// that starts under snow (a store the balance could leave out), and a drain
// network at long steps (a store that loses water while the large aquifer
// beside it dilutes the overall line).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;

const fs::path examples = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples";

// Replaces the first `from` of the file by `to`; fails the test when absent.
void replace_in(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = read_file(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    zavro_test::write_file(file, text);
}

std::string run_in(const zavro_test::temp_dir& dir, const std::string& sub, const std::string& project) {
    const auto r = zavro_test::run_command("cd '" + (dir.path() / sub).string() + "' && " ZAVRO_EXE " " + project +
                                           " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

// The run summary after "SIMULATION TOTALS".
std::string run_totals(const fs::path& summary) {
    const std::string text = read_file(summary);
    const std::size_t at = text.find("SIMULATION TOTALS");
    return at == std::string::npos ? std::string() : text.substr(at);
}

// A weir crest 1.7 m below the pond's lowest level: the pond spills what it
// holds and no more. Before, it went on spilling a fixed level's flow from
// an empty pond (-33,015 m3 of water, 33,225 m3 out of the outlet from 162 m3
// of rain) and every balance read 0 %.
TEST(store_balances, a_lake_over_a_low_crest_gives_what_it_holds_and_no_more) {
    zavro_test::temp_dir dir;
    fs::copy(examples / "lake_wetland", dir.path() / "pond", fs::copy_options::recursive);
    replace_in(dir.path() / "pond" / "pond.chn", "CREST_LOW_ELEV 98.7", "CREST_LOW_ELEV 97.0");
    run_in(dir, "pond", "storm.prj");

    // Every minute: time, level (m), volume (m3).
    std::istringstream lake(read_file(dir.path() / "pond" / "pond.lak"));
    double t = 0, level = 0, volume = 0, least = 1e300, last = 0;
    int rows = 0;
    while (lake >> t >> level >> volume) {
        least = std::min(least, volume);
        last = volume;
        ++rows;
    }
    EXPECT_EQ(rows, 361);
    EXPECT_GE(least, 0.0);
    EXPECT_NEAR(last, 0.0, 1e-6);  // emptied through the low crest

    const std::string totals = run_totals(dir.path() / "pond" / "storm.sum");
    const double rain = value_after(totals, "Total amount of precip=");
    const double pond_start = value_after(totals, "Initial volume in perennial lakes");
    EXPECT_NEAR(pond_start, 150.0, 1e-9);
    EXPECT_LE(value_after(totals, "Total amount of discharge="), pond_start + rain + 5.0);
    EXPECT_GT(value_after(totals, "Total amount of discharge="), pond_start);
    EXPECT_NEAR(value_after(totals, "Mass balance error of channel lakes ="), 0.0, 1e-4) << totals;
    // The links' own books, with what they gave the pond and took from it.
    EXPECT_NEAR(value_after(totals, "Mass balance error of channels ="), 0.0, 1e-4) << totals;
    EXPECT_NEAR(value_after(totals, "Overall mass balance error ="), 0.0, 1e-4) << totals;
    EXPECT_NEAR(value_after(totals, "Mass balance error of surface components ="), 0.0, 1e-4) << totals;
}

// A year that starts under 5 cm of snow water on its 3,000 cells of 30 m:
// 135,000 m3 the run starts with. Left out, the overall line read -12.41 %
// and the surface line -17.51 %.
TEST(store_balances, the_snow_a_run_starts_with_is_a_store_of_its_balances) {
    zavro_test::temp_dir dir;
    fs::copy(examples / "long_term", dir.path() / "long_term", fs::copy_options::recursive);
    fs::copy(examples / "v_catchment", dir.path() / "v_catchment", fs::copy_options::recursive);
    const fs::path project = dir.path() / "long_term" / "year.prj";
    zavro_test::write_file(project, read_file(project) + "INIT_SWE_DEPTH   0.05\n");
    run_in(dir, "long_term", "year.prj");

    const std::string totals = run_totals(dir.path() / "long_term" / "year.sum");
    EXPECT_NEAR(value_after(totals, "Initial volume of snow="), 0.05 * 3000 * 30.0 * 30.0, 0.01) << totals;
    EXPECT_NEAR(value_after(totals, "Overall mass balance error ="), 0.0, 1e-3) << totals;
    EXPECT_NEAR(value_after(totals, "Mass balance error of surface components ="), 0.0, 1e-3) << totals;
    // The packs' own books: the snow they started with and the year's
    // snowfall, against the melt that reached the ground and what is left.
    EXPECT_NEAR(value_after(totals, "Mass balance error of snow ="), 0.0, 1e-4) << totals;
    EXPECT_NEAR(value_after(totals, "Mass balance error of soils ="), 0.0, 1e-4) << totals;
}

// The tile-drained field at steps of 10 s (its own) to 300 s. Before, the
// network lost 0.23 / 6.72 / 14.3 m3 at 60 / 120 / 300 s (19 % of what it
// took in at 120 s, and below empty at 300 s) while the overall line read
// 0.023 %, diluted by the 28,000 m3 aquifer. Now it conserves at every step:
// it never holds less than nothing, and its own line, its error (m3) over
// the water it started with and took in, stays below the warning threshold.
TEST(store_balances, the_drains_conserve_and_have_their_own_line_at_every_step) {
    for (const int timestep : {10, 60, 120, 300}) {
        SCOPED_TRACE("TIMESTEP " + std::to_string(timestep));
        zavro_test::temp_dir dir;
        fs::copy(examples / "tile_drains", dir.path() / "field", fs::copy_options::recursive);
        replace_in(dir.path() / "field" / "field_storm.prj", "TIMESTEP           10",
                   "TIMESTEP           " + std::to_string(timestep));
        run_in(dir, "field", "field_storm.prj");
        const std::string totals = run_totals(dir.path() / "field" / "field_storm.sum");

        EXPECT_GE(value_after(totals, "Final volume in drains="), 0.0) << totals;
        const double drains = value_after(totals, "Mass balance error of drains =");
        ASSERT_TRUE(std::isfinite(drains)) << totals;
        EXPECT_LE(std::fabs(drains), 0.5) << totals;
        const double error_m3 = value_after(totals, "Subsurface drain mass bal error m^3=");
        const double taken_in = value_after(totals, "Volume of overland to subsurface drains") +
                                value_after(totals, "Volume of groundwater to tile drains");
        EXPECT_GT(taken_in, 30.0);
        EXPECT_LE(std::fabs(error_m3), 0.05) << totals;
        // The line is the network's own error over its own water in.
        EXPECT_NEAR(drains, 100.0 * error_m3 / taken_in, 0.2) << totals;
        EXPECT_EQ(totals.find("Warning: the mass balance error of drains"), std::string::npos) << totals;
        // Long steps are divided where the network needs it.
        if (timestep >= 60) {
            EXPECT_GT(value_after(totals, "Drain steps divided into sub-steps="), 10.0);
        }
    }
}

}  // namespace
