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

const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";

void copy_example(const zavro_test::temp_dir& dir) {
    fs::copy(example / "maps", dir / "maps", fs::copy_options::recursive);
    for (const char* name : {"soils.cmt", "estimate.prj", "estimate.pst", "estimate.ins"})
        fs::copy(example / name, dir / name);
}

zavro_test::command_result run_search(const zavro_test::temp_dir& dir, const std::string& arguments) {
    return zavro_test::run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE + "' -slm " + arguments);
}

double estimate_of(const zavro_test::temp_dir& dir) {
    std::istringstream par(zavro_test::read_file(dir / "estimate.par"));
    double n_ov = 0.0;
    par >> n_ov;
    return n_ov;
}

}  // namespace

TEST(estimate_example, local_search_recovers_the_roughness_of_the_uniform_storm) {
    zavro_test::temp_dir dir;
    copy_example(dir);

    const auto result = run_search(dir, "estimate.pst");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("Error"), std::string::npos) << result.output;

    const double n_ov = estimate_of(dir);
    EXPECT_NEAR(n_ov, 0.05, 2e-4);
    // The console ends on what the search found: the parameter by its name.
    const std::size_t named = result.output.find("Best parameter set of the local search, objective function ");
    ASSERT_NE(named, std::string::npos) << result.output;
    EXPECT_NEAR(zavro_test::value_after(result.output.substr(named), "n_ov"), n_ov, 1e-9);
    // The record closes with the estimate and its confidence limits.
    const std::string record = zavro_test::read_file(dir / "estimate.rec");
    EXPECT_NE(record.find("95 percent confidence limits"), std::string::npos);
    // A finished search leaves no restart file.
    EXPECT_FALSE(fs::exists(dir / "estimate.rst"));
}

// As the README tells it: a pest.stp holding 1 stops the bundled search (here
// put there by the control file's after-run command once the 8th model run,
// a few passes in, has ended), and "/r" goes on from the last completed pass
// to the estimate of the uninterrupted search.
TEST(estimate_example, a_stopped_search_goes_on_with_r_to_the_same_estimate) {
    zavro_test::temp_dir whole;
    copy_example(whole);
    ASSERT_EQ(run_search(whole, "estimate.pst").status, 0);

    zavro_test::temp_dir dir;
    copy_example(dir);
    std::string control = zavro_test::read_file(dir / "estimate.pst");
    const std::size_t command = control.find("none none");
    ASSERT_NE(command, std::string::npos);
    control.replace(command, 9, "none ./after_run.sh");
    zavro_test::write_file(dir / "estimate.pst", control);
    zavro_test::write_file(dir / "after_run.sh",
                           "#!/bin/sh\nn=$(($(cat runs.count 2>/dev/null || echo 0) + 1))\necho $n > runs.count\n"
                           "[ $n -eq 8 ] && echo 1 > pest.stp\nexit 0\n");
    fs::permissions(dir / "after_run.sh", fs::perms::owner_all);

    auto r = run_search(dir, "estimate.pst");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(zavro_test::read_file(dir / "runs.count"), "8\n");
    ASSERT_TRUE(fs::exists(dir / "estimate.rst"));
    EXPECT_TRUE(fs::exists(dir / "pest.stp"));

    r = run_search(dir, "estimate.pst /r");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Error opening the restart file"), std::string::npos) << r.output;
    EXPECT_NEAR(estimate_of(dir), estimate_of(whole), 1e-9);
    EXPECT_FALSE(fs::exists(dir / "estimate.rst"));
    EXPECT_NE(zavro_test::read_file(dir / "estimate.rec").find("95 percent confidence limits"), std::string::npos);
}

// The same search (its control file asks for a restart file), interrupted
// after its first pass and restarted with "/r": the record keeps the passes
// made before the interrupt and the restart appends to it, and the search
// still ends at 0.05.
TEST(estimate_example, an_interrupted_search_restarts_where_it_stopped_with_its_record_whole) {
    zavro_test::temp_dir dir;
    const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";
    fs::copy(example / "maps", dir / "maps", fs::copy_options::recursive);
    for (const char* name : {"soils.cmt", "estimate.prj", "estimate.ins", "estimate.pst"})
        fs::copy(example / name, dir / name);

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
