// The boundary values a nested model takes from its parent's files: the
// readers and their refusals, the interpolation of heads onto code-8 cells,
// the volumes that setting a depth or a head books, and whole runs on the
// 3 x 4 aquifer plane (tests/fixtures/groundwater) whose cells hold the
// parent's depths and heads while the balances close.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "channel/channel_state.hpp"
#include "core/base/error_state.hpp"
#include "groundwater/aquifer_fixture.hpp"
#include "core/state/project_cards.hpp"
#include "input/xy_boundary_input.hpp"
#include "core/base/time_series.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zavro;
using zavro_test::grid_value;
using zavro_test::read_file;
using zavro_test::value_after;
using zavro_test::write_file;

// ---- readers ----------------------------------------------------------------

enum class card { ovdep, gwhead, gwheadinterp, stflow, sttimeseries };

const char* const card_names[] = {"XYBDYINPUT_OVDEP", "XYBDYINPUT_GWHEAD", "XYBDYINPUT_GWHEADINTERP",
                                   "XYBDYINPUT_STFLOW", "XYBDYINPUT_STTIMESERIES"};

bool read_card(project_input& cards, card c, const std::string& path) {
    const char* const name = card_names[static_cast<int>(c)];
    switch (c) {
    case card::ovdep: return read_xy_boundary_file(cards, path, name, "overland", "XY_OV_DEPTH", true);
    case card::gwhead: return read_xy_boundary_file(cards, path, name, "groundwater", "XY_GW_HEAD", true);
    case card::gwheadinterp:
        return read_xy_boundary_file(cards, path, name, "groundwater", "XY_GW_HEAD_INTERP", false);
    case card::stflow: return read_xy_stream_boundary_file(cards, path, name);
    case card::sttimeseries: return read_xy_stream_ts_boundary_file(cards, path, name);
    }
    return false;
}

class xy_readers : public ::testing::Test {
protected:
    zavro_test::temp_dir dir;
    project_input cards;
    void TearDown() override {
        time_series_free_all();
        error_state = error_record{};
    }

    bool accepted = false;
    // Reads `text` (no file at all when null) through card `c`; the console.
    std::string read(card c, const char* text) {
        const std::string path = (dir / "boundary.xy").string();
        if (text != nullptr) write_file(path, text);
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        error_state = error_record{};
        accepted = read_card(cards, c, path);
        return out.finish();
    }
    int points() const {
        const xy_input* xy = cards.xy_io.get();
        return xy == nullptr ? 0 : xy->ovpts.count + xy->gwpts.count + xy->gw_interp_points.count + xy->stpts.count;
    }
};

const char* const wrong_overland =
    "Error: file used for overland xy boundary input file is not of appropriate type. File header does not match "
    "XY_OV_DEPTH.\n";
const char* const wrong_heads =
    "Error: file used for groundwater xy boundary input file is not of appropriate type. File header does not "
    "match XY_GW_HEAD.\n";

// Every file a card names that the reader cannot use stops the run at
// set-up: the reader's message, then a line naming the card and the file;
// no point is kept and nothing is sized by a count before its points.
TEST_F(xy_readers, refuse_files_they_cannot_use_and_keep_no_points) {
    const std::string rows = "2000 01 01 00 00\t     0.100\nEND_TS\n";
    const std::string interp_rows = "X\t 15.0\nY\t 75.0\n" + rows;
    const std::string huge_count = "XY_OV_DEPTH\n2147483647\nDATE TIME 1\n" + rows;
    const std::string beyond_int = "XY_OV_DEPTH\n99999999999\nDATE TIME 1\n" + rows;
    const std::string half_cell = "XY_GW_HEAD\n1\nDATE TIME 2.5\n" + rows;
    const std::string nan_x = "XY_GW_HEAD_INTERP\n1\nX\t nan\nY\t 75.0\n" + rows;
    const std::string inf_y = "XY_STREAM_HYDROGRAPHS\n1\nX 1\nY inf\n" + rows;
    struct case_t {
        card c;
        const char* text;  // null: no file
        std::string printed;
    } cases[] = {
        {card::ovdep, nullptr, "Error: unable to open overland xy boundary input file.\n"},
        {card::gwheadinterp, nullptr, "Error: unable to open groundwater xy boundary input file.\n"},
        {card::stflow, nullptr, "Error: unable to open stream xy boundary input file.\n"},
        {card::sttimeseries, nullptr, "Error: unable to open stream xy boundary input file.\n"},
        // The header's first token must be the keyword itself.
        {card::ovdep, "xy_ov_depth\n1\nDATE TIME 1\n2000 01 01 00 00 0.1\nEND_TS\n", wrong_overland},
        {card::ovdep, "XY_OV_DEPTHS\n1\nDATE TIME 1\n2000 01 01 00 00 0.1\nEND_TS\n", wrong_overland},
        {card::gwhead, "XY_GW_HEAD_INTERP\n1\nX 15.0\nY 75.0\n2000 01 01 00 00 97.0\nEND_TS\n", wrong_heads},
        {card::stflow, "XY_OV_DEPTH\n1\nX 1\nY 2\nEND_TS\n",
         "Error: file used for stream xy boundary input file is not of appropriate type. File header does not match "
         "XY_STREAM_HYDROGRAPHS.\n"},
        {card::sttimeseries, "ZAVRO_TS\nXY 1 2\nEND_TS\n",
         "Error: incorrectly formatted header for stream xy time series boundary input file.\n"},
        // No points.
        {card::gwheadinterp, "XY_GW_HEAD_INTERP\n0\n", "Warning: No points in groundwater xy boundary input file.\n"},
        {card::ovdep, "XY_OV_DEPTH\nnone\n",
         "Error: Line 2 of the xy boundary input file gives the point count the value \"none\", which is not a "
         "number."},
        {card::stflow, "XY_STREAM_HYDROGRAPHS\n0\n", "Warning: No points in the stream xy boundary input file.\n"},
        // Counts and points.
        {card::ovdep, huge_count.c_str(),
         "Error: line 3 of the xy boundary input file " + (dir / "boundary.xy").string() +
             " holds 1 cell numbers where its count line declares 2147483647 points.\n"},
        {card::ovdep, beyond_int.c_str(),
         "Error: Line 2 of the xy boundary input file gives the point count the value \"99999999999\""},
        {card::gwhead, half_cell.c_str(),
         "Error: Line 3 of the xy boundary input file gives cell numbers the value \"2.5\""},
        {card::gwheadinterp, nan_x.c_str(),
         "Error: Line 3 of the xy boundary input file gives X coordinates the value \"nan\""},
        {card::stflow, inf_y.c_str(),
         "Error: Line 4 of the xy boundary input file gives Y coordinates the value \"inf\""},
        {card::ovdep, "XY_OV_DEPTH\n1\nDATE TIME 1\n2000 01 01 00 nan 0.1\nEND_TS\n",
         "line 4: a row needs year, month, day, hour, minute and 1 values.\n"},
        {card::sttimeseries, "ZAVRO_XY_ST_BDY_TS\nZAVRO_TS\nXY 1 nan\nEND_TS\n",
         "Error: Line 3 of the stream xy time series boundary input file gives Y the value \"nan\""},
        {card::sttimeseries, "ZAVRO_XY_ST_BDY_TS\nZAVRO_TS\nXY 1 2\nTIMESERIES missing\nEND_TS\n",
         "Error!!! unable to find time series [missing] for the xy boundary stream time series file.\n"
         "         Perhaps the related TIME_SERIES_FILE card in the project file is below the "
         "XYBDYINPUT_STTIMESERIES card?\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "no file" : c.text);
        cards.xy_io.reset();
        // (An unopenable name also gets the file wrapper's own line first.)
        const std::string printed = read(c.c, c.text);
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_NE(printed.find(std::string("The ") + card_names[static_cast<int>(c.c)] + " card names the file [" +
                               (dir / "boundary.xy").string() + "]; the run stops.\n"),
                  std::string::npos)
            << printed;
        EXPECT_FALSE(accepted);
        EXPECT_EQ(error_state.code, code_message_printed);
        EXPECT_EQ(points(), 0);
    }
}

TEST_F(xy_readers, read_points_and_one_series_per_point) {
    // A header with text after the keyword is the parent's own file.
    EXPECT_EQ(read(card::ovdep, "XY_OV_DEPTH from the parent\n2\nDATE       TIME \t         5  12\n"
                                "2000 01 01 00 00\t     0.100     0.200\n"
                                "2000 01 01 01 00\t     0.300    -0.400\nEND_TS\n"),
              "");
    EXPECT_EQ(read(card::gwheadinterp, "XY_GW_HEAD_INTERP\n1\nX    \t   15.000\nY    \t   75.000\n"
                                       "2000 01 01 00 00\t  97.000\nEND_TS\n"),
              "");
    // The stream keyword in any case.
    EXPECT_EQ(read(card::stflow, "xy_stream_hydrographs\n1\nX  \t  60.0\nY  \t  30.0\n"
                                 "2000 01 01 00 00\t  1.5\nEND_TS\n"),
              "");
    const xy_input& xy = *cards.xy_io;
    ASSERT_EQ(xy.ov_count, 2);
    EXPECT_EQ(xy.ovpts[1].cell, 5);
    EXPECT_EQ(xy.ovpts[2].cell, 12);
    EXPECT_EQ(xy.ovpts[2].series->name, "XY_OV_DEPTH_0001");
    const double one_am = xy.ovpts[2].series->times[1];
    EXPECT_DOUBLE_EQ(time_series_value_at(one_am, xy.ovpts[2].series), -0.4);
    ASSERT_EQ(xy.gw_interp_point_count, 1);
    EXPECT_EQ(xy.gw_count, 0);
    EXPECT_DOUBLE_EQ(xy.gw_interp_points[0].x, 15.0);
    EXPECT_DOUBLE_EQ(xy.gw_interp_points[0].y, 75.0);
    EXPECT_EQ(xy.gw_interp_points[0].series->name, "XY_GW_HEAD_INTERP_0000");
    ASSERT_EQ(xy.st_count, 1);
    EXPECT_DOUBLE_EQ(xy.stpts[1].x, 60.0);
    EXPECT_EQ(xy.stpts[1].tied, 0);
    EXPECT_EQ(xy.stpts[1].series->name, "XY_STREAM_HYDROGRAPHS_0000");
}

TEST_F(xy_readers, stream_series_blocks_tie_the_points_that_name_a_node) {
    new_time_series()->name = "inflow at the west edge";
    new_time_series()->name = "outflow";
    const std::string printed = read(card::sttimeseries,
                                     "zavro_xy_st_bdy_ts\n"
                                     "ZAVRO_TS\nXY 10.0 20.0\nLINKNODE 3 4\nTIMESERIES \"inflow at\"\nEND_TS\n"
                                     "ZAVRO_TS\nxy 30.0 40.0\nTIMESERIES outflow\nEND_TS\n");
    EXPECT_EQ(printed, "");
    ASSERT_TRUE(accepted);
    const xy_input& xy = *cards.xy_io;
    ASSERT_EQ(xy.stpts.count, 2);
    EXPECT_EQ(xy.st_count, 0);
    EXPECT_EQ(xy.stpts[1].tied, 1);
    EXPECT_EQ(xy.stpts[1].link, 3);
    EXPECT_EQ(xy.stpts[1].node, 4);
    EXPECT_EQ(xy.stpts[1].series, time_series_list.front().get());
    EXPECT_EQ(xy.stpts[2].tied, 0);
    EXPECT_DOUBLE_EQ(xy.stpts[2].y, 40.0);
    EXPECT_EQ(xy.stpts[2].series, time_series_list[1].get());

    // The untied point goes to the nearest node of a link with nodes: link 1
    // is a lake (no nodes of its own), link 2 a trapezoid with nodes at
    // (0, 0), (30, 40) and (60, 80). The tied point keeps its node.
    ivec1 nx1 = ivec1::zeroed(2), ltype = ivec1::zeroed(2);
    matrix1 lnx = matrix1::zeroed(3, 2), lny = matrix1::zeroed(3, 2);
    nx1[1] = 2, nx1[2] = 3;
    ltype[1] = link_lake, ltype[2] = link_trapezoid;
    lnx[1][1] = 30.0, lny[1][1] = 40.0;  // on the point, but a lake's
    for (int j = 1; j <= 3; ++j) lnx[j][2] = 30.0 * (j - 1), lny[j][2] = 40.0 * (j - 1);
    assign_xy_stream_nodes(*cards.xy_io, 2, nx1, ltype, lnx, lny);
    EXPECT_EQ(xy.stpts[2].link, 2);
    EXPECT_EQ(xy.stpts[2].node, 2);
    EXPECT_EQ(xy.stpts[1].link, 3);
    EXPECT_EQ(xy.stpts[1].node, 4);
}

// ---- interpolation and the volumes booked ---------------------------------------

// Constant series, one per value, and interpolation points at (x, y).
struct interpolation_points {
    xy_input xy;
    std::vector<std::unique_ptr<time_series>> series;
    void add(double x, double y, double value) {
        auto s = std::make_unique<time_series>();
        s->times = {0.0};
        s->values = {value};
        ASSERT_TRUE(xy.gw_interp_points.grow(1));
        xy_point& p = xy.gw_interp_points[xy.gw_interp_point_count++];
        p.x = x;
        p.y = y;
        p.series = s.get();
        series.push_back(std::move(s));
    }
};

// Inverse-distance-squared weights: a cell takes sum(v / d2) / sum(1 / d2)
// over all points when there are at most five, else over its five nearest.
TEST(gw_xy_interpolation, uses_all_of_five_points_and_the_five_nearest_of_six) {
    // Cells 1 and 2 (code 8) at (0, 0) and (100, 0); cell 3 keeps code 1.
    const double cell_x[] = {0, 0, 100, 50}, cell_y[] = {0, 0, 0, 0};
    const double far[] = {1.0, 2.0, 3.0, 4.0};  // distances from cell 1 along y of points 1..4, m
    for (int points : {5, 6}) {
        SCOPED_TRACE(points);
        interpolation_points p;
        p.add(0.0, 0.0, 10.0);  // on cell 1's centre: weight 1 / 1e-8
        for (double d : far) p.add(0.0, d, 20.0 + d);
        if (points == 6) p.add(0.0, 500.0, 1000.0);  // the farthest: not among the five
        int gwbound[] = {0, 8, 8, 1};
        setup_gw_xy_interpolation(p.xy, gwbound, 3, cell_x, cell_y);
        EXPECT_EQ(gwbound[1], 2);
        EXPECT_EQ(gwbound[2], 2);
        EXPECT_EQ(gwbound[3], 1);
        ASSERT_EQ(p.xy.gw_interp_cell_count, 2);
        const gw_interp_entry& first = p.xy.gwInterpPts[0];
        EXPECT_EQ(first.cell, 1);
        EXPECT_EQ(first.count, 5);
        double expected_weight = 1e8;
        EXPECT_DOUBLE_EQ(first.weights[0], expected_weight);
        double heads[] = {0, 0, 0, 0}, storage[] = {0, 0.3, 0.3, 0.3};
        double gain = -1, loss = -1;
        apply_xy_gw_heads(p.xy, heads, storage, 10.0, gain, loss, 0.0);
        // Cell 1: the point on its centre outweighs the others by 1e8.
        double num = 10.0 * 1e8, den = 1e8;
        for (double d : far) num += (20.0 + d) / (d * d), den += 1 / (d * d);
        EXPECT_NEAR(heads[1], num / den, 1e-12);
        // Cell 2: all six points when five would do not differ but for the far one.
        double num2 = 0, den2 = 0;
        for (int k = 0; k < 5; ++k) {
            const double y = k == 0 ? 0.0 : far[k - 1], v = k == 0 ? 10.0 : 20.0 + far[k - 1];
            const double d2 = 100.0 * 100.0 + y * y;
            num2 += v / d2, den2 += 1 / d2;
        }
        EXPECT_NEAR(heads[2], num2 / den2, 1e-12);
        EXPECT_EQ(heads[3], 0.0);
        EXPECT_NEAR(gain, (heads[1] + heads[2]) * 100.0 * 0.3, 1e-9);
        EXPECT_EQ(loss, 0.0);
    }
}

// Setting a value books its change over the cell: a rise as gain, a fall as
// loss, no change as neither; a negative depth dries the cell.
TEST(xy_boundary_apply, values_set_book_what_they_add_and_remove) {
    time_series series;
    series.times = {0.0};
    struct case_t {
        double value;  // the parent's value
        double before;  // the cell's depth or head
        double after, gain, loss;
    } cases[] = {
        {-0.2, 0.05, 0.0, 0.0, 0.05 * 400.0},  // overland: a negative value dries the cell
        {0.30, 0.10, 0.30, 0.2 * 400.0, 0.0},
        {0.10, 0.10, 0.10, 0.0, 0.0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.value);
        series.values = {c.value};
        xy_input xy;
        ASSERT_TRUE(xy.ovpts.grow(1));
        xy.ovpts[1] = {2, 0, 0, &series};
        xy.ov_count = 1;
        double depth[] = {0, 0.5, c.before};
        double gain = -1, loss = -1;
        apply_xy_ov_depths(xy, depth, 20.0, gain, loss, 0.0);
        EXPECT_DOUBLE_EQ(depth[2], c.after);
        EXPECT_DOUBLE_EQ(depth[1], 0.5);
        EXPECT_NEAR(gain, c.gain, 1e-9);
        EXPECT_NEAR(loss, c.loss, 1e-9);
    }
    // A head equal to the cell's adds nothing; a fall of 0.5 m over 400 m2 at 0.25 loses 50 m3.
    for (double head : {97.0, 96.5}) {
        series.values = {head};
        xy_input xy;
        ASSERT_TRUE(xy.gwpts.grow(1));
        xy.gwpts[1] = {1, 0, 0, &series};
        xy.gw_count = 1;
        double heads[] = {0, 97.0}, storage[] = {0, 0.25};
        double gain = -1, loss = -1;
        apply_xy_gw_heads(xy, heads, storage, 20.0, gain, loss, 0.0);
        EXPECT_EQ(heads[1], head);
        EXPECT_EQ(gain, 0.0);
        EXPECT_NEAR(loss, (97.0 - head) * 400.0 * 0.25, 1e-9);
    }
}

// ---- whole runs ----------------------------------------------------------------

const fs::path fixture = aquifer_fixture::folder;

// The aquifer project of `dir` with its groundwater cards or without them,
// and `cards` appended.
void write_project(const zavro_test::temp_dir& dir, bool aquifer, const std::string& cards) {
    fs::copy(fixture, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::istringstream in(read_file(dir / "aquifer.prj"));
    std::string project;
    for (std::string line; std::getline(in, line);) {
        const bool groundwater = line.rfind("GW_", 0) == 0 || line.rfind("WATER_TABLE", 0) == 0 ||
                                 line.rfind("AQUIFER_BOTTOM", 0) == 0;
        if (!aquifer && groundwater) continue;
        project += line + "\n";
    }
    write_file(dir / "aquifer.prj", project + cards);
}

zavro_test::command_result run_in(const zavro_test::temp_dir& dir) {
    return zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " aquifer.prj 2>&1");
}

// The parent's overland depths, as its writer lays them out: cell 1 (the
// north-west corner) rises from 0.05 m to 0.35 m over the 3 hours, cell 5
// (below it) falls from 0.1 m to -0.1 m, dry from the second half.
const char* const overland_depths =
    "XY_OV_DEPTH\n2\nDATE       TIME \t         1         5\n"
    "2000 01 01 00 00\t     0.050     0.100\n"
    "2000 01 01 03 00\t     0.350    -0.100\n"
    "END_TS\n";

// The value in row `row` (1-based), column `col` of an ASCII grid.
TEST(nested_runs, overland_points_hold_the_parent_depths_and_the_balances_close) {
    zavro_test::temp_dir dir;
    write_project(dir, false, "OVERTYPE ade\nXYBDYINPUT_OVDEP ov.xy\nMAP_TYPE 0\nDEPTH maps\n");
    write_file(dir / "ov.xy", overland_depths);
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    // Maps after the first step and at 60, 120 and 180 minutes (the step of 10 s ends each).
    const double minutes[] = {10.0 / 60.0, 60.0 + 10.0 / 60.0, 120.0 + 10.0 / 60.0, 180.0};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const std::string map = read_file(dir / ("maps/depth.000" + std::to_string(k + 1) + ".asc"));
        const double t = minutes[k] / 180.0;
        EXPECT_NEAR(grid_value(map, 1, 1), 0.05 + 0.3 * t, 6e-5);  // printed to 4 decimals
        EXPECT_NEAR(grid_value(map, 2, 1), std::max(0.1 - 0.2 * t, 0.0), 6e-5);
    }
    const std::string summary = read_file(dir / "run.sum");
    EXPECT_EQ(zavro_test::expect_event_balances_close(summary, 1e-5), 1);
    EXPECT_GT(value_after(summary, "Volume from specified head (in):"), 100.0);
    EXPECT_GT(value_after(summary, "Volume to specified head (out):"), 100.0);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
}

// The parent's heads at the east edge's north and south centres, (105, 75)
// and (105, 15): the east cells (code 8) take them, the middle one their
// mean at equal distances; cell 6 takes heads by number.
TEST(nested_runs, code_8_cells_take_interpolated_heads_and_the_balances_close) {
    zavro_test::temp_dir dir;
    write_project(dir, true, "XYBDYINPUT_GWHEADINTERP heads.xy\nXYBDYINPUT_GWHEAD cellheads.xy\n");
    write_file(dir / "maps/gw_bound.asc", aquifer_fixture::grid_header + "2 1 1 8\n2 1 6 8\n2 1 1 8\n");
    write_file(dir / "heads.xy", "XY_GW_HEAD_INTERP\n2\nX                 \t        105.000        105.000\n"
                                 "Y                 \t         75.000         15.000\n"
                                 "2000 01 01 00 00\t    97.500    97.100\n"
                                 "2000 01 01 03 00\t    97.000    97.100\nEND_TS\n");
    write_file(dir / "cellheads.xy", "XY_GW_HEAD\n1\nDATE       TIME \t         6\n"
                                     "2000 01 01 00 00\t    97.700\n2000 01 01 03 00\t    97.500\nEND_TS\n");
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string heads = read_file(dir / "hotstart_file");
    EXPECT_NEAR(grid_value(heads, 1, 4), 97.0, 1e-6);
    EXPECT_NEAR(grid_value(heads, 2, 4), 97.05, 1e-6);
    EXPECT_NEAR(grid_value(heads, 3, 4), 97.1, 1e-6);

    const std::string summary = read_file(dir / "run.sum");
    EXPECT_EQ(zavro_test::expect_event_balances_close(summary, 1e-5), 1);
    // The aquifer: storage change = what the solves applied + what the held
    // heads gave their neighbours + what the parent's heads gave and took.
    const double gained = value_after(summary, "Gain from XY boundaries");
    const double lost = value_after(summary, "Loss to XY boundaries");
    const double change = value_after(summary, "GW volume end =") - value_after(summary, "GW volume start =");
    EXPECT_NEAR(change,
                value_after(summary, "Total inputs to groundwater=") +
                    value_after(summary, "Flux across head boundaries=") + gained - lost,
                0.025);
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    // The east cells start at 97.2 m: the two northern ones fall, the southern
    // one falls 0.1 m at the first step; cell 6 rises from 97.6 m at once.
    EXPECT_GT(gained, 0.1 * 0.3 * 900.0 - 0.01);
    EXPECT_GT(lost, 0.1 * 0.3 * 900.0);
    EXPECT_NEAR(value_after(summary, "vol gain for gw from XY boundaries:"), gained, 0.06);
    EXPECT_NEAR(value_after(summary, "vol loss for gw from XY boundaries:"), lost, 0.06);
    EXPECT_NEAR(value_after(summary, "Volume gained from XY boundaries"), gained, 0.006);
}

TEST(nested_runs, points_that_cannot_be_applied_stop_the_run_at_set_up) {
    struct case_t {
        bool aquifer;
        std::string cards, file, bound, message;
    } cases[] = {
        {false, "XYBDYINPUT_OVDEP b.xy\n", "XY_OV_DEPTH\n1\nDATE TIME 13\n2000 01 01 00 00 0.1\nEND_TS\n", "",
         "Error: Point 1 of the parent model's overland depth file names cell 13, but the cells of this\n"
         "watershed are numbered 1 to 12."},
        {true, "XYBDYINPUT_GWHEAD b.xy\n", "XY_GW_HEAD\n2\nDATE TIME 3 0\n2000 01 01 00 00 97 97\nEND_TS\n", "",
         "Error: Point 2 of the parent model's groundwater head file names cell 0, but the cells of this\n"
         "watershed are numbered 1 to 12."},
        {false, "XYBDYINPUT_GWHEAD b.xy\n", "XY_GW_HEAD\n1\nDATE TIME 3\n2000 01 01 00 00 97\nEND_TS\n", "",
         "Error: The xybdyinput_gwhead card gives groundwater heads of a parent model, but GW_SIMULATION is not "
         "given:\nwithout the aquifer there are no heads to set."},
        // A file the card names that is not there, or with a row the reader refuses.
        {false, "XYBDYINPUT_OVDEP b.xy\n", "", "",
         "Error: unable to open overland xy boundary input file.\nb.xy: No such file or directory.\nThe "
         "XYBDYINPUT_OVDEP card names the file [b.xy]; the run stops.\n"},
        {false, "XYBDYINPUT_OVDEP b.xy\n", "XY_OV_DEPTH\n1\nDATE TIME 3\n2000 01 01 00 nan 0.1\nEND_TS\n", "",
         "a row needs year, month, day, hour, minute and 1 values.\nThe XYBDYINPUT_OVDEP card names the file"},
        // Code-8 cells with no points would take 0/0 as their head.
        {true, "", "", "2 1 1 8\n2 1 6 1\n2 1 1 1\n",
         "Error: Grid cell 4 has the groundwater boundary code 8 (head from a parent model), but the project\n"
         "gives no groundwater head points of a parent model to interpolate from."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.message);
        zavro_test::temp_dir dir;
        write_project(dir, c.aquifer, c.cards);
        if (!c.file.empty()) write_file(dir / "b.xy", c.file);
        if (!c.bound.empty()) write_file(dir / "maps/gw_bound.asc", aquifer_fixture::grid_header + c.bound);
        const auto run = run_in(dir);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Running"), std::string::npos) << run.output;
    }
}

// A batch of two runs keeps no series, points or heads of the first run in
// the second: both write what a fresh run writes.
TEST(nested_runs, a_batch_of_two_runs_writes_what_a_fresh_run_writes) {
    zavro_test::temp_dir batch, fresh;
    const std::string cards = "XYBDYINPUT_OVDEP ov.xy\nXYBDYINPUT_GWHEADINTERP heads.xy\n";
    const std::string heads = "XY_GW_HEAD_INTERP\n1\nX\t105.0\nY\t45.0\n2000 01 01 00 00\t97.3\n"
                              "2000 01 01 03 00\t96.9\nEND_TS\n";
    for (const zavro_test::temp_dir* dir : {&batch, &fresh}) {
        write_project(*dir, true, cards);
        write_file(*dir / "ov.xy", overland_depths);
        write_file(*dir / "heads.xy", heads);
        write_file(*dir / "maps/gw_bound.asc", aquifer_fixture::grid_header + "2 1 1 8\n2 1 6 8\n2 1 1 8\n");
    }
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "aquifer.prj",
                                               {"run.sum", "run.otl", "hotstart_file"});
}

// No step applies the stream flows: the run says so on the console and in
// the event summary's warnings.
TEST(nested_runs, stream_flows_are_read_but_the_run_warns_they_are_not_applied) {
    zavro_test::temp_dir dir;
    write_project(dir, false, "XYBDYINPUT_STFLOW st.xy\n");
    write_file(dir / "st.xy", "XY_STREAM_HYDROGRAPHS\n1\nX                 \t       60.000\n"
                              "Y                 \t       30.000\n2000 01 01 00 00\t   1.5000\nEND_TS\n");
    const auto run = run_in(dir);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string warning = "the stream flows received from a parent model (XYBDYINPUT_STFLOW, "
                                "XYBDYINPUT_STTIMESERIES) are read but not applied to the channels.";
    EXPECT_NE(run.output.find(warning), std::string::npos) << run.output;
    const std::string summary = read_file(dir / "run.sum");
    const std::size_t warnings = summary.find("THE FOLLOWING WARNINGS ARE GIVEN:");
    ASSERT_NE(warnings, std::string::npos);
    EXPECT_NE(summary.find(warning, warnings), std::string::npos) << summary;
}

}  // namespace
