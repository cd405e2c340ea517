// Drains emptying into a channel that may spill over its banks: the drained
// field beside its ditch (tests/fixtures/drains/drained_channel), with the
// overbank exchange switched on for the whole network or for the ditch's
// link. The routing then rebuilds the lateral inflow from the cells between
// its sub-steps; the drains' water must stay in it, once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;

const fs::path fixture = fs::path(ZAVRO_FIXTURES) / "drains" / "drained_channel";

std::string run_project(const zavro_test::temp_dir& dir) {
    const auto r = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " channel.prj 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    return read_file(dir / "run.sum");
}

void replace_text(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = read_file(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    zavro_test::write_file(file, text);
}

// No water stands above the ditch's banks in this storm, so the overbank
// exchange moves nothing: the outlet hydrograph is the one of the run
// without it, to the last digit, and the balances close as there. Dropping
// the drains' water at the routing's sub-steps loses up to the 9.8 m3 they
// deliver; keeping it twice makes as much.
TEST(drain_overbank_runs, drains_reach_a_channel_with_overbank_flow_once) {
    zavro_test::temp_dir plain;
    fs::copy(fixture, plain.path(), fs::copy_options::recursive);
    const std::string reference = run_project(plain);
    const std::string reference_hydrograph = read_file(plain / "run.otl");

    struct overbank_case {
        const char* name;
        const char* file;
        const char* from;
        const char* to;
    };
    const overbank_case cases[] = {
        {"the overbank card", "channel.prj", "STORM_SEWER", "OVERBANK_FLOW\nSTORM_SEWER"},
        {"an overbank link", "ditch.chn", "TRAPEZOID\n", "TRAPEZOID\nOVERBANK\n"},
    };
    for (const overbank_case& c : cases) {
        SCOPED_TRACE(c.name);
        zavro_test::temp_dir dir;
        fs::copy(fixture, dir.path(), fs::copy_options::recursive);
        replace_text(dir / c.file, c.from, c.to);
        const std::string summary = run_project(dir);

        const double to_channels = value_after(summary, "Volume of subsurface drains to channels");
        EXPECT_GT(to_channels, 5.0);
        EXPECT_EQ(to_channels, value_after(reference, "Volume of subsurface drains to channels"));
        // The ditch: what reached it from the surface and from the drains
        // left by the outlet or is still in it.
        const double rain = value_after(summary, "Total amount of precip=");
        const double surface = value_after(summary, "Final volume on surface=");
        const double from_surface = value_after(summary, "Volume of overland to subsurface drains");
        const double discharge = value_after(summary, "Total amount of discharge=");
        const double in_ditch = value_after(summary, "Final volume in channels=");
        EXPECT_NEAR(discharge + in_ditch, rain - surface - from_surface + to_channels, 0.03);
        EXPECT_EQ(read_file(dir / "run.otl"), reference_hydrograph);

        EXPECT_EQ(value_after(summary, "Overall mass balance error ="), 0.0);
        EXPECT_EQ(value_after(summary, "Mass balance error of surface components ="), 0.0);
        EXPECT_EQ(value_after(summary, "Subsurface drain mass bal error m^3="), 0.0);
        EXPECT_GE(zavro_test::expect_event_balances_close(summary, 2e-6), 1);
    }
}

}  // namespace
