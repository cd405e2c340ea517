// The lumped models run from the command line: the V catchment and its stream
// under a storm, the infiltrated water coming back to the stream through the
// Sacramento stores or the conceptual groundwater stores.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

void copy_fixture(const zavro_test::temp_dir& dir) {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/lumped", dir.path(), fs::copy_options::recursive);
}

zavro_test::command_result run(const zavro_test::temp_dir& dir, const std::string& project) {
    return zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " " + project + " 2>&1");
}

// The event's balance and the run's two balances close.
void expect_balances_close(const std::string& sum) {
    EXPECT_NEAR(zavro_test::value_after(sum, "mass conservation error:"), 0.0, 1e-6) << sum;
    EXPECT_NEAR(zavro_test::value_after(sum, "Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(zavro_test::value_after(sum, "Mass balance error of surface components ="), 0.0, 1e-6);
}

TEST(LumpedModelRuns, StormWaterReturnsThroughTheStoresAndTheBalancesClose) {
    struct model_case {
        const char* project;
        const char* summary;
    };
    for (const model_case c : {model_case{"sac_storm.prj", "sac.sum"}, model_case{"cgw_storm.prj", "cgw.sum"}}) {
        SCOPED_TRACE(c.project);
        zavro_test::temp_dir dir;
        copy_fixture(dir);
        const auto r = run(dir, c.project);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string sum = zavro_test::read_file(dir / c.summary);
        const double infiltrated = zavro_test::value_after(sum, "Total amount of infiltration=");
        const double discharge = zavro_test::value_after(sum, "Total amount of discharge=");
        const double precip = zavro_test::value_after(sum, "Total amount of precip=");
        ASSERT_GT(infiltrated, 0.3 * precip);
        // More leaves the outlet than ran off the surface: the stores give
        // infiltrated water back to the stream.
        EXPECT_GT(discharge, precip - infiltrated);
        EXPECT_NEAR(zavro_test::value_after(sum, "Overall mass balance error ="), 0.0, 1e-6) << sum;
        EXPECT_NEAR(zavro_test::value_after(sum, "Mass balance error of surface components ="), 0.0, 1e-6);
        // The event closes too: the stores' water returns as base flow.
        EXPECT_NEAR(zavro_test::value_after(sum, "mass conservation error:"), 0.0, 1e-6);
    }
}

// The conceptual stores report their hourly input and outflow on the
// console, but not under SUPER_QUIET, which silences the console printer.
TEST(LumpedModelRuns, TheHourlyStoreLinesKeepQuietUnderSuperQuiet) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    const auto loud = run(dir, "cgw_storm.prj");
    ASSERT_EQ(loud.status, 0) << loud.output;
    EXPECT_NE(loud.output.find("congw_input "), std::string::npos);
    EXPECT_NE(loud.output.find("congw_qlat  "), std::string::npos);
    std::string project = zavro_test::read_file(dir / "cgw_storm.prj");
    zavro_test::write_file(dir / "quiet.prj", project + "\nSUPER_QUIET\n");
    const auto quiet = run(dir, "quiet.prj");
    ASSERT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_EQ(quiet.output.find("congw_"), std::string::npos) << quiet.output;
}

TEST(LumpedModelRuns, SacramentoBlockBooksTheInfiltratedRainfall) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    const auto r = run(dir, "sac_storm.prj");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string sum = zavro_test::read_file(dir / "sac.sum");
    // The basin-average input the stores received, against the infiltration
    // of the 3,000 cells of 900 m2 (all of it reached the stores within the run).
    const double input_mm = zavro_test::value_after(sum, "Input rainfall (mm):");
    const double infiltrated = zavro_test::value_after(sum, "Total amount of infiltration=");
    EXPECT_NEAR(input_mm, infiltrated / (3000 * 900.0) * 1000.0, 1e-3);
    EXPECT_NEAR(zavro_test::value_after(sum, "Residual (neg. means mass created (mm):"), 0.0, 1e-3);
    EXPECT_NEAR(zavro_test::value_after(sum, "Sacramento simulation total residual water balance:"), 0.0, 1e-9);
    EXPECT_NE(sum.find("Total recharge to deep g.w.=                              0.00\n"), std::string::npos);
    // The event's subsurface lines: the stores start with 131 mm over 2.7 km2
    // and end with more (their base flow is less than the storm gave them);
    // the event balance (tested above) closes on them.
    const double start = zavro_test::value_after(sum, "volume of subsurface at event start:");
    const double end = zavro_test::value_after(sum, "volume of subsurface at event end:");
    EXPECT_NEAR(start, 353700.0, 0.05);
    EXPECT_GT(end, start);
    EXPECT_NEAR(zavro_test::value_after(sum, "volume of infil water SAC recieves:"), infiltrated, 0.2);
    EXPECT_GT(zavro_test::value_after(sum, "volume of base flow from Sacramento:"), 0.0);
}

TEST(LumpedModelRuns, TwoRunsInOneProcessEqualAFreshOne) {
    zavro_test::temp_dir batch, fresh;
    copy_fixture(batch);
    copy_fixture(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "sac_storm.prj", {"sac.sum", "lumped.otl"});
}

TEST(LumpedModelRuns, BothModelsTogetherAreRefused) {
    zavro_test::temp_dir dir;
    copy_fixture(dir);
    zavro_test::write_file(dir / "both.prj", zavro_test::read_file(dir / "sac_storm.prj") + "CONCEPTUAL_GW cgw.par\n");
    const auto r = run(dir, "both.prj");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("would use it twice"), std::string::npos) << r.output;
}

// A long-term Sacramento project on the V catchment: `days` days of May
// weather from 1 May 2001 (warm, sunny afternoons) and one storm on the
// `storm_day` at noon (30 and 20 mm/h over two hours).
void write_long_term_sacramento(const zavro_test::temp_dir& dir, int days, int storm_day) {
    constexpr double pi = 3.141592653589793;
    copy_fixture(dir);
    std::string weather;
    char line[128];
    for (int day = 1; day <= days; ++day)
        for (int h = 0; h < 24; ++h) {
            const double sun = h >= 6 && h <= 18 ? std::sin(pi * (h - 6) / 12.0) : 0.0;
            const int fahrenheit = static_cast<int>(std::lround((15.0 + 5.0 * std::sin(2 * pi * (h - 9) / 24.0)) * 1.8 + 32));
            std::snprintf(line, sizeof line, "2001 5 %d %d 29.92 60 40 6 %d %.1f %.1f\n", day, h, fahrenheit,
                          560.0 * sun, 800.0 * sun);
            weather += line;
        }
    zavro_test::write_file(dir / "hmet.tav", weather);
    std::string storm = "EVENT \"May storm\"\nNRGAG 1\nNRPDS 4\nCOORD 750.0 900.0\n";
    for (const auto& [hour, mm] : {std::pair{12, 0.0}, {13, 30.0}, {14, 20.0}, {15, 0.0}}) {
        std::snprintf(line, sizeof line, "GAGES 2001 5 %d %d 0 %.1f\n", storm_day, hour, mm);
        storm += line;
    }
    zavro_test::write_file(dir / "storms.gag", storm);
    zavro_test::write_file(dir / "soils.cmt",
                           zavro_test::read_file(dir / "soils.cmt") +
                               "EVAPOTRANSPIRATION \"Soils\"\nNUM_IDS 2\n"
                               "ID    DESCRIPTION                                                                     "
                               "ALBEDO VHEIGHT TCOEFF CANOPY\n"
                               "     1 sandy loam                                                                     "
                               "0.23 0.12 0.8 70\n"
                               "     2 silt loam                                                                      "
                               "0.23 0.12 0.8 70\n");
    std::string project;
    for (const std::string& card : zavro_test::lines_of(zavro_test::read_file(dir / "sac_storm.prj"))) {
        bool event_card = false;
        for (const char* dropped : {"TOT_TIME", "TIMESTEP", "START_DATE", "START_TIME", "PRECIP_UNIF", "RAIN_INTENSITY",
                                    "RAIN_DURATION", "GREEN_AMPT", "MAP_FREQ", "HYD_FREQ"})
            if (card.rfind(dropped, 0) == 0) event_card = true;
        if (!event_card) project += card + "\n";
    }
    project += "TOT_TIME 8640\nTIMESTEP 60\nHYD_FREQ 1440\nLONG_TERM\nINF_REDIST\nSOIL_MOIST_DEPTH 0.5\n"
               "ET_CALC_DEARDORFF\nHMET_TAV hmet.tav\nLATITUDE 45.0\nLONGITUDE -100.0\nGMT -6\n"
               "PRECIP_FILE storms.gag\nEVENT_MIN_Q 0.00001\nSUPER_QUIET\n";
    zavro_test::write_file(dir / "long_term.prj", project);
}

// The Sacramento stores under a long-term run: twelve days of weather, the
// soil drying between storms by evaporation, one storm on the fifth. The
// stores take the infiltration hour by hour and their evapotranspiration,
// the surface's evaporation and the base flow all leave: the event and run
// balances close.
TEST(LumpedModelRuns, SacramentoUnderALongTermRunClosesItsBalances) {
    zavro_test::temp_dir dir;
    write_long_term_sacramento(dir, 12, 5);
    const auto r = run(dir, "long_term.prj");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string sum = zavro_test::read_file(dir / "sac.sum");
    EXPECT_GT(zavro_test::value_after(sum, "AET calculated by Sacramento (mm):"), 0.0);
    EXPECT_GT(zavro_test::value_after(sum, "Total direct evaporation="), 0.0);
    expect_balances_close(sum);
    EXPECT_NEAR(zavro_test::value_after(sum, "Sacramento simulation total residual water balance:"), 0.0, 1e-9);
}

// The stores' base flow keeps the outlet above the cut-off long after the
// storm: the run ends when its weather ends (three days of it, the last
// record 35 hours after the storm's start), not months later with the last
// hour's demand frozen. The stream carries the base flow before the storm
// too, and the event's subsurface line is the stores' water alone.
TEST(LumpedModelRuns, SacramentoRunEndsWithItsWeather) {
    zavro_test::temp_dir dir;
    write_long_term_sacramento(dir, 3, 2);
    const auto r = run(dir, "long_term.prj");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string sum = zavro_test::read_file(dir / "sac.sum");
    const double began = zavro_test::value_after(sum, "Event began on strict Julian date:");
    const double ended = zavro_test::value_after(sum, "Event ended on strict Julian date:");
    EXPECT_LE(ended - began, 36.0 / 24.0 + 1e-6);
    EXPECT_GE(ended - began, 35.0 / 24.0 - 1e-6);
    EXPECT_GT(zavro_test::value_after(sum, "initial volume in channels:"), 0.0);
    const double stores_mm = zavro_test::value_after(sum, "Final volume of subsurface water (mm):");
    EXPECT_NEAR(zavro_test::value_after(sum, "volume of subsurface at event end:"), stores_mm * 3000 * 900.0 / 1000.0,
                1.5);
    expect_balances_close(sum);
}

}  // namespace
