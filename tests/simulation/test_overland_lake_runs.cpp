// Runs of a small overland-lake project through the executable: a bowl whose
// centre cell holds a lake fills under rain, the lake takes in the rings
// around it, and the event, run and lake balances close; two runs of one
// batch give what a fresh run gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

using zavro_test::value_after;

namespace fs = std::filesystem;

// A 5 x 5 bowl of 10 m cells: ground 99 m + 0.2 m per step of Manhattan
// distance from the centre, the lake on the centre cell at 99.1 m (10 m3),
// 60 mm/h for an hour (150 m3 on the grid), the outlet in a corner.
void write_lake_project(const zavro_test::temp_dir& dir) {
    const std::string head = "north: 50.0\nsouth: 0.0\neast: 50.0\nwest: 0.0\nrows: 5\ncols: 5\n";
    std::string ground = head;
    for (int row = 1; row <= 5; ++row) {
        for (int col = 1; col <= 5; ++col) {
            const int r = std::abs(row - 3) + std::abs(col - 3);
            ground += std::to_string(99.0 + 0.2 * r) + (col < 5 ? " " : "\n");
        }
    }
    fs::create_directories(dir / "maps");
    zavro_test::write_file(dir / "maps" / "ground.asc", ground);
    zavro_test::write_file(dir / "maps" / "mask.asc", head + "1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n");
    zavro_test::write_file(dir / "maps" / "lake.asc", head + "0 0 0 0 0\n0 0 0 0 0\n0 0 1 0 0\n0 0 0 0 0\n0 0 0 0 0\n");
    zavro_test::write_file(dir / "bowl.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 99.1 0.0\n");
    zavro_test::write_file(dir / "bowl.prj", "ZAVROPROJECT\n"
                                             "WATERSHED_MASK   maps/mask.asc\n"
                                             "ELEVATION        maps/ground.asc\n"
                                             "OVERLAND_LAKE_MAP maps/lake.asc\n"
                                             "OVERLAND_LAKE_FILE bowl.olf\n"
                                             "SUMMARY          run.sum\n"
                                             "OUTLET_HYDRO     run.otl\n"
                                             "ROWS             5\n"
                                             "COLS             5\n"
                                             "GRIDSIZE         10.0\n"
                                             "TOT_TIME         180\n"
                                             "TIMESTEP         10\n"
                                             "OUTROW           5\n"
                                             "OUTCOL           5\n"
                                             "OUTSLOPE         0.01\n"
                                             "HYD_FREQ         5\n"
                                             "MAP_FREQ         60\n"
                                             "START_DATE       2000 1 1\n"
                                             "START_TIME       0 0\n"
                                             "PRECIP_UNIF\n"
                                             "RAIN_INTENSITY   60.0\n"
                                             "RAIN_DURATION    60\n"
                                             "MANNING_N        0.035\n"
                                             "OVERTYPE         explicit\n"
                                             "EVENT_MIN_Q      0\n");
}

void expect_closed_balances(const std::string& summary) {
    EXPECT_NEAR(value_after(summary, "Total amount of precip="), 150.0, 1e-9) << summary;
    // The lake's water is on the surface at the event start, apart from the cells at the start of the run.
    EXPECT_NEAR(value_after(summary, "initial volume of overland flow:"), 10.0, 1e-9);
    EXPECT_NEAR(value_after(summary, "Initial volume on surface="), 0.0, 1e-9);
    // The lake gained and spread: more than its 10 m3 and the first ring's 10 m3.
    EXPECT_GT(value_after(summary, "Final volume in overland lakes="), 30.0) << summary;
    EXPECT_GT(value_after(summary, "Volume of flow into overland lakes:"), 20.0);
    EXPECT_NEAR(value_after(summary, "Overland lake mass bal error m^3:"), 0.0, 1e-9);
    EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Mass balance error of surface components ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
}

TEST(overland_lake_runs, a_bowl_lake_fills_and_every_balance_closes) {
    zavro_test::temp_dir dir;
    write_lake_project(dir);
    const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " bowl.prj 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    expect_closed_balances(zavro_test::read_file(dir / "run.sum"));
}

// Lake levels, volumes and cells of the first run do not reach the second.
TEST(overland_lake_runs, batch_runs_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    write_lake_project(batch);
    write_lake_project(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "bowl.prj", {"run.sum", "run.otl"});
    expect_closed_balances(zavro_test::read_file(batch / "0001_run.sum"));
}

// A lake number that the lake map gives no cell still needs its LAKE card;
// such a lake holds nothing, and the set-up says so.
TEST(overland_lake_runs, a_lake_without_cells_is_a_set_up_warning) {
    zavro_test::temp_dir dir;
    write_lake_project(dir);
    const std::string head = "north: 50.0\nsouth: 0.0\neast: 50.0\nwest: 0.0\nrows: 5\ncols: 5\n";
    zavro_test::write_file(dir / "maps" / "lake.asc", head + "0 0 0 0 0\n0 0 0 0 0\n0 0 2 0 0\n0 0 0 0 0\n0 0 0 0 0\n");
    zavro_test::write_file(dir / "bowl.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 99.1 0.0\nLAKE 2 99.1 0.0\n");
    const auto r = zavro_test::run_command("cd " + dir.str() + " && " + ZAVRO_EXE + " bowl.prj");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string warning = "Warning: overland lake 1 has a LAKE card in the file bowl.olf, but the overland lake "
                                "map maps/lake.asc gives it no cell: it covers no cell of the grid.\n";
    EXPECT_NE(r.output.find(warning), std::string::npos) << r.output;
    EXPECT_NE(zavro_test::read_file(dir / "run.sum").find(warning), std::string::npos);
    EXPECT_EQ(r.output.find("Warning: overland lake 2"), std::string::npos);
}

// The water surface series (OVERLAND_WSE) of the lake's cell (3,3), a cell
// of its first ring (2,3) and a corner (1,1): a lake cell shows its lake's
// level (99.1 m at the start, then rising), the same on every cell the lake
// holds, never its ground plus a depth the lake does not keep there.
TEST(overland_lake_runs, the_water_surface_series_shows_the_lakes_level) {
    zavro_test::temp_dir dir;
    write_lake_project(dir);
    zavro_test::write_file(dir / "wse.loc", "3\n3 3\n2 3\n1 1\n");
    zavro_test::write_file(dir / "bowl.prj", zavro_test::read_file(dir / "bowl.prj") +
                                                 "OVERLAND_WSE_LOCATION wse.loc\nOVERLAND_WSE wse.out\n");
    const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " bowl.prj 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto rows = zavro_test::number_rows(zavro_test::read_file(dir / "wse.out"));
    ASSERT_EQ(rows.size(), 37u);
    EXPECT_NEAR(rows.front()[1], 99.1, 1e-6);
    int shared = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_GE(row[1], 99.1 - 1e-6) << "minute " << row[0];
        // Once the lake holds the ring cell, both show its one level.
        if (row[2] > 99.2 + 1e-3 && std::fabs(row[2] - row[1]) < 1e-9) ++shared;
        EXPECT_GE(row[3], 99.8 - 1e-9);  // the corner: its ground and what flows over it
    }
    EXPECT_GT(rows.back()[1], 99.2);
    EXPECT_GT(shared, 0);
}

// A lake below the outlet: the bowl's lowest cell (4,3) holds the lake at
// 99.1 m, the outlet cell (5,3) on the edge below it stands at 99.2 m, so
// the rising lake takes the outlet cell in with the ring around it. A
// tracer at 1000 g/m3 in the rain and in the lake's water. The lake must
// then drain through the outlet as the outlet cell would: the hour's rain
// leaves through it (at equilibrium the outflow is the rain's 0.0417 m3/s),
// the lake falls back to the outlet's ground, and the water, the lake and
// the tracer books close, the tracer leaving at its concentration.
TEST(overland_lake_runs, a_lake_grown_over_the_outlet_drains_through_it) {
    constexpr double tracer = 1000.0;  // g/m3
    struct run_case {
        const char* overland;
        int timestep;  // s
    } cases[] = {{"explicit", 1}, {"explicit", 5}, {"explicit", 10}, {"explicit", 30}, {"ade", 10}, {"ade-pc", 5}};
    for (const run_case& rc : cases) {
        SCOPED_TRACE(testing::Message() << rc.overland << ", TIMESTEP " << rc.timestep);
        zavro_test::temp_dir dir;
        const std::string head = "north: 50.0\nsouth: 0.0\neast: 50.0\nwest: 0.0\nrows: 5\ncols: 5\n";
        std::string ground = head;
        for (int row = 1; row <= 5; ++row)
            for (int col = 1; col <= 5; ++col)
                ground += std::to_string(99.0 + 0.2 * (std::abs(row - 4) + std::abs(col - 3))) + (col < 5 ? " " : "\n");
        fs::create_directories(dir / "maps");
        zavro_test::write_file(dir / "maps" / "ground.asc", ground);
        zavro_test::write_file(dir / "maps" / "mask.asc", head + "1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n");
        zavro_test::write_file(dir / "maps" / "lake.asc", head + "0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0\n0 0 1 0 0\n0 0 0 0 0\n");
        zavro_test::write_file(dir / "bowl.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 99.1 0.0\n");
        zavro_test::write_file(dir / "wse.loc", "2\n4 3\n5 3\n");
        zavro_test::write_file(dir / "t.cmt", "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP maps/mask.asc \"Soils\"\n"
                                              "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"Tracer\" \"Soils\" \"tracer.out\"\n"
                                              "PRECIP_CONC 1000\nPARTITION 0.0\nNUM_IDS 1\n"
                                              "ID    DESCRIPTION                                                      "
                                              "            DISP DECAY UPTAKE LOAD GWC INIT KD MAX\n"
                                              "     1 bowl                                                            "
                                              "               0.05 0 0 0 0 1000 0 0\n");
        zavro_test::write_file(dir / "bowl.prj",
                               "ZAVROPROJECT\nWATERSHED_MASK maps/mask.asc\nELEVATION maps/ground.asc\n"
                               "OVERLAND_LAKE_MAP maps/lake.asc\nOVERLAND_LAKE_FILE bowl.olf\nSUMMARY run.sum\n"
                               "OUTLET_HYDRO run.otl\nROWS 5\nCOLS 5\nGRIDSIZE 10.0\nTOT_TIME 240\nTIMESTEP " +
                                   std::to_string(rc.timestep) +
                                   "\nOUTROW 5\nOUTCOL 3\nOUTSLOPE 0.01\nHYD_FREQ 5\nMAP_FREQ 60\n"
                                   "START_DATE 2000 1 1\nSTART_TIME 0 0\nPRECIP_UNIF\nRAIN_INTENSITY 60.0\n"
                                   "RAIN_DURATION 60\nMANNING_N 0.035\nOVERTYPE " +
                                   rc.overland +
                                   "\nEVENT_MIN_Q 0\nOVERLAND_WSE_LOCATION wse.loc\nOVERLAND_WSE wse.out\n"
                                   "MAPPING_TABLE t.cmt\nOV_CON_TRANS\n");
        const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " bowl.prj 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string summary = zavro_test::read_file(dir / "run.sum");

        // The rain less the lake's water at the outlet's ground (20 m3 on
        // its lowest cell) leaves through the outlet; the outflow reaches
        // the rain's rate in the hour.
        const double lake = value_after(summary, "Final volume in overland lakes=");
        EXPECT_NEAR(lake, 20.0, 0.2) << summary;
        const double discharge = value_after(summary, "Total amount of discharge=");
        EXPECT_NEAR(discharge, 150.0 + 10.0 - 20.0, 0.5);
        EXPECT_NEAR(value_after(summary, "Event peak discharge (cubic meters per second):"), 150.0 / 3600.0, 5e-4);
        EXPECT_NEAR(value_after(summary, "Overland lake mass bal error m^3:"), 0.0, 1e-9);
        EXPECT_NEAR(value_after(summary, "Mass balance error of surface components ="), 0.0, 1e-6);
        EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
        EXPECT_GE(zavro_test::expect_event_balances_close(summary, 1e-3), 1);

        // The lake, the outlet among its cells, rose over the outlet's ground
        // and falls back onto it, once over it never below.
        const auto rows = zavro_test::number_rows(zavro_test::read_file(dir / "wse.out"));
        ASSERT_GT(rows.size(), 10u);
        double highest = 0;
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 3u);
            highest = std::max(highest, row[1]);
            if (row[1] > 99.2 + 1e-3) {
                EXPECT_NEAR(row[2], row[1], 1e-9) << "minute " << row[0];
            }
            if (highest > 99.2) {
                EXPECT_GE(row[1], 99.2 - 1e-9) << "minute " << row[0];
            }
        }
        EXPECT_GT(highest, 99.21);
        EXPECT_NEAR(rows.back()[1], 99.2, 1e-3);

        // The tracer leaves with the water at 1000 g/m3, and what stays holds it too.
        EXPECT_NEAR(value_after(summary, "Overland outlet mass flux"), discharge * tracer / 1000.0,
                    0.005 * discharge * tracer / 1000.0);
        const double water = value_after(summary, "Final volume on surface=") + lake;  // m3
        EXPECT_NEAR(value_after(summary, "Total final Mass"), water * tracer / 1000.0, 0.005 * water * tracer / 1000.0);
        EXPECT_NEAR(value_after(summary, "Contam mass balance error"), 0.0, 1e-4);
    }
}

}  // namespace
