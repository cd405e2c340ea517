// Groundwater runs through the real executable: a 3 x 4 plane over an
// unconfined aquifer with a fixed-head west edge, one pumped well and bottom
// leakage (tests/fixtures/groundwater). The aquifer balance and the run's
// overall balance close, the well and the leakage take what their rates
// say, wells of the WELL_TABLE act as the same static flux, and a batch of
// two runs writes what a fresh run writes. The set-up refuses inputs it
// cannot run with a coded message naming the cell, line or card.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "groundwater/aquifer_fixture.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;
using zavro_test::write_file;

const fs::path fixture = aquifer_fixture::folder;

// Copies the fixture into `dir`; `edit` may then change its files.
void copy_fixture(const zavro_test::temp_dir& dir) {
    fs::copy(fixture, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Sets cards of the copied project in `dir`: each {card, line} as with_card.
void set_cards(const zavro_test::temp_dir& dir, std::initializer_list<std::pair<std::string, std::string>> cards) {
    std::string project = read_file(dir / "aquifer.prj");
    for (const auto& [card, line] : cards) project = aquifer_fixture::with_card(project, card, line);
    write_file(dir / "aquifer.prj", project);
}

zavro_test::command_result run_in(const zavro_test::temp_dir& dir, const std::string& project = "aquifer.prj") {
    return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " " + project + " 2>&1");
}

using aquifer_fixture::grid_header;

TEST(groundwater_runs, aquifer_with_a_well_and_a_fixed_head_edge_closes_its_balances) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "run.sum");

    const double start = value_after(summary, "GW volume start =");
    const double end = value_after(summary, "GW volume end =");
    const double inputs = value_after(summary, "Total inputs to groundwater=");
    const double boundary = value_after(summary, "Flux across head boundaries=");
    const double leakage = value_after(summary, "Leakage to deep aquifer+");
    const double pumping = value_after(summary, "Pumping");

    // Start: 12 cells of 900 m2, porosity 0.3, heads of the water-table map
    // over a bottom at 90 m (sum of the thicknesses 90.6 m).
    EXPECT_NEAR(start, 0.3 * 900.0 * 90.6, 0.005);
    // 86.4 m3/day for 3 hours; 0.01 cm/h under the 9 solved cells for 3 hours.
    EXPECT_NEAR(pumping, 86.4 / 24.0 * 3.0, 0.005);
    EXPECT_NEAR(leakage, 1e-4 * 3.0 * 9.0 * 900.0, 0.005);
    // Nothing else enters the aquifer: no recharge, no streams.
    EXPECT_NEAR(inputs, -(pumping + leakage), 0.011);
    // The fixed heads feed the drawn-down aquifer.
    EXPECT_GT(boundary, 0.0);
    // Storage change = net inputs + boundary flux, to the printed cent.
    EXPECT_NEAR(end - start, inputs + boundary, 0.015);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);

    // The final heads: the west edge holds 98 m, and the pumped cell lies
    // below the cells above and below it, which mirror each other.
    const std::vector<std::string> heads = zavro_test::lines_of(read_file(dir / "hotstart_file"));
    ASSERT_GE(heads.size(), 9u);
    double h[3][4];
    for (int r = 0; r < 3; ++r) {
        std::istringstream row(heads[6 + r]);
        for (double& v : h[r]) row >> v;
        EXPECT_DOUBLE_EQ(h[r][0], 98.0);
    }
    EXPECT_LT(h[1][2], h[0][2] - 0.01);
    EXPECT_DOUBLE_EQ(h[0][2], h[2][2]);
}

// A well asking for more than its nearly isolated cell holds (0.5 m3/s for
// 3 hours against about 2000 m3 of drainable water) takes what is there:
// the head stops 0.001 m above the bottom, the pumping booked is what was
// taken, and both balances still close.
TEST(groundwater_runs, a_well_that_would_dry_its_cell_takes_only_the_water_it_holds) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    write_file(dir / "well_flux.txt", "1\n2 3 43200\n");
    set_cards(dir, {{"GW_UNIF_HYCOND", "GW_UNIF_HYCOND 0.0036"}});
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(dir / "run.sum");
    const double start = value_after(summary, "GW volume start =");
    const double end = value_after(summary, "GW volume end =");
    const double inputs = value_after(summary, "Total inputs to groundwater=");
    const double boundary = value_after(summary, "Flux across head boundaries=");
    const double pumping = value_after(summary, "Pumping");
    const double cell_water = 0.3 * 900.0 * (97.4 - 90.0);
    EXPECT_LT(pumping, 0.5 * 10800.0);
    EXPECT_GT(pumping, 0.95 * cell_water);
    EXPECT_NEAR(end - start, inputs + boundary, 0.015);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    const std::vector<std::string> heads = zavro_test::lines_of(read_file(dir / "hotstart_file"));
    ASSERT_GE(heads.size(), 8u);
    std::istringstream row(heads[7]);
    double h[4];
    for (double& v : h) row >> v;
    EXPECT_GE(h[2], 90.001 - 1e-9);
    EXPECT_LT(h[2], 90.01);
}

// Plain Green-Ampt keeps no soil water and gives the aquifer none: the
// infiltrated water leaves the run's balance as it does without an aquifer,
// and the aquifer moves as under a run without infiltration.
TEST(groundwater_runs, green_ampt_infiltration_over_the_aquifer_closes_the_overall_balance) {
    zavro_test::temp_dir dry, soil;
    copy_fixture(dry);
    copy_fixture(soil);
    set_cards(soil, {{"GREEN_AMPT", "GREEN_AMPT"},
                     {"SOIL_MOIST_DEPTH", "SOIL_MOIST_DEPTH 0.5"},
                     {"MAPPING_TABLE", "MAPPING_TABLE soils.cmt"}});
    aquifer_fixture::write_loam_soil(soil);
    ASSERT_EQ(run_in(dry).status, 0);
    const auto run = run_in(soil);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = read_file(soil / "run.sum");
    EXPECT_GT(value_after(summary, "Total amount of infiltration="), 1.0);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
    // With infiltration the aquifer steps with the infiltration interval
    // (10 s instead of 600 s): the same heads up to the time discretisation.
    const auto with_soil = zavro_test::lines_of(read_file(soil / "hotstart_file"));
    const auto without = zavro_test::lines_of(read_file(dry / "hotstart_file"));
    ASSERT_EQ(with_soil.size(), without.size());
    for (std::size_t r = 6; r < with_soil.size(); ++r) {
        std::istringstream a(with_soil[r]), b(without[r]);
        double x = 0, y = 0;
        while (a >> x && b >> y) EXPECT_NEAR(x, y, 1e-3);
    }
}

// An injection well (3 m3/min into row 2, column 3) under a water table
// 0.1 m below the ground lifts the head above the ground. Redistribution
// lets that water out onto the surface; plain Green-Ampt cannot (it keeps no
// soil water for the aquifer to meet), and says so once at set-up, with its
// card, and in the summary.
TEST(groundwater_runs, a_head_lifted_above_the_ground_exfiltrates_or_the_run_says_it_cannot) {
    const std::string warning = "Green-Ampt infiltration (GREEN_AMPT) does not exchange water with the simulated "
                                "aquifer\n(GW_SIMULATION)";
    for (const char* scheme : {"GREEN_AMPT", "INF_REDIST"}) {
        SCOPED_TRACE(scheme);
        const bool plain = std::string(scheme) == "GREEN_AMPT";
        zavro_test::temp_dir dir;
        copy_fixture(dir);
        set_cards(dir, {{scheme, scheme},
                        {"SOIL_MOIST_DEPTH", "SOIL_MOIST_DEPTH 0.5"},
                        {"MAPPING_TABLE", "MAPPING_TABLE soils.cmt"}});
        aquifer_fixture::write_loam_soil(dir);
        write_file(dir / "maps/water_table.asc", grid_header + "99.99 99.96 99.93 99.90\n99.99 99.96 99.93 99.90\n"
                                                              "99.99 99.96 99.93 99.90\n");
        write_file(dir / "well_flux.txt", "1\n2 3 -4320\n");
        const auto run = run_in(dir);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string summary = read_file(dir / "run.sum");
        const std::vector<std::string> heads = zavro_test::lines_of(read_file(dir / "hotstart_file"));
        ASSERT_GE(heads.size(), 8u);
        std::istringstream row(heads[7]);
        double h[4];
        for (double& v : h) row >> v;
        EXPECT_GT(h[2], 100.03 + 1.0);  // the well's cell, ground at 100.03 m
        EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
        const double exfiltrated = value_after(summary, "Total amount of exfiltration=");
        if (plain) {
            EXPECT_EQ(exfiltrated, 0.0);
            const std::size_t said = run.output.find(warning);
            ASSERT_NE(said, std::string::npos) << run.output;
            EXPECT_EQ(run.output.find(warning, said + 1), std::string::npos);
            EXPECT_NE(run.output.find("(Card GREEN_AMPT, line", said), std::string::npos);
            EXPECT_NE(summary.find(warning), std::string::npos);
        } else {
            EXPECT_GT(exfiltrated, 5.0);
            EXPECT_EQ(run.output.find(warning), std::string::npos);
            EXPECT_EQ(summary.find(warning), std::string::npos);
        }
    }
}

// The same well given by the WELL_TABLE (0.001 m3/s = 86.4 m3/day) moves
// the aquifer exactly as the static flux does.
TEST(groundwater_runs, a_well_of_the_well_table_draws_what_the_static_flux_draws) {
    zavro_test::temp_dir flux, table;
    copy_fixture(flux);
    copy_fixture(table);
    set_cards(table, {{"GW_FLUXBOUNDTABLE", ""},
                      {"USE_WELLS", "USE_WELLS"},
                      {"MAPPING_TABLE", "MAPPING_TABLE wells.cmt"}});
    write_file(table / "maps/gw_bound.asc", grid_header + "2 1 1 1\n2 1 1 1\n2 1 1 1\n");
    write_file(table / "maps/wells.idx", grid_header + "0 0 0 0\n0 0 1 0\n0 0 0 0\n");
    write_file(table / "wells.cmt",
               "ZAVRO_INDEX_MAP_TABLES  wells of the aquifer test\n"
               "INDEX_MAP maps/wells.idx \"Wells\"\n"
               "WELL_TABLE \"Wells\"\n"
               "NUM_IDS 1\n"
               "ID    DESCRIPTION                                                                  TYPE RATE SPARE\n"
               "     1 constant pump                                                                  0 0.001 0\n");

    ASSERT_EQ(run_in(flux).status, 0);
    const auto run = run_in(table);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_file(table / "hotstart_file"), read_file(flux / "hotstart_file"));
    const std::string summary = read_file(table / "run.sum");
    EXPECT_NEAR(value_after(summary, "Pumping"), 10.8, 0.005);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
}

TEST(groundwater_runs, batch_runs_of_an_aquifer_project_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    copy_fixture(batch);
    copy_fixture(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "aquifer.prj",
                                               {"run.sum", "run.otl", "hotstart_file"});
}

// Inputs the aquifer cannot run with stop the set-up with a message that
// names what is wrong; the run fails.
TEST(groundwater_runs, inputs_that_cannot_run_are_refused) {
    struct refusal {
        const char* what;
        std::string file;     // file to write ("" for none)
        std::string text;     // its new contents
        std::string card;     // project card to change ("" for none)
        std::string line;     // its new line ("" removes it)
        std::string message;  // expected in the output
    };
    const std::vector<refusal> cases = {
        {"boundary code 9", "maps/gw_bound.asc", grid_header + "2 1 1 1\n2 1 6 9\n2 1 1 1\n", "", "",
         "grid cell 8 the code 9; the codes are 0 to 8"},
        {"parent-model head without points", "maps/gw_bound.asc", grid_header + "8 1 1 1\n2 1 6 1\n2 1 1 1\n", "",
         "", "Grid cell 1 has the groundwater boundary code 8"},
        {"flux entry outside the grid", "well_flux.txt", "1\n4 3 86.4\n", "", "",
         "Line 2 of the static flux table names row 4, column 3, which is not a cell of the watershed."},
        {"flux entry without a number", "well_flux.txt", "1\n2 3 lots\n", "", "",
         "Line 2 of the static flux table does not hold a row, a column and a flux in m3/day."},
        {"flux file shorter than its count", "well_flux.txt", "2\n2 3 86.4\n", "", "",
         "Line 3 of the static flux table does not hold"},
        {"missing flux file", "", "", "GW_FLUXBOUNDTABLE", "GW_FLUXBOUNDTABLE nowhere.txt",
         "Can't open static flux table file: nowhere.txt"},
        {"porosity above 1", "", "", "GW_UNIF_POROSITY", "GW_UNIF_POROSITY 1.5",
         "card GW_UNIF_POROSITY: the porosity 1.5 lies outside 0 to 1."},
        {"negative conductivity", "", "", "GW_UNIF_HYCOND", "GW_UNIF_HYCOND -2",
         "card GW_UNIF_HYCOND: the conductivity (cm/h) -2 lies outside 0 to 1000000."},
        {"conductivity map beyond the uniform card's range", "maps/conductivity.asc",
         grid_header + "36 36 36 36\n36 36 2e6 36\n36 36 36 36\n", "GW_UNIF_HYCOND",
         "GW_HYCOND_MAP maps/conductivity.asc",
         "is 2e+06 cm/h; it must lie from 0 to 1e+06 cm/h, the range of the GW_UNIF_HYCOND card."},
        {"no porosity source", "", "", "GW_UNIF_POROSITY", "", "The aquifer porosity has no source"},
        {"no conductivity source", "", "", "GW_UNIF_HYCOND", "",
         "the mapping table for the groundwater table is not set up correctly"},
        {"zero groundwater interval", "", "", "GW_TIMESTEP", "GW_TIMESTEP 0",
         "gw_timestep must be a positive number of seconds; the project gives 0."},
        {"negative leakage", "", "", "GW_LEAKAGE_RATE", "GW_LEAKAGE_RATE -0.5",
         "card GW_LEAKAGE_RATE: the leakage rate (cm/h) -0.5 lies outside 0 to 1000000."},
        {"relaxation factor that diverges", "", "", "GW_RELAX_COEFF", "GW_RELAX_COEFF 2.5",
         "card GW_RELAX_COEFF: the relaxation factor 2.5 lies outside 0 to 2."},
        {"water table below the bottom", "maps/aquifer_bottom.asc",
         grid_header + "90.0 90.0 90.0 90.0\n90.0 90.0 97.5 90.0\n90.0 90.0 90.0 90.0\n", "", "",
         "The water table of grid cell 7 lies below its aquifer bottom (97.400 m, bottom 97.500 m)."},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        copy_fixture(dir);
        if (!c.file.empty()) write_file(dir / c.file, c.text);
        if (!c.card.empty()) set_cards(dir, {{c.card, c.line}});
        const auto run = run_in(dir);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir / "hotstart_file"));
    }
}

}  // namespace
