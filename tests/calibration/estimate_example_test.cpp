// The bundled example's roughness estimated by the local search: the
// observed flows of estimate.pst are the outlet hydrograph of the uniform
// storm, whose roughness is 0.05, printed to three decimals; the search
// starts at 0.15 and must come back to 0.05.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

TEST(estimate_example, local_search_recovers_the_roughness_of_the_uniform_storm) {
    zavro_test::temp_dir dir;
    const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";
    fs::copy(example / "maps", dir / "maps", fs::copy_options::recursive);
    for (const char* name : {"soils.cmt", "estimate.prj", "estimate.pst", "estimate.ins"})
        fs::copy(example / name, dir / name);

    const auto result = zavro_test::run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE +
                                                "' -slm estimate.pst");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("Error"), std::string::npos) << result.output;

    std::istringstream par(zavro_test::read_file(dir / "estimate.par"));
    double n_ov = 0.0;
    par >> n_ov;
    EXPECT_NEAR(n_ov, 0.05, 2e-4);
    // The record closes with the estimate and its confidence limits.
    const std::string record = zavro_test::read_file(dir / "estimate.rec");
    EXPECT_NE(record.find("95 percent confidence limits"), std::string::npos);
}

}  // namespace

namespace {

// The same search with a restart file, interrupted after its first pass and
// restarted with "/r": the record keeps the passes made before the interrupt
// and the restart appends to it, and the search still ends at 0.05.
TEST(estimate_example, an_interrupted_search_restarts_where_it_stopped_with_its_record_whole) {
    zavro_test::temp_dir dir;
    const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";
    fs::copy(example / "maps", dir / "maps", fs::copy_options::recursive);
    for (const char* name : {"soils.cmt", "estimate.prj", "estimate.ins"}) fs::copy(example / name, dir / name);
    std::string control = zavro_test::read_file(example / "estimate.pst");
    control.replace(control.find("norestart estimation"), 20, "restart estimation");
    zavro_test::write_file(dir / "estimate.pst", control);

    const std::string go = "cd '" + dir.path().string() + "' && ";
    const auto interrupted = zavro_test::run_command(
        go + "{ env --default-signal=INT '" + ZAVRO_EXE + "' -slm estimate.pst > first.txt 2>&1 & pid=$!; "
             "( sleep 120; kill -KILL $pid ) > /dev/null 2>&1 & guard=$!; i=0; "
             "while [ ! -e estimate.rst ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done; "
             "kill -INT $pid; wait $pid; echo status=$?; kill $guard; }");
    EXPECT_NE(interrupted.output.find("status=130"), std::string::npos) << interrupted.output;
    const std::string first = zavro_test::read_file(dir / "estimate.rec");
    EXPECT_NE(first.find("INITIAL CONDITIONS:"), std::string::npos) << first;
    EXPECT_NE(first.find("OPTIMIZATION ITERATION NO.\t\t\t\t: 1"), std::string::npos) << first;
    EXPECT_NE(first.find("The search was interrupted by SIGINT"), std::string::npos) << first;
    ASSERT_TRUE(fs::exists(dir / "estimate.rst"));

    const auto restarted = zavro_test::run_command(go + "'" + ZAVRO_EXE + "' -slm estimate.pst /r");
    ASSERT_EQ(restarted.status, 0) << restarted.output;
    const std::string record = zavro_test::read_file(dir / "estimate.rec");
    EXPECT_EQ(record.compare(0, first.size(), first), 0);  // the record before the interrupt, unchanged
    EXPECT_NE(record.find(".....RESTART.....", first.size()), std::string::npos);
    EXPECT_NE(record.find("95 percent confidence limits"), std::string::npos);
    std::istringstream par(zavro_test::read_file(dir / "estimate.par"));
    double n_ov = 0.0;
    par >> n_ov;
    EXPECT_NEAR(n_ov, 0.05, 2e-4);
}

}  // namespace
