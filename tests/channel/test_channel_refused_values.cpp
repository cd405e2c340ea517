// Values of the channel files, the channel hotstart, the overland lake file
// and the overland hotstart that no watershed has, each met through the
// executable on the pond valley of fixtures/projects/channel_pond (ground
// 98 to 103 m): the run stops at set-up with status 1, its message names the
// file, the line and the word, and none of the user's files is changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::write_file;

// One text replaced in one file of the project.
struct edit {
    std::string file, from, to;
};

struct refused_case {
    std::vector<edit> edits;
    std::string message;  // must appear in the output
};

// Copies the pond project into `dir` and makes `edits` (an edit of a file
// that is not there writes it).
void prepare_pond(const zavro_test::temp_dir& dir, const std::vector<edit>& edits) {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects/channel_pond", dir.path(), fs::copy_options::recursive);
    for (const edit& e : edits) {
        const fs::path path = dir / e.file;
        std::string text = fs::exists(path) ? read_file(path) : "";
        const std::size_t at = text.find(e.from);
        EXPECT_NE(at, std::string::npos) << e.file << ": " << e.from;
        if (at != std::string::npos) write_file(path, text.replace(at, e.from.size(), e.to));
    }
}

zavro_test::command_result run_pond(const zavro_test::temp_dir& dir) {
    return zavro_test::run_command("cd '" + dir.str() + "' && '" + std::string(ZAVRO_EXE) + "' pond.prj 2>&1");
}

void expect_refused(const std::vector<refused_case>& cases, const std::vector<edit>& common = {}) {
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.message);
        zavro_test::temp_dir dir;
        std::vector<edit> edits = common;
        edits.insert(edits.end(), c.edits.begin(), c.edits.end());
        prepare_pond(dir, edits);
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
        const zavro_test::command_result r = run_pond(dir);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
        EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
    }
}

std::string refusal(const std::string& place, const std::string& rest, const std::string& file) {
    return "Error: " + place + " gives " + rest + "\n  (File: " + file + ")\n";
}

}  // namespace

TEST(channel_refused_values, channel_file_values_are_refused_naming_file_line_and_word) {
    const std::string chn = "pond.chn", rating = "pond_rating.chn";
    const edit rating_project{"pond.prj", "CHANNEL_INPUT    pond.chn", "CHANNEL_INPUT    pond_rating.chn"};
    auto in = [](int line) { return "Line " + std::to_string(line) + " of the channel input file"; };
    expect_refused({
        // An elevation far from the ground of the grid (a pond node at
        // 2^31 m made the run 200 times slower).
        {{{chn, "NODE 1\nELEV 98.0", "NODE 1\nELEV 2147483648"}},
         refusal(in(46), "ELEV the value \"2147483648\", which is outside its range, -902 to 1103.", chn)},
        {{{chn, "CREST_LOW_ELEV 99.1", "CREST_LOW_ELEV -1e308"}},
         refusal(in(41), "CREST_LOW_ELEV the value \"-1e308\", which is outside its range, -902 to 1103.", chn)},
        // Structure and section values: finite and within their ranges.
        {{{chn, "CREST_LENGTH 1", "DIAMETER nan"}},
         refusal(in(40), "DIAMETER the value \"nan\", which is not a finite number.", chn)},
        {{{chn, "CREST_LENGTH 1", "DIAMETER -1"}},
         refusal(in(40), "DIAMETER the value \"-1\", which is outside its range, 0.001 to 10000.", chn)},
        // Sizes of no size: a weir crest, a culvert bore, a bank.
        {{{chn, "CREST_LENGTH 1", "CREST_LENGTH 0"}},
         refusal(in(40), "CREST_LENGTH the value \"0\", which is outside its range, 0.001 to 10000.", chn)},
        {{{chn, "CREST_LENGTH 1", "DIAMETER 0"}},
         refusal(in(40), "DIAMETER the value \"0\", which is outside its range, 0.001 to 10000.", chn)},
        {{{chn, "BANKFULL_DEPTH 1", "BANKFULL_DEPTH 0"}},
         refusal(in(20), "BANKFULL_DEPTH the value \"0\", which is outside its range, 0.001 to 1000.", chn)},
        // CONNECT cards that tell the network differently from its two ends.
        {{{chn, "CONNECT 3 4 1 2", "CONNECT 3 4 0"}},
         "Error in the channel input file pond.chn, line 8: CONNECT gives link 2 the downstream link 3, but the "
         "CONNECT card of link 3 (line 9) does not list link 2 among its upstream links.\n"},
        {{{chn, "CONNECT 4 0 1 3", "CONNECT 4 0 2 3 1"}},
         "Error in the channel input file pond.chn, line 10: CONNECT lists link 1 upstream of link 4, but the "
         "CONNECT card of link 1 (line 7) gives it the downstream link 2.\n"},
        {{{chn, "CONNECT 3 4 1 2", "CONNECT 3 4 1 2 1"}},
         "Error in the channel input file pond.chn, line 9: CONNECT gives link 3 1 upstream link, but the line goes "
         "on with \"1\"; the count must equal the links listed.\n"},
        {{{chn, "CONNECT 3 4 1 2", "CONNECT 3 4 2 2 2"}},
         "Error in the channel input file pond.chn, line 9: CONNECT lists link 2 twice among the upstream links of "
         "link 3.\n"},
        // A structure passes water between two nodes.
        {{{chn, "NUMSTRUCTS 1", "NUMSTRUCTS 1\nNODES 3"}},
         "Error in the channel input file pond.chn, line 39: link 3 is a STRUCTURE link with NODES 3; a structure "
         "link has 2 nodes.\n"},
        {{{chn, "DISCHARGE_COEFF_FORWARD 0.9", "DISCHARGE_COEFF_FORWARD -1e308"}},
         refusal(in(42), "DISCHARGE_COEFF_FORWARD the value \"-1e308\", which is outside its range, 0 to 100.", chn)},
        {{{chn, "BANKFULL_DEPTH 1", "BANKFULL_DEPTH -inf"}},
         refusal(in(20), "BANKFULL_DEPTH the value \"-inf\", which is not a finite number.", chn)},
        {{{chn, "MANNINGS_N 0.035\nNODE 1\nELEV 100.5", "MANNINGS_N 1e11\nNODE 1\nELEV 100.5"}},
         refusal(in(15), "MANNINGS_N the value \"1e11\", which is outside its range, 1e-08 to 10.", chn)},
        // A bed typed ten times too high lies far above the ground it crosses
        // (pond ground 98 to 103 m).
        {{{chn, "NODE 3\nELEV 99.9", "NODE 3\nELEV 999.0"}},
         "Error: the ELEV cards of link 1 in the channel input file pond.chn put the bed of its node 2 at 549.600 m"},
        {{{chn, "ALPHA 1", "ALPHA inf"}},
         refusal(in(2), "ALPHA the value \"inf\", which is not a finite number.", chn)},
        {{{chn, "MAXWSE 100.0", "MAXWSE inf"}},
         refusal(in(33), "MAXWSE the value \"inf\", which is not a finite number.", chn)},
        // Whole numbers are written whole: no prefix of a word is taken.
        {{{chn, "CONNECT 4 0 1 3", "CONNECT 4 0 1 1e308"}},
         refusal(in(10), "an upstream link of CONNECT the value \"1e308\", which is too large in magnitude.", chn)},
        {{{chn, "CONNECT 2 3 1 1", "CONNECT 2.5 3 1 1"}},
         refusal(in(8), "the link of CONNECT the value \"2.5\", which is not a whole number.", chn)},
        {{{chn, "NUMPTS 9", "NUMPTS 9x"}}, refusal(in(34), "NUMPTS the value \"9x\", which is not a number.", chn)},
        // The rating table of a lake: a row that is not finite gave not-finite
        // lake volumes beside a closed balance.
        {{rating_project, {rating, "99.0 370 600", "99.0 nan 600"}},
         refusal(in(37), "the volume of a rating row the value \"nan\", which is not a finite number.", rating)},
        {{rating_project, {rating, "99.2 490 900", "98.9 490 900"}},
         "Error: line 38 of the channel input file pond_rating.chn: the rating row of lake 1 gives the elevation "
         "98.9 m and the volume 490 m3, below those of the row above (99 m, 370 m3); both must rise down the table.\n"},
        {{rating_project, {rating, "INITWSE 98.6", "INITWSE 100.5"}},
         "Error: line 29 of the channel input file pond_rating.chn: lake 1 (link 2) has INITWSE 100.5 m, outside its "
         "rating table (0 to 100 m): its initial volume is unknown.\n"},
    });
}

TEST(channel_refused_values, grid_stream_values_are_refused_naming_file_line_and_word) {
    const std::string gst = "pond.gst";
    auto in = [](int line) { return "Line " + std::to_string(line) + " of the grid-stream file"; };
    expect_refused({
        {{{gst, "CELLIJ 2 2", "CELLIJ 2 2e308"}},
         refusal(in(6), "the column of CELLIJ the value \"2e308\", which is not a finite number.", gst)},
        {{{gst, "CELLIJ 2 2", "CELLIJ 2.0001 2"}},
         refusal(in(6), "the row of CELLIJ the value \"2.0001\", which is not a whole number.", gst)},
        {{{gst, "LINKNODE 1 2 1.0", "LINKNODE 1 2 nan"}},
         refusal(in(8), "the share of LINKNODE the value \"nan\", which is not a finite number.", gst)},
        {{{gst, "LINKNODE 1 2 1.0", "LINKNODE 1 2 100"}},
         refusal(in(8), "the share of LINKNODE the value \"100\", which is outside its range, 0 to 1.", gst)},
        {{{gst, "STREAMCELLS 6", "STREAMCELLS 1e9"}},
         refusal(in(2), "STREAMCELLS the value \"1e9\", which is outside its range, 1 to 27.", gst)},
        // A cell given twice would give its water twice; a node placed whole
        // in a second cell while another lies in none takes that one's water.
        {{{gst, "CELLIJ 2 2", "CELLIJ 1 2"}},
         "Error: line 6 of the grid-stream file pond.gst: CELLIJ 1 2 gives again the stream cell of line 3.\n"},
        {{{gst, "LINKNODE 1 2 1.0", "LINKNODE 1 1 1.0"}},
         "Error: line 8 of the grid-stream file pond.gst: LINKNODE places node 1 of link 1 in the cell CELLIJ 2 2, "
         "but line 5 already placed it whole in the cell CELLIJ 1 2 (its shares add up to 2), while node 2 of link "
         "1 lies in no cell.\n"},
    });
}

// The hydrograph location list: its count equals its entries, and each entry
// is a node of the network.
TEST(channel_refused_values, location_lists_are_refused_naming_file_and_line) {
    const edit listed{"pond.prj", "CHAN_EXPLIC", "IN_HYD_LOCATION hyd.loc\nOUT_HYD_LOCATION hyd.out\nCHAN_EXPLIC"};
    auto in = [](int line) {
        return "Line " + std::to_string(line) + " of the output location file of IN_HYD_LOCATION";
    };
    expect_refused({
        {{listed, {"hyd.loc", "", "1\n1 2\n4 1\n"}},
         "Error: " + in(3) + " goes on with \"4\" after the last of the entries that its count gives; the count "
         "must equal the entries listed.\n  (File: hyd.loc)\n"},
        {{listed, {"hyd.loc", "", "0\n"}},
         "Error: " + in(1) + " gives the count of locations the value \"0\", which is outside its range, 1 to "},
        {{listed, {"hyd.loc", "", "1\n7 1\n"}},
         "Error: " + in(2) + " names link 7, node 1 as location 1; the channel network has links 1 to 4.\n  (File: "
         "hyd.loc)\n"},
        {{listed, {"hyd.loc", "", "1\n4 9\n"}},
         "Error: " + in(2) + " names link 4, node 9 as location 1; link 4 has computational nodes 1 to 3.\n  (File: "
         "hyd.loc)\n"},
    });
}

// The channel hotstart: one line "node link stage" (.dht) and one line "node
// link discharge" (.qht) per node of links 1 and 4, the stream above and
// below the pond (three computational nodes each).
TEST(channel_refused_values, channel_hotstart_values_are_refused_naming_file_line_and_word) {
    const std::vector<edit> hotstart = {
        {"pond.prj", "CHANNEL_INPUT", "READ_CHAN_HOTSTART start\nCHANNEL_INPUT"},
        {"start.dht", "", "1 1 100.35 \n2 1 100.05 \n3 1 99.75 \n1 4 96.5 \n2 4 96.2 \n3 4 95.9 \n"},
        {"start.qht", "", "1 1 0.0\n2 1 0.0\n3 1 0.0\n1 4 0.0\n2 4 0.0\n3 4 0.0\n"},
    };
    // The valid hotstart runs.
    {
        zavro_test::temp_dir dir;
        prepare_pond(dir, hotstart);
        const zavro_test::command_result r = run_pond(dir);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    auto in = [](int line) { return "Line " + std::to_string(line) + " of the channel hotstart"; };
    expect_refused(
        {
            {{{"start.qht", "2 1 0.0", "2 1 nan"}},
             refusal(in(2), "the discharge (m3/s) the value \"nan\", which is not a finite number.", "start.qht")},
            {{{"start.qht", "1 4 0.0", "-2147483648 4 0.0"}},
             "Error: channel hotstart start.qht: line 4 names node -2147483648 of link 4 where node 1 of link 4 is "
             "expected; the file was not written for this channel network.\n"},
            {{{"start.qht", "1 1 0.0", "1 1e308 0.0"}},
             refusal(in(1), "the link number the value \"1e308\", which is too large in magnitude.", "start.qht")},
            // A stage far below the bed started the node dry without a word.
            {{{"start.dht", "3 1 99.75", "3 1 -1e308"}},
             refusal(in(3), "the stage (m) the value \"-1e308\", which is outside its range, -902 to 1103.",
                     "start.dht")},
            {{{"start.dht", "3 1 99.75", "3 1 98.5"}},
             "Error: channel hotstart start.dht: line 3 gives node 3 of link 1 the stage 98.5 m, 1.25 m below its "
             "bed at 99.75 m; a stage lies at or above the bed.\n"},
            // Lines beyond the network: a node the link lacks, a link the
            // network lacks.
            {{{"start.dht", "3 4 95.9 \n", "3 4 95.9 \n4 4 95.6 \n"}},
             "Error: channel hotstart start.dht: line 7 goes on after the last node of the channel network (line "
             "6); the file was not written for this channel network.\n"},
            {{{"start.qht", "3 4 0.0\n", "3 4 0.0\n1 5 0.0\n"}},
             "Error: channel hotstart start.qht: line 7 goes on after the last node of the channel network (line "
             "6); the file was not written for this channel network.\n"},
        },
        hotstart);
}

// The overland lake file and the overland hotstart map, both read at set-up.
TEST(channel_refused_values, overland_lake_and_hotstart_values_are_refused_naming_file_and_place) {
    const std::string head = "north: 90.0\nsouth: 0.0\neast: 30.0\nwest: 0.0\nrows: 9\ncols: 3\n";
    const std::vector<edit> side_lake = {
        {"maps/olake.asc", "", head + "0 0 0\n1 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n"},
        {"side.olf", "", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 102.6 0.0\n"},
        {"pond.prj", "CHAN_EXPLIC", "OVERLAND_LAKE_MAP maps/olake.asc\nOVERLAND_LAKE_FILE side.olf\nCHAN_EXPLIC"},
    };
    auto in = [](int line) { return "Line " + std::to_string(line) + " of the overland lake file"; };
    expect_refused(
        {
            {{{"side.olf", "LAKE 1 102.6", "LAKE 1.9 102.6"}},
             refusal(in(2), "the lake number of LAKE the value \"1.9\", which is not a whole number.", "side.olf")},
            {{{"side.olf", "102.6", "nan"}},
             refusal(in(2), "the water-surface elevation of LAKE the value \"nan\", which is not a finite number.",
                     "side.olf")},
            {{{"side.olf", "102.6 0.0", "102.6 -5"}},
             refusal(in(2), "the volume of LAKE the value \"-5\", which is below its least value, 0.", "side.olf")},
            // The elevation map named as the initial depths: 98 m of water
            // and more on every cell.
            {{{"pond.prj", "CHAN_EXPLIC", "OV_INIT_DEPTH maps/elevation.asc\nCHAN_EXPLIC"}},
             "Error: overland hotstart maps/elevation.asc gives grid cell 1 (row 1, column 1) the depth 103 m; a depth "
             "must lie within 0 to 100 m.\n"},
        },
        side_lake);
}
