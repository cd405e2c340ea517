// Numbers as people type them, through the real program: a decimal comma, a
// thousands separator, a number with junk after it, a card without its value
// and words a card does not take are refused in every reader, naming the
// file, the line and the card or table, before anything is written; a table
// or map value obeys the range of the card it stands for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

const std::string grid_header = "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n";
// The tilted plane takes its roughness from the ROUGHNESS table of the
// long-term fixture (its one row ends in the Manning n 0.035) or a map: its
// uniform MANNING_N card goes.
const std::pair<std::string, std::string> no_uniform_n{"tilted_plane.prj", "MANNING_N        0.035\n|"};
std::vector<std::pair<std::string, std::string>> table_roughness(const std::string& n) {
    return {no_uniform_n, {"long_term_south.cmt", "0.035\nEVAPOTRANSPIRATION|" + n + "\nEVAPOTRANSPIRATION"}};
}
const std::string point_advice = "a number takes a point as its decimal mark (12.5) and no thousands separator";

struct typed_case {
    std::string fixture;      // folder under the fixtures
    std::string project;      // its project file
    std::string added_cards;  // appended to the project file
    std::vector<std::pair<std::string, std::string>> files;  // (re)written before the run
    std::vector<std::pair<std::string, std::string>> edits;  // file, "old|new": one text replaced
    std::string message;                                     // must appear in the output
    std::string mode = {};  // a switch before the file ("-slm "), empty for a single run
};

zavro_test::command_result run_case(const typed_case& c, zavro_test::temp_dir& dir) {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/" + c.fixture, dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / c.project, zavro_test::read_file(dir / c.project) + c.added_cards);
    for (const auto& [file, contents] : c.files) zavro_test::write_file(dir / file, contents);
    for (const auto& [file, edit] : c.edits) {
        const std::size_t bar = edit.find('|');
        std::string text = zavro_test::read_file(dir / file);
        const std::size_t at = text.find(edit.substr(0, bar));
        EXPECT_NE(at, std::string::npos) << file << ": " << edit;
        if (at != std::string::npos) text.replace(at, bar, edit.substr(bar + 1));
        zavro_test::write_file(dir / file, text);
    }
    return zavro_test::run_command("cd '" + dir.str() + "' && '" + std::string(ZAVRO_EXE) + "' " + c.mode +
                                   c.project);
}

void expect_refused(const std::vector<typed_case>& cases) {
    for (const typed_case& c : cases) {
        SCOPED_TRACE(c.fixture + ": " + c.added_cards + c.message);
        zavro_test::temp_dir dir;
        const zavro_test::command_result r = run_case(c, dir);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
    }
}

TEST(typed_numbers, project_cards_read_each_value_whole_or_refuse_it) {
    const std::string at = "Error in project file tilted_plane.prj, line 29: card ";
    expect_refused({
        // A decimal comma or a thousands separator once kept the first word:
        // 12 mm/h, one minute, "Outlet slope not specified".
        {"projects", "tilted_plane.prj", "RAIN_INTENSITY 12,5\n", {}, {},
         at + "RAIN_INTENSITY: \"12,5\" is not a number: " + point_advice + ".\n"},
        {"projects", "tilted_plane.prj", "TOT_TIME 1,000\n", {}, {},
         at + "TOT_TIME: \"1,000\" is not a number: " + point_advice + ".\n"},
        {"projects", "tilted_plane.prj", "OUTSLOPE 0,01\n", {}, {}, at + "OUTSLOPE: \"0,01\" is not a number"},
        // A second value without a word, a switch given a value, a name cut
        // at a blank.
        {"projects", "tilted_plane.prj", "RAIN_INTENSITY 12 5\n", {}, {},
         at + "RAIN_INTENSITY: the card takes one value, and \"5\" is more than that (a comment begins with #).\n"},
        {"projects", "tilted_plane.prj", "START_TIME 6 30 15\n", {}, {},
         at + "START_TIME: the card takes two values, and \"15\" is more than that"},
        {"projects", "tilted_plane.prj", "QUIET 0\n", {}, {},
         at + "QUIET: the card takes no value, and \"0\" is more than that"},
        {"projects", "tilted_plane.prj", "ELEVATION maps/elevation.asc maps/mask.asc\n", {}, {},
         "Error in project file tilted_plane.prj, line 29: ELEVATION takes one file name, and \"maps/elevation.asc "
         "maps/mask.asc\" is more than one word; write a name with blanks in double quotes."},
        // A numeric card without its value never stands for 0.
        {"projects", "tilted_plane.prj", "MANNING_N\n", {}, {}, at + "MANNING_N: the Manning n is missing.\n"},
        {"projects", "tilted_plane.prj", "EVENT_MIN_Q\n", {}, {}, at + "EVENT_MIN_Q: the discharge (m3/s) is missing"},
        {"projects", "tilted_plane.prj", "START_DATE 2000 1\n", {}, {}, at + "START_DATE: the day is missing.\n"},
        // Cards that take a number or a name read a word written as a number
        // whole.
        {"projects", "tilted_plane.prj", "RETEN_DEPTH 5abc\n", {}, {}, at + "RETEN_DEPTH: \"5abc\" is not a number.\n"},
        {"projects", "tilted_plane.prj", "OVERTYPE 1.5\n", {}, {}, at + "OVERTYPE: \"1.5\" is not an integer.\n"},
        {"projects", "tilted_plane.prj", "INIT_SWE_DEPTH 2,5\n", {}, {}, at + "INIT_SWE_DEPTH: \"2,5\" is not a number"},
    });
}

TEST(typed_numbers, nutrient_cards_take_a_whole_number_a_map_or_nothing) {
    const std::string at = "Error in project file plane.prj, line 34: card OV_INIT_NO3: ";
    std::vector<typed_case> cases;
    for (const std::string word : {"8.0abc", "8.0%", "8.0;", "-8.0e"})
        cases.push_back({"krl_soil", "plane.prj", "OV_INIT_NO3 " + word + "\n", {}, {},
                         at + "\"" + word + "\" is not a number.\n"});
    cases.push_back({"krl_soil", "plane.prj", "OV_INIT_NO3 8,0\n", {}, {},
                     at + "\"8,0\" is not a number: " + point_advice});
    cases.push_back({"krl_soil", "plane.prj", "ST_INIT_DO 8 9\n", {}, {},
                     "card ST_INIT_DO: the card takes one value, and \"9\" is more than that"});
    // A word that is no number names a map; the map that cannot be opened
    // names its card.
    cases.push_back({"krl_soil", "plane.prj", "OV_INIT_NO3 no3_map.asc\n", {}, {},
                     "Error: Unable to open the nutrient file no3_map.asc\n  (Card OV_INIT_NO3, line 34 of the "
                     "project file plane.prj)\n"});
    expect_refused(cases);
}

TEST(typed_numbers, files_the_cards_name_refuse_a_comma_or_junk_in_a_number) {
    const std::string series = "ZAVRO_TS\nflow\nABSOLUTE\n2000 1 1 0 0 1.0\n2000 1 1 1 0 ";
    expect_refused({
        // A mapping-table row: a silt loam's 0,34 cm/h was read as 0.
        {"projects", "tilted_plane.prj", "MAPPING_TABLE long_term_south.cmt\n", {}, table_roughness("0,035"),
         "Error: the row at line 6 of the ROUGHNESS table in file long_term_south.cmt holds \"0,035\" as its value "
         "1, which is no number: " + point_advice},
        {"projects", "tilted_plane.prj", "MAPPING_TABLE long_term_south.cmt\n", {}, table_roughness("0.035n"),
         "holds \"0.035n\", which is no number, in the place of its value 1"},
        {"projects", "tilted_plane.prj", "MAPPING_TABLE long_term_south.cmt\n", {},
         {no_uniform_n, {"long_term_south.cmt", "NUM_IDS 1\n|NUM_IDS 1,5\n"}},
         "Error: Line 4 of the mapping table file gives NUM_IDS (the rows of its table) the value \"1,5\", which is "
         "not a number: " + point_advice},
        {"contaminant", "contam.prj", "", {}, {{"contam.cmt", "PRECIP_CONC 0.5|PRECIP_CONC 0,5"}},
         "Error: Line 7 of the mapping table file gives PRECIP_CONC of the CONTAMINANT_TRANSPORT table the value "
         "\"0,5\", which is not a number: " + point_advice},
        {"sediment", "plane.prj", "", {}, {{"sediment.cmt", "2.65 0.03 0.0 silt|2,65 0.03 0.0 silt"}},
         "Error: Line 7 of the mapping table file gives the specific gravity of size class 2 of the SEDIMENTS "
         "table the value \"2,65\", which is not a number: " + point_advice},
        {"contaminant", "contam.prj", "", {}, {{"contam.cmt", "NUM_IDS 2\n|NUM_IDS 2,5\n"}},
         "Line 9 of the mapping table file gives NUM_IDS of constituent #1 (the rows of its table) the value \"2,5\", "
         "which is not a number: " + point_advice},
        // Series rows.
        {"projects", "tilted_plane.prj", "TIME_SERIES_FILE series.ts\n", {{"series.ts", series + "1,5\nEND_TS\n"}},
         {},
         "Error: time series [flow] in file series.ts, line 5: \"1,5\" is not a number: " + point_advice +
             "; a row holds year, month, day, hour, minute and one value.\n"},
        {"projects", "tilted_plane.prj", "TIME_SERIES_FILE series.ts\n", {{"series.ts", series + "1.5x\nEND_TS\n"}},
         {}, "line 5: \"1.5x\" is not a number; a row holds"},
        // A gage value.
        {"projects", "tilted_plane_gages.prj", "", {}, {{"two_storms.gag", "0 15 3.0|0 15 3,0"}},
         "The value of gage 1 on time record 2 is \"3,0\": a finite number of mm or mm/h was expected.\nA number "
         "takes a point as its decimal mark (12.5) and no thousands separator.\n"},
        // The channel file.
        {"projects/channel_pond", "pond.prj", "", {}, {{"pond.chn", "DX 10\n|DX 10,5\n"}},
         "gives DX the value \"10,5\", which is not a number: " + point_advice},
        // The toolbox's control file.
        {"../../examples/v_catchment", "estimate.pst", "", {}, {{"estimate.pst", "factor 0.15 |factor 0,15 "}},
         "estimate.pst, line 15: PARVAL1 must be a real number, found \"0,15\" (" + point_advice + ")", "-slm "},
    });
}

TEST(typed_numbers, a_table_or_map_value_obeys_the_range_of_its_card) {
    expect_refused({
        // MANNING_N stops at 10: so do its table and its map.
        {"projects", "tilted_plane.prj", "MAPPING_TABLE long_term_south.cmt\n", {}, table_roughness("15"),
         "Error: the row at line 6 of the ROUGHNESS table in file long_term_south.cmt gives identifier 1 the "
         "Manning's n 15; it must lie from 0 to 10.\n"},
        {"projects", "tilted_plane.prj", "ROUGHNESS maps/n.asc\n",
         {{"maps/n.asc", grid_header + "0.035 0.035 0.035 0.035\n0.035 50 0.035 0.035\n0.035 0.035 0.035 0.035\n"}},
         {no_uniform_n},
         "Overland Manning n=50 at grid cell 6 (row 2, column 2) from map maps/n.asc; it must be above 0 and at "
         "most 10, as on the MANNING_N card."},
        // A contaminant's decay in its table obeys OV_DECAY_COEF (0 to 1e6 per day).
        {"contaminant", "contam.prj", "", {}, {{"contam.cmt", " 1 2 3 4 5 6 7 8\n| 1 2e7 3 4 5 6 7 8\n"}},
         "gives identifier 1 the decay coefficient 2e+07; it must lie from 0 to 1e+06.\n"},
        // RETENTION stops at 0: so does the RETEN_DEPTH map.
        {"projects", "tilted_plane.prj", "RETEN_DEPTH maps/ret.asc\n",
         {{"maps/ret.asc", grid_header + "5 5 5 5\n5 5 -5 5\n5 5 5 5\n"}}, {},
         "Error: the retention depth -5 mm at grid cell 7 (row 2, column 3) of map maps/ret.asc lies outside the "
         "range of the RETENTION card, from 0 to 10000 mm.\n"},
    });
}

// What a person may write beside a value still reads as before: a comment
// after the values.
TEST(typed_numbers, a_comment_after_the_values_changes_nothing) {
    zavro_test::temp_dir plain, commented;
    const typed_case base{"projects", "tilted_plane.prj", "", {}, {}, ""};
    typed_case with_comment = base;
    with_comment.edits = {{"tilted_plane.prj", "RAIN_INTENSITY   12.0|RAIN_INTENSITY   12.0 # mm/h"},
                          {"tilted_plane.prj", "START_TIME       0 0|START_TIME       0 0 #midnight"}};
    const zavro_test::command_result a = run_case(base, plain);
    const zavro_test::command_result b = run_case(with_comment, commented);
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_EQ(zavro_test::read_file(plain / "run.otl"), zavro_test::read_file(commented / "run.otl"));
}

}  // namespace
