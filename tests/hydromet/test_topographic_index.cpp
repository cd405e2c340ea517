// The upslope accumulation on grids whose answer is known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/base/error_state.hpp"
#include "hydromet/topographic_index.hpp"
#include "support/test_support.hpp"

namespace {

// A grid in which every position is a watershed cell, numbered row by row,
// with the elevation z(r, c).
struct grid {
    int rows, cols;
    zavro::imatrix1 mask;
    zavro::vec1 elevation;
    template <class F>
    grid(int rows_, int cols_, F z) : rows(rows_), cols(cols_) {
        zavro::alloc_int_matrix_named(mask, rows + 1, cols + 1, "mask");
        zavro::alloc_double_vector(elevation, rows * cols, "elevation");
        int n = 0;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                mask[r][c] = ++n;
                elevation[n] = z(r, c);
            }
    }
    int cells() const { return rows * cols; }
    int cell(int r, int c) const { return mask[r][c]; }
};

struct topographic_index : ::testing::Test {
    void SetUp() override { zavro::error_state = zavro::error_record{}; }
    void TearDown() override { zavro::error_state = zavro::error_record{}; }
};

TEST_F(topographic_index, WidePlaneGivesLnOfRowTimesCellSizeOverSlope) {
    // Falling towards higher rows with slope s: away from the side edges a
    // cell of row k drains k cells of width dx, so the index is ln(k dx / s).
    const double dx = 10.0, s = 0.05;
    const int rows = 6;
    grid g(rows, 2 * rows + 5, [&](int r, int) { return (rows - r) * s * dx; });
    zavro::vec1 index;
    zavro::alloc_double_vector(index, g.cells(), "topo_dex");
    ASSERT_TRUE(zavro::compute_topo_index(g.elevation, g.mask, index, g.rows, g.cols, dx));
    const int middle = rows + 3;
    for (int k = 1; k < rows; ++k) EXPECT_NEAR(index[g.cell(k, middle)], std::log(k * dx / s), 1e-12) << "row " << k;
}

TEST_F(topographic_index, EveryCellOfAConvergingValleyPassesItsAreaOnOnce) {
    // Two side slopes fall towards the middle column, which falls towards the
    // last row: all the area ends in the lowest cell, whatever the sign of the
    // indices on the way (steep sides give negative ones).
    zavro_test::temp_dir dir;
    std::filesystem::current_path(dir.path());
    for (const double side : {0.01, 5.0}) {
        SCOPED_TRACE(side);
        const double dx = 2.0;
        grid g(9, 11, [&](int r, int c) { return std::abs(c - 6) * side * dx + (9 - r) * 0.02 * dx; });
        zavro::vec1 area;
        zavro::alloc_double_vector(area, g.cells(), "upslope_area");
        ASSERT_TRUE(zavro::compute_upslope_area(g.elevation, g.mask, area, g.rows, g.cols, dx));
        EXPECT_NEAR(area[g.cell(9, 6)], g.cells() * dx * dx, 1e-9);
        for (int r = 2; r <= 9; ++r) EXPECT_GT(area[g.cell(r, 6)], area[g.cell(r - 1, 6)]);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "upslope.out"));
    const std::string head = zavro_test::read_file(dir / "upslope.out");
    EXPECT_EQ(head.substr(0, 35), "north: 1000018.000000\nsouth: 100000");
}

TEST_F(topographic_index, SingleAndFlatCellsGetTheFlatValue) {
    grid one(1, 1, [](int, int) { return 3.0; });
    zavro::vec1 index;
    zavro::alloc_double_vector(index, 1, "topo_dex");
    ASSERT_TRUE(zavro::compute_topo_index(one.elevation, one.mask, index, 1, 1, 10.0));
    EXPECT_DOUBLE_EQ(index[1], 0.333);

    grid flat(3, 3, [](int, int) { return 3.0; });
    zavro::vec1 flat_index;
    zavro::alloc_double_vector(flat_index, 9, "topo_dex");
    ASSERT_TRUE(zavro::compute_topo_index(flat.elevation, flat.mask, flat_index, 3, 3, 10.0));
    for (int c = 1; c <= 9; ++c) EXPECT_DOUBLE_EQ(flat_index[c], 0.333);
}

TEST_F(topographic_index, ANegativeIndexStopsTheTopographicIndex) {
    grid steep(4, 3, [](int r, int) { return (4 - r) * 100.0; });
    zavro::vec1 index;
    zavro::alloc_double_vector(index, steep.cells(), "topo_dex");
    zavro_test::capture_output err(2);
    EXPECT_FALSE(zavro::compute_topo_index(steep.elevation, steep.mask, index, 4, 3, 1.0));
    EXPECT_NE(err.finish().find("Warning: topodex routine has computed a negative topodex value\n"), std::string::npos);
    EXPECT_TRUE(zavro::error_state.fatal);
}

}  // namespace
