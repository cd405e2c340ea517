// The watershed mask, its cell numbering and the ground elevation.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/grid_partition.hpp"
#include "core/base/one_based.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "input/ascii_map.hpp"
#include "input/setup_messages.hpp"
#include "input/setup_steps.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

// Ground elevations, m, lie within +-11,000 m on Earth (+-36,100 ft where the
// map is in feet); the bound leaves room for local datums. One elevation far
// beyond it (a no-data marker inside the watershed) would give slopes that
// drive the overland sub-steps towards zero.
constexpr double elevation_bound = 1e5;

// A cell size in tenths of a metre, truncated towards zero (kept as a double,
// so that a header without rows or columns compares unequal instead of
// overflowing an int).
double tenths_of_metre(double size) { return std::trunc((size + 0.001) * 10.0); }

void report_grid_size_mismatch(const run_state& s, bool north_south) {
    const double ns_size = (s.north - s.south) / s.map_rows;
    const double ew_size = (s.east - s.west) / s.map_cols;
    std::string text =
        format_text("\nError: The grid size specified in the project file (card GRIDSIZE): %7.4f %s differs from\n",
                    map_gridsize(s),
                    s.units != 0 ? "ft" : "m");
    if (north_south)
        text += format_text("the north-south dimension of the raster grid cells %7.4f %s as calculated\n", ns_size,
                            s.units != 0 ? "ft" : "m");
    else
        text += format_text("the east-west dimension of the raster grid cells %7.4f %s as calculated\n", ew_size,
                            s.units != 0 ? "ft" : "m");
    text += "from the WATERSHED_MASK header.  Check your data to make sure they agree.\n";
    text += "ZAVRO terminating.\n";
    // The two places to mend: the mask's header and the card.
    text += "  (File: " + s.watershed_mask_path + ")\n" + card_line_text("gridsize");
    // A refusal: on standard error and in the summary, even in a quiet run.
    stop_with_message(text);
}

// The cell numbering in the layout of the "maskmap" file: "%d " per cell,
// then the line end. A grid of a million cells is 8 MB of text: the threads
// format its rows side by side into one block, each row at the place the
// lengths of the rows above give it, and the block is written at once.
void write_mask_map(const run_state& s) {
    file_handle out;
    if (!out.open(std::string_view("maskmap"), "w")) {
        print_error("%s", "Error: unable to open mask map file for writing\n");
        return;
    }
    std::FILE* f = out.file;
    std::fprintf(f, "north: %9.2lf\n", s.north);
    std::fprintf(f, "south: %9.2lf\n", s.south);
    std::fprintf(f, "east: %9.2lf\n", s.east);
    std::fprintf(f, "west: %9.2lf\n", s.west);
    std::fprintf(f, "rows: %5d\n", s.map_rows);
    std::fprintf(f, "cols: %5d\n", s.map_cols);
    const int rows = std::max(s.rows, 0), cols = std::max(s.cols, 0);
    const bool large = static_cast<std::int64_t>(rows) * cols >= min_parallel_cells;
    // row_start[r]: where row r begins in the block; row_start[rows + 1] is its length.
    std::vector<std::size_t> row_start(static_cast<std::size_t>(rows) + 2, 0);
#pragma omp parallel for schedule(static) if (large)
    for (int r = 1; r <= rows; ++r) {
        char number[16];
        std::size_t length = 1;  // the line end
        for (int c = 1; c <= cols; ++c)
            length += static_cast<std::size_t>(std::to_chars(number, number + sizeof number, s.mask[r][c]).ptr -
                                               number) + 1;
        row_start[static_cast<std::size_t>(r) + 1] = length;
    }
    for (std::size_t r = 1; r <= static_cast<std::size_t>(rows); ++r) row_start[r + 1] += row_start[r];
    block_vector<char> text(row_start.back());
    char* const end = text.data() + text.size();
#pragma omp parallel for schedule(static) if (large)
    for (int r = 1; r <= rows; ++r) {
        char* at = text.data() + row_start[static_cast<std::size_t>(r)];
        for (int c = 1; c <= cols; ++c) {
            at = std::to_chars(at, end, s.mask[r][c]).ptr;
            *at++ = ' ';
        }
        *at = '\n';
    }
    std::fwrite(text.data(), 1, text.size(), f);
}

}  // namespace

void read_watershed_mask(run_state& s) {
    setup_progress(s, format_text("reading watershed mask from file: %s\n", s.watershed_mask_path.c_str()));
    const bool read = read_ascii_map(s.watershed_mask_file, s.watershed_mask_path, ascii_map_int_grid, s.north,
                                     s.south, s.east, s.west, s.map_rows, s.map_cols, &s.mask, nullptr, nullptr,
                                     nullptr, s.rows, s.cols, s.optimizer_quiet);
    s.watershed_mask_file.close();
    if (!read) return;

    // The header's coordinates are in the maps' own units (feet with UNITS).
    const double project_size = tenths_of_metre(map_gridsize(s));
    if (project_size != tenths_of_metre((s.north - s.south) / s.map_rows)) return report_grid_size_mismatch(s, true);
    if (project_size != tenths_of_metre((s.east - s.west) / s.map_cols)) return report_grid_size_mismatch(s, false);

    // Any value other than 0 marks an active cell; cells are numbered row by
    // row, the rows side by side.
    const std::vector<int> cells_before = active_cells_before_rows(s.mask, s.rows, s.cols);
    const bool large = static_cast<std::int64_t>(s.rows) * s.cols >= min_parallel_cells;
    const int cells = cells_before[static_cast<std::size_t>(s.rows) + 1];
    s.num_cells = cells;

    s.mask_west = s.west;
    s.mask_north = s.north;
    s.mask_cell_dx = (s.east - s.west) / s.map_cols;
    s.mask_cell_dy = (s.north - s.south) / s.map_rows;
#pragma omp parallel for schedule(static) if (large)
    for (int r = 1; r <= s.rows; ++r) {
        int k = cells_before[static_cast<std::size_t>(r)];
        for (int c = 1; c <= s.cols; ++c) {
            if (s.mask[r][c] == 0) continue;
            s.mask[r][c] = ++k;
        }
    }

    write_mask_map(s);
    setup_progress(s, format_text("number of grid cells in watershed: %d\n", cells));
    s.watershed_area = s.gridsize * s.gridsize * cells;
    // The grid is split among partitions only when there are several; this
    // program runs as one, which holds the whole grid.
    if (process_context.partition_count > 1) {
        process_context.rows = s.rows;
        process_context.cols = s.cols;
        process_context.num_cells = cells;
        setup_domain_partition(process_context, s.mask);
    }
}

void read_elevation_map(run_state& s) {
    setup_progress(s, format_text("reading elevation map from file: %s\n", s.elevation_path.c_str()));
    if (!read_cell_map(s, s.elevation_file, s.elevation_path, s.elevation.empty() ? nullptr : &s.elevation,
                       elevation_bound))
        return;
    // With UNITS other than 0 the map is in feet; the model works in metres.
    if (s.units != 0 && !s.elevation.empty())
        for (int k = 1; k <= s.num_cells; ++k) s.elevation[k] *= metres_per_foot;

    // A position off the grid holds no cell: it never indexes the mask, and
    // like any position outside the watershed it is accepted (as cell 0)
    // only when the channels carry the outflow.
    const bool on_grid = s.outrow >= 1 && s.outrow <= s.map_rows && s.outcol >= 1 && s.outcol <= s.map_cols &&
                         s.outrow <= s.rows && s.outcol <= s.cols;
    s.outlet_cell = on_grid ? s.mask[s.outrow][s.outcol] : 0;

    if (s.outlet_cell == 0 && !s.chan_explic)
        return stop_with_message(
            "\nThe outlet row and column you specified in the project file are not\n"
            "inside the watershed mask.  Check the outlet row and column again, and\n"
            "make sure they are correctly specified in the project file using the\n"
            "OUTROW and OUTCOL project file cards.  ZAVRO terminating.\n\n");
    setup_progress(s, format_text("outlet is in grid cell: %d\n", s.outlet_cell));

    // Water leaves the grid through the outlet cell as through an outer edge:
    // a cell with watershed cells on all four sides has none, and water may
    // pile up behind it. The mask's ring of zeros stands for the outside.
    const int r = s.outrow, c = s.outcol;
    if (s.outlet_cell != 0 && s.mask[r - 1][c] != 0 && s.mask[r + 1][c] != 0 && s.mask[r][c - 1] != 0 &&
        s.mask[r][c + 1] != 0)
        emit_run_warning(
            format_text("Warning: the outlet cell %d (OUTROW %d, OUTCOL %d) is not on the boundary of the "
                        "watershed mask: all four of its neighbours are cells of the watershed, so the "
                        "water bound for the outlet may pile up behind it.\n",
                        s.outlet_cell, r, c));
}

void cell_centres(const run_state& s, std::vector<double>& x, std::vector<double>& y) {
    const std::size_t cells = static_cast<std::size_t>(std::max(s.num_cells, 0)) + 1;
    x.assign(cells, 0.0);
    y.assign(cells, 0.0);
    for (int r = 1; r <= s.rows; ++r)
        for (int c = 1; c <= s.cols; ++c) {
            const int k = s.mask[r][c];
            if (k <= 0) continue;
            x[static_cast<std::size_t>(k)] = s.mask_west + (c - 0.5) * s.mask_cell_dx;
            y[static_cast<std::size_t>(k)] = s.mask_north - (r - 0.5) * s.mask_cell_dy;
        }
}

}  // namespace zavro
