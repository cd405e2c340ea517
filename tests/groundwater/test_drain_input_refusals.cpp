// The drain network and grid-pipe files of the drained field, mutated, through
// the executable: a pipe without size, a cell's share of a tile pipe beyond
// the whole of it, and a file that holds no network (a grid map named in its
// place) stop the run with status 1, naming the file, the line and the word,
// with every file of the project unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(drain_input, pipes_without_size_absurd_shares_and_files_of_no_network_are_refused) {
    const struct {
        const char* file;  // of the fixture
        const char* from;  // text of the file
        const char* to;    // put in its place
        const char* message;
    } cases[] = {
        {"drained.slk", "PIPE 1 1 0.3 0.0 0.007", "PIPE 1 1 0 0.0 0.007",
         "Error: Line 13 of the drain network file gives the pipe diameter the value \"0\", which is below its least "
         "value, 1e-08.\n  (File: drained.slk)\n"},
        {"drained.slk", "PIPE 2 1 0.3 0.0 0.007", "PIPE 2 3 0.3 -2 0.007",
         "Error: Line 14 of the drain network file gives the pipe width the value \"-2\", which is below its least "
         "value, 1e-08.\n"},
        {"drained.gpi", "SPIPE 1 2 1.0", "SPIPE 1 2 99999999999",
         "Error: Line 6 of the grid-pipe file gives the share of the pipe the value \"99999999999\", which is "
         "outside its range, 0 to 1.\n  (File: drained.gpi)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.to);
        zavro_test::temp_dir dir;
        fs::copy(fs::path(ZAVRO_FIXTURES) / "drains" / "drained_field", dir.path(), fs::copy_options::recursive);
        zavro_test::write_file(dir / c.file, replaced(zavro_test::read_file(dir / c.file), c.from, c.to));
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
        const zavro_test::command_result r =
            zavro_test::run_command("cd '" + dir.str() + "' && '" + std::string(ZAVRO_EXE) + "' field.prj");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
        EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
    }
}

// A grid map named as the storm-sewer network: no card of a network at all.
TEST(drain_input, a_grid_map_named_as_the_network_is_no_network) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "drains" / "drained_field", dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / "field.prj",
                           replaced(zavro_test::read_file(dir / "field.prj"), "STORM_SEWER        drained.slk",
                                    "STORM_SEWER        maps/mask.asc"));
    const zavro_test::command_result r =
        zavro_test::run_command("cd '" + dir.str() + "' && '" + std::string(ZAVRO_EXE) + "' field.prj");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Error: the drain network file holds 0 superlinks (CONNECT) and 0 superjunctions "
                            "(SJUNC); it begins with \"north:\" on line 1 and is no drain network.\n  (File: "
                            "maps/mask.asc)\n"),
              std::string::npos)
        << r.output;
}

}  // namespace
