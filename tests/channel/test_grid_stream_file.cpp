#include <gtest/gtest.h>

#include <string>

#include "channel/grid_stream_file.hpp"
#include "channel_test_network.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"

namespace {

using namespace zavro;
using namespace zavro_test;

struct GridStreamFile : ::testing::Test {
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }

    temp_dir dir;
    test_network net;
    test_grid grid;
    std::string name;   // resolved name of the file read
    std::string console;

    bool read(const std::string& text, grid_stream_state& out, bool progress = true) {
        file_handle file;
        name = open_text(dir, "streams.gst", text, file);
        capture_output capture(capture_output::both_streams);
        const bool ok = read_grid_stream_file(file, net.view, grid.mask, grid.rows, grid.cols, progress, out);
        console = capture.finish();
        return ok;
    }
};

TEST_F(GridStreamFile, RecordsAndEntriesInFileOrder) {
    // Windows line ends, keywords in any case, comment lines and a header
    // word that only begins with GRIDSTREAMFILE.
    const std::string text = with_crlf(
        "GRIDSTREAMFILE_V2 made by hand\n"
        "streamcells 2\n"
        "# the confluence cell holds three nodes\n"
        "CELLIJ 2 3\n"
        "NumNodes 3\n"
        "LINKNODE 1 3 0.25\n"
        "linknode 2 1 1.0\n"
        "LINKNODE 3 1 0.5\n"
        "\n"
        "CELLIJ 3 4\n"
        "NUMNODES 1\n"
        "LINKNODE 3 5 1.0\n");
    grid_stream_state g;
    ASSERT_TRUE(read(text, g)) << console;
    EXPECT_EQ(console, "Finished reading non-orthogonal channel information from gst file.\n");
    EXPECT_EQ(error_state.fatal, 0);
    ASSERT_EQ(g.streamcells, 2);
    EXPECT_EQ(g.gst_max_nodes, 3);
    EXPECT_EQ(g.gst_ncellsingrid[1], 3);
    EXPECT_EQ(g.gst_ncellsingrid[2], 1);
    struct expected_entry {
        int record, k, link, node;
        double share;
        int cell;
    } entries[] = {{1, 1, 1, 3, 0.25, 6}, {1, 2, 2, 1, 1.0, 6}, {1, 3, 3, 1, 0.5, 6}, {2, 1, 3, 5, 1.0, 11}};
    for (const expected_entry& e : entries) {
        EXPECT_EQ(g.gst_link[e.record][e.k], e.link) << e.record << "," << e.k;
        EXPECT_EQ(g.gst_node[e.record][e.k], e.node) << e.record << "," << e.k;
        EXPECT_EQ(g.gst_pct[e.record][e.k], e.share) << e.record << "," << e.k;
        EXPECT_EQ(g.gst_gnum[e.record][e.k], e.cell) << e.record << "," << e.k;
        EXPECT_EQ(g.gst_sac_weight[e.record][e.k], 0.0);
        EXPECT_EQ(g.gst_Vlat[e.record][e.k], 0.0);
    }
    EXPECT_EQ(g.gst_link[2][2], 0);  // beyond the record's own entries

    grid_stream_state quiet;
    ASSERT_TRUE(read(text, quiet, false));
    EXPECT_EQ(console, "");
}

TEST_F(GridStreamFile, RefusalsNameTheFileAndLine) {
    const std::string header = "GRIDSTREAMFILE\nSTREAMCELLS 1\n";
    const std::string closing = ".\nFile format error, program terminating.\n";
    auto at_line = [&](int line, const std::string& what) {
        return "Error: line " + std::to_string(line) + " of the grid-stream file %s: " + what + closing;
    };
    const std::string bad_header =
        "Error: the grid-stream file %s does not begin with the word GRIDSTREAMFILE (in capitals) on its first "
        "line.\nWithout it no stream cell is known and no water can reach the channels.\n"
        "File format error, program terminating.\n";
    const std::string second_card =
        "Error: the second card of the grid-stream file %s must be STREAMCELLS.\nFile format error, program "
        "terminating.\n";
    struct refusal {
        std::string text, message;
    } cases[] = {
        // A header in lower case is no header: the channels would get no water.
        {"gridstreamfile\nSTREAMCELLS 1\nCELLIJ 1 1\nNUMNODES 1\nLINKNODE 1 1 1\n", bad_header},
        {"", bad_header},
        {"GRIDSTREAMFILE\nCELLIJ 1 1\n", second_card},
        {"GRIDSTREAMFILE\n", second_card},
        {"GRIDSTREAMFILE\nSTREAMCELLS 0\n",
         "Error: Line 2 of the grid-stream file gives STREAMCELLS the value \"0\", which is outside its range, 1 to "
         "12.\n  (File: %s)\n"},
        {"GRIDSTREAMFILE\nSTREAMCELLS\n", "Error: Line 2 of the grid-stream file gives no value for STREAMCELLS.\n"
                                           "  (File: %s)\n"},
        // Positions, links and nodes that the arrays do not hold.
        {header + "CELLIJ 4 1\nNUMNODES 1\nLINKNODE 1 1 1\n",
         at_line(3, "CELLIJ 4 1 lies outside the grid of 3 rows and 4 columns")},
        {header + "CELLIJ 2 0\n", at_line(3, "CELLIJ 2 0 lies outside the grid of 3 rows and 4 columns")},
        {header + "CELLIJ 1 4\n", at_line(3, "CELLIJ 1 4 is not a cell of the watershed mask")},
        {header + "CELLIJ 1 1\nNUMNODES 1\nLINKNODE 4 1 1\n",
         at_line(5, "LINKNODE names link 4; the channel network has links 1 to 3")},
        {header + "CELLIJ 1 1\nNUMNODES 1\nLINKNODE 0 1 1\n",
         at_line(5, "LINKNODE names link 0; the channel network has links 1 to 3")},
        // Node 4 is the last input node of link 1, not one of its computational nodes.
        {header + "CELLIJ 1 1\nNUMNODES 1\nLINKNODE 1 4 1\n",
         at_line(5, "LINKNODE names node 4 of link 1; that link has computational nodes 1 to 3")},
        // Records that do not hold together.
        {header + "LINKNODE 1 1 1\n", at_line(3, "a LINKNODE card before the first CELLIJ card")},
        {header + "NUMNODES 1\n", at_line(3, "a NUMNODES card before the first CELLIJ card")},
        {header + "CELLIJ 1 1\nLINKNODE 1 1 1\n",
         at_line(4, "a LINKNODE card before the NUMNODES card of the stream cell CELLIJ 1 1")},
        {header + "CELLIJ 1 1\nNUMNODES 1\nNUMNODES 2\n",
         at_line(5, "a second NUMNODES card for the stream cell CELLIJ 1 1")},
        {header + "CELLIJ 1 1\nNUMNODES 0\n", at_line(4, "NUMNODES 0; a stream cell holds at least one node")},
        {header + "CELLIJ 1 1\nNUMNODES 1\nLINKNODE 1 1 0.5\nLINKNODE 1 2 0.5\n",
         at_line(6, "more LINKNODE lines than the NUMNODES 1 of the stream cell CELLIJ 1 1")},
        {header + "CELLIJ 1 1\nNUMNODES 2\nLINKNODE 1 1 0.5\n",
         at_line(3, "the stream cell record 1 (CELLIJ 1 1) gives NUMNODES 2 but is followed by 1 LINKNODE lines")},
        {header + "CELLIJ 1 1\n", at_line(3, "the stream cell record 1 (CELLIJ 1 1) has no NUMNODES card")},
        {header + "CELLIJ 1 1\nNUMNODES 1\nLINKNODE 1 1 1\nCELLIJ 1 2\n",
         at_line(6, "a CELLIJ card beyond the 1 stream cells that STREAMCELLS gives")},
        {"GRIDSTREAMFILE\nSTREAMCELLS 2\nCELLIJ 1 1\nNUMNODES 1\nLINKNODE 1 1 1\n",
         "Error: the grid-stream file %s holds 1 stream cell records (CELLIJ cards), but STREAMCELLS gives 2" +
             closing},
    };
    for (const refusal& c : cases) {
        error_state = error_record{};
        grid_stream_state g;
        EXPECT_FALSE(read(c.text, g)) << c.text;
        // The message, then the blank line of the error report.
        EXPECT_EQ(console, with_name(c.message, name) + "\n") << c.text;
        EXPECT_EQ(error_state.fatal, 1) << c.text;
        EXPECT_EQ(g.streamcells, 0) << c.text;
        EXPECT_TRUE(g.gst_link.empty()) << c.text;
    }
}

}  // namespace
