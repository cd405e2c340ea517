// Groundwater outputs of whole runs through the executable, on the aquifer of
// tests/fixtures/groundwater (a fixed head of 98 m along the west edge, one
// well pumping in row 2, column 3): the well-level series, the head maps as
// grid files and as a dataset, the refusals of outputs whose process does
// not run, and the head hotstart that cannot be written.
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

namespace fs = std::filesystem;
using zavro_test::lines_of;
using zavro_test::read_file;
using zavro_test::write_file;

class GroundwaterOutputRun : public ::testing::Test {
protected:
    zavro_test::temp_dir dir;
    void SetUp() override {
        fs::copy(fs::path(ZAVRO_FIXTURES) / "groundwater", dir.path(), fs::copy_options::recursive);
    }
    zavro_test::command_result run(const std::string& cards) {
        write_file(dir / "outputs.prj", read_file(dir / "aquifer.prj") + cards);
        return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " outputs.prj 2>&1");
    }
};

// The numbers of a text, in order.
std::vector<double> numbers_of(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end != word.c_str() && *end == '\0') values.push_back(v);
    }
    return values;
}

TEST_F(GroundwaterOutputRun, well_levels_follow_the_fixed_head_and_the_pumped_cell) {
    write_file(dir / "wells.loc", "2\n2 1\n2 3\n");
    const auto r = run("OUT_WELL_LOCATION wells.loc\nGW_WELL_LEVEL wells.out\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> lines = lines_of(read_file(dir / "wells.out"));
    // 180 minutes written every 5 minutes, from minute 0.
    ASSERT_EQ(lines.size(), 37u);
    EXPECT_EQ(lines.front(), "    0.00000000    98.000000    97.400000 ");
    double previous = 97.4;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<double> v = numbers_of(lines[i]);
        ASSERT_EQ(v.size(), 3u) << lines[i];
        EXPECT_NEAR(v[0], 5.0 * static_cast<double>(i), 1e-9);
        EXPECT_EQ(lines[i].substr(15, 13), "   98.000000 ") << lines[i];  // the fixed head holds
        EXPECT_LE(v[2], previous) << lines[i];                           // the pumped cell draws down
        previous = v[2];
    }
    EXPECT_LT(previous, 97.4);
    // The last line shows the heads the hotstart keeps for the next run.
    const std::vector<double> hot = numbers_of(read_file(dir / "hotstart_file"));
    ASSERT_GE(hot.size(), 6u + 12u);
    EXPECT_NEAR(previous, hot[6 + 6], 5e-7);  // row 2, column 3 after the 6 header values
}

TEST_F(GroundwaterOutputRun, head_maps_as_grid_files_and_as_a_dataset) {
    fs::create_directories(dir / "heads");
    auto r = run("MAP_TYPE 0\nGW_OUTPUT heads\n");
    ASSERT_EQ(r.status, 0) << r.output;
    // Frames at step 1, every 60 minutes after it, and at the end of the run.
    std::vector<std::string> frames;
    for (const auto& e : fs::directory_iterator(dir / "heads")) frames.push_back(e.path().filename().string());
    std::sort(frames.begin(), frames.end());
    ASSERT_EQ(frames, (std::vector<std::string>{"gw_head.0001.asc", "gw_head.0002.asc", "gw_head.0003.asc",
                                                "gw_head.0004.asc"}));
    const std::string last = read_file(dir / "heads" / "gw_head.0004.asc");
    const std::vector<std::string> rows = lines_of(last);
    ASSERT_EQ(rows.size(), 9u) << last;
    for (int r3 = 6; r3 < 9; ++r3) EXPECT_EQ(rows[r3].substr(0, 8), "98.0000 ") << rows[r3];
    // The last frame is the final state: the hotstart heads to the map's four decimals.
    const std::vector<double> hot = numbers_of(read_file(dir / "hotstart_file"));
    const std::vector<double> map = numbers_of(last.substr(last.find("NODATA_value") + 22));
    ASSERT_EQ(map.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR(map[k], hot[6 + k], 5.01e-5) << k;

    r = run("MAP_TYPE 1\nGW_OUTPUT heads.dat\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string d = read_file(dir / "heads.dat");
    EXPECT_EQ(d.substr(0, d.find("TS 1 ")),
              "DATASET\nOBJTYPE grid2d\nBEGSCL\nOBJID 1016\nND 12\nNC 12\nNAME groundwater_head\n");
    std::size_t frames_in_dataset = 0;
    for (std::size_t at = d.find("TS 1 "); at != std::string::npos; at = d.find("TS 1 ", at + 1)) ++frames_in_dataset;
    EXPECT_EQ(frames_in_dataset, 4u);
    EXPECT_EQ(d.find("ENDDS"), d.size() - 6);
}

// Outputs whose process does not run, or whose place is no cell, stop the run
// at set-up with a coded message.
TEST_F(GroundwaterOutputRun, outputs_without_their_process_or_place_are_refused) {
    zavro_test::temp_dir plain_dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "projects", plain_dir.path(), fs::copy_options::recursive);
    const std::string plain = read_file(plain_dir / "tilted_plane.prj");
    for (const zavro_test::temp_dir* d : {&dir, &plain_dir}) {
        write_file(*d / "wells.loc", "2\n2 1\n4 1\n");
        write_file(*d / "gw.loc", "1\n1 1\n");
    }
    const struct {
        const zavro_test::temp_dir* where;
        std::string project;
        const char* message;
    } cases[] = {
        {&dir, read_file(dir / "aquifer.prj") + "OUT_WELL_LOCATION wells.loc\nGW_WELL_LEVEL wells.out\n",
         "Error: Well level location 2 lies at row 4, column 1, which is not a cell of the watershed.\n"},
        {&plain_dir, plain + "GW_OUTPUT heads.dat\n",
         "Error: The GW_OUTPUT card asks for groundwater heads, but GW_SIMULATION is not given"},
        {&plain_dir, plain + "OUT_WELL_LOCATION wells.loc\nGW_WELL_LEVEL wells.out\n",
         "Error: The GW_WELL_LEVEL card asks for groundwater heads, but GW_SIMULATION is not given"},
        {&plain_dir, plain + "IN_GWFLUX_LOCATION gw.loc\nOUT_GWFLUX_LOCATION gw.out\n",
         "Error: The IN_GWFLUX_LOCATION card asks for the stream-aquifer exchange, which is computed only with "
         "STREAM_LOSS\n"},
    };
    for (const auto& c : cases) {
        write_file(*c.where / "refused.prj", c.project);
        const auto r = zavro_test::run_command("cd " + c.where->str() + " && " ZAVRO_EXE " refused.prj 2>&1");
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << c.message;
    }
}

// A head hotstart that cannot be written (its name is taken by a folder)
// stops the run at set-up, before anything is written: the run's hours are
// not spent on a run whose end-of-run files would be lost.
TEST_F(GroundwaterOutputRun, an_unwritable_head_hotstart_stops_the_run_before_it_writes) {
    fs::create_directories(dir / "hotstart_file");
    const auto r = run("WRITE_OV_HOTSTART depth.hot\n");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Error: the groundwater hotstart hotstart_file would be written as "), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "depth.hot"));
}

}  // namespace
