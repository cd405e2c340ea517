// Richards soil columns over the saturated aquifer of tests/fixtures/groundwater
// (3 x 4 cells of 30 m, ground 100.00 to 100.09 m): a moving water table
// re-lays the columns, the water they release or take is exchanged with the
// aquifer, a table that reaches the ground exfiltrates, and the aquifer's,
// the soil columns' and the run's balances close.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "groundwater/aquifer_fixture.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;
using zavro_test::write_file;

const fs::path& fixture = aquifer_fixture::folder;
const std::string& grid_header = aquifer_fixture::grid_header;

struct aquifer_case {
    aquifer_case(std::string h, std::string b, std::string w)
        : heads(std::move(h)), bounds(std::move(b)), wells(std::move(w)) {}
    std::string heads;        // one row of the water table, west to east, repeated
    std::string bounds;       // the boundary map's three rows
    std::string wells;        // the static flux file
    std::string rain = "12.0";
    std::string bottom = "90.0";
    std::string conductivity = "36.0";  // cm/h
    std::string extra_cards;
};

// The fixture with Richards columns (one layered soil: 20 + 30 + 50 cm over
// aquifer nodes of 0.25 m) in place of the surface-only soil, no leakage.
void make_project(const zavro_test::temp_dir& dir, const aquifer_case& c) {
    fs::copy(fixture, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string h = c.heads + "\n";
    write_file(dir / "maps/water_table.asc", grid_header + h + h + h);
    write_file(dir / "maps/gw_bound.asc", grid_header + c.bounds);
    const std::string b = c.bottom + " " + c.bottom + " " + c.bottom + " " + c.bottom + "\n";
    write_file(dir / "maps/aquifer_bottom.asc", grid_header + b + b + b);
    write_file(dir / "well_flux.txt", c.wells);
    write_file(dir / "maps/soils.idx", grid_header + "1 1 1 1\n1 1 1 1\n1 1 1 1\n");
    std::string project = read_file(dir / "aquifer.prj");
    auto set = [&project](const std::string& card, const std::string& line) {
        project = aquifer_fixture::with_card(project, card, line);
    };
    set("GW_LEAKAGE_RATE", "GW_LEAKAGE_RATE 0");
    set("RAIN_INTENSITY", "RAIN_INTENSITY " + c.rain);
    set("GW_UNIF_HYCOND", "GW_UNIF_HYCOND " + c.conductivity);
    project +=
        "INF_RICHARDS\nSOIL_TYPE_MAP maps/soils.idx\nSOIL_LAYER_INPUT_FILE richards_layers.txt\n"
        "RICHARDS_C_OPTION brooks\nRICHARDS_ITER_MAX 3\nAQUIFER_DELTA_Z 0.25\nSOIL_MOIST_DEPTH 1.0\n" + c.extra_cards;
    fs::create_directories(dir / "heads");
    write_file(dir / "aquifer.prj", project);
}

struct run_figures {
    double exchange_into_aquifer;  // m3, what the re-laid columns gave the aquifer (negative: took)
    double exfiltration;           // m3
    double soil_start, soil_end;   // m3
    std::string summary, console;
};

// Runs the project and checks every balance it prints.
run_figures run_and_check(const zavro_test::temp_dir& dir) {
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " aquifer.prj 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "run.sum");
    aquifer_fixture::expect_aquifer_and_overall_balances_close(summary);
    // The soil columns of the event: storage change = infiltrated - drained + taken from the aquifer.
    EXPECT_NEAR(value_after(summary, "Richard equation mass balance error"), 0.0, 1e-4) << summary;
    // And over the run, on the soils' own line.
    EXPECT_NEAR(value_after(summary, "Mass balance error of soils ="), 0.0, 1e-4) << summary;
    EXPECT_EQ(zavro_test::expect_event_balances_close(summary), 1);
    return {value_after(summary, "Sat/unsat. trickery (into gw) ="), value_after(summary, "Total amount of exfiltration="),
            value_after(summary, "Initial volume in soils="), value_after(summary, "Final volume in soils="), summary,
            run.output};
}

const std::string west_held = "2 1 1 1\n2 1 1 1\n2 1 1 1\n";
const std::string no_wells = "0\n";

// The west edge holds its table 0.49 m under the ground, 1.6 m above the
// rest: the tables east of it rise through their columns, which release the
// water of the nodes the table fills.
TEST(richards_aquifer_runs, a_rising_table_releases_column_water_into_the_aquifer) {
    zavro_test::temp_dir dir;
    aquifer_case c{"99.6 98.0 98.0 98.0", west_held, no_wells};
    c.extra_cards = "MAP_TYPE 0\nGW_OUTPUT heads\n";
    make_project(dir, c);
    const run_figures r = run_and_check(dir);
    EXPECT_GT(r.exchange_into_aquifer, 1.0) << r.summary;
    EXPECT_NEAR(r.exfiltration, 0.0, 1e-9);
    // The head maps: the held west edge, and the table risen next to it.
    const std::vector<std::string> rows = zavro_test::lines_of(read_file(dir / "heads" / "gw_head.0004.asc"));
    ASSERT_EQ(rows.size(), 9u);
    for (int row = 6; row < 9; ++row) {
        EXPECT_EQ(rows[row].substr(0, 8), "99.6000 ") << rows[row];
        EXPECT_GT(std::stod(rows[row].substr(8)), 98.0) << rows[row];
    }
}

// The west edge held 2 m below the rest of a permeable aquifer (360 cm/h)
// draws the tables down under a trace of rain (0.54 m3): the nodes the
// columns gain under their old tables hold water they take from the aquifer,
// so the soil gains far more than the rain.
TEST(richards_aquifer_runs, a_falling_table_takes_aquifer_water_into_the_columns) {
    zavro_test::temp_dir dir;
    aquifer_case c{"96.0 98.0 98.0 98.0", west_held, no_wells};
    c.rain = "0.1";
    c.conductivity = "360.0";
    make_project(dir, c);
    const run_figures r = run_and_check(dir);
    EXPECT_LT(r.exchange_into_aquifer, -100.0) << r.summary;
    EXPECT_GT(r.soil_end, r.soil_start + 100.0) << r.summary;
}

// Water injected under row 2, column 1 (a static flux of -8640 m3/day) lifts
// a table that starts 0.14 m under the ground up to it: the cell's column
// collapses and the aquifer flows out onto the surface.
TEST(richards_aquifer_runs, a_table_reaching_the_ground_exfiltrates) {
    zavro_test::temp_dir dir;
    make_project(dir, {"99.95 99.8 99.7 99.6", "1 1 1 1\n6 1 1 1\n1 1 1 1\n", "1\n2 1 -8640\n"});
    const run_figures r = run_and_check(dir);
    EXPECT_GT(r.exfiltration, 1.0) << r.summary;
}

// A well under row 2, column 3 draws its table below the aquifer bottom of
// the map (97.0 m), where the soil type's aquifer nodes end: the run stops
// with a message that names the cell rather than lay a column it has no
// nodes for.
TEST(richards_aquifer_runs, a_table_below_the_last_column_node_stops_the_run) {
    zavro_test::temp_dir dir;
    aquifer_case c{"98.0 97.8 97.6 97.4", west_held, "1\n2 3 43200\n"};
    c.bottom = "97.0";
    c.rain = "0.1";
    make_project(dir, c);
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " aquifer.prj 2>&1");
    EXPECT_NE(run.output.find("Error: The water table of cell 7 fell to"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("below the last node"), std::string::npos);
}

// Without the aquifer's own conductivity or porosity the columns' nodes at
// the water table would stand in for them (down to 1e-6 cm/h and a porosity
// of 1): the run is refused before it writes anything, naming what is
// missing and where it can come from.
TEST(richards_aquifer_runs, an_aquifer_without_conductivity_or_porosity_is_refused) {
    const std::string conductivity = "  its hydraulic conductivity (cm/h): card GW_HYCOND_MAP or GW_UNIF_HYCOND;\n";
    const std::string porosity = "  its porosity: card GW_POROSITY_MAP or GW_UNIF_POROSITY;\n";
    const struct {
        const char* name;
        std::vector<std::string> removed;  // cards taken out of the project
        std::string named;                 // the lines naming what is missing
    } cases[] = {
        {"no conductivity", {"GW_UNIF_HYCOND"}, conductivity},
        {"no porosity", {"GW_UNIF_POROSITY"}, porosity},
        {"neither", {"GW_UNIF_HYCOND", "GW_UNIF_POROSITY"}, conductivity + porosity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zavro_test::temp_dir dir;
        make_project(dir, {"99.6 98.0 98.0 98.0", west_held, no_wells});
        std::string project = read_file(dir / "aquifer.prj");
        for (const std::string& card : c.removed) project = aquifer_fixture::with_card(project, card, "");
        write_file(dir / "aquifer.prj", project);
        const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " aquifer.prj 2>&1");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("Error: Richards soil columns over the simulated aquifer (INF_RICHARDS with "
                                  "GW_SIMULATION)\nneed the aquifer's own values, and this project gives no source "
                                  "for\n" +
                                  c.named + "or a GROUNDWATER table in the mapping table file gives both.\n"),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(dir / "run.sum"));
        EXPECT_FALSE(fs::exists(dir / "run.otl"));
    }
}

TEST(richards_aquifer_runs, batch_runs_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    const aquifer_case c{"99.6 98.0 98.0 98.0", west_held, no_wells};
    make_project(batch, c);
    make_project(fresh, c);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "aquifer.prj",
                                               {"run.sum", "run.otl", "hotstart_file"});
}

// The sweep order of each solve, seen from inside the run.
std::vector<int> sweep_orders;
void record_sweep_order(zavro::run_state& s) {
    const bool due = s.gw_simulation == 1 && zavro::due_now(s, s.groundwater.next);
    if (due) sweep_orders.push_back(s.gw_sweep_order);
    zavro::groundwater_step(s);
}

TEST(richards_aquifer_runs, the_sweep_order_alternates_from_solve_to_solve) {
    zavro_test::temp_dir dir;
    make_project(dir, {"99.6 98.0 98.0 98.0", west_held, no_wells});
    zavro::reset_path_settings();
    const fs::path here = fs::current_path();
    fs::current_path(dir.path());
    zavro::run_steps steps = zavro::model_run_steps();
    steps.groundwater_step = record_sweep_order;
    sweep_orders.clear();
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const int result = zavro::run_single_simulation("aquifer.prj", nullptr, zavro::run_console::full, steps);
    const std::string console = out.finish();
    fs::current_path(here);
    zavro::reset_path_settings();
    ASSERT_EQ(result, 0) << console;
    ASSERT_EQ(zavro::error_state.fatal, 0) << console;
    ASSERT_GE(sweep_orders.size(), 4u);
    for (std::size_t i = 0; i < sweep_orders.size(); ++i) EXPECT_EQ(sweep_orders[i], i % 2 == 0 ? 1 : 2) << i;
}

}  // namespace
