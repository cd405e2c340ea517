// The reader of every gridded input: an ASCII grid with a header (the six
// lines north:, south:, east:, west:, rows:, cols:, or the ncols, nrows,
// xllcorner, yllcorner, cellsize, NODATA_value lines GIS tools exchange)
// followed by one value per grid position, row by row from the northern row,
// each row from the western column, line breaks between values free.
#pragma once

#include <cstdint>
#include <cstdio>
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

// The no-data value a map's header declares (NODATA_value): a position that
// holds it has no value. In the watershed mask it lies outside the
// watershed; in any other map it may stand only outside the watershed.
struct map_no_data {
    bool declared = false;
    double value = 0.0;  // nan when the header gives nan

    bool matches(double v) const { return declared && (v == value || (value != value && v != v)); }
};

// The number of active (non-zero) positions of `mask` in the rows above each
// row: element r (1..rows) for row r, element rows + 1 the whole count. Cells
// are numbered row by row, so row r's cells follow number element r. Rows are
// counted side by side on a large grid.
std::vector<int> active_cells_before_rows(const imatrix1& mask, int rows, int cols);

// Reads the header of the map open on `file` into north .. cols (m, and
// counts of rows and columns): the six lines north, south, east, west, rows
// and cols (each a label and a number), or the header of the grids GIS tools
// exchange (ncols, nrows, xllcorner or xllcenter, yllcorner or yllcenter,
// cellsize and an optional NODATA_value line, whose value goes to `no_data`
// when it is given). Labels are checked (without regard to case; the colon
// of the first form may be left out) and each value is read whole; counts
// are whole numbers above 0. The file is left at the first value. The south edge must lie below the north edge and the west edge left
// of the east edge; when north .. cols already hold the grid (once the
// watershed mask is read) and the map has as many rows and columns, its edges
// must be the grid's to within a tenth of a cell. False after a message
// naming the map (code 4000, reported at once). Every reader of a gridded
// input reads its header here.
bool read_ascii_map_header(file_handle& file, std::string_view path, double& north, double& south, double& east,
                           double& west, int& rows, int& cols, map_no_data* no_data = nullptr);

// The line that follows the refusal of a map that ends before its header's
// rows x cols values, or the refusal itself of one that holds more:
// "map <path> holds <found> values; its header gives <rows> rows x <cols>
// columns, <rows x cols> values" (with "  The " before it when the map is
// short, "Error: " when it is long, and a line end).
std::string map_value_count_text(std::string_view path, std::int64_t found, int rows, int cols);

// The blank-separated words of `stream` from where it stands to its end (the
// stream is left at its end): the values a map holds beyond its grid.
std::int64_t count_words_left(std::FILE* stream);

// True when `word` is the no-data value of `no_data` (as a number, written
// as the header writes it or not: "-9999", "-9999.0").
bool is_no_data_word(std::string_view word, const map_no_data& no_data);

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
// The values are read one by one, line breaks between them free (blanks,
// tabs and, in the real kinds, commas separate them); the map must hold
// exactly rows x cols of them. In the real kinds, the value of an active cell
// must be a finite number of magnitude at most `value_bound`; other values
// are refused (map, row, column and value). Values outside the watershed are
// not checked. Where the header declares a NODATA_value, a position holding
// it has no value: in kind 2 it reads as 0 (outside the watershed), in the
// other kinds it is refused in an active cell (map, row and column) and
// passed over outside.
// A header that differs from the expected grid, a header without its number,
// a value that is not an integer in an integer map, an identifier outside
// 0..9,999 in an active cell of an index map and a map with fewer or more
// values than rows x cols all print a message naming the map and store code
// 4000, reported at once; the result is then false. The caller closes the
// file.
// With `every_value` (the real kinds; a hotstart that a run wrote for the
// next) the last value must also be followed by a line end: a map cut inside
// its last number is refused naming its line.
bool read_ascii_map(file_handle& file, std::string_view path, int kind, double& north, double& south,
                    double& east, double& west, int& rows, int& cols, imatrix1* mask, vec1* first_real,
                    vec1* second_real, ivec1* identifiers, int expected_rows, int expected_cols, int quiet,
                    double value_bound = default_map_value_bound, bool every_value = false);

}  // namespace zavro
