// The map readers take the values of a map file in one block, in parallel,
// and leave everything else to their one-value-at-a-time loop. A stream that
// cannot be measured (here one over memory) always takes the loop, so each
// case below is read both ways and must give the same result, values,
// messages and stream position.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"
#include "core/base/replace_params.hpp"
#include "input/ascii_map.hpp"
#include "input/map_text_block.hpp"
#include "input/mapping_table.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

// A stream over `text` that the block path cannot take (it has no file).
file_handle memory_stream(std::string& text) {
    file_handle file;
    file.file = fmemopen(text.data(), text.size(), "r");
    file.file_check = file.file;
    return file;
}

// What one read gave: its result, what it printed, the values it stored and
// where it left the stream. A refused map stops the run, and the block path
// may have stored values of rows after the refused one: the values of a
// refused read are not compared.
struct reading {
    bool ok = false;
    std::string printed;
    std::vector<double> values;
    long position = 0;
    bool operator==(const reading& other) const {
        return ok == other.ok && printed == other.printed && position == other.position &&
               (!ok || values == other.values);
    }
};

void PrintTo(const reading& r, std::ostream* os) {
    *os << (r.ok ? "ok" : "refused") << ", position " << r.position << ", printed \"" << r.printed << "\", values";
    for (double v : r.values) *os << ' ' << v;
}

struct BlockAndLoop : ::testing::Test {
    zavro_test::temp_dir dir;
    int threads = omp_get_max_threads();
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override {
        error_state = error_record{};
        omp_set_num_threads(threads);
    }

    // Reads `text` as a map of `kind` from a file and from memory.
    template <class Read>
    std::pair<reading, reading> both_ways(const std::string& text, Read read) {
        zavro_test::write_file(dir / "map.asc", text);
        file_handle from_file;
        EXPECT_TRUE(from_file.open((dir / "map.asc").string(), "r"));
        std::string copy = text;
        file_handle from_memory = memory_stream(copy);
        reading block = read(from_file), loop = read(from_memory);
        error_state = error_record{};
        return {block, loop};
    }
};

std::string header(int rows, int cols) {
    return "north: " + std::to_string(rows * 10) + "\nsouth: 0\neast: " + std::to_string(cols * 10) +
           "\nwest: 0\nrows: " + std::to_string(rows) + "\ncols: " + std::to_string(cols) + "\n";
}

// A rows x cols mask whose cells are active except where (i * 7 + j * 3) % 5 == 0,
// numbered row by row, with the ring of zeros around it.
imatrix1 numbered_mask(int rows, int cols) {
    imatrix1 mask;
    alloc_int_matrix_named(mask, rows + 1, cols + 1, "mask");
    int k = 0;
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) mask[i][j] = (i * 7 + j * 3) % 5 == 0 ? 0 : ++k;
    return mask;
}

int active_cells(const imatrix1& mask, int rows, int cols) {
    int n = 0;
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) n += mask[i][j] != 0;
    return n;
}

TEST_F(BlockAndLoop, IntegerGridsReadAlike) {
    const char* const values[] = {
        "0 1 1 0\n1 1 1 1\n0 0 1 0\n",                     // the common map
        "+0 1 -1 0\n007 1 1 1\n0 0 1 999999999\n",          // signs, leading zeros, nine digits
        "0 1\n1 0 1 1\n\n1 1 0 0 1\n0",                     // rows broken anywhere, no last line end
        "0\t1\v1\f0\r\n1 1 1 1\r\n0 0 1 0 trailing words\n",  // every blank; text after the values
        "0 1 1 0 1 1 1 1 0 0 1 0000000000",                 // a ten-digit word: the loop's to read
        "0 1 1 0\n1 1 x 1\n0 0 1 0\n",                      // a word that is no integer
        "0 1 1 0\n1 1 1 1\n0 0 1 1x\n",                     // digits followed by letters
        "0 1 1 0\n1 1 1 1\n0 0 99999999999 0\n",            // beyond an int
        "0 1 1 0\n1 1 1 1\n0 0\n",                          // ends early
    };
    for (const char* v : values) {
        SCOPED_TRACE(v);
        auto read = [](file_handle& file) {
            reading r;
            imatrix1 mask;
            alloc_int_matrix_named(mask, 4, 5, "mask");
            double n = 0, s = 0, e = 0, w = 0;
            int rows = 0, cols = 0;
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            r.ok = read_ascii_map(file, "map.asc", ascii_map_int_grid, n, s, e, w, rows, cols, &mask, nullptr, nullptr,
                                  nullptr, 3, 4, 0);
            r.printed = out.finish();
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 4; ++j) r.values.push_back(mask[i][j]);
            r.position = std::ftell(file.file);
            return r;
        };
        const auto [block, loop] = both_ways(header(3, 4) + v, read);
        EXPECT_EQ(block, loop);
    }
}

// Reads a 3 x 4 real map over the mask 0 1 1 0 / 1 1 1 1 / 0 0 1 0 (seven
// active cells).
reading read_real_3x4(file_handle& file) {
    imatrix1 mask;
    alloc_int_matrix_named(mask, 4, 5, "mask");
    const int numbers[3][4] = {{0, 1, 2, 0}, {3, 4, 5, 6}, {0, 0, 7, 0}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j) mask[i][j] = numbers[i - 1][j - 1];
    reading r;
    vec1 cells;
    alloc_double_vector(cells, 7, "cells");
    double n = 0, s = 0, e = 0, w = 0;
    int rows = 0, cols = 0;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    r.ok = read_ascii_map(file, "map.asc", ascii_map_real_first, n, s, e, w, rows, cols, &mask, &cells, nullptr,
                          nullptr, 3, 4, 0);
    r.printed = out.finish();
    r.values.assign(cells.data() + 1, cells.data() + 8);
    r.position = std::ftell(file.file);
    return r;
}

TEST_F(BlockAndLoop, RealRowsReadAlike) {
    const char* const values[] = {
        "-9999 1.5 2 nodata\n3,4\t5 6e1\n* * -0.25 *\n",  // no-data outside, commas, tabs, exponents
        "0 1 1 0\r\n1 1 1 1\r\n0 0 1 0\r\n",             // Windows line ends
        "0 1 1\n1\n1 1 1\n0 0 1 0",                     // rows wrapped anywhere; no last line end
        "0 1 1 0\n1 1\n0 0 1 0",                         // too few values
        "0 1 1 0\n1 1 1 1\n0 0 1 0\nmore lines\n",       // text after the values: too many
        "0 1 1 0\n1 1 1 1\r\r\n0 0 1 0\n",               // carriage returns between values
        "0 1 1 0\n1 abc 1 1\n0 0 1 0\n",                 // text in an active cell
        "0 1 1 0\n1 1 1 1\n0 0 1e13 0\n",                // beyond the bound
        "0 1 1 0\n1 1 1 1\n",                            // ends early
    };
    for (const char* v : values) {
        SCOPED_TRACE(v);
        const auto [block, loop] = both_ways(header(3, 4) + v, read_real_3x4);
        EXPECT_EQ(block, loop);
    }
}

// A map file is read through its own pages, whose zeros after the end stop a
// number read at the very end; a file that ends right on a page boundary has
// none and is read into memory instead. Both end in a value that takes the
// general number reader.
TEST_F(BlockAndLoop, FilesEndingOnOrOffAPageBoundaryReadAlike) {
    for (const std::size_t size : {std::size_t{4095}, std::size_t{4096}}) {
        std::string text = header(3, 4) + "0 1 1 0\n1 1 1 1\n0 0 2.5e1 ";
        text.append(size - text.size() - 4, ' ');
        text += "1e-1";
        ASSERT_EQ(text.size(), size);
        const auto [block, loop] = both_ways(text, read_real_3x4);
        EXPECT_TRUE(block.ok) << block.printed;
        EXPECT_EQ(block, loop);
    }
}

TEST_F(BlockAndLoop, ReplacementParametersAreExpandedRowByRow) {
    // A calibration run replaces names in the lines it reads: the lines of a
    // real map that holds a name are expanded. Here a name outside the
    // watershed stands for two values, so that the active cell after it
    // takes the second and the map holds its three values.
    const int was = replace_active;
    ASSERT_EQ(parse_replace_param_line("[PAIR] \"%s\""), 0);
    replace_list.back().text_value = "7 8";
    replace_active = 1;
    zavro_test::write_file(dir / "map.asc", header(1, 3) + "[PAIR] 5\n");
    file_handle file;
    ASSERT_TRUE(file.open((dir / "map.asc").string(), "r"));
    imatrix1 mask;
    alloc_int_matrix_named(mask, 2, 4, "mask");
    mask[1][2] = 1;
    vec1 cells;
    alloc_double_vector(cells, 1, "cells");
    double n = 0, s = 0, e = 0, w = 0;
    int rows = 0, cols = 0;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_TRUE(read_ascii_map(file, "map.asc", ascii_map_real_first, n, s, e, w, rows, cols, &mask, &cells, nullptr,
                               nullptr, 1, 3, 1));
    out.finish();
    replace_list.clear();
    replace_active = was;
    EXPECT_EQ(cells[1], 8.0);
}

TEST_F(BlockAndLoop, IndexMapsReadAlike) {
    // The 3 x 3 grid whose centre lies outside the watershed.
    const char* const values[] = {
        "1 2 3\n4 -7 5\n6 7 8\n",            // any integer outside the watershed
        "1 2 3 4 0 5\n6 7 8 and more",       // rows broken anywhere; text after the values
        "1 2 3\n4 0 5\n6 7 12\n",            // beyond the table's largest identifier (code 71)
        "1 2 3\n4 0 -5\n6 7 8\n",            // a negative identifier in the watershed
        "1 2 3\n4 0 5\n6 7 8x\n",            // digits followed by letters: the next value is no integer
        "1 2 3\n4 0 5\n6 7 +\n",             // a lone sign
        "1 2 3\n4 0 5\n6 7\n",               // ends early (code 70)
    };
    for (const char* v : values) {
        SCOPED_TRACE(v);
        auto read = [](file_handle& file) {
            imatrix1 mask;
            alloc_int_matrix_named(mask, 4, 4, "mask");
            const int numbers[3][3] = {{1, 2, 3}, {4, 0, 5}, {6, 7, 8}};
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j) mask[i][j] = numbers[i - 1][j - 1];
            double n = 0, s = 0, e = 0, w = 0;
            int map_rows = 0, map_cols = 0;
            index_map_grid grid{n, s, e, w, map_rows, map_cols, mask, 3, 3, nullptr, 0};
            imatrix1 matrix;
            reading r;
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            const int code = read_index_map(file, "map.idx", grid, matrix, 9);
            r.printed = out.finish() + " code " + std::to_string(code) + " error " +
                        std::to_string(error_state.code);
            r.ok = code == 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) r.values.push_back(matrix.empty() ? -1 : matrix[i][j]);
            r.position = std::ftell(file.file);
            return r;
        };
        const auto [block, loop] = both_ways(header(3, 3) + v, read);
        EXPECT_EQ(block, loop);
    }
}

// A grid larger than the few cells above, cut into a piece per thread at
// several thread counts: words of every length and blanks of every kind.
TEST_F(BlockAndLoop, LargerGridsReadAlikeOnAnyNumberOfThreads) {
    const int rows = 61, cols = 83;  // above the size read in one piece
    const imatrix1 mask = numbered_mask(rows, cols);
    const int cells = active_cells(mask, rows, cols);
    const char* const blanks[] = {" ", "  ", "\t", " \r\n", "\n"};       // between integers
    const char* const row_blanks[] = {" ", "  ", "\t", ",", " , "};        // within a row of reals
    std::string ints = header(rows, cols), reals = header(rows, cols);
    unsigned seed = 12345;
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= cols; ++j) {
            seed = seed * 1103515245u + 12345u;
            const int value = static_cast<int>(seed >> 8) % 200001 - 100000;
            ints += std::to_string(value) + (j < cols ? blanks[seed % 5] : "\n");
            reals += std::to_string(value / 7.0) + (j < cols ? row_blanks[(seed >> 3) % 5] : "\n");
        }
    }
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        const auto [int_block, int_loop] = both_ways(ints, [&](file_handle& file) {
            reading r;
            imatrix1 grid;
            alloc_int_matrix_named(grid, rows + 1, cols + 1, "mask");
            double n = 0, s = 0, e = 0, w = 0;
            int r_rows = 0, r_cols = 0;
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            r.ok = read_ascii_map(file, "map.asc", ascii_map_int_grid, n, s, e, w, r_rows, r_cols, &grid, nullptr,
                                  nullptr, nullptr, rows, cols, 0);
            r.printed = out.finish();
            for (int i = 1; i <= rows; ++i)
                for (int j = 1; j <= cols; ++j) r.values.push_back(grid[i][j]);
            r.position = std::ftell(file.file);
            return r;
        });
        EXPECT_TRUE(int_block.ok) << int_block.printed;
        EXPECT_EQ(int_block, int_loop);

        const auto [real_block, real_loop] = both_ways(reals, [&](file_handle& file) {
            reading r;
            vec1 values;
            alloc_double_vector(values, cells, "values");
            double n = 0, s = 0, e = 0, w = 0;
            int r_rows = 0, r_cols = 0;
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            imatrix1& m = const_cast<imatrix1&>(mask);
            r.ok = read_ascii_map(file, "map.asc", ascii_map_real_first, n, s, e, w, r_rows, r_cols, &m, &values,
                                  nullptr, nullptr, rows, cols, 0);
            r.printed = out.finish();
            r.values.assign(values.data() + 1, values.data() + 1 + cells);
            r.position = std::ftell(file.file);
            return r;
        });
        EXPECT_TRUE(real_block.ok) << real_block.printed;
        EXPECT_EQ(real_block, real_loop);
    }
}

TEST(MapText, PlainIntegersAreTakenOnlyWhenEveryWantedWordIsPlain) {
    std::vector<int> got(4, 0);
    auto store = [&got](std::int64_t index, int value) { got[static_cast<std::size_t>(index)] = value; };
    EXPECT_EQ(read_plain_ints(" 1 -2\n+3 4 x", 4, store), 10u);  // ends after "4"; "x" is not wanted
    EXPECT_EQ(got, (std::vector<int>{1, -2, 3, 4}));
    EXPECT_EQ(read_plain_ints("1 2 - 4", 4, store), map_text::none);           // a lone sign
    EXPECT_EQ(read_plain_ints("1 2 1234567890 4", 4, store), map_text::none);  // ten digits
    EXPECT_EQ(read_plain_ints("1 2 3", 4, store), map_text::none);             // too few
}

TEST(MapText, LinesAreCutAsTheLineReaderCutsThem) {
    std::vector<std::string_view> lines;
    EXPECT_EQ(split_map_lines("a\r\nb\r\r\n\nc", 4, lines), 9u);
    EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "b\r", "", "c"}));
    EXPECT_EQ(split_map_lines("a\nb\n", 3, lines), map_text::none);
}

// The line reader's cut, one line at a time: the reference for large texts.
std::size_t lines_one_by_one(std::string_view text, int rows, std::vector<std::string_view>& lines) {
    lines.clear();
    std::size_t at = 0;
    while (static_cast<int>(lines.size()) < rows) {
        if (at >= text.size()) return map_text::none;
        const std::size_t feed = text.find('\n', at);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::size_t length = end - at;
        if (feed != std::string_view::npos && length > 0 && text[end - 1] == '\r') --length;
        lines.emplace_back(text.data() + at, length);
        at = feed == std::string_view::npos ? end : end + 1;
    }
    return at;
}

// A text large enough to be searched by a thread per piece: lines of every
// length (empty ones, and one longer than a piece, so that a piece holds no
// line feed), Windows line ends and a lone carriage return; with and without
// a last line lacking its line feed, cut at fewer, all and more rows.
TEST(MapText, LargeTextsAreCutIntoLinesAlikeOnAnyNumberOfThreads) {
    std::string text;
    unsigned seed = 7;
    int feeds = 0;
    for (int line = 0; line < 400; ++line, ++feeds) {
        seed = seed * 1103515245u + 12345u;
        text += std::string(line == 200 ? 30000 : (seed >> 8) % 90, static_cast<char>('a' + line % 26));
        text += (seed >> 4) % 3 == 0 ? "\r\n" : (seed >> 4) % 3 == 1 ? "\r\r\n" : "\n";
    }
    const int team = omp_get_max_threads();
    for (const std::string& whole : {text, text + "last"}) {
        for (int threads : {1, 3, 8}) {
            omp_set_num_threads(threads);
            for (int rows : {1, 199, 201, feeds, feeds + 1, feeds + 2}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, " << rows << " rows, text of "
                                                << whole.size() << " bytes");
                std::vector<std::string_view> got, expected;
                EXPECT_EQ(split_map_lines(whole, rows, got), lines_one_by_one(whole, rows, expected));
                if (got.size() == static_cast<std::size_t>(rows)) {
                    EXPECT_EQ(got, expected);
                }
            }
        }
    }
    omp_set_num_threads(team);
}

}  // namespace
