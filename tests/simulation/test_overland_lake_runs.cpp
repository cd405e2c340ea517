// Runs of a small overland-lake project through the executable: a bowl whose
// centre cell holds a lake fills under rain, the lake takes in the rings
// around it, and the event, run and lake balances close; two runs of one
// batch give what a fresh run gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

using zavro_test::value_after;

namespace fs = std::filesystem;

// The cards of the small lake runs below: lake map maps/lake.asc (or
// `lake_map`), the grid of 10 m cells, an hour of rain from the start,
// EVENT_MIN_Q 0, and `more` cards at the end.
struct small_lake_run {
    std::string lake_map = "maps/lake.asc";
    std::string lake_file;
    int rows = 0, cols = 0, outrow = 0, outcol = 0;
    double outslope = 0.01;
    int tot_time = 180;   // min
    int timestep = 10;    // s
    int hyd_freq = 1;     // min
    double rain = 60.0;   // mm/h
    double roughness = 0.035;
    std::string overland = "explicit";
    std::string more;
};

small_lake_run on_grid(const std::string& lake_file, int rows, int cols, int outrow, int outcol) {
    small_lake_run r;
    r.lake_file = lake_file;
    r.rows = rows;
    r.cols = cols;
    r.outrow = outrow;
    r.outcol = outcol;
    return r;
}

std::string project_text(const small_lake_run& r) {
    std::ostringstream text;
    text << "ZAVROPROJECT\nWATERSHED_MASK maps/mask.asc\nELEVATION maps/ground.asc\nOVERLAND_LAKE_MAP " << r.lake_map
         << "\nOVERLAND_LAKE_FILE " << r.lake_file << "\nSUMMARY run.sum\nOUTLET_HYDRO run.otl\nROWS " << r.rows
         << "\nCOLS " << r.cols << "\nGRIDSIZE 10.0\nTOT_TIME " << r.tot_time << "\nTIMESTEP " << r.timestep
         << "\nOUTROW " << r.outrow << "\nOUTCOL " << r.outcol << "\nOUTSLOPE " << r.outslope << "\nHYD_FREQ "
         << r.hyd_freq << "\nMAP_FREQ 60\nSTART_DATE 2000 1 1\nSTART_TIME 0 0\nPRECIP_UNIF\nRAIN_INTENSITY "
         << r.rain << "\nRAIN_DURATION 60\nMANNING_N " << r.roughness << "\nOVERTYPE " << r.overland
         << "\nEVENT_MIN_Q 0\n"
         << r.more;
    return text.str();
}

// A tracer table over the mask: 1000 g/m3 in the rain and in the initial water.
std::string tracer_table_at_1000(const std::string& description) {
    std::string row = "     1 " + description;
    row.resize(87, ' ');
    return "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP maps/mask.asc \"Soils\"\nCONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n"
           "\"Tracer\" \"Soils\" \"tracer.out\"\nPRECIP_CONC 1000\nPARTITION 0.0\nNUM_IDS 1\n"
           "ID    DESCRIPTION                                                                  "
           "DISP DECAY UPTAKE LOAD GWC INIT KD MAX\n" +
           row + "0.05 0 0 0 0 1000 0 0\n";
}

// Writes the grid's maps under maps/: the ground, the mask and, when given,
// the lake map.
void write_maps(const zavro_test::temp_dir& dir, const std::string& ground, const std::string& mask,
                const std::string& lake = {}) {
    fs::create_directories(dir / "maps");
    zavro_test::write_file(dir / "maps" / "ground.asc", ground);
    zavro_test::write_file(dir / "maps" / "mask.asc", mask);
    if (!lake.empty()) zavro_test::write_file(dir / "maps" / "lake.asc", lake);
}

// The header of the 5 x 5 bowl's maps, and its ground: 99 m + 0.2 m per step
// of Manhattan distance from the cell (`centre_row`, 3).
const std::string bowl_head = "north: 50.0\nsouth: 0.0\neast: 50.0\nwest: 0.0\nrows: 5\ncols: 5\n";
const std::string bowl_mask = bowl_head + "1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n";

std::string bowl_ground(int centre_row) {
    std::string ground = bowl_head;
    for (int row = 1; row <= 5; ++row)
        for (int col = 1; col <= 5; ++col)
            ground += std::to_string(99.0 + 0.2 * (std::abs(row - centre_row) + std::abs(col - 3))) +
                      (col < 5 ? " " : "\n");
    return ground;
}

// Runs `run` as the project `name`.prj in `dir` with the lake's water-surface
// series (OVERLAND_WSE) at the cells of the location file text `wse`, and the
// tracer of `tracer_table_at_1000(description)` carried over land.
zavro_test::command_result run_with_tracer(const zavro_test::temp_dir& dir, const std::string& name,
                                           small_lake_run run, const std::string& wse,
                                           const std::string& description) {
    zavro_test::write_file(dir / "wse.loc", wse);
    zavro_test::write_file(dir / "t.cmt", tracer_table_at_1000(description));
    run.more = "OVERLAND_WSE_LOCATION wse.loc\nOVERLAND_WSE wse.out\nMAPPING_TABLE t.cmt\nOV_CON_TRANS\n";
    zavro_test::write_file(dir / (name + ".prj"), project_text(run));
    return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " " + name + ".prj 2>&1");
}

// A 5 x 5 bowl of 10 m cells centred on (3,3), the lake on the centre cell
// at 99.1 m (10 m3), 60 mm/h for an hour (150 m3 on the grid), the outlet in
// a corner.
void write_lake_project(const zavro_test::temp_dir& dir) {
    write_maps(dir, bowl_ground(3), bowl_mask,
               bowl_head + "0 0 0 0 0\n0 0 0 0 0\n0 0 1 0 0\n0 0 0 0 0\n0 0 0 0 0\n");
    zavro_test::write_file(dir / "bowl.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 99.1 0.0\n");
    small_lake_run run = on_grid("bowl.olf", 5, 5, 5, 5);
    run.hyd_freq = 5;
    zavro_test::write_file(dir / "bowl.prj", project_text(run));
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
        write_maps(dir, bowl_ground(4), bowl_mask,
                   bowl_head + "0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0\n0 0 1 0 0\n0 0 0 0 0\n");
        zavro_test::write_file(dir / "bowl.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 99.1 0.0\n");
        small_lake_run run = on_grid("bowl.olf", 5, 5, 5, 3);
        run.tot_time = 240;
        run.timestep = rc.timestep;
        run.hyd_freq = 5;
        run.overland = rc.overland;
        const auto r = run_with_tracer(dir, "bowl", run, "2\n4 3\n5 3\n", "bowl");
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

// A pond that covers the whole of a flat 3 x 3 grid of 10 m cells, its
// initial level 0.5 m over the ground and over the outlet (3,2): the water
// below that level stays, and what the rain (60 mm/h for an hour) lifts
// above it leaves by the outlet's law on the head over that level,
// Q = (10 m x 0.01^0.5 / 0.035) h^(5/3). The outflow then follows the
// reservoir equation A dh/dt = I - Q(h) (A = 900 m2, I = 0.015 m3/s while
// it rains), integrated here by fourth-order Runge-Kutta in 0.05 s, at
// every step and under both schemes; no cell outside the pond holds water.
TEST(overland_lake_runs, a_pond_over_the_outlet_drains_as_a_reservoir_over_its_initial_level) {
    constexpr double area = 900.0;                          // m2
    constexpr double rain = area * 0.060 / 3600.0;          // m3/s
    const double coefficient = 10.0 * 0.1 / 0.035;          // m3/s per m^(5/3)
    const double exponent = 5.0 / 3.0;
    std::vector<double> reservoir(181, 0.0);  // outflow at each whole minute, m3/s
    {
        double h = 0, t = 0;
        const double dt = 0.05;
        auto rate = [&](double depth, double time) {
            return ((time < 3600.0 ? rain : 0.0) - coefficient * std::pow(std::max(depth, 0.0), exponent)) / area;
        };
        for (int k = 1; k <= 180 * 1200; ++k) {
            const double k1 = rate(h, t), k2 = rate(h + dt / 2 * k1, t + dt / 2);
            const double k3 = rate(h + dt / 2 * k2, t + dt / 2), k4 = rate(h + dt * k3, t + dt);
            h += dt / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
            t = k * dt;
            if (k % 1200 == 0) reservoir[static_cast<std::size_t>(k / 1200)] = coefficient * std::pow(h, exponent);
        }
    }
    struct run_case {
        const char* overland;
        int timestep;  // s
    } cases[] = {{"explicit", 1}, {"explicit", 10}, {"explicit", 30}, {"ade", 10}};
    for (const run_case& rc : cases) {
        SCOPED_TRACE(testing::Message() << rc.overland << ", TIMESTEP " << rc.timestep);
        zavro_test::temp_dir dir;
        const std::string head = "north: 30.0\nsouth: 0.0\neast: 30.0\nwest: 0.0\nrows: 3\ncols: 3\n";
        write_maps(dir, head + "99 99 99\n99 99 99\n99 99 99\n", head + "1 1 1\n1 1 1\n1 1 1\n");
        zavro_test::write_file(dir / "pond.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 99.5 0.0\n");
        small_lake_run run = on_grid("pond.olf", 3, 3, 3, 2);
        run.lake_map = "maps/mask.asc";
        run.timestep = rc.timestep;
        run.overland = rc.overland;
        zavro_test::write_file(dir / "pond.prj", project_text(run));
        const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        const auto rows = zavro_test::number_rows(zavro_test::read_file(dir / "run.otl"));
        ASSERT_EQ(rows.size(), 181u);
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 2u);
            const auto minute = static_cast<std::size_t>(std::lround(row[0]));
            // The file keeps three decimals.
            EXPECT_NEAR(row[1], reservoir[minute], 1e-3) << "minute " << row[0];
        }
        const std::string summary = zavro_test::read_file(dir / "run.sum");
        const double discharge = value_after(summary, "Total amount of discharge=");
        EXPECT_NEAR(value_after(summary, "Final volume in overland lakes="), 450.0 + 54.0 - discharge, 1e-6) << summary;
        EXPECT_GT(discharge, 50.0);
        EXPECT_NEAR(value_after(summary, "Overland lake mass bal error m^3:"), 0.0, 1e-9);
        EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    }
}

// A pit lake that fills over its rim: a valley of 10 m cells, 3 wide and 9
// long, its floor (column 2) at 103, 102.8, 100, 100, 102.2, 102, 101.8,
// 101.6 and 101.4 m from north to south, its sides 3 m higher; the lake
// holds the two pit cells at 101.8 m, 0.4 m below the rim (row 5), and the
// outlet is the valley's last cell. 200 mm/h for an hour over the grid,
// 0.15 m3/s, with a tracer at 1000 g/m3 in the rain and in the lake's
// water. The lake rises over the rim cell and spills onto the valley below
// it, which it must not swallow: the level ends on the rim, the lake holds
// what the pit and the rim cell hold below it, the valley below keeps its
// own thin sheet, the outflow never exceeds the rain's rate, and the runs
// agree at every step, the tracer at its concentration.
TEST(overland_lake_runs, a_pit_lake_spills_over_its_rim_and_keeps_to_its_pit) {
    constexpr double tracer = 1000.0;      // g/m3
    constexpr double rim = 102.2;          // m
    constexpr double rain_rate = 0.15;     // m3/s over the 27 cells
    struct run_case {
        const char* overland;
        int timestep;  // s
    } cases[] = {{"explicit", 1}, {"explicit", 5}, {"explicit", 10}, {"explicit", 30}, {"ade", 10}, {"ade", 30}};
    double first_discharge = 0;  // m3, of the 1 s run
    for (const run_case& rc : cases) {
        SCOPED_TRACE(testing::Message() << rc.overland << ", TIMESTEP " << rc.timestep);
        zavro_test::temp_dir dir;
        const std::string head = "north: 90.0\nsouth: 0.0\neast: 30.0\nwest: 0.0\nrows: 9\ncols: 3\n";
        std::string ground = head;
        for (const double z : {103.0, 102.8, 100.0, 100.0, rim, 102.0, 101.8, 101.6, 101.4})
            ground += std::to_string(z + 3) + " " + std::to_string(z) + " " + std::to_string(z + 3) + "\n";
        std::string ones = head, lake = head + "0 0 0\n0 0 0\n0 1 0\n0 1 0\n";
        for (int row = 1; row <= 9; ++row) ones += "1 1 1\n";
        for (int row = 5; row <= 9; ++row) lake += "0 0 0\n";
        write_maps(dir, ground, ones, lake);
        zavro_test::write_file(dir / "pit.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 101.8 0.0\n");
        small_lake_run run = on_grid("pit.olf", 9, 3, 9, 2);
        run.outslope = 0.02;
        run.timestep = rc.timestep;
        run.rain = 200.0;
        run.roughness = 0.05;
        run.overland = rc.overland;
        const auto r = run_with_tracer(dir, "pit", run, "2\n3 2\n7 2\n", "valley");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string summary = zavro_test::read_file(dir / "run.sum");

        double peak = 0;
        for (const auto& row : zavro_test::number_rows(zavro_test::read_file(dir / "run.otl"))) peak = std::max(peak, row[1]);
        EXPECT_LE(peak, rain_rate + 5e-4);
        EXPECT_GE(peak, rain_rate - 2e-3);
        const double discharge = value_after(summary, "Total amount of discharge=");
        if (first_discharge == 0) first_discharge = discharge;
        EXPECT_NEAR(discharge, first_discharge, 0.01 * first_discharge);

        // The level never falls below the lake's initial one and ends on the
        // rim; the valley below the rim keeps its own water surface.
        const auto rows = zavro_test::number_rows(zavro_test::read_file(dir / "wse.out"));
        ASSERT_GT(rows.size(), 10u);
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 3u);
            EXPECT_GE(row[1], 101.8 - 1e-9) << "minute " << row[0];
            EXPECT_LT(row[2], 101.8 + 0.1) << "minute " << row[0];
        }
        const double level = rows.back()[1];
        EXPECT_GE(level, rim - 1e-6);
        EXPECT_LT(level, rim + 0.01);
        // What the lake holds is what its cells hold below its level: the
        // two pit cells (ground 100 m) and the rim cell, 100 m2 each.
        const double lake_volume = value_after(summary, "Final volume in overland lakes=");
        EXPECT_NEAR(lake_volume, ((level - 100.0) * 2 + (level - rim)) * 100.0, 0.01) << summary;

        EXPECT_NEAR(value_after(summary, "Overland lake mass bal error m^3:"), 0.0, 1e-9);
        EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
        EXPECT_NEAR(value_after(summary, "Contam mass balance error"), 0.0, 1e-4);
        EXPECT_NEAR(value_after(summary, "Overland outlet mass flux"), discharge * tracer / 1000.0,
                    0.005 * discharge * tracer / 1000.0);
        const double water = value_after(summary, "Final volume on surface=") + lake_volume;  // m3
        EXPECT_NEAR(value_after(summary, "Total final Mass"), water * tracer / 1000.0, 0.005 * water * tracer / 1000.0);
    }
}

// The routing with overland lakes splits a step the depths cannot follow in
// one pass: the V-shaped catchment of the examples (3,000 cells of 30 m)
// under its uniform storm, with and without a one-cell lake in its top
// corner that only its own rain reaches. The outlet's peak and volume stay
// those of the run without the lake. One unchecked pass over the step
// floods and empties neighbouring cells by turns and holds the storm on the
// slopes.
TEST(overland_lake_runs, a_lake_nothing_reaches_leaves_the_catchment_as_it_was) {
    const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";
    struct step_case {
        int timestep;      // s
        double peak_share;  // of the peak without the lake
    } cases[] = {{10, 0.01}, {30, 0.05}};
    for (const step_case& sc : cases) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << sc.timestep);
        double peak[2] = {0, 0}, discharge[2] = {0, 0};
        for (const int with_lake : {0, 1}) {
            zavro_test::temp_dir dir;
            fs::copy(example, dir.path(), fs::copy_options::recursive);
            std::string project;
            for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "uniform_storm.prj")))
                project += (line.rfind("TIMESTEP", 0) == 0 ? "TIMESTEP " + std::to_string(sc.timestep) : line) + "\n";
            if (with_lake) {
                // The lake map: the mask with the first cell alone in lake 1,
                // 5 cm of water over its ground (154.45 m).
                std::string lake;
                int row = 0;
                for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "maps" / "mask.asc"))) {
                    if (++row <= 6) {
                        lake += line + "\n";
                        continue;
                    }
                    std::istringstream values(line);
                    std::string value, out;
                    for (int col = 1; values >> value; ++col) {
                        if (!out.empty()) out += ' ';
                        out += row == 7 && col == 1 ? '1' : '0';
                    }
                    lake += out + "\n";
                }
                zavro_test::write_file(dir / "maps" / "corner.asc", lake);
                zavro_test::write_file(dir / "corner.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 154.5 0.0\n");
                project += "OVERLAND_LAKE_MAP maps/corner.asc\nOVERLAND_LAKE_FILE corner.olf\n";
            }
            zavro_test::write_file(dir / "uniform_storm.prj", project);
            const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " uniform_storm.prj 2>&1");
            ASSERT_EQ(r.status, 0) << r.output;
            const std::string summary = zavro_test::read_file(dir / "uniform.sum");
            peak[with_lake] = value_after(summary, "Event peak discharge (cubic meters per second):");
            discharge[with_lake] = value_after(summary, "Total amount of discharge=");
            EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
        }
        EXPECT_NEAR(peak[1], peak[0], sc.peak_share * peak[0]);
        EXPECT_NEAR(discharge[1], discharge[0], 0.005 * discharge[0]);
    }
}

}  // namespace
