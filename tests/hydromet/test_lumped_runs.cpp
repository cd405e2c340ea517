// The lumped models run from the command line: the V catchment and its stream
// under a storm, the infiltrated water coming back to the stream through the
// Sacramento stores or the conceptual groundwater stores.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

void copy_fixture(const zavro_test::temp_dir& dir) {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/lumped", dir.path(), fs::copy_options::recursive);
}

zavro_test::command_result run(const zavro_test::temp_dir& dir, const std::string& project) {
    return zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " " + project + " 2>&1");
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

}  // namespace
