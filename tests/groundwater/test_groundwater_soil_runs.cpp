// The soil-moisture accounting of Green-Ampt redistribution over the aquifer
// of tests/fixtures/groundwater (3 x 4 cells, a fixed-head west edge), run
// through the real executable: the soil column follows the water table, a
// table that rises to the surface exfiltrates there, a falling one refills
// the soil it leaves to field capacity from the groundwater, and the
// aquifer's and the run's overall balances close in every case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "groundwater/aquifer_fixture.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;
using zavro_test::write_file;

const fs::path fixture = aquifer_fixture::folder;
using aquifer_fixture::grid_header;

// The fixture with redistribution over a 0.5 m soil (or, `layered`, a
// layered soil of 20 + 30 cm over a third layer), no well and no leakage,
// its water table given by one row `heads` (west to east) repeated.
void make_project(const zavro_test::temp_dir& dir, const std::string& heads, const std::string& rain,
                  bool layered = false) {
    fs::copy(fixture, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    write_file(dir / "maps/water_table.asc", grid_header + heads + "\n" + heads + "\n" + heads + "\n");
    write_file(dir / "well_flux.txt", "0\n");
    aquifer_fixture::write_loam_soil(dir);
    if (layered)
        write_file(dir / "soils.cmt",
                   "ZAVRO_INDEX_MAP_TABLES  layered soil of the aquifer test\n"
                   "INDEX_MAP maps/soils.idx \"Soils\"\n"
                   "MULTI_LAYER_SOIL \"Soils\"\n"
                   "NUM_IDS 1\n"
                   "X 3\n"
                   "ID\n"
                   "1 loam 0.36 0.25 11.0 0.45 0.30 0.10 0.05 0.15 20\n"
                   "0.20 0.25 15.0 0.40 0.28 0.10 0.05 0.20 30\n"
                   "0.10 0.25 20.0 0.38 0.26 0.10 0.05 0.25\n");
    std::string project = read_file(dir / "aquifer.prj");
    auto set = [&project](const std::string& card, const std::string& line) {
        project = aquifer_fixture::with_card(project, card, line);
    };
    set("GW_LEAKAGE_RATE", "GW_LEAKAGE_RATE 0");
    set("TOT_TIME", "TOT_TIME 720");
    set("RAIN_INTENSITY", "RAIN_INTENSITY " + rain);
    project += layered ? "INF_LAYERED_SOIL\n" : "INF_REDIST\nSOIL_MOIST_DEPTH 0.5\n";
    project += "MAPPING_TABLE soils.cmt\n";
    write_file(dir / "aquifer.prj", project);
}

struct run_totals {
    double soil_start, soil_end, exfiltration, surface_end;
};

// Runs the project and checks both balances; returns the soil and surface figures.
run_totals run_and_check_balances(const zavro_test::temp_dir& dir) {
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " aquifer.prj 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "run.sum");
    aquifer_fixture::expect_aquifer_and_overall_balances_close(summary);
    // The soil layer: infiltration = storage change + ET + what it passed down (less what it took from below).
    EXPECT_NEAR(value_after(summary, "Simple soil moisture mass balance ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Mass balance error of soils ="), 0.0, 1e-6) << summary;
    return {value_after(summary, "Initial volume in soils="), value_after(summary, "Final volume in soils="),
            value_after(summary, "Total amount of exfiltration="),
            value_after(summary, "Final volume on surface=")};
}

// The west edge holds its head 0.31 m above the ground: the table there
// stands over the surface and the groundwater flows out onto it.
TEST(groundwater_soil_runs, a_table_above_the_ground_exfiltrates_and_the_balances_close) {
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "layered soil" : "redistribution");
        zavro_test::temp_dir dir;
        make_project(dir, "100.4 99.95 99.85 99.75", "12.0", layered);
        const run_totals t = run_and_check_balances(dir);
        EXPECT_GT(t.exfiltration, 1.0);
        EXPECT_GT(t.surface_end, 0.0);
    }
}

// A held west edge 1 m below the rest draws the table down through the
// 0.5 m soil under a trace of rain (0.54 m3): the soil the table leaves is
// refilled to field capacity (0.30) from the groundwater, so the soil gains
// far more water than falls on it.
TEST(groundwater_soil_runs, a_falling_table_refills_the_soil_it_leaves_and_the_balances_close) {
    zavro_test::temp_dir dir;
    make_project(dir, "98.8 99.8 99.8 99.8", "0.1");
    const run_totals t = run_and_check_balances(dir);
    EXPECT_GT(t.soil_end, t.soil_start + 10.0);
    EXPECT_NEAR(t.exfiltration, 0.0, 1e-9);
}

TEST(groundwater_soil_runs, batch_runs_of_a_redistribution_project_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    make_project(batch, "100.4 99.95 99.85 99.75", "12.0");
    make_project(fresh, "100.4 99.95 99.85 99.75", "12.0");
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "aquifer.prj",
                                               {"run.sum", "run.otl", "hotstart_file"});
}

}  // namespace
