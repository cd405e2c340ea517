// Groundwater breaking out onto a quiet surface, through the program: the
// long-term plane of tests/fixtures/standing_pool with its water table
// raised above the ground of two corner cells, so that the first
// groundwater step (10 minutes in, two hours before the only event) finds
// the table at the surface while no event has started. The surface
// processes wake there and the soil moisture of the infiltration is rebuilt
// from the moisture accounting: for Green-Ampt with redistribution, which
// has not started yet, and for the three-layer soil. The aquifer carries a
// tracer at 1000 g/m3: the water that breaks out brings exactly that, and
// every book of the run closes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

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

}  // namespace

TEST(exfiltration_wake_runs, groundwater_at_a_quiet_surface_wakes_it_with_closed_books) {
    for (const bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "three-layer soil" : "Green-Ampt with redistribution");
        zavro_test::temp_dir dir;
        fs::copy(fixture, dir.path(), fs::copy_options::recursive);
        zavro_test::write_file(dir / "maps" / "water_table.asc", raised_table);
        std::string table = zavro_test::read_file(dir / "soils.cmt");
        if (layered) table += layers;
        zavro_test::write_file(dir / "soils.cmt", table + tracer);
        std::string project;
        for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "pool.prj"))) {
            if (line == "SUPER_QUIET") continue;
            project += (layered && line == "INF_REDIST" ? std::string("INF_LAYERED_SOIL") : line) + "\n";
        }
        zavro_test::write_file(dir / "pool.prj",
                               project + "OV_CON_TRANS\nCHAN_CON_TRANS\nINIT_CHAN_CONC 1000.0\n");
        const auto r = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " pool.prj 2>&1");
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
