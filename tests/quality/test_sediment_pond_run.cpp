// A stream through a pond under an eroding storm, run by the program: the
// silt and clay reach the pond by the stream and from the cells it floods,
// settle in it and onto its cells, and leave over its weir. Every sediment
// balance of both summaries must close from the volumes it prints: the
// surface's per class, the channels' sand and wash load, and the pond's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::value_after;
using zavro_test::values_after;


// The value after "<prefix> <class> <suffix>", for class `k`.
double class_value(const std::string& block, const std::string& prefix, int k, const std::string& suffix) {
    return value_after(block, prefix + " " + std::to_string(k) + " " + suffix);
}

TEST(sediment_pond_run, every_sediment_balance_closes_with_a_pond) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "sediment_pond", dir.path(), fs::copy_options::recursive);
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string summary = zavro_test::read_file(dir / "epond.sum");
    ASSERT_EQ(summary.find("nan"), std::string::npos);

    // The surface, per class, in the run summary's overland block: what was
    // eroded and what the pond settled onto its cells is on the surface, in
    // the channels or in the pond (classes 1 and 2 fine, 3 sand).
    const std::size_t run_block = summary.rfind("Overland Sediment Summary");
    ASSERT_NE(run_block, std::string::npos);
    const std::string overland = summary.substr(run_block, summary.find("Channel sediment routing", run_block) - run_block);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const double eroded = class_value(overland, "Total sediment", k, "eroded from surface:");
        double supplied = eroded, accounted = class_value(overland, "Total sediment", k, "deposited on surface:") +
                                              class_value(overland, "Total sediment", k, "remaining in suspension:") +
                                              class_value(overland, "Total sediment", k, "transported into channels:");
        EXPECT_GT(eroded, 1.0);
        if (k < 3) {
            supplied += class_value(overland, "Sediment", k, "settled from lakes onto surface:");
            accounted += class_value(overland, "Net sediment", k, "from overland to lakes:");
        }
        EXPECT_NEAR(supplied, accounted, 1e-7 * supplied);
    }
    EXPECT_GT(value_after(overland, "Sediment 2 settled from lakes onto surface:"), 1.0);

    // The channels, in both summaries (the event's and the run's).
    for (const char* label : {"Mass conservation error for wash load:", "Mass conservation error for sand load:",
                              "Overall channel sediment mass cons. error:"}) {
        const auto errors = values_after(summary, label);
        ASSERT_EQ(errors.size(), 2u) << label;
        for (double e : errors) EXPECT_NEAR(e, 0.0, 1e-6) << label;
    }

    // The pond over the event: what came in is settled, gone back to the
    // stream or still suspended.
    const double in = value_after(summary, "Initial vol of SS in lake:") +
                      value_after(summary, "Event vol of SS from chan to lake") +
                      value_after(summary, "Event net vol of SS from overland to lake");
    const double out = value_after(summary, "Event vol of SS settled in lake") +
                       value_after(summary, "Event vol of SS from lake to chan") +
                       value_after(summary, "Total Suspended Sediment in lake");
    EXPECT_GT(in, 10.0);
    EXPECT_NEAR(in, out, 1e-7 * in);
}

}  // namespace
