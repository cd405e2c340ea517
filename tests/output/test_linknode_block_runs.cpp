// The link/node files of a run through the executable: the header's NUM_TS
// counts the blocks the file holds, whatever the step and the interval.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;

int blocks_in(const std::string& text) {
    int blocks = 0;
    for (const std::string& line : zavro_test::lines_of(text))
        if (line.rfind("TS ", 0) == 0) ++blocks;
    return blocks;
}

}  // namespace

// The pond valley of fixtures/projects/channel_pond for 30 minutes: one block
// at minute 0 and one every HYD_FREQ minutes after it (steps that do not
// divide the interval or the run included); the flood stream holds one.
TEST(linknode_block_runs, num_ts_counts_the_blocks_written) {
    struct case_t {
        const char* timestep;
        const char* hyd_freq;
    } cases[] = {{"5", "1"}, {"7", "1"}, {"30", "2"}, {"60", "7"}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string("TIMESTEP ") + c.timestep + ", HYD_FREQ " + c.hyd_freq);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects/channel_pond", dir.path(), fs::copy_options::recursive);
        std::string project;
        for (const std::string& line : zavro_test::lines_of(read_file(dir / "pond.prj")))
            if (line.rfind("TIMESTEP", 0) != 0 && line.rfind("HYD_FREQ", 0) != 0 && line.rfind("TOT_TIME", 0) != 0)
                project += line + "\n";
        project += std::string("TOT_TIME 30\nTIMESTEP ") + c.timestep + "\nHYD_FREQ " + c.hyd_freq +
                   "\nCHAN_DEPTH pond.dep\nFLOOD_STREAM flood.out\n";
        zavro_test::write_file(dir / "blocks.prj", project);
        const auto r = zavro_test::run_command("cd " + dir.str() + " && " + ZAVRO_EXE + " blocks.prj");
        ASSERT_EQ(r.status, 0) << r.output;

        const std::string depth = read_file(dir / "pond.dep");
        EXPECT_GT(blocks_in(depth), 1);
        EXPECT_EQ(zavro_test::value_after(depth, "NUM_TS"), blocks_in(depth));
        const std::string flood = read_file(dir / "flood.out");
        EXPECT_EQ(zavro_test::value_after(flood, "NUM_TS"), 1.0);
        EXPECT_EQ(blocks_in(flood), 1);
    }
}
