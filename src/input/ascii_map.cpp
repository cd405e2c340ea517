// The reader of every gridded input.
#include "input/ascii_map.hpp"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <initializer_list>
#include <limits>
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
#include "core/base/number_rules.hpp"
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
//
// Two forms: the six lines north:, south:, east:, west:, rows:, cols: (the
// colon may be left out), and the header GIS tools exchange: ncols, nrows,
// xllcorner or xllcenter, yllcorner or yllcenter, cellsize and an optional
// NODATA_value. Labels are matched without regard to case; each line holds
// its label and one number, read whole: "cellsize 30abc" or "ncols 4.5" is
// refused, not read as 30 or 4.

// The lines of a header, one at a time, counted for messages.
class header_lines {
public:
    header_lines(file_handle& file, std::string_view path) : file_(file), path_(path) {}

    // The next line that holds more than white space (blank lines between
    // the header lines are passed over); false at the end of the file.
    bool next() {
        while (read_line_unexpanded(file_, line_) == 1) {
            ++number_;
            for (char c : line_)
                if (!is_space(static_cast<unsigned char>(c))) {
                    split();
                    return true;
                }
        }
        return false;
    }

    // The next line, which must exist and begin with one of `labels` (lower
    // case, without a colon); `expected` names them in the refusal.
    bool expect(std::initializer_list<std::string_view> labels, const char* expected) {
        if (!next()) return refuse_early_end(path_);
        return check_label(labels, expected);
    }

    bool check_label(std::initializer_list<std::string_view> labels, const char* expected) {
        for (std::string_view label : labels)
            if (label_ == label) return true;
        return refuse(format_text("Error: line %d of the header of map %.*s begins with \"%s\" where the %s line "
                                  "belongs: %s\n",
                                  number_, path_length(), path_.data(), word_.c_str(), expected, line_.c_str()));
    }

    // The line's number: finite, or (`count`) a whole number above 0.
    bool real(const char* what, double& value, bool positive = false) {
        const number_fault fault = read_finite_number(value_, value, positive ? number_range{DBL_MIN, DBL_MAX}
                                                                              : any_finite);
        return fault == number_fault::none || refuse_value(what, fault, positive ? "number above 0" : "number");
    }
    bool count(const char* what, int& value) {
        const number_fault fault = read_whole_number(value_, value, positive_whole);
        return fault == number_fault::none || refuse_value(what, fault, "whole number above 0");
    }

    // The no-data value: a finite number, or nan for grids that mark their
    // holes so.
    bool no_data(double& value) {
        if (read_finite_number(value_, value) == number_fault::none) return true;
        if (value_ == "nan" || value_ == "NaN" || value_ == "NAN" || value_ == "-nan") {
            value = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        return refuse_value("NODATA_value", number_fault::not_a_number, "number");
    }

    const std::string& label() const { return label_; }
    const std::string& word() const { return word_; }
    const std::string& value_text() const { return value_; }

private:
    int path_length() const { return static_cast<int>(path_.size()); }

    // The label (first word, lower case, one trailing colon cut) and the
    // value (the rest of the line, blanks cut at both ends).
    void split() {
        std::size_t i = 0;
        while (i < line_.size() && is_space(static_cast<unsigned char>(line_[i]))) ++i;
        const std::size_t start = i;
        while (i < line_.size() && !is_space(static_cast<unsigned char>(line_[i]))) ++i;
        word_ = line_.substr(start, i - start);
        label_ = word_;
        for (char& c : label_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!label_.empty() && label_.back() == ':') label_.pop_back();
        while (i < line_.size() && is_space(static_cast<unsigned char>(line_[i]))) ++i;
        std::size_t end = line_.size();
        while (end > i && is_space(static_cast<unsigned char>(line_[end - 1]))) --end;
        value_ = line_.substr(i, end - i);
    }

    bool refuse_value(const char* what, number_fault fault, const char* wanted) {
        if (has_decimal_comma(value_))
            return refuse(format_text("Error: the %s line of the header of map %.*s holds a decimal comma: %s; %s.\n",
                                      what, path_length(), path_.data(), line_.c_str(),
                                      decimal_point_advice(value_).c_str()));
        if (fault == number_fault::not_whole || fault == number_fault::out_of_range)
            return refuse(format_text("Error: the %s line of the header of map %.*s holds no %s: %s\n", what,
                                      path_length(), path_.data(), wanted, line_.c_str()));
        return refuse(format_text("Error: the %s line of the header of map %.*s holds no %snumber: %s\n", what,
                                  path_length(), path_.data(), fault == number_fault::not_finite ? "finite " : "",
                                  line_.c_str()));
    }

    file_handle& file_;
    std::string_view path_;
    std::string line_, word_, label_, value_;
    int number_ = 0;
};

// A word that a number reader takes whole ("-9999", "1e5", "nan"): the first
// value of a map, where a misspelt header label would stand.
bool is_number_word(const std::string& word) {
    if (word.empty()) return false;
    char* stop = nullptr;
    std::strtod(word.c_str(), &stop);
    return stop == word.c_str() + word.size();
}

// The header GIS tools exchange; its first line (ncols) is read. The bounds
// follow from the corner (or centre) of the south-west cell and the cell size.
bool read_cell_size_header(file_handle& file, header_lines& in, double& north, double& south, double& east,
                           double& west, int& rows, int& cols, map_no_data& no_data) {
    double x = 0, y = 0, size = 0;
    if (!in.count("ncols", cols)) return false;
    if (!in.expect({"nrows"}, "nrows") || !in.count("nrows", rows)) return false;
    if (!in.expect({"xllcorner", "xllcenter"}, "xllcorner (or xllcenter)") || !in.real("xllcorner", x)) return false;
    const bool x_centre = in.label() == "xllcenter";
    if (!in.expect({"yllcorner", "yllcenter"}, "yllcorner (or yllcenter)") || !in.real("yllcorner", y)) return false;
    const bool y_centre = in.label() == "yllcenter";
    if (!in.expect({"cellsize"}, "cellsize") || !in.real("cellsize", size, true)) return false;
    // The no-data line is optional: without it the values start here. A
    // word that is no number where it would stand is a misspelt label.
    const long values_start = std::ftell(file.file);
    if (in.next()) {
        if (in.label() == "nodata_value") {
            if (!in.no_data(no_data.value)) return false;
            no_data.declared = true;
        } else if (!is_number_word(in.word())) {
            return in.check_label({"nodata_value"}, "NODATA_value (or the first value)");
        } else {
            std::fseek(file.file, values_start, SEEK_SET);
        }
    }
    west = x_centre ? x - size / 2.0 : x;
    south = y_centre ? y - size / 2.0 : y;
    east = west + cols * size;
    north = south + rows * size;
    return true;
}

bool read_header_lines(file_handle& file, std::string_view path, double& north, double& south, double& east,
                       double& west, int& rows, int& cols, map_no_data& no_data) {
    no_data = map_no_data{};
    header_lines in(file, path);
    if (!in.next()) return refuse_early_end(path);
    if (in.label() == "ncols") return read_cell_size_header(file, in, north, south, east, west, rows, cols, no_data);
    if (!in.check_label({"north"}, "north: (or ncols)") || !in.real("north", north)) return false;
    if (!in.expect({"south"}, "south:") || !in.real("south", south)) return false;
    if (!in.expect({"east"}, "east:") || !in.real("east", east)) return false;
    if (!in.expect({"west"}, "west:") || !in.real("west", west)) return false;
    if (!in.expect({"rows"}, "rows:") || !in.count("rows", rows)) return false;
    return in.expect({"cols"}, "cols:") && in.count("cols", cols);
}

// Reads the header and checks the place it gives: its south edge below its
// north edge and its west edge left of its east edge, and, when north .. cols
// already hold the grid (as they do once the watershed mask is read) and the
// map has its rows and columns, the same edges as that grid to within a
// tenth of a cell: a map that lies elsewhere would put its values on other
// cells. A map of another size is left to the size checks of the callers.
bool read_header(file_handle& file, std::string_view path, double& north, double& south, double& east,
                 double& west, int& rows, int& cols, map_no_data& no_data) {
    const double grid[4] = {north, south, east, west};
    const int grid_rows = rows, grid_cols = cols;
    if (!read_header_lines(file, path, north, south, east, west, rows, cols, no_data)) return false;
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

// ---- the text of the values -----------------------------------------------
//
// The values of a map are read value by value from the rest of its file:
// line breaks between them are free (a GIS may wrap a row over several lines
// or write the grid on one), and the map must hold exactly rows x cols of
// them.

// The rest of a map's file after its header: the file's own pages where they
// can be mapped (map_text_block), else a copy. With replacement parameters
// on, a real map whose text holds a bracket is read line by line, each line
// expanded, as every input line is.
class values_text {
public:
    // False when the file cannot be read.
    bool take(file_handle& file, bool expand) {
        const bool expanding = expand && replace_active != 0;
        start_ = std::ftell(file.file);
        if (block_.take(file.file)) {
            if (!expanding || block_.text().find('[') == std::string_view::npos) {
                text_ = block_.text();
                block_.leave_after(text_.size());  // every value is taken, as a read to the end takes them
                return true;
            }
            block_.give_back();
        }
        if (expanding) {
            std::string line;
            while (read_line(file, line) == 1) {
                copy_ += line;
                copy_ += '\n';
            }
            expanded_ = true;
        } else {
            char buffer[65536];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, file.file)) > 0) copy_.append(buffer, got);
            if (std::ferror(file.file) != 0) return false;
        }
        text_ = copy_;  // a std::string ends in a NUL, where a number read at the very end stops
        return true;
    }

    std::string_view text() const { return text_; }
    // The file offset of the text's first byte (the text is the file's own
    // bytes unless it was expanded).
    long start() const { return start_; }
    bool expanded() const { return expanded_; }

private:
    map_text_block block_;
    std::string copy_;
    std::string_view text_;
    long start_ = 0;
    bool expanded_ = false;
};

// Separators of the values of a real map: white space and commas.
inline bool is_real_separator(char c) { return c == ' ' || c == ',' || (c >= '\t' && c <= '\r'); }

// The next token of `text` from `at` (passed over separators) before `end`;
// empty at `end`.
inline std::string_view next_real_token(std::string_view text, std::size_t& at, std::size_t end) {
    while (at < end && is_real_separator(text[at])) ++at;
    const std::size_t start = at;
    while (at < end && !is_real_separator(text[at])) ++at;
    return text.substr(start, at - start);
}

// The words of `text` (white space between them) from `at` on.
std::int64_t count_words(std::string_view text, std::size_t at, bool commas_separate) {
    std::int64_t words = 0;
    const auto separates = [&](char c) { return is_space(static_cast<unsigned char>(c)) || (commas_separate && c == ','); };
    while (at < text.size()) {
        while (at < text.size() && separates(text[at])) ++at;
        if (at == text.size()) break;
        ++words;
        while (at < text.size() && !separates(text[at])) ++at;
    }
    return words;
}

// The refusal of a map whose values are fewer or more than its header's
// rows x cols.
bool refuse_value_count(std::string_view path, std::int64_t found, int rows, int cols) {
    if (found < static_cast<std::int64_t>(rows) * cols)
        return refuse(format_text("Unexpected end of file in file: %.*s\n", static_cast<int>(path.size()),
                                  path.data()) +
                      map_value_count_text(path, found, rows, cols));
    return refuse(map_value_count_text(path, found, rows, cols));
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

// ---- real values ------------------------------------------------------------

// The common token of a map, an optional minus, at most 15 digits and at
// most one decimal point ("-12.345", "7", "0.25"), read without strtod: the
// digits make an exact integer below 2^53 and 10^k (k <= 15) is exact, so
// the one correctly rounded division gives strtod's value to the bit. Any
// other token (exponents, a plus sign, long digit strings, text) is left to
// strtod.
[[gnu::always_inline]] inline bool plain_decimal(std::string_view token, double& value) {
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

// The number a token begins with (0 when it begins with none); `whole`
// tells whether the number is all of the token. The token is followed by a
// separator or by the NUL after the text, where strtod stops.
[[gnu::always_inline]] inline double token_number(std::string_view token, bool& whole) {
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

// A cell of the watershed that holds the map's no-data value.
bool refuse_no_data_inside(std::string_view path, std::string_view token, int row, int col) {
    return refuse(format_text("Error: map %.*s holds its NODATA_value %.*s at row %d, column %d, a cell of the "
                              "watershed mask: every cell of the watershed needs a value (or leave the cell out of "
                              "the mask).\n",
                              static_cast<int>(path.size()), path.data(), static_cast<int>(token.size()),
                              token.data(), row, col));
}

// What one piece of the text gave.
struct real_piece {
    std::int64_t tokens = 0;       // tokens that start in the piece
    std::int64_t first_bad = -1;   // value index of the first refused value, or -1
    std::size_t bad_at = 0, bad_length = 0;  // its token
    std::size_t end_of_last = map_text::none;  // offset after the last value of the map, when in this piece
    int non_zero = 0;              // a value other than 0 (no-data aside)
    int zeros = 0;                 // active cells whose value is exactly 0
};

// The refusal of a real map of `found` values where its header gives rows x
// cols: decimal commas, which split each number in two, are named.
bool refuse_real_count(std::string_view path, std::int64_t found, int rows, int cols, std::string_view text) {
    if (found < static_cast<std::int64_t>(rows) * cols || !has_decimal_comma(text))
        return refuse_value_count(path, found, rows, cols);
    return refuse(map_value_count_text(path, found, rows, cols) +
                  "  Its values hold commas between digits: decimal commas split each number in two; write the "
                  "decimals with a point (0.34, not 0,34).\n");
}

// The values of a real map, `rows` x `cols` of them, into `destination` (the
// active cells in cell order). The text is taken apart in pieces, one per
// thread, each starting at a separator: the tokens of each are counted, and
// then read knowing the value index of their first. The map must hold
// exactly rows x cols values.
bool read_real_values(file_handle& file, std::string_view path, const values_text& values, const imatrix1& mask,
                      const std::vector<int>& cells_before, int rows, int cols, vec1* destination, double bound,
                      const map_no_data& no_data, bool every_value, bool& any_non_zero, int& zero_cells) {
    const std::string_view text = values.text();
    const int pieces = map_text::piece_count(text);
    std::vector<std::size_t> bounds(static_cast<std::size_t>(pieces) + 1, text.size());
    bounds[0] = 0;
    for (int p = 1; p < pieces; ++p) {
        std::size_t at = std::max(bounds[p - 1], text.size() / static_cast<std::size_t>(pieces) * p);
        while (at < text.size() && !is_real_separator(text[at])) ++at;
        bounds[p] = at;
    }
    std::vector<real_piece> found(static_cast<std::size_t>(pieces));
    const std::int64_t count = static_cast<std::int64_t>(rows) * cols;
    // The value index of each piece's first token: counted first when the
    // text is read in several pieces (the count is a plain pass over the
    // bytes), known (0) when in one.
    std::vector<std::int64_t> first_index(static_cast<std::size_t>(pieces) + 1, 0);
    if (pieces > 1) {
#pragma omp parallel for schedule(static)
        for (int p = 0; p < pieces; ++p) {
            std::int64_t starts = 0;
            bool after_separator = true;  // a piece starts at a separator or at the text's start
            for (std::size_t at = bounds[p]; at < bounds[p + 1]; ++at) {
                const bool separator = is_real_separator(text[at]);
                starts += static_cast<std::int64_t>(after_separator && !separator);
                after_separator = separator;
            }
            found[static_cast<std::size_t>(p)].tokens = starts;
        }
        for (int p = 0; p < pieces; ++p)
            first_index[p + 1] = first_index[p] + found[static_cast<std::size_t>(p)].tokens;
        if (first_index[pieces] != count) return refuse_real_count(path, first_index[pieces], rows, cols, text);
    }

#pragma omp parallel for schedule(static) if (pieces > 1)
    for (int p = 0; p < pieces; ++p) {
        real_piece& piece = found[static_cast<std::size_t>(p)];
        std::int64_t index = first_index[p];
        std::size_t at = bounds[p];
        const std::size_t end = bounds[p + 1];
        if (index >= count) continue;
        int i = static_cast<int>(index / cols) + 1, j = static_cast<int>(index % cols) + 1;
        int cell = cells_before[static_cast<std::size_t>(i)];
        for (int c = 1; c < j; ++c)
            if (mask[i][c] != 0) ++cell;
        int non_zero = 0, zeros = 0;
        const bool declared = no_data.declared;
        for (; index < count; ++index) {
            const std::string_view token = next_real_token(text, at, end);
            if (token.empty()) break;
            bool whole = false;
            const double value = token_number(token, whole);
            const bool active = mask[i][j] != 0;
            if (declared && whole && no_data.matches(value)) {
                if (active) {
                    piece.first_bad = index;
                    piece.bad_at = static_cast<std::size_t>(token.data() - text.data());
                    piece.bad_length = token.size();
                    break;
                }
            } else {
                if (!(value == 0.0)) non_zero = 1;
                if (active) {
                    // Outside the watershed any text may stand; inside it the
                    // value must be a finite number within the map's bound.
                    if (!(whole && std::isfinite(value) && std::fabs(value) <= bound)) {
                        piece.first_bad = index;
                        piece.bad_at = static_cast<std::size_t>(token.data() - text.data());
                        piece.bad_length = token.size();
                        break;
                    }
                    ++cell;
                    if (destination != nullptr) (*destination)[cell] = value;
                    if (value == 0.0) ++zeros;
                }
            }
            if (++j > cols) {
                j = 1;
                ++i;
            }
        }
        if (index == count && piece.first_bad < 0) piece.end_of_last = at;  // just after the map's last value
        piece.non_zero = non_zero;
        piece.zeros = zeros;
        // Read in one piece: the values it holds, counted on past the map's
        // last (or a refused one).
        if (pieces == 1)
            piece.tokens = index + (piece.first_bad >= 0 ? 1 : 0) + count_words(text.substr(0, end), at, true);
    }
    if (pieces == 1 && found[0].tokens != count) return refuse_real_count(path, found[0].tokens, rows, cols, text);

    int non_zero = 0;
    zero_cells = 0;
    std::size_t end_of_last = map_text::none;
    for (const real_piece& piece : found) {
        if (piece.first_bad >= 0) {
            const int i = static_cast<int>(piece.first_bad / cols) + 1, j = static_cast<int>(piece.first_bad % cols) + 1;
            const std::string_view token = text.substr(piece.bad_at, piece.bad_length);
            bool whole = false;
            const double value = token_number(token, whole);
            if (whole && no_data.matches(value)) return refuse_no_data_inside(path, token, i, j);
            check_active_value(path, token, value, whole, i, j, bound);
            return false;
        }
        non_zero |= piece.non_zero;
        zero_cells += piece.zeros;
        if (piece.end_of_last != map_text::none) end_of_last = piece.end_of_last;
    }
    any_non_zero = non_zero != 0;
    // A hotstart, written by a run for the next, ends its last value with a
    // line end: without one the file was cut, perhaps inside that value.
    if (every_value && !values.expanded() && text.find('\n', end_of_last) == std::string_view::npos) {
        std::size_t last = end_of_last;
        while (last > 0 && !is_real_separator(text[last - 1])) --last;
        return refuse(format_text("Error: map %.*s ends inside row %d (line %ld), which has no line end: the file "
                                  "was cut short, perhaps inside its last number (a whole hotstart ends every row "
                                  "with a line end).\n",
                                  static_cast<int>(path.size()), path.data(), rows,
                                  line_at(file.file, values.start() + static_cast<long>(last))));
    }
    return true;
}

// ---- integer values -----------------------------------------------------------

enum class int_word { value, no_data, not_an_integer };

// A blank-separated word as an int: an optional sign and digits that fit an
// int, or the map's no-data value (written as the header writes it or not).
int_word read_int_word(std::string_view word, const map_no_data& no_data, int& value) {
    std::size_t i = 0;
    if (word.size() > 1 && word[0] == '+' && word[1] >= '0' && word[1] <= '9') i = 1;
    const char* const first = word.data() + i;
    const char* const last = word.data() + word.size();
    const std::from_chars_result got = std::from_chars(first, last, value);
    if (got.ec == std::errc{} && got.ptr == last) return no_data.matches(value) ? int_word::no_data : int_word::value;
    if (no_data.declared) {
        bool whole = false;
        const double read = token_number(word, whole);
        if (whole && no_data.matches(read)) return int_word::no_data;
    }
    return int_word::not_an_integer;
}

bool refuse_not_integer(std::string_view path, std::string_view word, int row, int col) {
    const std::string kept = word.size() > 40 ? std::string(word.substr(0, 40)) + "..." : std::string(word);
    return refuse(format_text("Error: map %.*s holds \"%s\" at row %d, column %d, where an integer is required\n",
                              static_cast<int>(path.size()), path.data(), kept.c_str(), row, col));
}

// The next blank-separated word of `text` from `at`; empty at its end.
inline std::string_view next_word(std::string_view text, std::size_t& at) {
    while (at < text.size() && is_space(static_cast<unsigned char>(text[at]))) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_space(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
}

// The integer grid (kind 2): every value into `grid`, a no-data value as 0
// (outside the watershed). Plain integers are read in parallel; any other
// word sends the map through the word-by-word loop, which names it.
bool read_int_grid(std::string_view path, std::string_view text, imatrix1& grid, int rows, int cols,
                   const map_no_data& no_data, bool& any_non_zero) {
    const std::int64_t count = static_cast<std::int64_t>(rows) * cols;
    std::size_t end = read_plain_ints(text, count, [&](std::int64_t index, int value) {
        grid[index / cols + 1][index % cols + 1] = value;
    });
    if (end == map_text::none) {
        end = 0;
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j) {
                const std::string_view word = next_word(text, end);
                if (word.empty())
                    return refuse_value_count(path, static_cast<std::int64_t>(i - 1) * cols + (j - 1), rows, cols);
                int value = 0;
                const int_word got = read_int_word(word, no_data, value);
                if (got == int_word::not_an_integer) return refuse_not_integer(path, word, i, j);
                grid[i][j] = got == int_word::no_data ? 0 : value;
            }
    }
    if (const std::int64_t more = count_words(text, end, false); more > 0)
        return refuse_value_count(path, count + more, rows, cols);
    // No data (read as plain integers above) lies outside the watershed; a
    // no-data value that is no int matches none of them.
    const bool integer_no_data = no_data.declared && no_data.value == std::trunc(no_data.value) &&
                                 std::fabs(no_data.value) <= INT_MAX;
    const int no_data_int = integer_no_data ? static_cast<int>(no_data.value) : 0;
    int non_zero = 0;
    if (integer_no_data) {
#pragma omp parallel for schedule(static) if (count >= min_parallel_cells)
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j)
                if (grid[i][j] == no_data_int) grid[i][j] = 0;
    }
#pragma omp parallel for schedule(static) reduction(| : non_zero) if (count >= min_parallel_cells)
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
                           double& west, int& rows, int& cols, map_no_data* no_data) {
    if (file.file == nullptr) return refuse_early_end(path);
    map_no_data declared;
    if (!read_header(file, path, north, south, east, west, rows, cols, declared)) return false;
    if (no_data != nullptr) *no_data = declared;
    return true;
}

std::string map_value_count_text(std::string_view path, std::int64_t found, int rows, int cols) {
    const std::int64_t wanted = static_cast<std::int64_t>(rows) * cols;
    return format_text("%smap %.*s holds %lld values; its header gives %d rows x %d columns, %lld values.\n",
                       found < wanted ? "  The " : "Error: ", static_cast<int>(path.size()), path.data(),
                       static_cast<long long>(found), rows, cols, static_cast<long long>(wanted));
}

std::int64_t count_words_left(std::FILE* stream) {
    std::int64_t words = 0;
    bool in_word = false;
    for (int c = getc_unlocked(stream); c != EOF; c = getc_unlocked(stream)) {
        const bool blank = is_space(c);
        if (!blank && !in_word) ++words;
        in_word = !blank;
    }
    return words;
}

bool is_no_data_word(std::string_view word, const map_no_data& no_data) {
    if (!no_data.declared || word.empty()) return false;
    const std::string text(word);  // strtod stops at its NUL
    bool whole = false;
    const double value = token_number(text, whole);
    return whole && no_data.matches(value);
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

    map_no_data no_data;
    if (!read_header(file, path, north, south, east, west, rows, cols, no_data)) return false;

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

    values_text values;
    const bool real = kind == ascii_map_real_first || kind == ascii_map_real_second;
    if (!values.take(file, real))
        return refuse(format_text("Error: map %.*s cannot be read\n", path_length, path.data()));

    bool any_non_zero = false;
    int zero_cells = 0;  // active cells whose value is exactly 0 (real kinds)

    if (real) {
        if (!read_real_values(file, path, values, *mask, cells_before, rows, cols, real_destination, value_bound,
                              no_data, every_value, any_non_zero, zero_cells))
            return false;
    } else if (kind == ascii_map_int_grid) {
        if (!read_int_grid(path, values.text(), *mask, rows, cols, no_data, any_non_zero)) return false;
    } else {
        const std::string_view text = values.text();
        std::vector<int> category_count(max_index_map_id + 1, 0);
        std::size_t at = 0;
        int cell = 0;  // number of the active cell last stored
        for (int i = 1; i <= rows; ++i) {
            for (int j = 1; j <= cols; ++j) {
                const std::string_view word = next_word(text, at);
                if (word.empty())
                    return refuse_value_count(path, static_cast<std::int64_t>(i - 1) * cols + (j - 1), rows, cols);
                int id = 0;
                const int_word got = read_int_word(word, no_data, id);
                if (got == int_word::not_an_integer) return refuse_not_integer(path, word, i, j);
                const bool active = (*mask)[i][j] != 0;
                if (got == int_word::no_data) {
                    if (active) return refuse_no_data_inside(path, word, i, j);
                    continue;
                }
                if (id != 0) any_non_zero = true;
                if (!active) continue;  // outside the watershed any integer may stand
                if (id < 0 || id > max_index_map_id)
                    return refuse(format_text("Error: map %.*s gives the active cell at row %d, column %d the identifier "
                                          "%d; identifiers run from 0 to %d\n",
                                          path_length, path.data(), i, j, id, max_index_map_id));
                ++cell;
                if (identifiers != nullptr) (*identifiers)[cell] = id;
                ++category_count[static_cast<std::size_t>(id)];
            }
        }
        if (const std::int64_t more = count_words(text, at, false); more > 0)
            return refuse_value_count(path, static_cast<std::int64_t>(rows) * cols + more, rows, cols);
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
