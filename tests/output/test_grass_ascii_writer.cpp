// The GRASS ASCII raster of the end-of-run maps: its exact bytes, and that the
// set-up's grid reader takes it back cell for cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"
#include "input/ascii_map.hpp"
#include "output/grass_ascii_writer.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

// A 3 x 4 grid whose active cells 1..7 lie at (1,2) (1,3) / (2,1)..(2,4) / (3,3).
imatrix1 holey_mask() {
    imatrix1 mask;
    alloc_int_matrix_named(mask, 4, 5, "mask");
    const int active[3][4] = {{0, 1, 1, 0}, {1, 1, 1, 1}, {0, 0, 1, 0}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 4; ++j) mask[i][j] = active[i - 1][j - 1];
    return mask;
}

std::string write_to_text(const imatrix1& mask, double north, double south, double east, double west, int rows,
                          int cols, const vec1& values, const zavro_test::temp_dir& dir) {
    const std::string path = (dir / "map.asc").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    write_grass_ascii_map(f, mask, north, south, east, west, rows, cols, values);
    std::fclose(f);
    return zavro_test::read_file(path);
}

TEST(grass_ascii_writer, writes_the_header_and_zero_outside_the_mask_byte_for_byte) {
    zavro_test::temp_dir dir;
    const imatrix1 mask = holey_mask();
    vec1 values;
    alloc_double_vector(values, 7, "values");
    const double cells[7] = {0.5, -1.25, 1234.5678901, 0.0, 1e-7, 2.0, 98.7654321};
    for (int k = 1; k <= 7; ++k) values[k] = cells[k - 1];
    EXPECT_EQ(write_to_text(mask, 4001800.0, 4000000.0, 501500.0, 500000.0, 3, 4, values, dir),
              "north: 4001800.00\n"
              "south: 4000000.00\n"
              "east: 501500.00\n"
              "west: 500000.00\n"
              "rows:     3\n"
              "cols:     4\n"
              "0.000000 0.500000 -1.250000 0.000000 \n"
              "1234.567890 0.000000 0.000000 2.000000 \n"
              "0.000000 0.000000 98.765432 0.000000 \n");

    // A grid without an active cell is all zeros; short coordinates are padded.
    imatrix1 empty;
    alloc_int_matrix_named(empty, 3, 3, "empty");
    EXPECT_EQ(write_to_text(empty, 60.0, 0.0, 30.5, -30.25, 2, 2, vec1{}, dir),
              "north:     60.00\nsouth:      0.00\neast:     30.50\nwest:    -30.25\nrows:     2\ncols:     2\n"
              "0.000000 0.000000 \n0.000000 0.000000 \n");
}

TEST(grass_ascii_writer, the_grid_reader_reads_a_written_map_back) {
    zavro_test::temp_dir dir;
    imatrix1 mask = holey_mask();
    vec1 values, back;
    alloc_double_vector(values, 7, "values");
    alloc_double_vector(back, 7, "back");
    for (int k = 1; k <= 7; ++k) values[k] = 0.125 * k - 0.3;
    write_to_text(mask, 90.0, 0.0, 120.0, 0.0, 3, 4, values, dir);

    error_state = error_record{};
    file_handle file;
    ASSERT_TRUE(file.open((dir / "map.asc").string(), "r"));
    double north = 0, south = 0, east = 0, west = 0;
    int rows = 0, cols = 0;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const bool read = read_ascii_map(file, "map.asc", ascii_map_real_first, north, south, east, west, rows, cols,
                                     &mask, &back, nullptr, nullptr, 3, 4, 1);
    const std::string printed = out.finish();
    ASSERT_TRUE(read) << printed;
    EXPECT_EQ(error_state.code, 0);
    EXPECT_EQ(north, 90.0);
    EXPECT_EQ(east, 120.0);
    for (int k = 1; k <= 7; ++k) EXPECT_NEAR(back[k], values[k], 5e-7) << "cell " << k;
}

}  // namespace
