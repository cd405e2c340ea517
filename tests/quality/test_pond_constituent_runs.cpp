// Constituents through a channel lake, in whole runs of the pond valley of
// tests/fixtures/projects/channel_pond (27 cells of 10 m, 200 mm/h for an
// hour; a sequence lake of 150 m3 that grows over its listed cells and spills
// over a weir), with the tables of tests/fixtures/pond_runs.
//
// A tracer at 2 g/m3 in the rain, on the ground, in the channel and in the
// lake must stay at 2 g/m3 everywhere under both overland schemes (the
// alternating-direction predictor-corrector moves the faces' water straight
// into the lake), and every book must close. Nutrients in the rain must
// reach the lake's own totals: its mass is what came in less what left, and
// its nitrogen and un-ionised ammonia are those of that mass.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/base/error_state.hpp"
#include "core/run/model_files.hpp"
#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "quality/krl_compartments.hpp"
#include "quality/krl_state.hpp"
#include "support/test_support.hpp"

using namespace zavro;
namespace fs = std::filesystem;

namespace {

// The pond project in `dir` with `overland` as its scheme and `extra` cards.
void write_pond(const zavro_test::temp_dir& dir, const std::string& overland, const std::string& tables,
                const std::string& extra) {
    fs::copy(fs::path(ZAVRO_FIXTURES) / "projects" / "channel_pond", dir.path(), fs::copy_options::recursive);
    for (const char* name : {"soils.idx", "env.aqe", "reaches.smp", "tracer.cmt", "nutrients.cmt"})
        fs::copy_file(fs::path(ZAVRO_FIXTURES) / "pond_runs" / name, dir / name);
    std::string project = zavro_test::read_file(dir / "pond.prj");
    project.replace(project.find("explicit"), 8, overland);
    zavro_test::write_file(dir / "pond.prj", project + "MAPPING_TABLE    " + tables + "\nCHAN_CON_TRANS\n" + extra);
}

// What the lake holds at the end of a run, taken before its files close.
struct lake_record {
    double volume = 0;                     // m3
    double mass[6] = {};                   // g, per constituent 1..5
    double conc[6] = {};                   // g/m3
    double in_kg[6] = {}, out_kg[6] = {};  // the lake's books: initial and inflows; outflow and final
    double precip_kg[6] = {};              // rain on the lake
    double total_n = 0, tkn = 0, nh3 = 0, total_p = 0;
};
lake_record lake;

void record_lake(run_state& s) {
    lake = {};
    lake.volume = s.lake_volume[1];
    for (int c = 1; c <= s.num_constituents && c <= 5; ++c) {
        lake.mass[c] = s.lake_mass.row(c)[1];
        lake.conc[c] = s.lake_conc.row(c)[1];
        lake.in_kg[c] = s.lake_con_init[c] + s.chan_to_lake_mass[c] + s.ov_to_lake_mass[c] + s.lake_con_precip[c];
        lake.out_kg[c] = s.lake_to_chan_mass[c] + s.lake_con_final[c];
        lake.precip_kg[c] = s.lake_con_precip[c];
    }
    if (s.krl_model != nullptr && s.krl_model->lakes.num_lakes == 1) {
        krl_lakes& k = s.krl_model->lakes;
        krl_lake_unionized_ammonia(k);
        lake.total_n = krl_lake_total_n(k)[1];
        lake.tkn = krl_lake_tkn(k)[1];
        lake.total_p = krl_lake_total_p(k)[1];
        lake.nh3 = k.unionized_ammonia[1];
    }
    close_model_files(s);
}

std::string run_pond(const zavro_test::temp_dir& dir) {
    fs::current_path(dir.path());
    run_steps steps = model_run_steps();
    steps.close_model_files = record_lake;
    std::string console;
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        run_single_simulation("pond.prj", nullptr, run_console::full, steps);
        console = out.finish();
    }
    reset_path_settings();
    return console;
}

}  // namespace

// The lake's concentration departs from the rain's only by the lag of the
// channel's source pools behind the water it brings (first order in the
// step: 97 parts in 1e6 at 5 s, 19 at 1 s).
TEST(pond_constituent_runs, a_uniform_tracer_stays_uniform_through_the_lake_and_every_book_closes) {
    struct run_case {
        const char* overland;
        const char* timestep;  // s
    } cases[] = {{"ade-pc", "5"}, {"ade-pc", "1"}, {"explicit", "5"}};
    double departure[3] = {};
    for (int k = 0; k < 3; ++k) {
        const run_case& rc = cases[k];
        SCOPED_TRACE(testing::Message() << rc.overland << ", TIMESTEP " << rc.timestep);
        zavro_test::temp_dir dir;
        write_pond(dir, rc.overland, "tracer.cmt",
                   "OV_CON_TRANS\nINIT_CHAN_CONC   2.0\nIN_HYD_LOCATION  outlet.loc\n"
                   "OUT_HYD_LOCATION outlet.hyd\nOUT_CON_LOCATION outlet.con\n");
        zavro_test::write_file(dir / "outlet.loc", "1\n4 3\n");  // the last node below the weir
        std::string project = zavro_test::read_file(dir / "pond.prj");
        project.replace(project.find("TIMESTEP         5"), 18, std::string("TIMESTEP ") + rc.timestep);
        zavro_test::write_file(dir / "pond.prj", project);
        const std::string console = run_pond(dir);
        ASSERT_EQ(error_state.fatal, 0) << console;

        const std::string summary = zavro_test::read_file(dir / "pond.sum");
        EXPECT_NEAR(zavro_test::value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
        EXPECT_NEAR(zavro_test::value_after(summary, "Perennial lake mass bal error m^3="), 0.0, 0.005);
        // The faces carry water into the lake besides the rain on it.
        EXPECT_GT(zavro_test::value_after(summary, "Volume of flow into lakes="),
                  zavro_test::value_after(summary, "Volume precip to lakes=") + 50.0);

        // The lake: 2 g/m3 at the end, and its books close.
        departure[k] = lake.conc[1] / 2.0 - 1.0;
        EXPECT_NEAR(lake.conc[1], 2.0, 2e-4 * 2.0);
        EXPECT_NEAR(lake.mass[1], lake.conc[1] * lake.volume, 1e-9 * lake.mass[1]);
        EXPECT_NEAR(lake.in_kg[1], lake.out_kg[1], 1e-6 * lake.in_kg[1]);

        // Every transport book of the run closes: the ground, the channel,
        // the lake and the whole valley (the lake's initial 0.3 kg in it).
        const std::string run = summary.substr(summary.find("Overland Transport Summaries"));
        const std::string channel = run.substr(run.find("Channel Transport Summaries"));
        const std::string lakes = run.substr(run.find("Lake Contaminant Transport Summary"));
        const std::string global = run.substr(run.find("Global Transport Summaries"));
        EXPECT_NEAR(zavro_test::value_after(run, "Contam mass balance error"), 0.0, 1e-3) << run;
        EXPECT_NEAR(zavro_test::value_after(channel, "Dissolved mass balance error"), 0.0, 1e-3);
        EXPECT_NEAR(zavro_test::value_after(lakes, "Contam mass balance error"), 0.0, 1e-3);
        EXPECT_NEAR(zavro_test::value_after(global, "Total initial mass"), 0.30, 1e-9);
        EXPECT_NEAR(zavro_test::value_after(global, "Contam mass balance error"), 0.0, 1e-3) << global;

        // Below the lake the water keeps the concentration, up to the same lag.
        std::istringstream con(zavro_test::read_file(dir / "outlet.con"));
        double t = 0, c = 0;
        int wet = 0;
        while (con >> t >> c) {
            if (c == 0.0) continue;
            ++wet;
            EXPECT_NEAR(c, 2.0, 1e-3 * 2.0) << "minute " << t;
        }
        EXPECT_GT(wet, 100);
    }
    EXPECT_LT(std::fabs(departure[1]), std::fabs(departure[0]) / 4.0);
}

// Rain with nitrite 1, nitrate 5, ammonium 0.5 and organic nitrogen 2 g/m3 on
// a lake at 20 degrees C and pH 8 (pKa of ammonium 0.09018 + 2729.92 / 293.15
// = 9.4027: 3.81 % of it un-ionised). The lake holds what came in less what
// left; its totals are the nitrogen of that mass (14.007 g/mol of N in 46.006
// g of NO2-, 62.004 g of NO3-, 18.039 g of NH4+).
TEST(pond_constituent_runs, nutrients_in_the_rain_fill_the_lake_and_its_totals) {
    zavro_test::temp_dir dir;
    write_pond(dir, "explicit", "nutrients.cmt",
               "NUTRIENTS\nAQ_ENV           env.aqe\nWATER_TEMP       20\nCHAN_PH          8\n"
               "TOTAL_CHAN_N     tn.out\nTOTAL_CHAN_KN    tkn.out\nTOTAL_CHAN_P     tp.out\n");
    std::string table = zavro_test::read_file(dir / "nutrients.cmt");
    table.replace(table.find("PRECIP_CONC 1 5 0 0"), 19, "PRECIP_CONC 1 5 0.5 2");
    zavro_test::write_file(dir / "nutrients.cmt", table);
    const std::string console = run_pond(dir);
    ASSERT_EQ(error_state.fatal, 0) << console;

    const std::string summary = zavro_test::read_file(dir / "pond.sum");
    const double precip_to_lake = zavro_test::value_after(summary, "Volume precip to lakes=");  // m3
    const double rain[5] = {1.0, 5.0, 0.5, 2.0, 0.0};  // g/m3 of NO2, NO3, NH4, ON (and OP)
    for (int c = 1; c <= 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GT(lake.mass[c], 0.0);
        // Mass closes: initial + tributary + ground + rain = outflow + final.
        EXPECT_NEAR(lake.in_kg[c], lake.out_kg[c], 1e-6 * lake.in_kg[c]);
        EXPECT_NEAR(lake.precip_kg[c], rain[c - 1] * precip_to_lake / 1000.0, 1e-4 * lake.precip_kg[c]);
        EXPECT_NEAR(lake.conc[c], lake.mass[c] / lake.volume, 1e-9 * lake.conc[c]);
        // All the water carries the rain's ratio of the species: so does the lake.
        EXPECT_NEAR(lake.mass[c] / lake.mass[2], rain[c - 1] / rain[1], 1e-9);
    }
    const double no2 = lake.mass[1], no3 = lake.mass[2], nh4 = lake.mass[3], on = lake.mass[4];
    const double n_of_nh4 = nh4 * 14.007 / 18.039;
    EXPECT_NEAR(lake.total_n, no2 * 14.007 / 46.006 + no3 * 14.007 / 62.004 + n_of_nh4 + on, 1e-9 * lake.total_n);
    EXPECT_NEAR(lake.tkn, n_of_nh4 + on, 1e-9 * lake.tkn);
    EXPECT_EQ(lake.total_p, 0.0);
    const double unionized = 1.0 / (1.0 + std::pow(10.0, 0.09018 + 2729.92 / 293.15 - 8.0));
    EXPECT_NEAR(lake.nh3, nh4 * 17.031 / 18.039 * unionized, 1e-6 * lake.nh3);
}
