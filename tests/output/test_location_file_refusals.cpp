// The location files of the output series, through the executable on the
// small tilted plane (3 x 4 cells): a count the file or the grid cannot hold,
// a word that is no whole number and a place off the grid stop the run with
// status 1 before it writes anything, naming the file, the line and the word;
// a byte-order mark at the start of a file is passed over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

struct location_case {
    std::string cards;     // appended to the project
    std::string contents;  // of loc.txt
    std::string message;   // must appear in the output; empty for a run that must succeed
};

void prepare_plane(const zavro_test::temp_dir& dir, const location_case& c) {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / "t.prj", zavro_test::read_file(dir / "tilted_plane.prj") + c.cards);
    zavro_test::write_file(dir / "loc.txt", c.contents);
}

zavro_test::command_result run_plane(const zavro_test::temp_dir& dir) {
    return zavro_test::run_command("cd '" + dir.str() + "' && '" + std::string(ZAVRO_EXE) + "' t.prj");
}

TEST(location_files, absurd_counts_and_words_are_refused_naming_file_line_and_word) {
    const std::string hyd = "IN_HYD_LOCATION loc.txt\nOUT_HYD_LOCATION hyd.out\n";
    const std::string theta = "IN_THETA_LOCATION loc.txt\nOUT_THETA_LOCATION theta.out\n";
    const std::string cells = "IN_CELLDEPDIS_LOCATION loc.txt\nOUT_CELLDEPDIS_LOCATION cells.out\n";
    const location_case cases[] = {
        // The largest int: once a crash, now refused by what the file holds.
        {hyd, "2147483647\n1 1\n",
         "Error: Line 1 of the output location file of IN_HYD_LOCATION gives the count of locations the value "
         "\"2147483647\", but the rest of the file holds 1 entry at the most.\n  (File: loc.txt)\n"},
        {theta, "2147483647\n1 1\n",
         "Error: Line 1 of the soil moisture output location file of IN_THETA_LOCATION gives the count of locations "
         "the value "
         "\"2147483647\", which is outside its range, 0 to 12.\n  (File: loc.txt)\n"},
        {cells, "13\n" + std::string(13, '\n') + "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n",
         "Error: Line 1 of the output location file of IN_CELLDEPDIS_LOCATION gives the count of locations the value "
         "\"13\", which is outside its range, 1 to 12.\n  (File: loc.txt)\n"},
        {hyd, "2\n1 1\n\n2 1.5\n",
         "Error: Line 4 of the output location file of IN_HYD_LOCATION gives the node of location 2 the value \"1.5\", "
         "which is not a "
         "whole number.\n  (File: loc.txt)\n"},
        {theta, "1\n3 99999999999\n",
         "Error: Line 2 of the soil moisture output location file of IN_THETA_LOCATION gives the column of location 1 "
         "the value "
         "\"99999999999\", which is outside its range, 1 to 4.\n  (File: loc.txt)\n"},
        {theta, "-1\n", "gives the count of locations the value \"-1\", which is outside its range, 0 to 12."},
    };
    for (const location_case& c : cases) {
        SCOPED_TRACE(c.cards + c.contents.substr(0, 40));
        zavro_test::temp_dir dir;
        prepare_plane(dir, c);
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
        const zavro_test::command_result r = run_plane(dir);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
        EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
    }
}

TEST(location_files, a_byte_order_mark_at_the_start_is_passed_over) {
    zavro_test::temp_dir dir;
    prepare_plane(dir, {"IN_THETA_LOCATION loc.txt\nOUT_THETA_LOCATION theta.out\n", "\xEF\xBB\xBF" "1\n3 4\n", ""});
    const zavro_test::command_result r = run_plane(dir);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(zavro_test::read_file(dir / "theta.out").empty());
}

}  // namespace
