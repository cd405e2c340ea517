// The reader of every gridded input: an ASCII grid with a six-line header
// (north, south, east, west, rows, cols, each a label of at most six or five
// characters and a number) followed by one value per grid position, row by
// row from the northern row, each row from the western column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/one_based.hpp"

namespace zavro {

class file_handle;

// How the values of a map are stored.
enum ascii_map_kind : int {
    ascii_map_real_first = 1,   // a double per active cell into the first real destination
    ascii_map_int_grid = 2,     // an int per grid position into the mask matrix (the watershed mask)
    ascii_map_real_second = 3,  // a double per active cell into the second real destination
    ascii_map_index = 4,        // an identifier (0..9,999) per active cell, counted per identifier
};

// Largest identifier an index map may give an active cell.
inline constexpr int max_index_map_id = 9999;

// The largest magnitude a value of an active cell may have in a real-valued
// map, unless its caller gives a bound of its own. It lies above any
// physical quantity a map carries in its units (depths, conductivities,
// moistures, roughness, coordinates, m), yet far enough below overflow that
// the volumes the model sums over cells stay finite: a larger value is a
// typing error or a no-data marker inside the watershed.
inline constexpr double default_map_value_bound = 1e12;

// The number of active (non-zero) positions of `mask` in the rows above each
// row: element r (1..rows) for row r, element rows + 1 the whole count. Cells
// are numbered row by row, so row r's cells follow number element r. Rows are
// counted side by side on a large grid.
std::vector<int> active_cells_before_rows(const imatrix1& mask, int rows, int cols);

// Reads the header of the map open on `file` into north .. cols (m, and
// counts of rows and columns): the six lines north, south, east, west, rows
// and cols (each a label and a number), or the header of the grids GIS tools
// exchange (ncols, nrows, xllcorner or xllcenter, yllcorner or yllcenter,
// cellsize and an optional NODATA_value line). The file is left at the first
// value. The south edge must lie below the north edge and the west edge left
// of the east edge; when north .. cols already hold the grid (once the
// watershed mask is read) and the map has as many rows and columns, its edges
// must be the grid's to within a tenth of a cell. False after a message
// naming the map (code 4000, reported at once). Every reader of a gridded
// input reads its header here.
bool read_ascii_map_header(file_handle& file, std::string_view path, double& north, double& south, double& east,
                           double& west, int& rows, int& cols);

// The line that follows a refusal of a map whose size differs from the grid:
// the sizes found and expected, and a hint when ROWS and COLS look swapped.
std::string map_size_text(int rows, int cols, int expected_rows, int expected_cols);

// Reads the map open on `file` (positioned at its header); `path` names it in
// messages. The header goes to north .. cols (m, and counts of rows and
// columns). `mask` is the watershed mask, 1-based rows x cols with the active
// cells non-zero; for kind 2 it is the destination. Per-cell values go to the
// destination of the kind from index 1 on, in cell-number order; a
// destination given as null is not filled (the values are read and checked).
// `quiet` 1 silences the category report and the zero-cell warning.
// In the real kinds, the value of an active cell must be a finite number of
// magnitude at most `value_bound`; other values are refused (map, row,
// column and value). Values outside the watershed are not checked.
// A header that differs from the expected grid, a header without its number,
// a value that is not an integer in an integer map, an identifier outside
// 0..9,999 in an active cell of an index map and a map that ends early all
// print a message naming the map and store code 4000, reported at once; the
// result is then false. The caller closes the file.
// With `every_value` (the real kinds; a hotstart that a run wrote for the
// next) every row must hold a value for each of its columns and the last row
// must end with its line end: a map cut short is refused naming its row and
// line, where a short row would otherwise read as zeros.
bool read_ascii_map(file_handle& file, std::string_view path, int kind, double& north, double& south,
                    double& east, double& west, int& rows, int& cols, imatrix1* mask, vec1* first_real,
                    vec1* second_real, ivec1* identifiers, int expected_rows, int expected_cols, int quiet,
                    double value_bound = default_map_value_bound, bool every_value = false);

}  // namespace zavro
