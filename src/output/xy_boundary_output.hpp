// The boundary files a parent run writes for a nested (inset) model: at every
// hydrograph output time the overland depth and groundwater head at chosen
// points, interpolated from the parent's cells, and the discharge of every
// stream link where it crosses the inset's boundary. The points come from a
// points file (XYBDYOUTPUT_PTS) or from the boundary cells of the inset's
// watershed mask (XYBDYOUTPUT_MASK); the nested model reads the files with
// its XYBDYINPUT cards.
//
// Files (plain text):
//   "XY_OV_DEPTH" / "XY_GW_HEAD": keyword line, point count, the id line
//   "DATE       TIME \t" + "  %8d" per point, then per output time the stamp
//   "%4d %02d %02d %02d %02d\t" + "  %8.3lf" per point (m), and "END_TS".
//   "XY_STREAM_HYDROGRAPHS": keyword line, crossing count, an X and a Y line
//   ("   %12.3lf" per crossing), then per output time the stamp +
//   "   %12.4lf" per crossing (m3/s), and "END_TS".
#pragma once

#include <string>
#include <vector>

#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

struct run_state;

// An output point and the parent cells whose values it takes.
struct xy_output_point {
    double x = 0, y = 0;         // map units
    int id = 0;                  // written in the id line (the inset's cell number with a mask)
    int cells[4] = {};           // parent cell numbers
    int cell_count = 0;          // cells in use, 0..4
    double weights[4] = {};      // inverse squared distance of each cell, 1/map units^2
    double weight_sum = 0;       // divisor of the weighted sum
};

// One side of a boundary cell of the inset mask, from start to end.
struct boundary_edge {
    double x1 = 0, y1 = 0;       // start, map units
    double x2 = 0, y2 = 0;       // end, map units
};

// A stream link where it crosses the inset boundary.
struct stream_crossing {
    double x = 0, y = 0;         // midpoint of the crossing stream segment, map units
    int link = 0;                // link of the channel input file
    int node = 0;                // computational node: the segment's end node minus 1
};

// The parent's grid, as the weights need it.
struct xy_parent_grid {
    double north = 0, west = 0;  // edges, map units
    int rows = 0, cols = 0;
    double size = 0;             // cell edge, map units
    const imatrix1* mask = nullptr;  // cell number per row and column, 0 outside (the run's mask)
};

// The inset's watershed mask with its boundary.
struct xy_inset_mask {
    double north = 0, west = 0, south = 0, east = 0;  // edges, map units
    int rows = 0, cols = 0;
    double size = 0;             // (north - south) / rows, map units
    imatrix1 mask;               // non-zero inside the inset ("smaller_mask.mask"); empty without a mask
    std::vector<boundary_edge> edges;  // sides of its boundary cells that face the outside
};

struct xy_output {
    int kind = -1;               // -1 not set up, 0 points file, 1 inset mask
    int gw_on = 0, ov_on = 0, st_on = 0;  // the head, depth and stream-flow files are written
    const vec1* ov_values = nullptr;      // the parent's overland depth per cell, m
    const vec1* gw_values = nullptr;      // the parent's groundwater head per cell, m; null without one
    const matrix1* stream_q = nullptr;    // the parent's discharge [node][link], m3/s; null without routing
    std::vector<xy_output_point> points;
    xy_parent_grid parent_grid;
    xy_inset_mask inset_mask;
    std::vector<stream_crossing> crossings;
    std::string points_path;     // points file or inset mask file
    std::string ov_path, gw_path, st_path;  // output files
    file_handle gw_file, ov_file, st_file;

    xy_output() = default;
    ~xy_output() { close(); }
    xy_output(xy_output&&) = default;
    xy_output& operator=(xy_output&&) = default;

    // Stores the parent grid, reads the points, opens the depth and head files
    // with their headers and computes the weights. `gw_heads` null when the
    // parent has no groundwater head array. Points the file cannot give stop
    // the run (code 4000 after a line naming the card and the file) before
    // any file is opened.
    void setup(double north, double west, int rows, int cols, double cell_size, const imatrix1& mask,
               const vec1& ov_depths, const vec1* gw_heads);
    // Ends each open file with "END_TS" and closes it, then forgets the
    // points, crossings and inset mask. Closing twice does nothing more.
    void close();
};

// Reads the points file into `out.points`; a short file or a short line
// are reported and cost only the points concerned. False, with the message
// printed and no point kept, when the file cannot be opened, does not begin
// with its count, or gives a point a position that is not a finite number:
// the set-up then stops the run.
bool read_xy_output_points(xy_output& out);
// Reads the inset mask and makes one point at the centre of each boundary
// cell (a cell with a side on the grid's edge or next to a zero cell), whose
// id is its number in the inset's row-major numbering. False, with the
// message printed, when the mask cannot be opened or read.
bool read_xy_output_mask(xy_output& out);
// The parent cells and weights of a point.
void compute_xy_point_weights(const xy_parent_grid& grid, xy_output_point& point);
// The weighted value of a point over per-cell `values`.
double xy_point_value(const xy_output_point& point, const vec1& values);
// The sides of the inset's boundary cells that face the outside, row by row,
// each cell's in the order north, east, south, west.
std::vector<boundary_edge> inset_boundary_edges(const xy_inset_mask& inset);
// Finds where the X_Y polylines of the links in `channel_input` cross the
// inset boundary and opens the stream-flow file with its header; does
// nothing (st_on 0) without a discharge matrix or a channel file name.
void find_stream_boundary_crossings(xy_output& out, const std::string& channel_input, const matrix1* stream_q);
// Prints a message of these files on the error stream and the console.
void print_xy_message(const std::string& text);
// One line per open file at model time `julian` (days).
void write_xy_output_step(xy_output& out, double julian);

}  // namespace zavro
