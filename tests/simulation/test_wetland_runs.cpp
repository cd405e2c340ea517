// Runs of a small wetland project through the executable: the pools filled
// at the event start enter the run's initial surface volume, so the event
// and the run balances close, and two runs of one batch give what a fresh
// run gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace {

using zavro_test::value_after;

namespace fs = std::filesystem;

std::string table_row(int id, const std::string& name, const std::string& values) {
    std::string row = std::to_string(id);
    row.insert(0, 6 - row.size(), ' ');
    row += " " + name;
    row.resize(87, ' ');  // the values begin at character 87
    return row + values + "\n";
}

// The 3 x 4 tilted plane of 30 m cells (12 mm/h for 30 minutes) with two
// wetlands: identifier 3 (20 mm pool) on cells (1,2) and (2,2), identifier 5
// (40 mm pool) on cells (2,3) and (3,3).
void write_wetland_project(const zavro_test::temp_dir& dir) {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    std::string prj = zavro_test::read_file(dir / "tilted_plane.prj");
    prj = prj.substr(0, prj.find("EXPLIC_HOTSTART"));
    zavro_test::write_file(dir / "w.prj", prj + "MAPPING_TABLE    w.cmt\n");
    zavro_test::write_file(dir / "maps" / "wet.idx",
                           "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n"
                           "0 3 0 0\n0 3 5 0\n0 0 5 0\n");
    zavro_test::write_file(dir / "w.cmt", "ZAVRO_INDEX_MAP_TABLES wetland project\n"
                                          "INDEX_MAP maps/wet.idx \"Wet\"\n"
                                          "WETLAND_PROPERTIES \"Wet\"\n"
                                          "NUM_IDS 2\n"
                                          "ID    DESCRIPTION\n" +
                                              table_row(3, "marsh", "20 30 5 10 20 0.1 50") +
                                              table_row(5, "fen", "40 10 1 5 10 0.2 100"));
}

void expect_closed_balances(const std::string& summary) {
    EXPECT_NE(summary.find("Simulating wetlands\n"), std::string::npos) << summary;
    // Pools: 2 cells x 20 mm + 2 cells x 40 mm on 900 m2 cells = 108 m3.
    EXPECT_NEAR(value_after(summary, "initial volume of overland flow:"), 108.0, 1e-9);
    EXPECT_NEAR(value_after(summary, "Initial volume on surface="), 108.0, 1e-9);
    EXPECT_NEAR(value_after(summary, "Total amount of precip="), 64.8, 1e-9);
    // Some pool water leaves: the wetlands route their water.
    EXPECT_GT(value_after(summary, "Total amount of discharge="), 1.0);
    EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Mass balance error of surface components ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
}

TEST(wetland_runs, pools_enter_the_run_balance_which_closes) {
    zavro_test::temp_dir dir;
    write_wetland_project(dir);
    const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " w.prj 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    expect_closed_balances(zavro_test::read_file(dir / "run.sum"));
}

// Nothing of the first run (lowered ground, pool depths) reaches the second.
TEST(wetland_runs, batch_runs_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    write_wetland_project(batch);
    write_wetland_project(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "w.prj", {"run.sum", "run.otl"});
    expect_closed_balances(zavro_test::read_file(batch / "0001_run.sum"));
}

}  // namespace
