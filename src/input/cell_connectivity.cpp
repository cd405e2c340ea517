// Cell connectivity, the dike low-spot check and the overland slopes.
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "input/lake_files.hpp"
#include "input/setup_messages.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

namespace {

// The side codes of a cell face.
constexpr int side_top = 1, side_right = 2, side_bottom = 4, side_left = 8;

const char* side_word(int side) {
    switch (side) {
    case side_top: return "top";
    case side_right: return "right";
    case side_bottom: return "bottom";
    default: return "left";
    }
}

const char* side_line(int side) {
    switch (side) {
    case side_top: return "Dike / low spot on top side of cell\n";
    case side_right: return "Dike / low spot on right side of cell\n";
    case side_bottom: return "Dike / low spot on bottom side of cell\n";
    default: return "Dike / low spot on left side of cell\n";
    }
}

// The side of the neighbour's dike that faces the spot's side.
int facing_side(int side) {
    switch (side) {
    case side_top: return side_bottom;
    case side_right: return side_left;
    case side_bottom: return side_top;
    default: return side_right;
    }
}

std::string along_dike_text(int row, int col, int side) {
    std::string text = format_text("\nThe low spot you have specified in the grid at row %d  col %d does not\n", row, col);
    text += "cross the dike.  Rather, it runs _along_ the dike.  You specified flow\n";
    switch (side) {
    case side_top:
        text += "at this low spot across the top boundary of the cell, while the dike\n"
                "is running in a different direction than along the top of the cell.\n";
        break;
    case side_right:
        text += "at this low spot across the right boundary of the cell, while the dike\n"
                "is running in a different direction than along the right side of the cell.\n";
        break;
    case side_bottom:
        text += "at this low spot across the bottom boundary of the cell, while the dike\n"
                "is running in a different direction than along the bottom of the cell.\n";
        break;
    default:
        text += "at this low spot across the left boundary of the cell, while the dike\n"
                "is running in a different direction than along the left side of the cell.\n";
        break;
    }
    return text + "Program terminated.\n";
}

// The message of the first test that spot `spot` fails, or empty when it
// passes every test.
std::string low_spot_failure(const run_state& s, const low_spot& spot) {
    const int row = spot.row, col = spot.column, side = spot.side;
    const double f = spot.width_fraction, z = spot.crest_elevation;
    // The low-spot reader keeps spots on the grid; a spot off it never indexes the mask.
    if (row < 1 || row > s.rows || col < 1 || col > s.cols)
        return format_text("\nThe low spot at row %d col %d in the file %s lies outside the grid of %d rows and %d "
                           "columns.  Program terminated.\n",
                           row, col, s.lowspot_file_path.c_str(), s.rows, s.cols);
    const int k = s.mask[row][col];

    if (f < low_spot_widths.low || f > low_spot_widths.high)
        return format_text("\nThe fraction of the grid-size specified for the lowspot in the grid at\n"
                           "row %d col %d is unreasonable, with a value of %f.  Acceptable\n"
                           " values range from 0.0 to 1.5.  Change the value.  Program terminated.\n",
                           row, col, f);
    if (side != side_top && side != side_right && side != side_bottom && side != side_left)
        return format_text("\nThe low spot flow direction specified in row %d col %d in the file %s\n"
                           "is not valid.  The only possible directions are: 1- top boundary, 2- right\n"
                           "boundary, 4- bottom boundary, or 8- left boundary.\n"
                           "Edit your lowspot file and try again.  Program terminated.\n",
                           row, col, s.lowspot_file_path.c_str());
    if (s.dike_mask[k] == 0)
        return format_text("\nYou have specified an overland flow dike in row %d col %d\n"
                           "There is no dike adjacent to this grid cell.  Program stopped.\n",
                           row, col);

    const int m = side == side_top      ? s.abovecon[k]
                  : side == side_right  ? s.rightcon[k]
                  : side == side_bottom ? s.belowcon[k]
                                        : s.leftcon[k];
    if (m == 0 || s.dike_mask[m] == 0)
        return format_text("\nYou have specified a low spot on the %s boundary of the grid\n", side_word(side)) +
               format_text("cell at row %d col %d.  Either the side you have specified is not on\n", row, col) +
               "an overland flow dike, or the cell on the other side is out of the\n"
               "watershed.  Check your low spot file.  Program terminated.\n";

    const std::string elevation_lines =
        format_text("\nThe elevation of the overland flow dike low spot you specified in the grid\n"
                    "cell located at row %d col %d is %f m.  This elevation is lower than the\n",
                    row, col, z);
    if (s.elevation[k] > z)
        return elevation_lines +
               format_text("elevation of the grid cell, which is %f m.  This situation is impossible.\n",
                           s.elevation[k]) +
               "Please raise the low spot elevation to be greater than the grid cell elevation.\n" + side_line(side) +
               "Program terminated\n";
    if (s.elevation[m] > z)
        return elevation_lines +
               format_text("elevation of the grid cell on the other side of the dike, which is %f m.\n",
                           s.elevation[m]) +
               "This situation is impossible.  Please raise the low spot elevation to be\n"
               "greater than the grid cell elevation.\n" +
               side_line(side) + "Program terminated\n";

    if ((s.dike_mask[m] & facing_side(side)) == 0) return along_dike_text(row, col, side);
    return {};
}

// Checks the low spots in file order; the first that fails stops the run.
void check_low_spots(run_state& s) {
    alloc_int_vector(s.low_spot_flow_cell, s.num_cells, "low_spot_flow_cell");
    for (int i = 1; i <= s.num_low_spots; ++i) {
        low_spot& spot = s.low_spots[i];
        spot.spot_flow = 0.0;
        const std::string failure = low_spot_failure(s, spot);
        if (!failure.empty()) return stop_with_message(failure);
    }
}

}  // namespace

void build_cell_neighbours(int rows, int cols, ivec1& rightcon, ivec1& leftcon, ivec1& belowcon, ivec1& abovecon,
                           const imatrix1& mask) {
    // Each cell's neighbours are written by its own row alone.
#pragma omp parallel for schedule(static) if (static_cast<long>(rows) * cols >= min_parallel_cells)
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            const int k = mask[r][c];
            if (k == 0) continue;
            rightcon[k] = c < cols ? mask[r][c + 1] : 0;
            leftcon[k] = c > 1 ? mask[r][c - 1] : 0;
            belowcon[k] = r < rows ? mask[r + 1][c] : 0;
            abovecon[k] = r > 1 ? mask[r - 1][c] : 0;
        }
}

void build_cell_connectivity(run_state& s) {
    setup_progress(s, "building cell to cell connectivity information\n", console_rule::unless_quiet, false);
    build_cell_neighbours(s.map_rows, s.map_cols, s.rightcon, s.leftcon, s.belowcon, s.abovecon, s.mask);
    if (s.dike_map_given && s.lowspot_file_given) check_low_spots(s);
}

void compute_overland_slopes(run_state& s) {
    const int n = s.num_cells;
    if (n == 0) return;
    // A cell without an east neighbour takes the slope of the previous cell
    // number; cell 1 then takes element 0, which is 0. The cells with an east
    // neighbour first, then the others in increasing order, each after the
    // cell it copies.
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k)
        if (s.rightcon[k] != 0) s.slope_x[k] = (s.elevation[k] - s.elevation[s.rightcon[k]]) / s.gridsize;
    for (int k = 1; k <= n; ++k)
        if (s.rightcon[k] == 0) s.slope_x[k] = s.slope_x[k - 1];
    // The southernmost cell of a column takes the slope of the cell above it
    // (its only writer: the cell itself has no cell below).
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        const int b = s.belowcon[k];
        if (b == 0) continue;
        s.slope_y[k] = (s.elevation[k] - s.elevation[b]) / s.gridsize;
        if (s.belowcon[b] == 0) s.slope_y[b] = s.slope_y[k];
    }
}

}  // namespace zavro
