#include <gtest/gtest.h>

#include <string>

#include "channel/channel_lake_data.hpp"
#include "channel_test_network.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"

namespace {

using namespace zavro;
using namespace zavro_test;

// Ground of cells 1..11 of the test grid, m.
const double ground[12] = {0, 101, 102, 102.5, 104, 104.5, 106, 107, 108, 109, 110, 111};

struct ChannelLakeData : ::testing::Test {
    void SetUp() override {
        error_state = error_record{};
        alloc_int_vector(gwbound, grid.num_cells, "gwbound");
        for (int k = 1; k <= grid.num_cells; ++k) gwbound[k] = 1;
        in.rows = grid.rows;
        in.cols = grid.cols;
        in.mask = &grid.mask;
        in.num_cells = grid.num_cells;
        in.elevation = ground;
        in.gridsize = 10.0;
    }
    void TearDown() override { error_state = error_record{}; }

    temp_dir dir;
    test_network net;
    test_grid grid;
    channel_lake_inputs in;
    ivec1 lake_mask, gwbound;
    std::string name;
    std::string console;

    bool read(const std::string& text, channel_lake_state& out) {
        file_handle file;
        name = open_text(dir, "network.chn", text, file);
        capture_output capture(capture_output::both_streams);
        const bool ok = read_channel_lake_data(file, net.view, in, lake_mask, gwbound, out);
        console = capture.finish();
        return ok;
    }
};

// Three lakes: a sequence lake with lake losses whose 12 search points run
// over two lines; a static rating lake that also takes a cell above its
// level; a rating lake whose level lies below its first rating row.
const std::string three_lakes =
    "ZAVRO_CHAN\n"
    "LINKS 3\n"
    "LINK 2\n"
    "LAKE\n"
    "MLAKE 0.5\n"
    "MINWSE 100\n"
    "INITWSE 102.5\n"
    "MAXWSE 110\n"
    "NUMPTS 12\n"
    "1 1 1 2 1 3 2 3 2 4 3 1 3 2 3 3 3 4 2 3\n"
    "2 4 3 1\n"
    "LINK 1\n"
    "STRUCTURE\n"  // not a lake card: ignored here
    "lake\n"
    "Static\n"
    "NUMRATE 2\n"
    "104 1000 400\n"
    "106 3000 600\n"
    "INITWSE 105\n"
    "NUMPTS 3\n"
    "2 1 2 2 2 3\n"
    "LINK 3\n"
    "LAKE\n"
    "NUMRATE 1\n"
    "108 500 50\n"
    "INITWSE 107.5\n"
    "NUMPTS 10\n"
    "2 4 3 1 3 2 3 3 3 4 3 1 3 2 3 3 3 4 3 1\n"
    "MINWSE 97\n";

TEST_F(ChannelLakeData, InitialLevelVolumeAreaAndCells) {
    net.view.num_lakes = 3;
    in.mlake_on = 1;
    in.gw_simulation = 1;
    channel_lake_state s;
    ASSERT_TRUE(read(with_crlf(three_lakes), s)) << console;
    EXPECT_EQ(error_state.fatal, 0);
    // What the cards leave out is a warning at set-up: no lake drains
    // through a structure link, lake 2 gives neither bound of its level and
    // lake 3 no upper bound.
    const auto lake = [&](int j, int link, int line) {
        return "Warning: lake " + std::to_string(j) + " (link " + std::to_string(link) + ", LAKE card at line " +
               std::to_string(line) + " of the channel input file " + name + ") ";
    };
    const std::string keeps = "so it keeps all the water it receives.\n";
    const std::string no_outlet = "drains into link 3, which is no structure link: no structure takes water out of "
                                  "the lake, " + keeps;
    EXPECT_EQ(console,
              lake(1, 2, 4) + no_outlet +
              lake(2, 1, 14) + "has no MINWSE card: its lowest water-surface elevation is 0 m.\n" +
              lake(2, 1, 14) + "has no MAXWSE card: its highest water-surface elevation is 0 m.\n" +
              lake(2, 1, 14) + no_outlet +
              lake(3, 3, 23) + "has no MAXWSE card: its highest water-surface elevation is 0 m.\n" +
              lake(3, 3, 23) + "ends the channel network: no structure link drains it, " + keeps +
              "Minimum Water Surface Elevation Lake #1: 100.00\n"
              "Initial Water Surface Elevation Lake #1: 102.50\n"
              "Maximum Water Surface Elevation Lake #1: 110.00\n"
              "number of coords for lake #1's search order: 12\n"
              "Simulating Lake Losses for Lake #1, Bed Thickness: 0.5 m\n"
              "Minimum Water Surface Elevation Lake #2: 0.00\n"
              "Initial Water Surface Elevation Lake #2: 105.00\n"
              "Maximum Water Surface Elevation Lake #2: 0.00\n"
              "number of coords for lake #2's search order: 3\n"
              "Minimum Water Surface Elevation Lake #3: 97.00\n"
              "Initial Water Surface Elevation Lake #3: 107.50\n"
              "Maximum Water Surface Elevation Lake #3: 0.00\n"
              "number of coords for lake #3's search order: 10\n");

    EXPECT_EQ(s.lake2link[1], 2);
    EXPECT_EQ(s.lake2link[2], 1);
    EXPECT_EQ(s.lake2link[3], 3);
    // Points 11 and 12 come from the second line after NUMPTS.
    EXPECT_EQ(s.lake_search[1][1][11], 2);
    EXPECT_EQ(s.lake_search[1][2][11], 4);
    EXPECT_EQ(s.lake_search[1][1][12], 3);
    EXPECT_EQ(s.lake_search[1][2][12], 1);
    EXPECT_EQ(s.lake_rate_volume[2][2], 3000.0);
    EXPECT_EQ(s.Mlake[1], 0.5);
    EXPECT_EQ(s.calc_loss[1], 1);
    EXPECT_EQ(s.calc_loss[2], 0);

    // Sequence lake: cells 1 and 2 lie below 102.5; cell 3 lies at the level
    // and stays dry. Volume = sum of (level - ground) x 10 m x 10 m.
    EXPECT_EQ(s.lake_cells[1], 2);
    EXPECT_DOUBLE_EQ(s.lake_volume[1], (1.5 + 0.5) * 100.0);
    EXPECT_DOUBLE_EQ(s.lake_area[1], 200.0);
    // Static rating lake: all three listed cells, cell 6 (106 m) above the
    // level too; volume and area halfway along the rating rows.
    EXPECT_EQ(s.lake_cells[2], 3);
    EXPECT_DOUBLE_EQ(s.lake_volume[2], 2000.0);
    EXPECT_DOUBLE_EQ(s.lake_area[2], 500.0);
    // Rating lake below its first row: the rating runs linearly from row 0.
    EXPECT_EQ(s.lake_cells[3], 1);
    EXPECT_DOUBLE_EQ(s.lake_volume[3], 500.0 * 107.5 / 108.0);
    EXPECT_DOUBLE_EQ(s.lake_area[3], 50.0 * 107.5 / 108.0);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(s.lake_elev[j], s.initwse[j]) << j;
        EXPECT_EQ(s.prevlake_volume[j], s.lake_volume[j]) << j;
        EXPECT_EQ(s.lake_volume_last_chan[j], s.lake_volume[j]) << j;
    }

    const int expected_lake[12] = {0, 1, 1, 0, 2, 2, 2, 3, 0, 0, 0, 0};
    const int expected_gwbound[12] = {0, 7, 7, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int k = 1; k <= grid.num_cells; ++k) {
        EXPECT_EQ(lake_mask[k], expected_lake[k]) << k;
        EXPECT_EQ(gwbound[k], expected_gwbound[k]) << k;
        EXPECT_EQ(s.new_flooded_grid[k], 0);
    }
    EXPECT_EQ(s.pct_flooded.rows(), 7);
    EXPECT_EQ(s.pct_flooded.cols(), 4);

    // The network as read.
    EXPECT_EQ(s.og_links, 3);
    EXPECT_EQ(s.og_lytpe[2], 32);
    EXPECT_EQ(s.og_dslink[1], 3);
    EXPECT_EQ(s.og_ndep[3], 2);
    EXPECT_EQ(s.og_uslinks[3][1], 1);
    EXPECT_EQ(s.og_uslinks[3][2], 2);
}

TEST_F(ChannelLakeData, LakeLossCellsOnlyWithLossesAndGroundwater) {
    net.view.num_lakes = 3;
    struct switches {
        int mlake_on, gw_simulation, lake_cell_type;
    } cases[] = {{1, 1, 7}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}};
    for (const switches& c : cases) {
        in.mlake_on = c.mlake_on;
        in.gw_simulation = c.gw_simulation;
        for (int k = 1; k <= grid.num_cells; ++k) gwbound[k] = 1;
        channel_lake_state s;
        ASSERT_TRUE(read(three_lakes, s)) << console;
        EXPECT_EQ(gwbound[1], c.lake_cell_type) << c.mlake_on << c.gw_simulation;
        EXPECT_EQ(gwbound[4], 1);  // lake 2 has no MLAKE card
        EXPECT_EQ(s.Mlake.empty(), c.mlake_on == 0);
        // The codes as the groundwater input gave them, before the lakes.
        EXPECT_EQ(s.og_gwbound_type.empty(), c.gw_simulation == 0);
        if (!s.og_gwbound_type.empty()) {
            EXPECT_EQ(s.og_gwbound_type[1], 1);
        }
    }
}

TEST_F(ChannelLakeData, AFixedHeadUnderALossLakeKeepsItsHead) {
    net.view.num_lakes = 3;
    in.mlake_on = 1;
    in.gw_simulation = 1;
    gwbound[2] = 2;
    channel_lake_state s;
    ASSERT_TRUE(read(three_lakes, s)) << console;
    EXPECT_EQ(gwbound[1], 7);
    EXPECT_EQ(gwbound[2], 2);
    EXPECT_EQ(s.og_gwbound_type[2], 2);
}

TEST_F(ChannelLakeData, ALakeBedWithoutThicknessIsRefusedNamingTheLine) {
    net.view.num_lakes = 3;
    in.mlake_on = 1;
    for (const char* given : {"-0.5", "0", "thick"}) {
        error_state = error_record{};
        std::string text = three_lakes;
        text.replace(text.find("MLAKE 0.5"), 9, std::string("MLAKE ") + given);
        channel_lake_state s;
        EXPECT_FALSE(read(text, s)) << given;
        EXPECT_NE(console.find("line 5 of the channel input file"), std::string::npos) << console;
        EXPECT_NE(console.find(std::string("MLAKE of lake 1 gives the bed thickness \"") + given + "\""),
                  std::string::npos)
            << console;
    }
}

TEST(LakeRating, LinearBetweenRowsFromZero) {
    matrix1 x, y;
    alloc_double_matrix_named(2, 4, x, "x");
    alloc_double_matrix_named(2, 4, y, "y");
    const double xs[] = {10, 20, 20, 30}, ys[] = {100, 200, 250, 400};
    for (int r = 1; r <= 4; ++r) {
        x[1][r] = xs[r - 1];
        y[1][r] = ys[r - 1];
    }
    // Lake 2: a first row at x = 0 makes row 0 an interval of no width.
    x[2][1] = 0;
    y[2][1] = 5;
    x[2][2] = 10;
    y[2][2] = 15;
    struct look_up {
        int lake;
        double x;
        int n;
        double y;
        bool message;
    } cases[] = {
        {1, 5, 4, 50, false},    {1, 10, 4, 100, false},  {1, 15, 4, 150, false}, {1, 20, 4, 200, false},
        {1, 25, 4, 325, false},  {1, 30, 4, 400, false},  {1, 30.5, 4, 400, true},  {1, -1, 4, 0, true},
        {1, 5, 0, 0, true},      {2, 0, 2, 5, false},     {2, 5, 2, 10, false},  {2, 1e9, 2, 15, true},
    };
    for (const look_up& c : cases) {
        capture_output capture(capture_output::both_streams);
        const double value = interp_lake_rating(c.lake, c.x, c.n, x, y);
        const std::string printed = capture.finish();
        EXPECT_DOUBLE_EQ(value, c.y) << c.lake << " " << c.x;
        EXPECT_EQ(printed, c.message ? "Error: something is really messed up with your lake rating curve for lake [" +
                                           std::to_string(c.lake) + "].\n"
                                     : "")
            << c.x;
    }
}

TEST_F(ChannelLakeData, RefusalsNameTheFileAndLine) {
    const std::string closing = ".\nProgram terminated.\n";
    auto at_line = [&](int line, const std::string& what) {
        return "Error: line " + std::to_string(line) + " of the channel input file %s: " + what + closing;
    };
    struct refusal {
        std::string text, message;
    } cases[] = {
        // A lake card before any LAKE card would be lost.
        {"ZAVRO_CHAN\nLINK 2\nINITWSE 100\nLAKE\n",
         at_line(3, "the INITWSE card comes before the first LAKE card and belongs to no lake")},
        {"ZAVRO_CHAN\nLAKE\nINITWSE 100\n", at_line(2, "a LAKE card in the block of link 0; the network has links 1 to 3")},
        {"ZAVRO_CHAN\nLINK 2\nLAKE\nINITWSE 103\nNUMRATE 3\n100 0 0\n101 10 10\n",
         at_line(5, "NUMRATE 3 for lake 1, but the file ends after 2 rating lines")},
        {"ZAVRO_CHAN\nLINK 2\nLAKE\nNUMRATE -1\n",
         "Error: Line 4 of the channel input file gives NUMRATE the value \"-1\", which is below its least value, "
         "0.\n  (File: %s)\n"},
        // The largest int: sized by the lines the file has, not by the count.
        {"ZAVRO_CHAN\nLINK 2\nLAKE\nNUMRATE 2147483647\n100 0 0\n",
         at_line(4, "NUMRATE 2147483647 for lake 1, but the file ends after 1 rating lines")},
        {"ZAVRO_CHAN\nLINK 2\nLAKE\nINITWSE 103\nNUMPTS 2147483647\n1 1 1 2\n",
         at_line(5, "NUMPTS 2147483647 for lake 1 needs 214748365 lines of points, but the file ends after 1")},
        {"ZAVRO_CHAN\nLINK 2\nLAKE\nINITWSE 103\nNUMPTS 11\n1 1 1 2 1 3 2 1 2 2 2 3 2 4 3 1 3 2 3 3\n",
         at_line(5, "NUMPTS 11 for lake 1 needs 2 lines of points, but the file ends after 1")},
        {"ZAVRO_CHAN\nLINK 2\nLAKE\nINITWSE 103\nNUMPTS 2\n1 1 4 1\n",
         at_line(6, "search point 2 of lake 1 is row 4 column 1, which is not a cell of the watershed mask (3 rows, 4 "
                    "columns)")},
        {"ZAVRO_CHAN\nLINK 2\nLAKE\nINITWSE 103\nNUMPTS 1\n1 4\n",
         at_line(6, "search point 1 of lake 1 is row 1 column 4, which is not a cell of the watershed mask (3 rows, 4 "
                    "columns)")},
        // A cell under the level listed twice would count its water twice.
        {"ZAVRO_CHAN\nLINK 2\nLAKE\nINITWSE 103\nNUMPTS 3\n1 1 1 2 1 1\n",
         at_line(6, "search point 3 of lake 1 (row 1 column 1) is already a cell of lake 1")},
        {"ZAVRO_CHAN\nLINK 2\nLAKE\nMINWSE 100\nNUMPTS 1\n1 1\n",
         at_line(3, "lake 1 (link 2) has no INITWSE card: its initial water-surface elevation is unknown")},
        {"ZAVRO_CHAN\nLINK 2\nLAKE\nINITWSE 103\nLINK 3\nLAKE\nINITWSE 103\n",
         "Error: the channel input file %s holds 2 LAKE cards, but its network was built with 1 lake links" +
             closing},
    };
    for (const refusal& c : cases) {
        error_state = error_record{};
        channel_lake_state s;
        EXPECT_FALSE(read(c.text, s)) << c.text;
        const std::size_t at = console.find("Error");
        ASSERT_NE(at, std::string::npos) << console;
        EXPECT_EQ(console.substr(at), with_name(c.message, name) + "\n") << c.text;
        EXPECT_EQ(error_state.fatal, 1) << c.text;
        EXPECT_TRUE(s.lake_volume.empty()) << c.text;
        EXPECT_TRUE(lake_mask.empty()) << c.text;
    }
    // Two lakes claiming one cell under their levels.
    net.view.num_lakes = 2;
    error_state = error_record{};
    channel_lake_state s;
    EXPECT_FALSE(read("ZAVRO_CHAN\nLINK 2\nLAKE\nINITWSE 103\nNUMPTS 1\n1 2\nLINK 3\nLAKE\nINITWSE 104\nNUMPTS 1\n"
                      "1 2\n",
                      s));
    EXPECT_NE(console.find(with_name(
                  at_line(11, "search point 1 of lake 2 (row 1 column 2) is already a cell of lake 1"), name)),
              std::string::npos)
        << console;
}

}  // namespace
