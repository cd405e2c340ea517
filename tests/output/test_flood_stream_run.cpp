// The flood stream of a run from the command line: the highest water surface
// every channel node reached, against the stages the run wrote at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// The link lines of each block of a link/node file, split into their words.
using block = std::vector<std::vector<std::string>>;

std::vector<block> linknode_blocks(const std::string& text) {
    std::vector<block> blocks;
    bool in_block = false;
    for (const std::string& line : zavro_test::lines_of(text)) {
        if (line.rfind("TS ", 0) == 0) {
            blocks.emplace_back();
            in_block = true;
            continue;
        }
        if (!in_block || line.empty()) {
            in_block = in_block && !line.empty();
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        blocks.back().push_back(w);
    }
    return blocks;
}

// The pond valley with the banks of its two trapezoid links lowered to
// 0.02 m, so the storm floods them, and the stage and depth of every node
// written at every step.
TEST(FloodStreamRun, each_node_holds_the_highest_stage_of_the_run) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects/channel_pond", dir.path(), fs::copy_options::recursive);
    std::string channel = zavro_test::read_file(dir / "pond.chn");
    for (std::size_t at = channel.find("BANKFULL_DEPTH 1"); at != std::string::npos;
         at = channel.find("BANKFULL_DEPTH 1", at))
        channel.replace(at, 16, "BANKFULL_DEPTH 0.02");
    zavro_test::write_file(dir / "pond.chn", channel);
    std::string project;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "pond.prj")))
        project += (line.rfind("HYD_FREQ", 0) == 0 ? "HYD_FREQ 0.0833333333" : line) + "\n";
    zavro_test::write_file(dir / "pond.prj",
                           project + "FLOOD_STREAM pond.fld\nCHAN_STAGE pond.stg\nCHAN_DEPTH pond.dep\n");

    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string flood = zavro_test::read_file(dir / "pond.fld");
    ASSERT_EQ(flood.rfind("ZAVRO_LINKNODE_FLOOD_STREAM_DEPTH\nNUM_LINKS     4\nTIME_STEP     0\n", 0), 0u) << flood;
    EXPECT_NE(flood.find("\nTS    1\n"), std::string::npos);
    const std::vector<block> flood_blocks = linknode_blocks(flood);
    const std::vector<block> stages = linknode_blocks(zavro_test::read_file(dir / "pond.stg"));
    const std::vector<block> depths = linknode_blocks(zavro_test::read_file(dir / "pond.dep"));
    ASSERT_EQ(flood_blocks.size(), 1u);
    ASSERT_GT(stages.size(), 2000u);  // every 5 s step of the 3 hours
    ASSERT_EQ(depths.size(), stages.size());

    // Word by word, the flood block is the largest of the stage blocks: the
    // same counts and flags, and at every node the highest stage written.
    const block& top = flood_blocks[0];
    ASSERT_EQ(top.size(), 4u);
    for (std::size_t l = 0; l < top.size(); ++l) {
        ASSERT_EQ(top[l].size(), stages[0][l].size()) << "link " << l + 1;
        for (std::size_t w = 0; w < top[l].size(); ++w) {
            double highest = -1e300;
            for (const block& b : stages) highest = std::max(highest, std::strtod(b[l][w].c_str(), nullptr));
            EXPECT_NEAR(std::strtod(top[l][w].c_str(), nullptr), highest, 1e-5) << "link " << l + 1 << " word " << w;
        }
    }
    // Both trapezoids (links 1 and 4) stood above their 0.02 m banks.
    for (const std::size_t l : {0u, 3u}) {
        double deepest = 0;
        for (const block& b : depths)
            for (std::size_t w = 2; w < b[l].size(); w += 2)
                deepest = std::max(deepest, std::strtod(b[l][w].c_str(), nullptr));
        EXPECT_GT(deepest, 0.02) << "link " << l + 1;
    }
}

// Without a channel network the flood stream has no node to hold: the run
// stops at set-up and says which card is missing.
TEST(FloodStreamRun, a_project_without_channels_is_refused_at_set_up) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / "plane.prj", zavro_test::read_file(dir / "tilted_plane.prj") + "FLOOD_STREAM plane.fld\n");
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " plane.prj 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("FLOOD_STREAM asks for the highest water surface of every channel node, but the "
                              "project has no\nchannel network: give CHANNEL_INPUT, or remove FLOOD_STREAM."),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Running...."), std::string::npos);
}

}  // namespace
