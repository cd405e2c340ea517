// The output points of the nested-model boundary files: from a points file
// (a count line, then x, y and id per line) or from the boundary cells of the
// inset's watershed mask.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "input/ascii_map.hpp"
#include "output/xy_boundary_output.hpp"

namespace zavro {

namespace {

// The non-zero test of an inset cell; positions off the grid are outside.
bool inset_cell_inside(const xy_inset_mask& inset, int row, int col) {
    return row >= 1 && row <= inset.rows && col >= 1 && col <= inset.cols && inset.mask[row][col] != 0;
}

// Reads the inset grid through the map reader. That reader stops the run on a
// bad map; a bad inset mask costs the parent only its boundary points, so the
// stop is taken back after the reader's message. False on a bad map.
bool read_inset_grid(file_handle& file, const std::string& path, xy_inset_mask& inset) {
    const int fatal_before = error_state.fatal;
    double north = 0, south = 0, east = 0, west = 0;
    int rows = 0, cols = 0;
    bool read = read_ascii_map_header(file, path, north, south, east, west, rows, cols);
    imatrix1 grid;
    if (read) {
        grid = imatrix1::zeroed(rows, cols);
        if (grid.empty()) {
            print_xy_message(format_text("Error: the XY output mask file %s gives %d rows and %d columns.\n",
                                         path.c_str(), rows, cols));
            return false;
        }
        std::rewind(file.file);
        read = read_ascii_map(file, path, ascii_map_int_grid, north, south, east, west, rows, cols, &grid, nullptr,
                              nullptr, nullptr, rows, cols, 1);
    }
    if (!read) {
        error_state.code = 0;
        error_state.fatal = fatal_before;
        return false;
    }
    inset.north = north;
    inset.south = south;
    inset.east = east;
    inset.west = west;
    inset.rows = rows;
    inset.cols = cols;
    inset.size = (north - south) / rows;
    inset.mask = std::move(grid);
    return true;
}

}  // namespace

bool read_xy_output_points(xy_output& out) {
    out.points.clear();
    if (out.points_path.empty()) {
        print_xy_message("Error: filename for XY Output File not specified.\n");
        return false;
    }
    file_handle file;
    if (!file.open(out.points_path, "r")) {
        print_xy_message(format_text("Error: unable to open the xy output file %s: %s.\n", out.points_path.c_str(),
                                     std::strerror(errno)));
        return false;
    }
    std::string line, token;
    int count = 0;
    if (read_line(file, line) == 0 || next_token(line, token) == 0) {
        print_xy_message(format_text("Error: the xy output file %s does not begin with the number of points.\n",
                                     out.points_path.c_str()));
        return false;
    }
    // The inset refuses a boundary file of no points: so does the parent.
    if (const number_fault fault = read_whole_number(token, count, positive_whole); fault != number_fault::none) {
        print_xy_message(number_refusal("the xy output file", out.points_path, 1, "the number of points", token, fault,
                                        positive_whole));
        return false;
    }
    for (int i = 1; i <= count; ++i) {
        if (read_line(file, line) == 0) {
            print_xy_message("Warning!!! The number of points specified in the xy output file is more than the "
                             "actual points in the file.\n");
            return true;
        }
        xy_output_point p;
        std::string x, y, id;
        if (next_token(line, x) == 0 || next_token(line, y) == 0 || next_token(line, id) == 0) {
            print_xy_message(format_text("Warning: point %d of the xy output file %s does not give x, y and id; "
                                         "it is left out.\n",
                                         i, out.points_path.c_str()));
            continue;
        }
        // A point at no position would weigh no cell of the parent.
        for (const auto& [word, value, name] : {std::tuple{x, &p.x, "X"}, std::tuple{y, &p.y, "Y"}}) {
            if (const number_fault fault = read_finite_number(word, *value); fault != number_fault::none) {
                print_xy_message(number_refusal("the xy output file", out.points_path, i + 1, name, word, fault));
                out.points.clear();
                return false;
            }
        }
        // The id names the point in the inset's file: a whole number.
        if (const number_fault fault = read_whole_number(id, p.id); fault != number_fault::none) {
            print_xy_message(number_refusal("the xy output file", out.points_path, i + 1, "the id", id, fault));
            out.points.clear();
            return false;
        }
        out.points.push_back(p);
    }
    return true;
}

bool read_xy_output_mask(xy_output& out) {
    out.points.clear();
    out.inset_mask = xy_inset_mask{};
    file_handle file;
    if (out.points_path.empty() || !file.open(out.points_path, "r")) {
        print_xy_message(format_text("Error: unable to open the XY output mask file.\n%s: %s.\n",
                                     out.points_path.c_str(), std::strerror(errno)));
        return false;
    }
    xy_inset_mask& inset = out.inset_mask;
    if (!read_inset_grid(file, out.points_path, inset)) {
        print_xy_message(format_text("Error: the XY output mask file %s is not read; no XY output points are made "
                                     "from it.\n",
                                     out.points_path.c_str()));
        return false;
    }
    int number = 0;  // the inset's own cell numbering, row by row
    for (int r = 1; r <= inset.rows; ++r)
        for (int c = 1; c <= inset.cols; ++c) {
            if (inset.mask[r][c] == 0) continue;
            ++number;
            const bool boundary = !inset_cell_inside(inset, r - 1, c) || !inset_cell_inside(inset, r + 1, c) ||
                                  !inset_cell_inside(inset, r, c - 1) || !inset_cell_inside(inset, r, c + 1);
            if (!boundary) continue;
            xy_output_point p;
            p.x = inset.west + (c - 1 + 0.5) * inset.size;
            p.y = inset.north - (r - 1 + 0.5) * inset.size;
            p.id = number;
            out.points.push_back(p);
        }
    return true;
}

std::vector<boundary_edge> inset_boundary_edges(const xy_inset_mask& inset) {
    std::vector<boundary_edge> edges;
    const double s = inset.size;
    for (int r = 1; r <= inset.rows; ++r)
        for (int c = 1; c <= inset.cols; ++c) {
            if (inset.mask[r][c] == 0) continue;
            const double w = inset.west + (c - 1) * s, n = inset.north - (r - 1) * s;
            const double e = w + s, south = n - s;
            if (!inset_cell_inside(inset, r - 1, c)) edges.push_back({w, n, e, n});
            if (!inset_cell_inside(inset, r, c + 1)) edges.push_back({e, n, e, south});
            if (!inset_cell_inside(inset, r + 1, c)) edges.push_back({e, south, w, south});
            if (!inset_cell_inside(inset, r, c - 1)) edges.push_back({w, south, w, n});
        }
    return edges;
}

}  // namespace zavro
