// The reader of every gridded input.
#include "input/ascii_map.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/process_context.hpp"
#include "core/base/replace_params.hpp"
#include "input/map_text_block.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

// Prints the message on the console and in the summary file and stops the
// run at once (code 4000, reported).
bool refuse(const std::string& text) {
    stop_with_message(text);
    return false;
}

bool refuse_early_end(std::string_view path) {
    return refuse(format_text("Unexpected end of file in file: %.*s\n", static_cast<int>(path.size()), path.data()));
}

// White space of the "C" locale, as std::isspace gives it there, without its
// table lookup through the locale: the map readers ask once per character.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ---- header ---------------------------------------------------------------

struct header_field {
    const char* name;  // for messages
    int label_width;   // the label is read as a word of at most this many characters
};

constexpr header_field header_fields[6] = {{"north", 6}, {"south", 6}, {"east", 5},
                                           {"west", 5},  {"rows", 5},  {"cols", 5}};

// The next line that holds more than white space (blank lines between the
// header lines are passed over, as a formatted read passes over them).
bool next_header_line(file_handle& file, std::string& line) {
    while (read_line_unexpanded(file, line) == 1) {
        for (char c : line)
            if (!is_space(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

// The text after the label: leading blanks, then at most `width` characters
// of a word, then blanks are passed over.
std::string after_label(const std::string& line, int width) {
    std::size_t i = 0;
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
    for (int taken = 0; taken < width && i < line.size() && !is_space(static_cast<unsigned char>(line[i])); ++taken)
        ++i;
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
    return line.substr(i);
}


// The first word of a line, in lower case.
std::string first_word(const std::string& line) {
    std::string word;
    std::size_t i = 0;
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
    while (i < line.size() && !is_space(static_cast<unsigned char>(line[i])))
        word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(line[i++]))));
    return word;
}

// The header of the grids ZAVRO writes and GIS tools exchange: ncols, nrows,
// the lower-left corner or centre, the cell size and an optional no-data
// line. The bounds follow from the corner and the cell size.
bool read_cell_size_header(file_handle& file, std::string_view path, const std::string& first, double& north,
                           double& south, double& east, double& west, int& rows, int& cols) {
    const int path_length = static_cast<int>(path.size());
    const auto bad = [&](const char* what, const std::string& line) {
        return refuse(format_text("Error: the %s line of the header of map %.*s is missing or holds no number: %s\n",
                                  what, path_length, path.data(), line.c_str()));
    };
    std::string line = first;
    double x = 0, y = 0, size = 0;
    bool x_centre = false, y_centre = false;
    if (!leading_int(after_label(line, 5), cols)) return bad("ncols", line);
    if (!next_header_line(file, line)) return refuse_early_end(path);
    if (first_word(line) != "nrows" || !leading_int(after_label(line, 5), rows)) return bad("nrows", line);
    if (!next_header_line(file, line)) return refuse_early_end(path);
    std::string key = first_word(line);
    x_centre = key == "xllcenter";
    if ((!x_centre && key != "xllcorner") || !leading_double(after_label(line, 9), x) || !std::isfinite(x))
        return bad("xllcorner", line);
    if (!next_header_line(file, line)) return refuse_early_end(path);
    key = first_word(line);
    y_centre = key == "yllcenter";
    if ((!y_centre && key != "yllcorner") || !leading_double(after_label(line, 9), y) || !std::isfinite(y))
        return bad("yllcorner", line);
    if (!next_header_line(file, line)) return refuse_early_end(path);
    if (first_word(line) != "cellsize" || !leading_double(after_label(line, 8), size) || !std::isfinite(size) ||
        size <= 0)
        return bad("cellsize", line);
    // The no-data line is optional: without it the values start here.
    const long values_start = std::ftell(file.file);
    if (next_header_line(file, line) && first_word(line) != "nodata_value") std::fseek(file.file, values_start, SEEK_SET);
    west = x_centre ? x - size / 2.0 : x;
    south = y_centre ? y - size / 2.0 : y;
    east = west + cols * size;
    north = south + rows * size;
    return true;
}

bool read_header_lines(file_handle& file, std::string_view path, double& north, double& south, double& east,
                       double& west, int& rows, int& cols) {
    double* reals[4] = {&north, &south, &east, &west};
    int* counts[2] = {&rows, &cols};
    std::string line;
    for (int f = 0; f < 6; ++f) {
        if (!next_header_line(file, line)) return refuse_early_end(path);
        if (f == 0 && first_word(line) == "ncols")
            return read_cell_size_header(file, path, line, north, south, east, west, rows, cols);
        const std::string number = after_label(line, header_fields[f].label_width);
        const bool read = f < 4 ? leading_double(number, *reals[f]) && std::isfinite(*reals[f])
                                : leading_int(number, *counts[f - 4]);
        if (!read)
            return refuse(format_text("Error: the %s line of the header of map %.*s holds no %snumber: %s\n",
                                  header_fields[f].name, static_cast<int>(path.size()), path.data(),
                                  f < 4 ? "finite " : "", line.c_str()));
    }
    return true;
}

// Reads the header and checks the place it gives: its south edge below its
// north edge and its west edge left of its east edge, and, when north .. cols
// already hold the grid (as they do once the watershed mask is read) and the
// map has its rows and columns, the same edges as that grid to within a
// tenth of a cell: a map that lies elsewhere would put its values on other
// cells. A map of another size is left to the size checks of the callers.
bool read_header(file_handle& file, std::string_view path, double& north, double& south, double& east,
                 double& west, int& rows, int& cols) {
    const double grid[4] = {north, south, east, west};
    const int grid_rows = rows, grid_cols = cols;
    if (!read_header_lines(file, path, north, south, east, west, rows, cols)) return false;
    const int path_length = static_cast<int>(path.size());
    if (!(south < north) || !(west < east))
        return refuse(format_text("Error: the header of map %.*s gives the edges north %.10g, south %.10g, east "
                                  "%.10g, west %.10g; the south edge must lie below the north edge and the west edge "
                                  "left of the east edge.\n",
                                  path_length, path.data(), north, south, east, west));
    const bool grid_known = grid[1] < grid[0] && grid[3] < grid[2] && grid_rows > 0 && grid_cols > 0;
    if (!grid_known || rows != grid_rows || cols != grid_cols) return true;
    const double tolerance_ns = 0.1 * (grid[0] - grid[1]) / grid_rows;
    const double tolerance_ew = 0.1 * (grid[2] - grid[3]) / grid_cols;
    if (std::fabs(north - grid[0]) > tolerance_ns || std::fabs(south - grid[1]) > tolerance_ns ||
        std::fabs(east - grid[2]) > tolerance_ew || std::fabs(west - grid[3]) > tolerance_ew)
        return refuse(format_text("Error: map %.*s covers north %.10g, south %.10g, east %.10g, west %.10g, and the "
                                  "watershed mask north %.10g, south %.10g, east %.10g, west %.10g; the map's values "
                                  "would fall on other cells.\n",
                                  path_length, path.data(), north, south, east, west, grid[0], grid[1], grid[2],
                                  grid[3]));
    return true;
}

// ---- real values, one grid row per line ----------------------------------------

// The values of one row line, taken apart in place: tokens are separated by
// blanks, tabs and commas; a token of white space only ends the row, as the
// shared tokeniser treats it.
class row_values {
public:
    explicit row_values(std::string_view line) : line_(line) {}

    // The next token; empty when the row has no further value.
    std::string_view next() {
        while (at_ < line_.size() && is_separator(line_[at_])) ++at_;
        const std::size_t start = at_;
        while (at_ < line_.size() && !is_separator(line_[at_])) ++at_;
        for (std::size_t i = start; i < at_; ++i)
            if (!is_space(static_cast<unsigned char>(line_[i]))) return {line_.data() + start, at_ - start};
        at_ = start;
        return {};
    }

    // The number a token begins with (0 when it begins with none); `whole`
    // tells whether the number is all of the token.
    static double number(std::string_view token, bool& whole) {
        whole = false;
        if (token.empty()) return 0.0;
        if (double plain = 0.0; plain_decimal(token, plain)) {
            whole = true;
            return plain;
        }
        char* stop = nullptr;
        const double value = std::strtod(token.data(), &stop);
        if (stop == token.data()) return 0.0;
        whole = stop == token.data() + token.size();
        return value;
    }

private:
    static bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n'; }

    // The common token of a map, an optional minus, at most 15 digits and at
    // most one decimal point ("-12.345", "7", "0.25"), read without strtod:
    // the digits make an exact integer below 2^53 and 10^k (k <= 15) is
    // exact, so the one correctly rounded division gives strtod's value to
    // the bit. Any other token (exponents, a plus sign, long digit strings,
    // text) is left to strtod.
    static bool plain_decimal(std::string_view token, double& value) {
        static constexpr double powers_of_ten[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        std::size_t i = token[0] == '-' ? 1 : 0;
        const bool negative = i == 1;
        std::uint64_t digits = 0;
        int count = 0, decimals = 0;
        bool point = false;
        for (; i < token.size(); ++i) {
            const char ch = token[i];
            if (ch >= '0' && ch <= '9') {
                if (++count > 15) return false;
                digits = digits * 10 + static_cast<std::uint64_t>(ch - '0');
                if (point) ++decimals;
            } else if (ch == '.' && !point) {
                point = true;
            } else {
                return false;
            }
        }
        if (count == 0) return false;
        double read = static_cast<double>(digits);
        if (decimals > 0) read /= powers_of_ten[decimals];
        value = negative ? -read : read;
        return true;
    }

    std::string_view line_;
    std::size_t at_ = 0;
};

// A value of an active cell that no physical quantity of the map can take:
// false after the message naming the map, row, column and value.
bool check_active_value(std::string_view path, std::string_view token, double value, bool whole, int row, int col,
                        double bound) {
    const int path_length = static_cast<int>(path.size());
    const int token_length = static_cast<int>(token.size());
    if (!whole)
        return refuse(format_text("Error: map %.*s holds \"%.*s\" at row %d, column %d, where a number is required\n",
                                  path_length, path.data(), token_length, token.data(), row, col));
    if (!std::isfinite(value))
        return refuse(format_text("Error: map %.*s holds \"%.*s\" at row %d, column %d, where a finite number is "
                                  "required\n",
                                  path_length, path.data(), token_length, token.data(), row, col));
    if (std::fabs(value) > bound)
        return refuse(format_text("Error: map %.*s holds %.*s at row %d, column %d, beyond the bound of this map "
                                  "(%g to %g)\n",
                                  path_length, path.data(), token_length, token.data(), row, col, -bound, bound));
    return true;
}

// ---- integer values, streamed regardless of line ends -----------------------

enum class stream_result { value, end_of_file, not_an_integer };

// Takes the next blank-separated word of the stream and reads it as an int.
// `word` keeps (the start of) the word for messages.
// The stream belongs to the reader alone: its characters are taken without
// the stream lock, which otherwise costs more than the rest of the read of a
// map of a million cells.
stream_result next_stream_int(std::FILE* stream, int& value, std::string& word) {
    constexpr std::size_t kept_length = 40;
    word.clear();
    int c = getc_unlocked(stream);
    while (c != EOF && is_space(c)) c = getc_unlocked(stream);
    if (c == EOF) return stream_result::end_of_file;
    std::size_t length = 0;
    while (c != EOF && !is_space(c)) {
        if (length < kept_length) word.push_back(static_cast<char>(c));
        ++length;
        c = getc_unlocked(stream);
    }
    if (length > kept_length) word += "...";
    if (length > kept_length) return stream_result::not_an_integer;
    const char* start = word.c_str();
    char* stop = nullptr;
    errno = 0;
    const long read = std::strtol(start, &stop, 10);
    if (stop == start || *stop != '\0' || errno == ERANGE || read < INT_MIN || read > INT_MAX)
        return stream_result::not_an_integer;
    value = static_cast<int>(read);
    return stream_result::value;
}

bool refuse_not_integer(std::string_view path, const std::string& word, int row, int col) {
    return refuse(format_text("Error: map %.*s holds \"%s\" at row %d, column %d, where an integer is required\n",
                          static_cast<int>(path.size()), path.data(), word.c_str(), row, col));
}

// ---- the block path: every row or word at once ----------------------------
//
// Each returns true with the values stored and the stream just after them as
// the one-at-a-time loop would leave it; false, with the stream back where it
// was, when the loop below must read the values (it then reports any error).
// A refused map stops the run; its destination may then also hold values of
// rows after the refused one.

// `cells_before`: active_cells_before_rows of the mask.
bool real_rows_in_block(file_handle& file, const imatrix1& mask, const std::vector<int>& cells_before, int rows,
                        int cols, vec1* destination, double bound, bool every_value, bool& any_non_zero,
                        int& zero_cells) {
    if (replace_active != 0) return false;  // rows with replacement parameters are expanded one by one
    map_text_block block;
    if (!block.take(file.file)) return false;
    std::vector<std::string_view> lines;
    const std::size_t used = split_map_lines(block.text(), rows, lines);
    // A last row without its line end may have been cut inside its last
    // number: the one-at-a-time path refuses it.
    if (used == map_text::none || (every_value && (used == 0 || block.text()[used - 1] != '\n'))) {
        block.give_back();
        return false;
    }
    const bool large = static_cast<std::int64_t>(rows) * cols >= min_parallel_cells;
    int refused = 0, non_zero = 0, zeros = 0;
#pragma omp parallel for schedule(static) reduction(+ : refused, zeros) reduction(| : non_zero) if (large)
    for (int i = 1; i <= rows; ++i) {
        row_values row(lines[static_cast<std::size_t>(i) - 1]);
        int cell = cells_before[static_cast<std::size_t>(i)];
        for (int j = 1; j <= cols; ++j) {
            const std::string_view token = row.next();
            if (every_value && token.empty()) {
                ++refused;
                break;
            }
            bool whole = false;
            const double value = row_values::number(token, whole);
            if (!(value == 0.0)) non_zero = 1;
            if (mask[i][j] == 0) continue;
            // What check_active_value refuses.
            if (!token.empty() && !(whole && std::isfinite(value) && std::fabs(value) <= bound)) {
                ++refused;
                break;
            }
            ++cell;
            if (destination != nullptr) (*destination)[cell] = value;
            if (value == 0.0) ++zeros;
        }
    }
    if (refused > 0) {
        block.give_back();
        return false;
    }
    block.leave_after(used);
    any_non_zero = non_zero != 0;
    zero_cells = zeros;
    return true;
}

// The line of the file at byte `offset` (1 for the first), counted when a
// map is refused: its position is put back.
long line_at(std::FILE* stream, long offset) {
    const long here = std::ftell(stream);
    std::rewind(stream);
    long line = 1;
    for (long at = 0; at < offset; ++at) {
        const int c = getc_unlocked(stream);
        if (c == EOF) break;
        if (c == '\n') ++line;
    }
    std::clearerr(stream);
    std::fseek(stream, here, SEEK_SET);
    return line;
}

// A map that must hold every value whole (a hotstart, written by a run for
// the next one) whose row `row`, starting at byte `offset`, is short of
// values or has lost its line end: the file was cut.
bool refuse_cut_row(file_handle& file, std::string_view path, int row, long offset, int values, int cols) {
    const std::string where = format_text("Error: map %.*s ends inside row %d (line %ld), ", static_cast<int>(path.size()),
                                          path.data(), row, line_at(file.file, offset));
    if (values < cols)
        return refuse(where + format_text("which holds %d of its %d values: the file was cut short, and the cells "
                                          "after them would start from 0.\n",
                                          values, cols));
    return refuse(where + "which has no line end: the file was cut short, perhaps inside its last number (a whole "
                          "hotstart ends every row with a line end).\n");
}

bool int_grid_in_block(file_handle& file, imatrix1& grid, int rows, int cols, bool& any_non_zero) {
    map_text_block block;
    if (!block.take(file.file)) return false;
    const std::int64_t values = static_cast<std::int64_t>(rows) * cols;
    const std::size_t end = read_plain_ints(block.text(), values, [&](std::int64_t index, int value) {
        grid[index / cols + 1][index % cols + 1] = value;
    });
    if (end == map_text::none) {
        block.give_back();
        return false;
    }
    // The word reader takes the blank after the last word as well.
    block.leave_after(end < block.text().size() ? end + 1 : end);
    int non_zero = 0;
#pragma omp parallel for schedule(static) reduction(| : non_zero) if (values >= min_parallel_cells)
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            if (grid[i][j] != 0) non_zero = 1;
    any_non_zero = non_zero != 0;
    return true;
}

}  // namespace

std::vector<int> active_cells_before_rows(const imatrix1& mask, int rows, int cols) {
    std::vector<int> before(static_cast<std::size_t>(std::max(rows, 0)) + 2, 0);
#pragma omp parallel for schedule(static) if (static_cast<std::int64_t>(rows) * cols >= min_parallel_cells)
    for (int r = 1; r <= rows; ++r) {
        int active = 0;
        for (int c = 1; c <= cols; ++c)
            if (mask[r][c] != 0) ++active;
        before[static_cast<std::size_t>(r) + 1] = active;
    }
    for (int r = 1; r <= rows; ++r) before[static_cast<std::size_t>(r) + 1] += before[static_cast<std::size_t>(r)];
    return before;
}

bool read_ascii_map_header(file_handle& file, std::string_view path, double& north, double& south, double& east,
                           double& west, int& rows, int& cols) {
    if (file.file == nullptr) return refuse_early_end(path);
    return read_header(file, path, north, south, east, west, rows, cols);
}

std::string map_size_text(int rows, int cols, int expected_rows, int expected_cols) {
    std::string text = format_text("  The map has %d rows and %d columns; the project (cards ROWS and COLS) gives %d "
                                   "rows and %d columns",
                                   rows, cols, expected_rows, expected_cols);
    if (rows != cols && rows == expected_cols && cols == expected_rows) return text + ": are ROWS and COLS swapped?\n";
    return text + ".\n";
}

bool read_ascii_map(file_handle& file, std::string_view path, int kind, double& north, double& south,
                    double& east, double& west, int& rows, int& cols, imatrix1* mask, vec1* first_real,
                    vec1* second_real, ivec1* identifiers, int expected_rows, int expected_cols, int quiet,
                    double value_bound, bool every_value) {
    const int path_length = static_cast<int>(path.size());
    if (kind < ascii_map_real_first || kind > ascii_map_index)
        return refuse(format_text("Error: map %.*s cannot be read as map kind %d\n", path_length, path.data(), kind));
    if (file.file == nullptr) return refuse_early_end(path);

    if (!read_header(file, path, north, south, east, west, rows, cols)) return false;

    const std::string sizes = map_size_text(rows, cols, expected_rows, expected_cols);
    if (rows != expected_rows && cols != expected_cols)
        return refuse(format_text("Incorrect number of rows and columns in map: %.*s\n", path_length, path.data()) +
                      sizes);
    if (rows != expected_rows)
        return refuse(format_text("Incorrect number of rows in map: %.*s\n", path_length, path.data()) + sizes);
    if (cols != expected_cols)
        return refuse(format_text("Incorrect number of columns in map: %.*s\n", path_length, path.data()) + sizes);

    // The watershed mask itself is made here, once its header has shown the
    // grid of the project (with a ring of zeros around it): a grid of
    // ROWS x COLS that the map does not have is never allocated.
    if (kind == ascii_map_int_grid && mask != nullptr && mask->empty() && rows > 0 && cols > 0)
        alloc_int_matrix_named(*mask, rows + 1, cols + 1, "mask");
    // The mask must cover the grid: every kind looks at it or fills it.
    if (mask == nullptr || mask->empty() || (rows > 0 && mask->rows() < rows) || (cols > 0 && mask->cols() < cols))
        return refuse(format_text("Error: map %.*s cannot be read without a watershed mask of %d rows and %d columns\n",
                              path_length, path.data(), rows, cols));

    // The per-cell destination of the kind, when the caller wants the values.
    vec1* real_destination = kind == ascii_map_real_first ? first_real
                             : kind == ascii_map_real_second ? second_real
                                                             : nullptr;
    // The cells of the rows above each row (not for the mask itself, which is read here).
    const std::vector<int> cells_before =
        kind != ascii_map_int_grid ? active_cells_before_rows(*mask, rows, cols) : std::vector<int>{};
    if (kind != ascii_map_int_grid) {
        const int active = cells_before.back();
        const int held = kind == ascii_map_index ? (identifiers != nullptr ? identifiers->size() : active)
                                                 : (real_destination != nullptr ? real_destination->size() : active);
        if (held < active)
            return refuse(format_text("Error: map %.*s has %d active cells, more than its destination holds (%d)\n",
                                  path_length, path.data(), active, held));
    }

    bool any_non_zero = false;
    int zero_cells = 0;  // active cells whose value is exactly 0 (real kinds)
    int cell = 0;        // number of the active cell last stored

    if ((kind == ascii_map_real_first || kind == ascii_map_real_second) &&
        real_rows_in_block(file, *mask, cells_before, rows, cols, real_destination, value_bound, every_value,
                           any_non_zero, zero_cells)) {
        // every row read at once
    } else if (kind == ascii_map_int_grid && int_grid_in_block(file, *mask, rows, cols, any_non_zero)) {
        // every word read at once
    } else if (kind == ascii_map_real_first || kind == ascii_map_real_second) {
        std::string line;
        for (int i = 1; i <= rows; ++i) {
            const long row_start = every_value ? std::ftell(file.file) : 0;
            if (read_line(file, line) == 0) return refuse_early_end(path);
            // A row without its line end may have lost the end of its last
            // number, and the rows after it.
            if (every_value && std::feof(file.file))
                return refuse_cut_row(file, path, i, row_start, cols, cols);
            row_values row(line);
            for (int j = 1; j <= cols; ++j) {
                // A missing value (a short row) reads as 0, unless every
                // value is required. Outside the watershed any text may
                // stand (GIS no-data values among them); inside it the value
                // must be a finite number within the map's bound.
                const std::string_view token = row.next();
                if (every_value && token.empty()) return refuse_cut_row(file, path, i, row_start, j - 1, cols);
                bool whole = false;
                const double value = row_values::number(token, whole);
                if (!(value == 0.0)) any_non_zero = true;
                if ((*mask)[i][j] == 0) continue;
                if (!token.empty() && !check_active_value(path, token, value, whole, i, j, value_bound)) return false;
                ++cell;
                if (real_destination != nullptr) (*real_destination)[cell] = value;
                if (value == 0.0) ++zero_cells;
            }
        }
    } else if (kind == ascii_map_int_grid) {
        std::string word;
        for (int i = 1; i <= rows; ++i) {
            for (int j = 1; j <= cols; ++j) {
                int value = 0;
                const stream_result got = next_stream_int(file.file, value, word);
                if (got == stream_result::end_of_file) return refuse_early_end(path);
                if (got == stream_result::not_an_integer) return refuse_not_integer(path, word, i, j);
                (*mask)[i][j] = value;
                if (value != 0) any_non_zero = true;
            }
        }
    } else {
        std::vector<int> category_count(max_index_map_id + 1, 0);
        std::string word;
        for (int i = 1; i <= rows; ++i) {
            for (int j = 1; j <= cols; ++j) {
                int id = 0;
                const stream_result got = next_stream_int(file.file, id, word);
                if (got == stream_result::end_of_file) return refuse_early_end(path);
                if (got == stream_result::not_an_integer) return refuse_not_integer(path, word, i, j);
                if (id != 0) any_non_zero = true;
                if ((*mask)[i][j] == 0) continue;  // outside the watershed any integer may stand
                if (id < 0 || id > max_index_map_id)
                    return refuse(format_text("Error: map %.*s gives the active cell at row %d, column %d the identifier "
                                          "%d; identifiers run from 0 to %d\n",
                                          path_length, path.data(), i, j, id, max_index_map_id));
                ++cell;
                if (identifiers != nullptr) (*identifiers)[cell] = id;
                ++category_count[static_cast<std::size_t>(id)];
            }
        }
        if (quiet != 1) {
            for (int id = 1; id <= max_index_map_id; ++id)
                if (category_count[static_cast<std::size_t>(id)] > 0)
                    std::printf("In map %.*s category %d has %d values\n", path_length, path.data(), id,
                                category_count[static_cast<std::size_t>(id)]);
        }
    }

    std::string warning;
    if (!any_non_zero)
        warning = format_text("Warning: Map contains only zero values. Map: %.*s\n", path_length, path.data());
    if (quiet != 1 && zero_cells > 0)
        warning += format_text("Warning: Map contains %d cells with zero values. Map: %.*s\n", zero_cells, path_length,
                               path.data());
    if (!warning.empty()) {
        std::fputs(warning.c_str(), stdout);
        keep_run_warning(warning);
    }
    return true;
}

}  // namespace zavro
