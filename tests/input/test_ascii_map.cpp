#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"
#include "input/ascii_map.hpp"
#include "output/grass_ascii_writer.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

const std::string grids = std::string(ZAVRO_FIXTURES) + "/grids/";

// The 3 x 4 watershed of the fixtures: active cells 1..7 at
// (1,2) (1,3) / (2,1) (2,2) (2,3) (2,4) / (3,3).
const std::string mask_rows[3] = {"0 1 1 0", "1 1 1 1", "0 0 1 0"};

std::string header(int rows, int cols, const char* end = "\n") {
    return std::string("north: 300.00") + end + "south: 0.00" + end + "east: 400.00" + end + "west: 0.00" + end +
           "rows: " + std::to_string(rows) + end + "cols: " + std::to_string(cols) + end;
}

struct map_result {
    bool ok = false;
    std::string output;  // everything printed on standard output
    double north = 0, south = 0, east = 0, west = 0;
    int rows = 0, cols = 0;
};

map_result read_map(const std::string& path, int kind, imatrix1* mask, vec1* first, vec1* second, ivec1* ids,
                    int quiet = 0, int expected_rows = 3, int expected_cols = 4) {
    map_result r;
    file_handle file;
    EXPECT_TRUE(file.open(path, "r")) << path;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    r.ok = read_ascii_map(file, path, kind, r.north, r.south, r.east, r.west, r.rows, r.cols, mask, first, second,
                          ids, expected_rows, expected_cols, quiet);
    r.output = out.finish();
    return r;
}

// The watershed mask with its ring of zero rows and columns.
imatrix1 fixture_mask() {
    imatrix1 mask;
    alloc_int_matrix_named(mask, 4, 5, "mask");
    map_result r = read_map(grids + "mask_3x4.asc", ascii_map_int_grid, &mask, nullptr, nullptr, nullptr);
    EXPECT_TRUE(r.ok) << r.output;
    return mask;
}

int count_if_active(const imatrix1& mask, int rows, int cols) {
    int active = 0;
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) active += mask[i][j] != 0;
    return active;
}

std::vector<double> values_of(const vec1& v) { return std::vector<double>(v.data() + 1, v.data() + 1 + v.size()); }
std::vector<int> values_of(const ivec1& v) { return std::vector<int>(v.data() + 1, v.data() + 1 + v.size()); }

struct MapReading : ::testing::Test {
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }
    zavro_test::temp_dir dir;
    std::string write(const std::string& name, const std::string& text) {
        zavro_test::write_file(dir / name, text);
        return (dir / name).string();
    }
};

TEST_F(MapReading, WatershedMaskFillsTheGridInsideItsRing) {
    imatrix1 mask;
    alloc_int_matrix_named(mask, 4, 5, "mask");
    map_result r = read_map(grids + "mask_3x4.asc", ascii_map_int_grid, &mask, nullptr, nullptr, nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.north, 300.0);
    EXPECT_EQ(r.south, 0.0);
    EXPECT_EQ(r.east, 400.0);
    EXPECT_EQ(r.west, 0.0);
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(r.cols, 4);
    const int expected[5][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {0, 1, 1, 1, 1, 0},
                                {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}};
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 5; ++j) EXPECT_EQ(mask[i][j], expected[i][j]) << i << "," << j;
}

TEST_F(MapReading, RealMapsFillTheActiveCellsInCellOrder) {
    // Values outside the mask (9.5, -7) are dropped; blanks, commas and tabs
    // separate values.
    imatrix1 mask = fixture_mask();
    const std::vector<double> elevations = {10.1, 10.2, 11.0, 11.1, 11.2, 11.3, 12.0};
    vec1 first = vec1::zeroed(7);
    vec1 second = vec1::zeroed(7);
    map_result r = read_map(grids + "elevation_3x4.asc", ascii_map_real_first, &mask, &first, &second, nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(values_of(first), elevations);
    EXPECT_EQ(values_of(second), std::vector<double>(7, 0.0));

    r = read_map(grids + "elevation_3x4.asc", ascii_map_real_second, &mask, nullptr, &second, nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(values_of(second), elevations);

    // A destination the caller does not want is not filled; the map is still read.
    r = read_map(grids + "elevation_3x4.asc", ascii_map_real_first, &mask, nullptr, nullptr, nullptr);
    EXPECT_TRUE(r.ok);
}

TEST_F(MapReading, IndexMapStoresIdentifiersAndCountsCategories) {
    // Outside the mask any integer may stand (-5, 99999); an active cell may hold 0.
    imatrix1 mask = fixture_mask();
    ivec1 ids = ivec1::zeroed(7);
    const std::string path = grids + "soils_3x4.asc";
    map_result r = read_map(path, ascii_map_index, &mask, nullptr, nullptr, &ids);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(values_of(ids), (std::vector<int>{3, 3, 0, 3, 12, 3, 7}));
    EXPECT_EQ(r.output, "In map " + path + " category 3 has 4 values\n" + "In map " + path +
                            " category 7 has 1 values\n" + "In map " + path + " category 12 has 1 values\n");

    ivec1 quiet_ids = ivec1::zeroed(7);
    r = read_map(path, ascii_map_index, &mask, nullptr, nullptr, &quiet_ids, 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(values_of(quiet_ids), values_of(ids));
}

TEST_F(MapReading, HeaderThatDiffersFromTheGridIsRefusedBeforeAnyValue) {
    // The second line names the sizes found and expected; a map whose rows
    // and columns are the grid's the other way round is named as such.
    struct size_case {
        int rows, cols;
        std::string message;
        std::string sizes;
    } cases[] = {
        {4, 4, "Incorrect number of rows in map: ", "  The map has 4 rows and 4 columns; the project (cards ROWS and "
                                                    "COLS) gives 3 rows and 4 columns.\n"},
        {3, 5, "Incorrect number of columns in map: ", "  The map has 3 rows and 5 columns; the project (cards ROWS "
                                                       "and COLS) gives 3 rows and 4 columns.\n"},
        {2, 5, "Incorrect number of rows and columns in map: ", "  The map has 2 rows and 5 columns; the project "
                                                                "(cards ROWS and COLS) gives 3 rows and 4 columns.\n"},
        {4, 3, "Incorrect number of rows and columns in map: ", "  The map has 4 rows and 3 columns; the project "
                                                                "(cards ROWS and COLS) gives 3 rows and 4 columns: "
                                                                "are ROWS and COLS swapped?\n"},
    };
    imatrix1 mask = fixture_mask();
    for (const size_case& c : cases) {
        const std::string path = write("sized.asc", header(c.rows, c.cols) + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
        vec1 first = vec1::zeroed(7);
        first[1] = -1.0;
        error_state = error_record{};
        map_result r = read_map(path, ascii_map_real_first, &mask, &first, nullptr, nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.output, c.message + path + "\n" + c.sizes + "\n") << c.rows << "x" << c.cols;
        EXPECT_EQ(first[1], -1.0) << "no value may be read";
        EXPECT_EQ(error_state.fatal, 1);
        EXPECT_EQ(error_state.code, 0) << "reported at once";
    }
}

TEST_F(MapReading, MapThatEndsEarlyIsAnErrorOfEveryKind) {
    // Real kinds miss their last row; integer kinds miss one value. The
    // message counts the values found and wanted.
    imatrix1 mask = fixture_mask();
    const std::string real_rows = "1 2 3 4\n5 6 7 8\n";
    const std::string int_values = "1 1 1 1\n1 1 1 1\n1 1 1\n";
    for (int kind : {1, 2, 3, 4}) {
        const bool real = kind == 1 || kind == 3;
        const std::string path = write("short.asc", header(3, 4) + (real ? real_rows : int_values));
        imatrix1 grid;
        alloc_int_matrix_named(grid, 4, 5, "grid");
        vec1 values = vec1::zeroed(7);
        ivec1 ids = ivec1::zeroed(7);
        error_state = error_record{};
        map_result r = read_map(path, kind, kind == 2 ? &grid : &mask, &values, &values, &ids);
        EXPECT_FALSE(r.ok) << "kind " << kind;
        EXPECT_EQ(r.output, "Unexpected end of file in file: " + path + "\n  The map " + path + " holds " +
                                (real ? "8" : "11") + " values; its header gives 3 rows x 4 columns, 12 values.\n\n")
            << "kind " << kind;
        EXPECT_EQ(error_state.fatal, 1) << "kind " << kind;
    }
}

TEST_F(MapReading, ZeroValueWarnings) {
    struct warning_case {
        const char* what;
        std::string rows;
        int quiet;
        std::string warnings;  // with the map name in place of %s
        std::vector<double> cells;
    } cases[] = {
        {"all zero", "0 0 0 0\n0 0 0 0\n0 0 0 0\n", 0,
         "Warning: Map contains only zero values. Map: %s\nWarning: Map contains 7 cells with zero values. Map: %s\n",
         std::vector<double>(7, 0.0)},
        {"all zero, quiet", "0 0 0 0\n0 0 0 0\n0 0 0 0\n", 1, "Warning: Map contains only zero values. Map: %s\n",
         std::vector<double>(7, 0.0)},
        // Values outside the mask count against the only-zero warning.
        {"non-zero outside only", "9 0 0 9\n0 0 0 0\n9 9 0 9\n", 0,
         "Warning: Map contains 7 cells with zero values. Map: %s\n", std::vector<double>(7, 0.0)},
    };
    imatrix1 mask = fixture_mask();
    for (const warning_case& c : cases) {
        const std::string path = write("zeros.asc", header(3, 4) + c.rows);
        std::string expected = c.warnings;
        for (std::size_t at; (at = expected.find("%s")) != std::string::npos;) expected.replace(at, 2, path);
        vec1 values = vec1::zeroed(7);
        map_result r = read_map(path, ascii_map_real_first, &mask, &values, nullptr, nullptr, c.quiet);
        EXPECT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.output, expected) << c.what;
        EXPECT_EQ(values_of(values), c.cells) << c.what;
        EXPECT_EQ(error_state.fatal, 0) << "warnings leave the run going: " << c.what;
    }
}

TEST_F(MapReading, WindowsLineEndsReadLikeUnixOnes) {
    imatrix1 mask = fixture_mask();
    const std::string real_rows = "9.5 10.1 10.2 9.5\r\n11.0,11.1,\t11.2 11.3\r\n9.5 9.5 12.0 -7\r\n";
    const std::string path = write("crlf.asc", header(3, 4, "\r\n") + real_rows);
    vec1 values = vec1::zeroed(7);
    map_result r = read_map(path, ascii_map_real_first, &mask, &values, nullptr, nullptr);
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(values_of(values), (std::vector<double>{10.1, 10.2, 11.0, 11.1, 11.2, 11.3, 12.0}));

    // Integer maps, with a header written by another tool: free spacing,
    // labels without a colon and a blank line.
    const std::string tool_header =
        "north:   300\r\nsouth:   0\r\n\r\neast    400\r\nwest    0\r\nrows    3\r\ncols    4\r\n";
    const std::string int_path = write("crlf_ids.asc", tool_header + "0 3 3 0\r\n3 3 3 3\r\n0 0 7 0\r\n");
    ivec1 ids = ivec1::zeroed(7);
    r = read_map(int_path, ascii_map_index, &mask, nullptr, nullptr, &ids, 1);
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(r.east, 400.0);
    EXPECT_EQ(values_of(ids), (std::vector<int>{3, 3, 3, 3, 3, 3, 7}));
}

TEST_F(MapReading, BadNumbersAreRefusedNamingTheMapAndPlace) {
    struct bad_case {
        int kind;
        std::string text;
        std::string message;  // with the map name in place of %s
    } cases[] = {
        {1, "north: 300\nsouth: 0\neast: 400\nwest: 0\nrows: three\ncols: 4\n",
         "Error: the rows line of the header of map %s holds no number: rows: three\n"},
        {1, "north: 300\nsouth: 0\neast: 400\nwest: 0\n", "Unexpected end of file in file: %s\n"},
        {2, header(3, 4) + "1 1 1 1\n1 1 1.5 1\n1 1 1 1\n",
         "Error: map %s holds \"1.5\" at row 2, column 3, where an integer is required\n"},
        {4, header(3, 4) + "0 10000 3 0\n3 3 3 3\n0 0 3 0\n",
         "Error: map %s gives the active cell at row 1, column 2 the identifier 10000; identifiers run from 0 to "
         "9999\n"},
        {4, header(3, 4) + "0 3 3 0\n3 3 3 3\n0 0 -1 0\n",
         "Error: map %s gives the active cell at row 3, column 3 the identifier -1; identifiers run from 0 to 9999\n"},
        // Real maps: inside the watershed only finite numbers within the bound.
        {1, "north: nan\nsouth: 0\neast: 400\nwest: 0\nrows: 3\ncols: 4\n",
         "Error: the north line of the header of map %s holds no finite number: north: nan\n"},
        {1, header(3, 4) + "0 1 1 0\n1 nan 1 1\n0 0 1 0\n",
         "Error: map %s holds \"nan\" at row 2, column 2, where a finite number is required\n"},
        {3, header(3, 4) + "0 1 -inf 0\n1 1 1 1\n0 0 1 0\n",
         "Error: map %s holds \"-inf\" at row 1, column 3, where a finite number is required\n"},
        {1, header(3, 4) + "0 1 1 0\n1 1 1 1\n0 0 -1e30 0\n",
         "Error: map %s holds -1e30 at row 3, column 3, beyond the bound of this map (-1e+12 to 1e+12)\n"},
        {1, header(3, 4) + "0 1 1 0\n1 1 12abc 1\n0 0 1 0\n",
         "Error: map %s holds \"12abc\" at row 2, column 3, where a number is required\n"},
    };
    imatrix1 mask = fixture_mask();
    for (const bad_case& c : cases) {
        const std::string path = write("bad.asc", c.text);
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, path);
        imatrix1 grid;
        alloc_int_matrix_named(grid, 4, 5, "grid");
        vec1 values = vec1::zeroed(7);
        ivec1 ids = ivec1::zeroed(7);
        error_state = error_record{};
        map_result r = read_map(path, c.kind, c.kind == 2 ? &grid : &mask, &values, nullptr, &ids);
        EXPECT_FALSE(r.ok) << expected;
        EXPECT_EQ(r.output, expected + "\n");
        EXPECT_EQ(error_state.fatal, 1) << expected;
    }
}

TEST_F(MapReading, DestinationSmallerThanTheWatershedIsRefused) {
    imatrix1 mask = fixture_mask();
    vec1 too_small = vec1::zeroed(6);
    const std::string path = grids + "elevation_3x4.asc";
    map_result r = read_map(path, ascii_map_real_first, &mask, &too_small, nullptr, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output, "Error: map " + path + " has 7 active cells, more than its destination holds (6)\n\n");
}

TEST_F(MapReading, RowsOfAnyWidthAreReadWhole) {
    // Two rows of 5,000 values: each row line is far longer than any fixed buffer.
    const int cols = 5000;
    imatrix1 mask;
    alloc_int_matrix_named(mask, 3, cols + 1, "mask");
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= cols; ++j) mask[i][j] = 1;
    std::string rows;
    for (int i = 1; i <= 2; ++i) {
        for (int j = 1; j <= cols; ++j) rows += std::to_string(i * 10000 + j) + ".25 ";
        rows += "\n";
    }
    const std::string path = write("wide.asc", header(2, cols) + rows);
    vec1 values = vec1::zeroed(2 * cols);
    map_result r = read_map(path, ascii_map_real_first, &mask, &values, nullptr, nullptr, 0, 2, cols);
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(values[1], 10001.25);
    EXPECT_EQ(values[cols], 10000.0 + cols + 0.25);
    EXPECT_EQ(values[cols + 1], 20001.25);
    EXPECT_EQ(values[2 * cols], 20000.0 + cols + 0.25);
}

// Every value is the one strtod gives its text, to the bit: the short
// decimals the reader takes apart itself (the halfway and hard-rounding
// cases of 15 digits among them) and the longer or exponent forms it leaves
// to strtod.
TEST_F(MapReading, ValuesAreStrtodsToTheBit) {
    const std::vector<std::string> tokens = {
        "0",     "-0",       "-0.0",   "7",       "99.900", "0.1",      "-.5",   "5.",  "0.3",  "2.675",
        "1e3",   "+4.25",    "1E-320", "123456789012345", "1234567890123456", "0.000000000000001",
        "999999999999999.", "0.1000000000000001", "8.589973e9", "-1234.56789012345", "9007199254740993",
        "3.14159265358979", "1.7976931348623157e308", "4.9e-324", "0x1p3", "0000000000000000012.5"};
    const int cols = static_cast<int>(tokens.size());
    imatrix1 mask;
    alloc_int_matrix_named(mask, 2, cols + 1, "mask");
    std::string row;
    for (int j = 1; j <= cols; ++j) {
        mask[1][j] = 1;
        row += tokens[j - 1] + (j % 3 == 0 ? "," : j % 3 == 1 ? "\t" : " ");
    }
    const std::string path = write("tokens.asc", header(1, cols) + row + "\n");
    vec1 values = vec1::zeroed(cols);
    file_handle file;
    ASSERT_TRUE(file.open(path, "r"));
    double north = 0, south = 0, east = 0, west = 0;
    int rows = 0, columns = 0;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const bool ok = read_ascii_map(file, path, ascii_map_real_first, north, south, east, west, rows, columns, &mask,
                                   &values, nullptr, nullptr, 1, cols, 0, std::numeric_limits<double>::max());
    const std::string printed = out.finish();
    ASSERT_TRUE(ok) << printed;
    for (int j = 1; j <= cols; ++j) {
        const double expected = std::strtod(tokens[j - 1].c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&values[j], &expected, sizeof expected), 0)
            << tokens[j - 1] << " read as " << values[j] << ", strtod gives " << expected;
    }
}

}  // namespace

namespace {

// Outside the watershed a map may hold any text (GIS no-data markers among
// them): those values are dropped unchecked; inside it a value at the bound
// the caller gives is read, one beyond it refused.
TEST_F(MapReading, OnlyActiveCellsAreCheckedAgainstTheBound) {
    imatrix1 mask = fixture_mask();
    vec1 values = vec1::zeroed(7);
    const std::string path =
        write("elev.asc", header(3, 4) + "-3.4e38 1 2 nodata\n3 4 5 6\nnan inf 7 -9999\n");
    map_result r = read_map(path, ascii_map_real_first, &mask, &values, nullptr, nullptr);
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(values_of(values), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));

    file_handle file;
    ASSERT_TRUE(file.open(write("high.asc", header(3, 4) + "0 100000 -100000 0\n1 1 1 1\n0 0 100001 0\n"), "r"));
    double n = 0, s = 0, e = 0, w = 0;
    int rows = 0, cols = 0;
    zavro_test::capture_output out(2);
    const bool read = read_ascii_map(file, "high.asc", ascii_map_real_first, n, s, e, w, rows, cols, &mask, &values,
                                     nullptr, nullptr, 3, 4, 0, 1e5);
    EXPECT_FALSE(read);
    EXPECT_EQ(out.finish(), "Error: map high.asc holds 100001 at row 3, column 3, beyond the bound of this map "
                            "(-100000 to 100000)\n\n");
    EXPECT_EQ(values[2], -100000.0);
}

// The end-of-run hotstart maps of a wide grid have row lines far longer than
// any fixed line buffer ("%lf " is at least nine characters a value): the
// reader takes every value of them back.
TEST_F(MapReading, AWideGridWrittenAtTheEndOfARunReadsBack) {
    const int rows = 2, cols = 5000;
    imatrix1 mask;
    alloc_int_matrix_named(mask, rows + 1, cols + 1, "mask");
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) mask[i][j] = (j % 7 != 0) ? 1 : 0;
    const int active = count_if_active(mask, rows, cols);
    vec1 written, back;
    alloc_double_vector(written, active, "written");
    alloc_double_vector(back, active, "back");
    for (int k = 1; k <= active; ++k) written[k] = 1000.0 + 0.000123 * k;
    const std::string path = (dir / "wide.asc").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    write_grass_ascii_map(f, mask, 10.0, 0.0, 50000.0, 0.0, rows, cols, written);
    std::fclose(f);

    const map_result r = read_map(path, ascii_map_real_first, &mask, &back, nullptr, nullptr, 1, rows, cols);
    ASSERT_TRUE(r.ok) << r.output.substr(0, 500);
    EXPECT_EQ(error_state.code, 0);
    for (int k = 1; k <= active; ++k) ASSERT_NEAR(back[k], written[k], 5e-7) << "cell " << k;
}

}  // namespace

namespace {

const std::string gis_3x4 = "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";

// A declared NODATA_value marks a position without a value: in the watershed
// mask it lies outside; in every other kind it may stand only outside the
// watershed, written as the header writes it or not, and it is no value for
// the only-zero warning.
TEST_F(MapReading, NoDataIsOutsideInTheMaskAndRefusedInsideInEveryOtherMap) {
    imatrix1 grid;
    alloc_int_matrix_named(grid, 4, 5, "grid");
    map_result r = read_map(write("mask.asc", gis_3x4 + "-9999 1 1 -9999\n1 1 1 1\n-9999 -9999 1 -9999.0\n"),
                            ascii_map_int_grid, &grid, nullptr, nullptr, nullptr);
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(count_if_active(grid, 3, 4), 7);
    EXPECT_EQ(grid[1][1], 0);
    EXPECT_EQ(grid[3][4], 0);

    imatrix1 mask = fixture_mask();
    vec1 values = vec1::zeroed(7);
    ivec1 ids = ivec1::zeroed(7);
    // Zeros inside, no data outside: only the zero-cell warning.
    const std::string zeros = write("zeros.asc", gis_3x4 + "-9999 0 0 -9999\n0 0 0 0\n-9999 -9999 0 -9999\n");
    r = read_map(zeros, ascii_map_real_first, &mask, &values, nullptr, nullptr);
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(r.output, "Warning: Map contains only zero values. Map: " + zeros +
                            "\nWarning: Map contains 7 cells with zero values. Map: " + zeros + "\n");
    r = read_map(write("ids.asc", gis_3x4 + "-9999 3 3 -9999.00\n3 3 3 3\n-9999 -9999 7 -9999\n"), ascii_map_index,
                 &mask, nullptr, nullptr, &ids, 1);
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(values_of(ids), (std::vector<int>{3, 3, 3, 3, 3, 3, 7}));

    const struct inside_case {
        int kind;
        std::string values, where;
    } cases[] = {
        {ascii_map_real_first, "0 1 1 0\n1 1 -9999 1\n0 0 1 0\n", "-9999 at row 2, column 3"},
        {ascii_map_real_second, "0 1 1 0\n1 1 1 1\n0 0 -9999.0 0\n", "-9999.0 at row 3, column 3"},
        {ascii_map_index, "0 -9999 1 0\n1 1 1 1\n0 0 1 0\n", "-9999 at row 1, column 2"},
        {ascii_map_index, "0 1 1 0\n-9999.000 1 1 1\n0 0 1 0\n", "-9999.000 at row 2, column 1"},
    };
    for (const inside_case& c : cases) {
        const std::string path = write("hole.asc", gis_3x4 + c.values);
        error_state = error_record{};
        r = read_map(path, c.kind, &mask, &values, &values, &ids);
        EXPECT_FALSE(r.ok) << c.where;
        EXPECT_EQ(r.output, "Error: map " + path + " holds its NODATA_value " + c.where +
                                ", a cell of the watershed mask: every cell of the watershed needs a value (or leave "
                                "the cell out of the mask).\n\n");
        EXPECT_EQ(error_state.fatal, 1);
    }
    // Without a NODATA_value line -9999 is a value like any other.
    const std::string plain = "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n";
    r = read_map(write("plain.asc", plain + "0 1 1 0\n1 1 -9999 1\n0 0 1 0\n"), ascii_map_real_first, &mask, &values,
                 nullptr, nullptr);
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(values[5], -9999.0);
}

// Values are read one by one, whatever the lines: a row wrapped over lines,
// the grid on one line; fewer or more than rows x cols are refused with both
// counts, in every kind.
TEST_F(MapReading, ValuesAreReadOneByOneAndCountedInEveryKind) {
    imatrix1 mask = fixture_mask();
    for (int kind : {1, 2, 3, 4}) {
        SCOPED_TRACE(kind);
        imatrix1 grid;
        alloc_int_matrix_named(grid, 4, 5, "grid");
        vec1 values = vec1::zeroed(7);
        ivec1 ids = ivec1::zeroed(7);
        imatrix1* target = kind == 2 ? &grid : &mask;
        map_result r = read_map(write("one_line.asc", header(3, 4) + "0 1 2 0 3 4 5 6 0 0 7 0"), kind, target,
                                &values, &values, &ids, 1);
        ASSERT_TRUE(r.ok) << r.output;
        r = read_map(write("wrapped.asc", header(3, 4) + "0 1\n2\n\n0 3 4 5\n6 0 0 7 0\n"), kind, target, &values,
                     &values, &ids, 1);
        ASSERT_TRUE(r.ok) << r.output;
        if (kind == 2) {
            EXPECT_EQ(grid[2][4], 6);
        } else if (kind == 4) {
            EXPECT_EQ(values_of(ids), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
        } else {
            EXPECT_EQ(values_of(values), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
        }
        const std::string long_map = write("long.asc", header(3, 4) + "0 1 2 0\n3 4 5 6\n0 0 7 0\n1\n");
        error_state = error_record{};
        r = read_map(long_map, kind, target, &values, &values, &ids, 1);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.output, "Error: map " + long_map + " holds 13 values; its header gives 3 rows x 4 columns, 12 "
                                                       "values.\n\n");
    }
}

// Both header forms: each label checked, each value read whole, counts
// whole numbers above 0; a decimal comma is refused asking for a point.
TEST_F(MapReading, HeaderLabelsAreCheckedAndTheirValuesReadWhole) {
    const struct header_case {
        std::string header;
        std::string message;  // with the map name in place of %s; empty: taken
    } cases[] = {
        {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n", ""},
        {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value nan\n", ""},
        {"Ncols 4\r\nNrows 3\r\nXllCenter 50\r\nYllCenter 50\r\nCellSize 100\r\nNoData_Value -1\r\n", ""},
        {"north 300\nsouth: 0\nEAST: 400\nwest 0\nrows 3\ncols: 4\n", ""},
        {"ncols 4.5\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n",
         "Error: the ncols line of the header of map %s holds no whole number above 0: ncols 4.5\n"},
        {"ncols 4\nnrows 0\nxllcorner 0\nyllcorner 0\ncellsize 100\n",
         "Error: the nrows line of the header of map %s holds no whole number above 0: nrows 0\n"},
        {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 0\n",
         "Error: the cellsize line of the header of map %s holds no number above 0: cellsize 0\n"},
        {"ncols 4\nnrows 3\nxllcorner 0,5\nyllcorner 0\ncellsize 100\n",
         "Error: the xllcorner line of the header of map %s holds a decimal comma: xllcorner 0,5; write the decimal "
         "with a point (0.5, not 0,5).\n"},
        {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner\ncellsize 100\n",
         "Error: the yllcorner line of the header of map %s holds no number: yllcorner\n"},
        {"ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\n",
         "Error: line 5 of the header of map %s begins with \"0\" where the cellsize line belongs: 0 1 1 0\n"},
        {"ncols 4\nnrows 3\nxll 0\nyllcorner 0\ncellsize 100\n",
         "Error: line 3 of the header of map %s begins with \"xll\" where the xllcorner (or xllcenter) line belongs: "
         "xll 0\n"},
        {"north:: 300\nsouth: 0\neast: 400\nwest: 0\nrows: 3\ncols: 4\n",
         "Error: line 1 of the header of map %s begins with \"north::\" where the north: (or ncols) line belongs: "
         "north:: 300\n"},
        {"north: 300\nsouth: 0\neast: 400\nwest: 0\nrows: 3e0\ncols: 4\n", ""},
        {"north: 300\nsouth: 0\neast: 400\nwest: 0\nrows: 3\ncols: 4 columns\n",
         "Error: the cols line of the header of map %s holds no number: cols: 4 columns\n"},
    };
    imatrix1 mask = fixture_mask();
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string path = write("header.asc", c.header + "0 1 1 0\n1 1 1 1\n0 0 1 0\n");
        std::string expected = c.message;
        if (const std::size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
        vec1 values = vec1::zeroed(7);
        error_state = error_record{};
        const map_result r = read_map(path, ascii_map_real_first, &mask, &values, nullptr, nullptr, 1);
        EXPECT_EQ(r.ok, expected.empty()) << r.output;
        if (expected.empty()) {
            EXPECT_EQ(r.rows, 3);
            EXPECT_EQ(r.east, 400.0);
            EXPECT_EQ(values_of(values), std::vector<double>(7, 1.0));
        } else {
            EXPECT_EQ(r.output, expected + "\n");
        }
    }
}

}  // namespace
