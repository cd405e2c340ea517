// Groundwater breaking out onto a quiet surface, through the program: the
// long-term plane of tests/fixtures/standing_pool with its water table
// raised above the ground of two corner cells, so that the first
// groundwater step (10 minutes in, two hours before the only event) finds
// the table at the surface while no event has started. The surface
// processes wake there and the soil moisture of the infiltration is rebuilt
// from the moisture accounting: for Green-Ampt with redistribution, which
// has not started yet, and for the three-layer soil. The aquifer carries a
// tracer at 1000 g/m3: the water that breaks out brings exactly that, and
// every book of the run closes; and the rebuilt moisture is the one the
// accounting held at the breakout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path fixture = fs::path(ZAVRO_FIXTURES) / "standing_pool";

const char* const raised_table =
    "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n"
    "101.05 100.7 100.5 100.3\n"
    "97.0 97.0 97.0 97.0\n"
    "100.95 100.7 100.5 100.3\n";

const char* const layers =
    "MULTI_LAYER_SOIL \"Land use\"\n"
    "NUM_IDS 1\n"
    "NUM_LAYERS 3\n"
    "ID   DESCRIPTION  KS LAM HC THETAS THETAFC THETAWP THETAR THETA THICK\n"
    "1 loam 0.36 0.25 11 0.45 0.30 0.10 0.05 0.15 10\n"
    "0.18 0.25 15 0.42 0.30 0.10 0.05 0.20 20\n"
    "0.10 0.25 20 0.40 0.30 0.10 0.05 0.25\n";

const char* const tracer =
    "CONTAMINANT_TRANSPORT\n"
    "NUM_CONTAM 1\n"
    "\"Tracer\" \"Land use\" \"tracer\"\n"
    "PRECIP_CONC 1000.0\n"
    "PARTITION 0.0\n"
    "NUM_IDS 1\n"
    "ID    DESCRIPTION                                                                  DISP DECAY UPTAKE LOAD GWC "
    "INIT KD MAX\n"
    "     1 all                                                                            0.05 0 0 0 1000 0 0 0\n";

// The fixture in `dir` with the raised water table, the soil of the
// redistribution or of the three layers, the table's `extra` rows and the
// project's `cards`; then the run.
zavro_test::command_result run_raised(const zavro_test::temp_dir& dir, bool layered, const std::string& extra,
                                      const std::string& cards) {
    fs::copy(fixture, dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / "maps" / "water_table.asc", raised_table);
    std::string table = zavro_test::read_file(dir / "soils.cmt");
    if (layered) table += layers;
    zavro_test::write_file(dir / "soils.cmt", table + extra);
    std::string project;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "pool.prj"))) {
        if (line == "SUPER_QUIET") continue;
        project += (layered && line == "INF_REDIST" ? std::string("INF_LAYERED_SOIL") : line) + "\n";
    }
    zavro_test::write_file(dir / "pool.prj", project + cards);
    return zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " pool.prj 2>&1");
}

}  // namespace

TEST(exfiltration_wake_runs, groundwater_at_a_quiet_surface_wakes_it_with_closed_books) {
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "three-layer soil" : "Green-Ampt with redistribution");
        zavro_test::temp_dir dir;
        const auto r = run_raised(dir, layered, tracer, "OV_CON_TRANS\nCHAN_CON_TRANS\nINIT_CHAN_CONC 1000.0\n");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("Problem initializing"), std::string::npos) << r.output;

        const std::string sum = zavro_test::read_file(dir / "pool.sum");
        EXPECT_GT(zavro_test::expect_event_balances_close(sum), 0);
        for (const char* label : {"Overall mass balance error =", "Mass balance error of surface components =",
                                  "Mass balance error of aquifer =", "Mass balance error of soils =",
                                  "Mass balance error of channels ="})
            EXPECT_NEAR(zavro_test::value_after(sum, label), 0.0, 1e-4) << label;
        for (const double e : zavro_test::values_after(sum, "Contam mass balance error")) EXPECT_NEAR(e, 0.0, 1e-4);
        for (const double e : zavro_test::values_after(sum, "Dissolved mass balance error"))
            EXPECT_NEAR(e, 0.0, 1e-4);

        // What broke out carried the aquifer's 1000 g/m3: kg gained = m3 out.
        const double water = zavro_test::value_after(sum, "Total amount of exfiltration=");
        ASSERT_GT(water, 1.0);
        EXPECT_NEAR(zavro_test::value_after(sum, "Exfiltration mass gain"), water, 0.01 * water);
    }
}

// The breakout at the first groundwater step (00:10) rebuilds the surface
// moisture of the infiltration from the moisture accounting, which the
// groundwater step has just moved with the water table; no event starts
// before the run ends at 01:30 to rebuild it again. The surface moisture the
// run leaves for a later run (WRITE_SM_HOTSTART) is then, in every cell, the
// accounting's top-layer moisture at 00:10 as the soil-moisture series gives
// it: the layer's porosity where the table stands at the ground, and a
// slightly drier soil than the table's start (0.25, or 0.15 for the layers)
// where the table moved under it.
TEST(exfiltration_wake_runs, the_breakout_rebuilds_the_surface_moisture_from_the_accounting) {
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "three-layer soil" : "Green-Ampt with redistribution");
        zavro_test::temp_dir dir;
        std::string cells = "12\n";
        for (int row = 1; row <= 3; ++row)
            for (int col = 1; col <= 4; ++col) cells += std::to_string(row) + " " + std::to_string(col) + "\n";
        zavro_test::write_file(dir / "theta.loc", cells);
        const auto r = run_raised(dir, layered, "",
                                  "END_TIME 2001 6 1 1 30\nIN_THETA_LOCATION theta.loc\nOUT_THETA_LOCATION theta.out\n"
                                  "WRITE_SM_HOTSTART surface.asc\n");
        ASSERT_EQ(r.status, 0) << r.output;
        // Lines every 5 minutes from 00:00: the third is 00:10. Each holds
        // the time, then the upper and lower moisture of each cell.
        const auto series = zavro_test::number_rows(zavro_test::read_file(dir / "theta.out"));
        ASSERT_GE(series.size(), 3u);
        const std::vector<double>& at_breakout = series[2];
        ASSERT_EQ(at_breakout.size(), 25u);
        const std::string surface = zavro_test::read_file(dir / "surface.asc");
        const double start = layered ? 0.15 : 0.25, porosity = layered ? 0.45 : 0.50;
        int moved = 0;
        for (int row = 1; row <= 3; ++row)
            for (int col = 1; col <= 4; ++col) {
                const double accounted = at_breakout[static_cast<std::size_t>(1 + 2 * ((row - 1) * 4 + col - 1))];
                EXPECT_NEAR(zavro_test::grid_value(surface, row, col), accounted, 2e-6) << row << "," << col;
                if (std::fabs(accounted - start) > 1e-4 && accounted != porosity) ++moved;
            }
        EXPECT_NEAR(zavro_test::grid_value(surface, 1, 1), porosity, 1e-9);
        EXPECT_GT(moved, 3);
    }
}
