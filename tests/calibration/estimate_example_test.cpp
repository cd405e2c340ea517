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
