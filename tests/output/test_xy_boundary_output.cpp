// The boundary files a parent run writes for a nested model: point weights,
// the inset mask's boundary points and edges, stream crossings, the file
// layouts byte for byte, and whole runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/julian_date.hpp"
#include "output/xy_boundary_output.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zavro;

// A parent of rows x cols active cells of `size` m, north-west corner at (0, north).
struct parent_grid {
    imatrix1 mask;
    double north, size;
    int rows, cols;
    parent_grid(int r, int c, double cell, double n) : north(n), size(cell), rows(r), cols(c) {
        mask = imatrix1::zeroed(r + 1, c + 1);
        int number = 0;
        for (int i = 1; i <= r; ++i)
            for (int j = 1; j <= c; ++j) mask[i][j] = ++number;
    }
    xy_parent_grid grid() const { return {north, 0.0, rows, cols, size, &mask}; }
};

// A grid file of the inset: 100 m cells, north-west corner at (0, 300).
std::string inset_map(int rows, int cols, const std::string& values) {
    return "north: 300\nsouth: " + std::to_string(300 - 100 * rows) + "\neast: " + std::to_string(100 * cols) +
           "\nwest: 0\nrows: " + std::to_string(rows) + "\ncols: " + std::to_string(cols) + "\n" + values;
}

TEST(xy_output_weights, block_cells_and_inverse_square_weights) {
    // 3 x 4 parent of 30 m cells (cell 6 is row 2, column 2, centre (45, 45)).
    const parent_grid p(3, 4, 30.0, 90.0);
    struct case_t {
        const char* what;
        double x, y;
        std::vector<int> cells;
        std::vector<double> weights;
        double weight_sum;
    } cases[] = {
        {"on the centre of cell 6: it and its east, south and south-east neighbours", 45, 45, {6, 7, 10, 11},
         {1e8, 1.0 / 900, 1.0 / 900, 1.0 / 1800}, 1e8 + 1.0 / 900 + 1.0 / 900 + 1.0 / 1800},
        {"north-west quarter of cell 2 in the first row: only its row exists", 35, 85, {1, 2},
         {1.0 / 500, 1.0 / 200}, 1.0 / 500 + 1.0 / 200},
        {"east of the grid: the nearest active cell alone", 200, 45, {8}, {1.0}, 1.0},
        {"south of the grid: the nearest active cell alone", 50, -100, {10}, {1.0}, 1.0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        xy_output_point point;
        point.x = c.x;
        point.y = c.y;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        compute_xy_point_weights(p.grid(), point);
        const std::string printed = out.finish();
        ASSERT_EQ(point.cell_count, static_cast<int>(c.cells.size()));
        for (int k = 0; k < point.cell_count; ++k) {
            EXPECT_EQ(point.cells[k], c.cells[k]);
            EXPECT_NEAR(point.weights[k], c.weights[k], 1e-12 * c.weights[k]);
        }
        EXPECT_NEAR(point.weight_sum, c.weight_sum, 1e-12 * c.weight_sum);
        const bool fallback = c.cells.size() == 1;
        EXPECT_EQ(printed.find("is not located in an active cell") != std::string::npos, fallback) << printed;
    }
    // The value is the weighted mean: on a cell centre it is the cell's own
    // value to within the neighbours' share of 1e-11.
    vec1 values = vec1::zeroed(12);
    for (int i = 1; i <= 12; ++i) values[i] = i;
    xy_output_point centre;
    centre.x = 45;
    centre.y = 45;
    compute_xy_point_weights(p.grid(), centre);
    EXPECT_NEAR(xy_point_value(centre, values), 6.0, 1e-9);
    xy_output_point quarter;
    quarter.x = 35;
    quarter.y = 85;
    compute_xy_point_weights(p.grid(), quarter);
    EXPECT_DOUBLE_EQ(xy_point_value(quarter, values), (1.0 / 500 + 2.0 / 200) / (1.0 / 500 + 1.0 / 200));
}

TEST(xy_output_mask, single_cell_inset_gives_one_point_and_four_edges) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "inset.asc", inset_map(3, 3, "0 0 0\n0 7 0\n0 0 0\n"));
    xy_output out;
    out.kind = 1;
    out.points_path = (dir / "inset.asc").string();
    read_xy_output_mask(out);
    ASSERT_EQ(out.points.size(), 1u);
    EXPECT_DOUBLE_EQ(out.points[0].x, 150.0);
    EXPECT_DOUBLE_EQ(out.points[0].y, 150.0);
    EXPECT_EQ(out.points[0].id, 1);
    const auto edges = inset_boundary_edges(out.inset_mask);
    ASSERT_EQ(edges.size(), 4u);
    const double expected[4][4] = {{100, 200, 200, 200}, {200, 200, 200, 100}, {200, 100, 100, 100}, {100, 100, 100, 200}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);  // north, east, south, west
        EXPECT_DOUBLE_EQ(edges[k].x1, expected[k][0]);
        EXPECT_DOUBLE_EQ(edges[k].y1, expected[k][1]);
        EXPECT_DOUBLE_EQ(edges[k].x2, expected[k][2]);
        EXPECT_DOUBLE_EQ(edges[k].y2, expected[k][3]);
    }
}

TEST(xy_output_mask, inner_cells_are_not_points_and_ids_follow_the_inset_numbering) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "inset.asc", inset_map(3, 4, "1 1 1 0\n1 1 1 1\n1 1 1 1\n"));
    xy_output out;
    out.points_path = (dir / "inset.asc").string();
    read_xy_output_mask(out);
    std::vector<int> ids;
    for (const auto& p : out.points) ids.push_back(p.id);
    // Cells 5 and 6 (row 2, columns 2 and 3) have four inside neighbours; cell
    // 3 borders the zero cell and cell 7 the east edge.
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 7, 8, 9, 10, 11}));
}

// A short points file or a point line without its id costs only those
// points; a file that cannot give the points (none there, no count, a
// position that is not a finite number, a mask the map reader refuses) is
// refused: the set-up then stops the run.
TEST(xy_output_inputs, faulty_points_and_mask_files) {
    zavro_test::temp_dir dir;
    struct case_t {
        const char* what;
        int kind;
        std::string text;  // empty: no file
        bool accepted;
        std::size_t points;
        const char* message;
    } cases[] = {
        {"count above the lines", 0, "3\n10 20 1\n30 40 2\n", true, 2, "is more than the actual points"},
        {"a line without its id", 0, "2\n10 20\n30 40 2\n", true, 1, "does not give x, y and id"},
        {"count line not a number", 0, "points\n10 20 1\n", false, 0,
         "Line 1 of the xy output file gives the number of points the value \"points\", which is not a number."},
        // The inset refuses a file of no points and an id that is no whole
        // number: the parent writes none.
        {"count of -2147483648", 0, "-2147483648\n10 20 1\n", false, 0,
         "Line 1 of the xy output file gives the number of points the value \"-2147483648\", which is outside its "
         "range, 1 to 2147483647."},
        {"an id nan", 0, "2\n10 20 1\n30 40 nan\n", false, 0,
         "Line 3 of the xy output file gives the id the value \"nan\", which is not a finite number."},
        {"a position that is not a number", 0, "2\n10 20 1\nnan 40 2\n", false, 0,
         "Line 3 of the xy output file gives X the value \"nan\""},
        {"no points file", 0, "", false, 0, "Error: unable to open the xy output file"},
        {"mask shorter than rows x cols", 1, inset_map(3, 3, "1 1 1\n1 1\n"), false, 0, "Unexpected end of file"},
        {"mask with no rows", 1, inset_map(0, 3, ""), false, 0, "is not read"},
        {"no mask file", 1, "", false, 0, "Error: unable to open the XY output mask file.\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "points.txt");
        if (!c.text.empty()) zavro_test::write_file(dir / "points.txt", c.text);
        xy_output out;
        out.kind = c.kind;
        out.points_path = (dir / "points.txt").string();
        error_state = error_record{};
        zavro_test::capture_output console(zavro_test::capture_output::both_streams);
        const bool accepted = c.kind == 0 ? read_xy_output_points(out) : read_xy_output_mask(out);
        const std::string printed = console.finish();
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(out.points.size(), c.points);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
    error_state = error_record{};
}

// The single-cell inset of 100 m over a 3 x 3 parent of the same cells, with
// two links: link 1 enters from the west and leaves to the east (it crosses
// twice), link 2 enters from the south, runs out north and comes back in;
// the lower-case and indented LINK lines are no link cards.
const char* crossing_channel_file =
    "ZAVRO_CHAN\nLINKS 2\nLINK 1\nNODES 3\nNODE 1\nX_Y 50 150\nNODE 2\nX_Y 150 150\nNODE 3\nX_Y 250 150\n"
    "LINK 2\nNODE 1\nX_Y 150 50\nNODE 2\nX_Y 150 250\nlink 3\n  LINK 3\nNODE 5\nX_Y 150 150\n";

struct nested_parent {
    zavro_test::temp_dir dir;
    parent_grid parent{3, 3, 100.0, 300.0};
    vec1 depth = vec1::zeroed(9), head = vec1::zeroed(9);
    matrix1 q = matrix1::zeroed(5, 3);
    xy_output out;

    void set_up(const std::string& st_name = "run.xyst") {
        for (int i = 1; i <= 9; ++i) {
            depth[i] = 0.1 * i;
            head[i] = 100.0 + i;
        }
        q[2][1] = 1.5;
        q[4][2] = -0.25;
        zavro_test::write_file(dir / "inset.asc", inset_map(3, 3, "0 0 0\n0 1 0\n0 0 0\n"));
        zavro_test::write_file(dir / "run.chn", crossing_channel_file);
        out.kind = 1;
        out.points_path = (dir / "inset.asc").string();
        out.ov_path = (dir / "run.xyov").string();
        out.gw_path = (dir / "run.xygw").string();
        out.st_path = st_name.empty() ? "" : (dir / st_name).string();
        out.setup(300.0, 0.0, 3, 3, 100.0, parent.mask, depth, &head);
        find_stream_boundary_crossings(out, (dir / "run.chn").string(), &q);
    }
};

TEST(xy_output_crossings, a_link_crossing_twice_keeps_one_entry_with_the_larger_node) {
    nested_parent n;
    zavro_test::capture_output console(zavro_test::capture_output::both_streams);
    n.set_up();
    const std::string printed = console.finish();
    ASSERT_EQ(n.out.crossings.size(), 2u);
    // Link 1: first crossed west (node 1), then east (node 2), which wins.
    EXPECT_EQ(n.out.crossings[0].link, 1);
    EXPECT_EQ(n.out.crossings[0].node, 2);
    EXPECT_DOUBLE_EQ(n.out.crossings[0].x, 200.0);
    EXPECT_DOUBLE_EQ(n.out.crossings[0].y, 150.0);
    // Link 2: the segment of node 2 crosses both the south and the north
    // edge, one crossing; its polyline goes on through the LINK lines that
    // are not cards, and its segment of node 5 re-enters from the north.
    EXPECT_EQ(n.out.crossings[1].link, 2);
    EXPECT_EQ(n.out.crossings[1].node, 4);
    EXPECT_DOUBLE_EQ(n.out.crossings[1].x, 150.0);
    EXPECT_DOUBLE_EQ(n.out.crossings[1].y, 200.0);
    EXPECT_NE(printed.find("ZAVRO identified 2 stream link/nodes as crossing the inset mask boundary.\n1,2\t2,4\t\n"),
              std::string::npos)
        << printed;
}

TEST(xy_output_files, layouts_byte_for_byte_with_noon_stamps_and_end_ts) {
    nested_parent n;
    {
        zavro_test::capture_output console(zavro_test::capture_output::both_streams);
        n.set_up();
    }
    // The same point lies on the centre of parent cell 5: depth 0.5, head 105.
    const double noon = julian_date(2000, 1, 1, 12, 0, 0.0);
    write_xy_output_step(n.out, noon);
    write_xy_output_step(n.out, noon - 4e-8);  // 3.5 ms early: the 0.01 s offset still gives 12:00
    n.q[2][1] = 2.0;
    write_xy_output_step(n.out, julian_date(2000, 1, 1, 12, 5, 0.0));
    n.out.close();
    const std::string stamp = "2000 01 01 12 00\t", later = "2000 01 01 12 05\t";
    EXPECT_EQ(zavro_test::read_file(n.dir / "run.xyov"),
              "XY_OV_DEPTH\n1\nDATE       TIME \t         1\n" + stamp + "     0.500\n" + stamp + "     0.500\n" +
                  later + "     0.500\nEND_TS\n");
    EXPECT_EQ(zavro_test::read_file(n.dir / "run.xygw"),
              "XY_GW_HEAD\n1\nDATE       TIME \t         1\n" + stamp + "   105.000\n" + stamp + "   105.000\n" +
                  later + "   105.000\nEND_TS\n");
    EXPECT_EQ(zavro_test::read_file(n.dir / "run.xyst"),
              "XY_STREAM_HYDROGRAPHS\n2\nX                 \t        200.000        150.000\n"
              "Y                 \t        150.000        200.000\n" +
                  stamp + "         1.5000        -0.2500\n" + stamp + "         1.5000        -0.2500\n" + later +
                  "         2.0000        -0.2500\nEND_TS\n");
}

TEST(xy_output_files, without_a_stream_flow_name_the_crossings_are_printed_and_no_file_written) {
    nested_parent n;
    zavro_test::capture_output console(zavro_test::capture_output::both_streams);
    n.set_up("");
    const std::string printed = console.finish();
    EXPECT_EQ(n.out.st_on, 0);
    EXPECT_NE(printed.find("ZAVRO identified 2 stream link/nodes"), std::string::npos) << printed;
    // No file was asked for: no message says that one could not be opened.
    EXPECT_EQ(printed.find("Error: unable to open the stream boundary XY hydrograph ouput file"), std::string::npos)
        << printed;
}

// ---- whole runs -------------------------------------------------------------

// Replaces the card line that starts with `keyword`.
std::string with_card(std::string project, const std::string& keyword, const std::string& line) {
    const auto at = project.find(keyword);
    const auto end = project.find('\n', at);
    return project.replace(at, end - at, line);
}

// The tilted plane (3 x 4 cells of 30 m) with an inset over its rows 1-2 and
// columns 2-4, cell for cell, and the three XY output cards.
void write_plane_project(const fs::path& dir, const std::string& extra = "") {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects/maps", dir / "maps", fs::copy_options::recursive);
    std::string project = zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/projects/tilted_plane.prj");
    project = with_card(project, "Unknown_Card", "");
    project = with_card(project, "EXPLIC_HOTSTART", "");
    zavro_test::write_file(dir / "inset.asc",
                           "north: 90\nsouth: 30\neast: 120\nwest: 30\nrows: 2\ncols: 3\n1 1 1\n1 1 1\n");
    zavro_test::write_file(dir / "run.prj", project +
                                                "XYBDYOUTPUT_MASK inset.asc\nXYBDYOUTPUT_OVDEP run.xyov\n"
                                                "XYBDYOUTPUT_GWHEAD run.xygw\nXYBDYOUTPUT_STFLOW run.xyst\n" +
                                                extra);
}

TEST(xy_output_runs, plane_run_writes_depths_at_every_hydrograph_time) {
    // Before any water leaves a cell, the depth is the rain alone:
    // 12 mm/h for 5 minutes is 1.0 mm at 00:05.
    zavro_test::temp_dir dir;
    write_plane_project(dir.path());
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " run.prj >/dev/null 2>&1");
    ASSERT_EQ(run.status, 0);
    const auto lines = zavro_test::lines_of(zavro_test::read_file(dir / "run.xyov"));
    ASSERT_EQ(lines.size(), 3u + 25u + 1u);  // header, one line per 5 minutes over 120 minutes, END_TS
    EXPECT_EQ(lines[0], "XY_OV_DEPTH");
    EXPECT_EQ(lines[1], "6");
    EXPECT_EQ(lines[2], "DATE       TIME \t         1         2         3         4         5         6");
    EXPECT_EQ(lines[3], "2000 01 01 00 00\t     0.000     0.000     0.000     0.000     0.000     0.000");
    EXPECT_EQ(lines[4], "2000 01 01 00 05\t     0.001     0.001     0.001     0.001     0.001     0.001");
    EXPECT_EQ(lines[27].substr(0, 17), "2000 01 01 02 00\t");
    EXPECT_EQ(lines.back(), "END_TS");
    // No groundwater head array and no channels: neither file is written.
    EXPECT_FALSE(fs::exists(dir / "run.xygw"));
    EXPECT_FALSE(fs::exists(dir / "run.xyst"));
}

// A mask the XYBDYOUTPUT_MASK card names that is not there stops the run at
// set-up, naming the card and the file, and no output file is made.
TEST(xy_output_runs, a_missing_inset_mask_stops_the_run_at_set_up) {
    zavro_test::temp_dir dir;
    write_plane_project(dir.path());
    fs::remove(dir / "inset.asc");
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " run.prj 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("The XYBDYOUTPUT_MASK card names the file [inset.asc]; the run stops.\n"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(dir / "run.xyov"));
}

TEST(xy_output_runs, a_stopped_run_still_ends_the_file_with_end_ts) {
    zavro_test::temp_dir dir;
    write_plane_project(dir.path(), "ANALYZERS missing.anl\n");
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " run.prj 2>&1");
    ASSERT_NE(run.status, 0) << run.output;
    EXPECT_EQ(zavro_test::read_file(dir / "run.xyov"),
              "XY_OV_DEPTH\n6\nDATE       TIME \t         1         2         3         4         5         6\n"
              "END_TS\n");
}

TEST(xy_output_runs, two_runs_in_one_process_write_what_a_fresh_process_writes) {
    zavro_test::temp_dir batch, fresh;
    write_plane_project(batch.path());
    write_plane_project(fresh.path());
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "run.prj", {"run.xyov"});
}

}  // namespace

namespace {

// The pond valley (9 x 3 cells of 10 m, stream down column 2) with X_Y cards
// down the stream, and an inset over its two southern rows: link 4 crosses
// the inset's north edge between its nodes 2 and 3.
TEST(xy_output_runs, stream_flow_at_the_crossing_is_the_node_hydrograph) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects/channel_pond", dir.path(), fs::copy_options::recursive);
    std::string channel;
    int link = 0;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "pond.chn"))) {
        channel += line + "\n";
        if (line.starts_with("LINK ")) link = std::stoi(line.substr(5));
        if (!line.starts_with("NODE ") || (link != 1 && link != 4)) continue;
        const int node = std::stoi(line.substr(5));
        channel += "X_Y 15 " + std::to_string(link == 1 ? 95 - 10 * node : 45 - 10 * node) + "\n";
    }
    zavro_test::write_file(dir / "pond.chn", channel);
    zavro_test::write_file(dir / "inset.asc", "north: 20\nsouth: 0\neast: 30\nwest: 0\nrows: 2\ncols: 3\n1 1 1\n1 1 1\n");
    zavro_test::write_file(dir / "h.loc", "1\n4 2\n");
    zavro_test::write_file(dir / "pond.prj", zavro_test::read_file(dir / "pond.prj") +
                                                 "XYBDYOUTPUT_MASK inset.asc\nXYBDYOUTPUT_STFLOW pond.xyst\n"
                                                 "IN_HYD_LOCATION h.loc\nOUT_HYD_LOCATION h.hyd\n");
    const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("ZAVRO identified 1 stream link/nodes as crossing the inset mask boundary.\n4,2\t\n"),
              std::string::npos);
    EXPECT_EQ(run.output.find("Warning: XYBDYOUTPUT_STFLOW"), std::string::npos) << run.output;
    const auto st = zavro_test::lines_of(zavro_test::read_file(dir / "pond.xyst"));
    const auto hyd = zavro_test::lines_of(zavro_test::read_file(dir / "h.hyd"));
    ASSERT_EQ(st.size(), 4u + hyd.size() + 1u);
    EXPECT_EQ(st[2], "X                 \t         15.000");
    EXPECT_EQ(st[3], "Y                 \t         20.000");
    EXPECT_EQ(st[4], "2000 06 01 12 00\t         0.0000");  // the run starts at noon
    double largest = 0;
    for (std::size_t i = 0; i < hyd.size(); ++i) {
        double minutes = 0, q_node = 0, q_crossing = 0;
        ASSERT_EQ(std::sscanf(hyd[i].c_str(), "%lf %lf", &minutes, &q_node), 2);
        ASSERT_EQ(std::sscanf(st[4 + i].c_str() + 17, "%lf", &q_crossing), 1) << st[4 + i];
        EXPECT_NEAR(q_crossing, q_node, 5.1e-5) << st[4 + i] << " | " << hyd[i];
        largest = std::max(largest, q_node);
    }
    EXPECT_GT(largest, 0.05);
    EXPECT_EQ(st.back(), "END_TS");
}

}  // namespace

namespace {

// A stream-flow file that can hold no crossing (the channel file places no
// node, or the points file gives no inset boundary) is still written, with a
// warning on the console and in the summary that says why.
TEST(xy_output_runs, a_stream_flow_file_without_any_possible_crossing_is_warned_of) {
    struct case_t {
        const char* what;
        std::string cards;
        std::string why;
    } cases[] = {
        {"a channel file without X_Y positions", "XYBDYOUTPUT_MASK inset.asc\n",
         "the channel input file pond.chn gives no X_Y node positions, by which links are placed"},
        {"a points file", "XYBDYOUTPUT_PTS pts.xy\n",
         "the points of XYBDYOUTPUT_PTS give no inset mask whose boundary a link could cross"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects/channel_pond", dir.path(), fs::copy_options::recursive);
        zavro_test::write_file(dir / "inset.asc",
                               "north: 20\nsouth: 0\neast: 30\nwest: 0\nrows: 2\ncols: 3\n1 1 1\n1 1 1\n");
        zavro_test::write_file(dir / "pts.xy", "1\n15 15 1\n");
        zavro_test::write_file(dir / "pond.prj", zavro_test::read_file(dir / "pond.prj") + c.cards +
                                                     "XYBDYOUTPUT_STFLOW pond.xyst\n");
        const auto run = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " pond.prj 2>/dev/null");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string warning = "Warning: XYBDYOUTPUT_STFLOW names the file pond.xyst, but no stream link can be "
                                    "found crossing the inset's boundary: " + c.why +
                                    ". The file is written with 0 crossings and no stream flows.\n";
        EXPECT_NE(run.output.find(warning), std::string::npos) << run.output;
        EXPECT_NE(zavro_test::read_file(dir / "pond.sum").find(warning), std::string::npos);
        EXPECT_EQ(zavro_test::read_file(dir / "pond.xyst").substr(0, 25), "XY_STREAM_HYDROGRAPHS\n0\nX");
    }
}

}  // namespace
