// Boundary values a parent model writes for a nested model: set-up, point
// weights, the per-output-time lines and the closing of the files.
#include "output/xy_boundary_output.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/julian_date.hpp"
#include "core/state/run_state.hpp"
#include "output/output_steps.hpp"
#include "core/state/run_warnings.hpp"

namespace zavro {

namespace {

// Opens an output file named by a card; false (after `message`) when it cannot be opened.
bool open_output(file_handle& file, std::string& path, const char* message) {
    if (file.open(path, "w")) return true;
    print_xy_message(message);
    return false;
}

// The count and id lines of a point file.
void write_point_header(std::FILE* f, const char* keyword, const std::vector<xy_output_point>& points) {
    std::fprintf(f, "%s\n%d\n", keyword, static_cast<int>(points.size()));
    std::fputs("DATE       TIME \t", f);
    for (const xy_output_point& p : points) std::fprintf(f, "  %8d", p.id);
    std::fputs("\n", f);
}

// The active cell at (row, column) of the parent grid, 0 outside the grid or the watershed.
int parent_cell(const xy_parent_grid& grid, double row, double col) {
    if (!(row >= 1 && row <= grid.rows && col >= 1 && col <= grid.cols) || grid.mask == nullptr) return 0;
    return (*grid.mask)[static_cast<int>(row)][static_cast<int>(col)];
}

// Distance from (x, y) to the centre of the cell at (row, col); 0 within 1e-5 in both directions.
double centre_distance(const xy_parent_grid& grid, int row, int col, double x, double y) {
    const double dx = x - (grid.west + (col - 0.5) * grid.size);
    const double dy = y - (grid.north - (row - 0.5) * grid.size);
    if (std::fabs(dx) < 1e-5 && std::fabs(dy) < 1e-5) return 0.0;
    return std::sqrt(dx * dx + dy * dy);
}

void join_cell(xy_output_point& point, int cell, double distance) {
    const double d = std::max(distance, 1e-4);
    point.cells[point.cell_count] = cell;
    point.weights[point.cell_count] = 1.0 / (d * d);
    ++point.cell_count;
}

// A point outside the active cells takes the value of the nearest active cell.
void join_nearest_cell(const xy_parent_grid& grid, xy_output_point& point) {
    print_xy_message(format_text("Warning... an XY output point (x=%8.2lf, y=%8.2lf) is not located in an active cell. \n"
                           "    The result will be the value of the single nearest neighbor.\n",
                           point.x, point.y));
    double nearest = 9e16;
    int cell = 0;
    for (int r = 1; r <= grid.rows; ++r)
        for (int c = 1; c <= grid.cols; ++c) {
            if ((*grid.mask)[r][c] == 0) continue;
            const double d = centre_distance(grid, r, c, point.x, point.y);
            if (d < nearest) {
                nearest = d;
                cell = (*grid.mask)[r][c];
            }
        }
    if (cell == 0) {
        print_xy_message("Error: unable to find nearest neighbor for out-of-bound x/y value. Something is really messed up "
                   "with your input. Reverting to cell id 1.\n");
        cell = 1;
    }
    join_cell(point, cell, 1.0);
}

}  // namespace

void print_xy_message(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fputs(text.c_str(), stdout);
    // The warnings (the errors stop the run) stand in the summary's warnings too.
    if (text.rfind("Warning", 0) == 0) keep_run_warning(text);
}

void compute_xy_point_weights(const xy_parent_grid& grid, xy_output_point& point) {
    point.cell_count = 0;
    const double size = grid.size;
    // Rows and columns as doubles until they are known to lie in the grid:
    // a point far away must not overflow an int.
    const double row = std::trunc((grid.north - point.y) / size) + 1;
    const double col = std::trunc((point.x - grid.west) / size) + 1;
    if (parent_cell(grid, row, col) != 0) {
        const int r = static_cast<int>(row), c = static_cast<int>(col);
        const double fx = std::fmod(point.x - grid.west, size) / size;
        const double fy = std::fmod(grid.north - point.y, size) / size;
        // The 2 x 2 block of cells whose centres surround the point.
        const int r0 = fy < 0.5 ? r - 1 : r;
        const int c0 = fx < 0.5 ? c - 1 : c;
        for (int br = r0; br <= r0 + 1; ++br)
            for (int bc = c0; bc <= c0 + 1; ++bc)
                if (const int cell = parent_cell(grid, br, bc); cell != 0)
                    join_cell(point, cell, centre_distance(grid, br, bc, point.x, point.y));
    } else {
        join_nearest_cell(grid, point);
    }
    if (point.cell_count < 2) {
        point.weights[0] = 1.0;
        point.weight_sum = 1.0;
    } else {
        point.weight_sum = 0.0;
        for (int k = 0; k < point.cell_count; ++k) point.weight_sum += point.weights[k];
    }
}

double xy_point_value(const xy_output_point& point, const vec1& values) {
    double sum = 0.0;
    for (int k = 0; k < point.cell_count; ++k)
        if (point.cells[k] >= 1 && point.cells[k] <= values.size()) sum += point.weights[k] * values[point.cells[k]];
    return sum / point.weight_sum;
}

void xy_output::setup(double north, double west, int rows, int cols, double cell_size, const imatrix1& mask,
                      const vec1& ov_depths, const vec1* gw_heads) {
    // The mask bounds every look-up, whatever the grid's row and column counts say.
    parent_grid = {north, west, std::min(rows, mask.rows()), std::min(cols, mask.cols()), cell_size, &mask};
    // A file the card names that cannot give the points stops the run at
    // set-up, before any output is opened.
    if (!(kind == 0 ? read_xy_output_points(*this) : read_xy_output_mask(*this))) {
        fail_with_message(format_text("The %s card names the file [%s]; the run stops.\n",
                                      kind == 0 ? "XYBDYOUTPUT_PTS" : "XYBDYOUTPUT_MASK", points_path.c_str()));
        return;
    }

    ov_values = ov_depths.empty() ? nullptr : &ov_depths;
    gw_values = gw_heads != nullptr && !gw_heads->empty() ? gw_heads : nullptr;
    gw_on = gw_values != nullptr && !gw_path.empty() &&
            open_output(gw_file, gw_path, "Error: XY Groundwater output file name is not valid\n");
    ov_on = ov_values != nullptr && !ov_path.empty() &&
            open_output(ov_file, ov_path, "Error: XY Overland Flow output file name is not valid\n");

    for (xy_output_point& p : points) compute_xy_point_weights(parent_grid, p);

    if (ov_on) write_point_header(ov_file.file, "XY_OV_DEPTH", points);
    if (gw_on) write_point_header(gw_file.file, "XY_GW_HEAD", points);
}

void write_xy_output_step(xy_output& out, double julian) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    // The hundredth of a second that the conversion adds keeps a step at
    // exactly noon from printing as 11:59.
    calendar_from_julian(julian, year, month, day, hour, minute, seconds);
    const auto stamp = [&](std::FILE* f) { std::fprintf(f, "%4d %02d %02d %02d %02d\t", year, month, day, hour, minute); };
    const auto point_line = [&](file_handle& file, const vec1& values) {
        stamp(file.file);
        for (const xy_output_point& p : out.points) std::fprintf(file.file, "  %8.3lf", xy_point_value(p, values));
        std::fputs("\n", file.file);
    };
    if (out.ov_on) point_line(out.ov_file, *out.ov_values);
    if (out.gw_on) point_line(out.gw_file, *out.gw_values);
    if (out.st_on) {
        stamp(out.st_file.file);
        for (const stream_crossing& c : out.crossings)
            std::fprintf(out.st_file.file, "   %12.4lf", (*out.stream_q)[c.node][c.link]);
        std::fputs("\n", out.st_file.file);
    }
}

void xy_output::close() {
    for (file_handle* f : {&ov_file, &gw_file, &st_file}) {
        if (!f->is_open()) continue;
        std::fputs("END_TS\n", f->file);
        f->close();
    }
    ov_on = gw_on = st_on = 0;
    crossings.clear();
    inset_mask = xy_inset_mask{};
    points.clear();
}

void setup_xy_outputs(run_state& s) {
    project_input& cards = s.project_input;
    if (!cards.xybdyoutput_on) return;
    if (!cards.xy_out) cards.xy_out = make_handed<xy_output>();
    xy_output& out = *cards.xy_out;
    out.kind = cards.xybdyoutput_kind;
    out.points_path = cards.xybdyoutput_path;
    out.ov_path = cards.xybdyoutput_ovdep_path;
    out.gw_path = cards.xybdyoutput_gwhead_path;
    out.st_path = cards.xybdyoutput_stflow_path;
    out.setup(s.north, s.west, s.rows, s.cols, map_gridsize(s), s.mask, s.overland_depth,
              s.elevgw.empty() ? nullptr : &s.elevgw);
    if (error_state.code == code_message_printed) return;  // the points were refused
    const bool routing = s.chan_explic && s.links > 0 && !s.qp.empty();
    find_stream_boundary_crossings(out, s.channel_input_path, routing ? &s.qp : nullptr);
}

}  // namespace zavro
