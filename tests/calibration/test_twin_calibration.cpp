// A twin experiment through the executable: observations made by a model run
// with known roughness and soil conductivity, then a shuffled complex
// evolution search that starts elsewhere and must find them again.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// The tilted plane of the fixtures under a heavier uniform storm, with
// Green-Ampt soil of one kind: roughness and conductivity are replacement
// parameters. The optimisation output gives the peak to three decimals: the
// storm makes a peak of some 0.2 m3/s, so that the rounding of the observed
// peak (at most 0.25 %) moves the roughness it asks for by far less than the
// tolerance (at 60 mm/h the peak was 0.014, and the rounding alone 1.5 %).
void prepare_twin(const fs::path& folder) {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", folder, fs::copy_options::recursive);
    std::string project = zavro_test::read_file(folder / "tilted_plane.prj");
    project.replace(project.find("MANNING_N        0.035"), 22, "MANNING_N        [ROUGH]");
    project.replace(project.find("RAIN_INTENSITY   12.0"), 21, "RAIN_INTENSITY   150.0");
    zavro_test::write_file(folder / "twin.prj",
                           project + "GREEN_AMPT\nMAPPING_TABLE    soil.cmt\nNUM_THREADS      1\n");
    zavro_test::write_file(folder / "maps/soil.idx",
                           "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n"
                           "1 1 1 1\n1 1 1 1\n1 1 1 1\n");
    const std::string pad(74, ' ');  // the values of a table row begin at character 87
    zavro_test::write_file(folder / "soil.cmt",
                           "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP maps/soil.idx \"Soils\"\n"
                           "GREEN_AMPT_INFILTRATION \"Soils\"\nNUM_IDS 1\n"
                           "    IDDESCRIPTION" + std::string(65, ' ') + "Ks Hc porosity pore residual fc wilting\n"
                           "     1 loam " + pad + "[KS] 11.01 0.453 0.322 0.041 0.19 0.085\n"
                           "GREEN_AMPT_INITIAL_SOIL_MOISTURE \"Soils\"\nNUM_IDS 1\n"
                           "    IDDESCRIPTION" + std::string(65, ' ') + "moisture\n"
                           "     1 loam " + pad + "0.15\n");
    zavro_test::write_file(folder / "params.txt", "2\n[ROUGH] \"%8.6lf\"\n[KS] \"%8.6lf\"\n");
}

// The values after the criterion on the last line of sce_best.out.
std::vector<double> best_set(const fs::path& file) {
    std::istringstream in(zavro_test::read_file(file));
    std::string line;
    std::getline(in, line);  // the heading line
    std::vector<double> values;
    for (double v = 0; in >> v;) values.push_back(v);
    return values;
}

TEST(twin_calibration, shuffled_complex_search_recovers_the_roughness_and_conductivity_of_the_observations) {
    zavro_test::temp_dir dir;
    prepare_twin(dir.path());
    const std::string go = "cd " + dir.str() + " && " + ZAVRO_EXE;

    // The "truth": one Monte Carlo run with both parameters fixed writes its
    // event peak and volume in the optimisation output.
    zavro_test::write_file(dir / "dummy.obs", "1\n1 1 1 1\n");
    zavro_test::write_file(dir / "truth.mc", "twin.prj\nparams.txt\ndummy.obs\n2\n0.05\n0.8\n");
    const zavro_test::command_result truth = zavro_test::run_command(go + " -m1 truth.mc");
    ASSERT_EQ(truth.status, 0) << truth.output;
    int event = 0;
    double peak = 0, volume = 0;
    ASSERT_EQ(std::sscanf(zavro_test::read_file(dir / "0000_zavro_optim.out").c_str(), "%d %lf %lf", &event, &peak,
                          &volume),
              3);
    ASSERT_GT(peak, 0.0);
    ASSERT_GT(volume, 0.0);
    for (const char* name : {"0000_zavro_optim.out", "0000_results_all.out", "0000_0_cost.out", "0000_0_obs.log"})
        fs::remove(dir / name);

    char observed[128];
    std::snprintf(observed, sizeof observed, "1\n%.6f 1 %.3f 1\n", peak, volume);
    zavro_test::write_file(dir / "twin.obs", observed);
    // maxn kstop pcento ngs iseed ideflt nopt; the six settings (defaults
    // taken); then initial value, lower and upper bound of each parameter.
    zavro_test::write_file(dir / "twin.sce",
                           "twin.prj\nparams.txt\ntwin.obs\n400 5 0.0001 2 1969 0 2\n0 0 0 0 0 0\n"
                           "0.15 0.02 0.3\n2.0 0.2 3.0\n");
    const zavro_test::command_result search = zavro_test::run_command(go + " -c twin.sce");
    ASSERT_EQ(search.status, 0) << search.output.substr(search.output.size() > 2000 ? search.output.size() - 2000 : 0);
    EXPECT_NE(search.output.find("The best results of the SCE calibration after "), std::string::npos);

    const std::vector<double> best = best_set(dir / "0000_sce_best.out");
    ASSERT_EQ(best.size(), 2u);
    EXPECT_NEAR(best[0], 0.05, 0.05 * 0.02);  // roughness within 2 %
    EXPECT_NEAR(best[1], 0.8, 0.8 * 0.02);    // conductivity within 2 %
    EXPECT_TRUE(fs::exists(dir / "sce_output.out"));
    EXPECT_TRUE(fs::exists(dir / "0000_sce_log_file.txt"));
}

}  // namespace
