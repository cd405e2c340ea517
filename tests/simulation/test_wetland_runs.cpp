// Runs of a small wetland project through the executable: the pools filled
// at the event start enter the run's initial surface volume, so the event
// and the run balances close, and two runs of one batch give what a fresh
// run gives. The mirror-symmetric valley of examples/lake_wetland holds the
// same water on both sides of its stream, by either overland scheme.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// ---- a marsh on either side of a symmetric valley ---------------------------

// examples/lake_wetland in `dir` with the marsh (10 mm pools over a 30 mm
// layer) on the `marsh` cells of rows 2 and 3 ("1 0 1" both sides, "1 0 0"
// west, "0 0 1" east), the `scheme` and the `step` (s), and the depths of
// the four marsh places (2,1), (2,3), (3,1), (3,3) every minute.
void write_valley(const zavro_test::temp_dir& dir, const std::string& marsh, const std::string& scheme, int step) {
    fs::copy(fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "lake_wetland", dir.path(),
             fs::copy_options::recursive);
    zavro_test::write_file(dir / "maps" / "wetland.idx", "north: 90.0\nsouth: 0.0\neast: 30.0\nwest: 0.0\n"
                                                         "rows: 9\ncols: 3\n0 0 0\n" +
                                                             marsh + "\n" + marsh + "\n" +
                                                             "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n");
    zavro_test::write_file(dir / "marsh.loc", "4\n2 1\n2 3\n3 1\n3 3\n");
    std::string prj = zavro_test::read_file(dir / "storm.prj");
    prj.replace(prj.find("OVERTYPE         explicit"), 25, "OVERTYPE         " + scheme);
    prj.replace(prj.find("TIMESTEP         5"), 18, "TIMESTEP         " + std::to_string(step));
    zavro_test::write_file(dir / "storm.prj",
                           prj + "OVERLAND_DEPTH_LOCATION marsh.loc\nOVERLAND_DEPTHS marsh.dep\n");
}

struct valley_run {
    double discharge, held;                  // m3: out of the outlet, on the surface at the end
    std::vector<std::vector<double>> depths;  // per minute: time, then the four marsh depths
};

valley_run run_valley(const std::string& marsh, const std::string& scheme, int step) {
    zavro_test::temp_dir dir;
    write_valley(dir, marsh, scheme, step);
    const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " storm.prj 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string summary = zavro_test::read_file(dir / "storm.sum");
    EXPECT_EQ(zavro_test::expect_event_balances_close(summary), 1);
    return {value_after(summary, "Total amount of discharge="), value_after(summary, "Final volume on surface="),
            zavro_test::number_rows(zavro_test::read_file(dir / "marsh.dep"))};
}

// A marsh drains by its own law whichever side of the stream it lies on:
// west alone and east alone give the same outflow and keep the same water,
// in both schemes, and the schemes agree. With both sides the mirror-image
// cells hold the same depth at every minute; before, the explicit scheme
// emptied the eastern marsh (2 mm left) through the faces the stream cells
// own while the western one kept its 30 mm layer.
TEST(wetland_runs, a_marsh_holds_the_same_water_on_either_side_of_a_symmetric_valley) {
    for (const std::string scheme : {"explicit", "ade"}) {
        SCOPED_TRACE(scheme);
        const valley_run west = run_valley("1 0 0", scheme, 5), east = run_valley("0 0 1", scheme, 5);
        EXPECT_NEAR(west.discharge, east.discharge, 1e-3 * west.discharge);
        EXPECT_NEAR(west.held, east.held, 0.01);
        // Four cells of 100 m2 keep about their 30 mm layers, half of it on each side.
        EXPECT_NEAR(west.held, 6.0, 0.1);
        const valley_run both = run_valley("1 0 1", scheme, 5);
        ASSERT_EQ(both.depths.size(), 361u);
        for (const auto& row : both.depths) {
            ASSERT_EQ(row.size(), 5u);
            EXPECT_NEAR(row[1], row[2], 1e-6) << "minute " << row[0];
            EXPECT_NEAR(row[3], row[4], 1e-6) << "minute " << row[0];
        }
        EXPECT_GT(both.depths.back()[2], 0.029);
    }
    // The two schemes keep the same marsh water to a few per cent of its layer.
    const valley_run explicit_run = run_valley("1 0 1", "explicit", 1), ade_run = run_valley("1 0 1", "ade", 1);
    for (std::size_t line = 0; line < explicit_run.depths.size(); line += 30)
        for (int place = 1; place <= 4; ++place)
            EXPECT_NEAR(explicit_run.depths[line][place], ade_run.depths[line][place], 0.001)
                << "minute " << explicit_run.depths[line][0] << " place " << place;
    EXPECT_NEAR(explicit_run.discharge, ade_run.discharge, 0.05 * ade_run.discharge);
}

}  // namespace
