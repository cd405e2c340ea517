// Whole runs with map outputs through the executable: a Green-Ampt storm on
// six cells writes its depth and infiltrated-depth maps at the map interval
// and at the end of the run, and the final maps times the cell area give the
// surface storage and the infiltrated volume of the summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

using zavro_test::value_after;

namespace fs = std::filesystem;

// Frame times and the sum of the last frame's values of an ASCII dataset.
struct dataset_frames {
    std::vector<double> times;
    double last_sum = 0;
    int end_cards = 0;
};

dataset_frames read_dataset(const std::string& text, int grid_positions) {
    dataset_frames d;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "ENDDS") ++d.end_cards;
        if (line.rfind("TS 1 ", 0) != 0) continue;
        d.times.push_back(std::strtod(line.c_str() + 5, nullptr));
        for (int k = 0; k < grid_positions; ++k) std::getline(in, line);  // active flags
        d.last_sum = 0;
        for (int k = 0; k < grid_positions; ++k) {
            std::getline(in, line);
            d.last_sum += std::strtod(line.c_str(), nullptr);
        }
    }
    return d;
}

class MapRun : public ::testing::Test {
protected:
    zavro_test::temp_dir dir;
    void SetUp() override {
        fs::copy(std::string(ZAVRO_FIXTURES) + "/infiltration", dir.path(), fs::copy_options::recursive);
    }
    zavro_test::command_result run(const std::string& cards) {
        zavro_test::write_file(dir / "maps.prj", zavro_test::read_file(dir / "green_ampt.prj") + cards);
        return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " maps.prj 2>&1");
    }
};

TEST_F(MapRun, final_depth_and_infiltration_maps_match_the_summary_volumes) {
    const auto r = run("MAP_TYPE 1\nMAP_FREQ 10\nDEPTH depth.dat\nINF_DEPTH infdep.dat\nVEK_HYDRO run.vek\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string summary = zavro_test::read_file(dir / "run.sum");
    const double cell_area = 30.0 * 30.0;  // m2

    // 60 minutes of 30 s steps, maps every 20 steps from step 1 and at the end.
    const std::vector<double> times = {0.5, 10.5, 20.5, 30.5, 40.5, 50.5, 60.0};
    const dataset_frames depth = read_dataset(zavro_test::read_file(dir / "depth.dat"), 6);
    EXPECT_EQ(depth.times, times);
    EXPECT_EQ(depth.end_cards, 1);
    // The summary prints two decimals of m3; the dataset six of m.
    EXPECT_NEAR(depth.last_sum * cell_area, value_after(summary, "Final volume on surface="), 0.006);
    EXPECT_GT(depth.last_sum, 0.0);

    const dataset_frames infiltrated = read_dataset(zavro_test::read_file(dir / "infdep.dat"), 6);
    EXPECT_EQ(infiltrated.times, times);
    EXPECT_EQ(infiltrated.end_cards, 1);
    EXPECT_NEAR(infiltrated.last_sum * cell_area, value_after(summary, "Total amount of infiltration="), 0.006);

    // The display system's hydrograph file counts the outlet lines of the run.
    const std::string vek = zavro_test::read_file(dir / "run.vek");
    EXPECT_EQ(vek.rfind("KELDARO_VEK_HYDROGRAPH_FILE\n0\n20000101\n0\n10\n13\n", 0), 0u) << vek;
}

TEST_F(MapRun, grid_files_go_to_the_card_folder_with_the_flood_grid) {
    fs::create_directories(dir / "maps");
    // The snow map's folder is written with a closing '\\'; an event run
    // without snow shows a snow-free watershed.
    const auto r = run("MAP_TYPE 0\nMAP_FREQ 30\nDEPTH maps\nINF_DEPTH maps\nFLOOD_GRID maps\n"
                       "SNOW_SWE_FILE maps\\\nSUPER_QUIET\n");
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "maps")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"depth.0001.asc", "depth.0002.asc", "depth.0003.asc",
                                               "flood_grid.asc", "infdep.0001.asc", "infdep.0002.asc",
                                               "infdep.0003.asc", "swe.0001.asc", "swe.0002.asc",
                                               "swe.0003.asc"}));
    const std::vector<std::string> swe = zavro_test::lines_of(zavro_test::read_file(dir / "maps/swe.0003.asc"));
    ASSERT_GT(swe.size(), 6u);
    int cells = 0;
    for (std::size_t k = 6; k < swe.size(); ++k) {
        std::istringstream values(swe[k]);
        for (std::string v; values >> v;) {
            if (v == "-9999.99") continue;
            EXPECT_EQ(std::strtod(v.c_str(), nullptr), 0.0) << swe[k];
            ++cells;
        }
    }
    EXPECT_GT(cells, 0);
    // A grid file reads as the model's own input: here the flood grid serves as
    // the ground of a second run.
    fs::copy_file(dir / "maps/flood_grid.asc", dir / "elevation.asc", fs::copy_options::overwrite_existing);
    const auto again = run("SUPER_QUIET\n");
    EXPECT_EQ(again.status, 0) << again.output;
}

TEST_F(MapRun, map_card_of_a_process_not_simulated_stops_the_run) {
    const auto r = run("VOL_SED_SUSP sediment.dat\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Error: the VOL_SED_SUSP card asks for a sediment output, but SOIL_EROSION is not "
                            "given: without soil erosion there is no sediment to write.\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
}

}  // namespace
