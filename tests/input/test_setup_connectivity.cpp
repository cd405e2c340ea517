// Cell neighbours, overland slopes and the dike low-spot check.
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "setup_test_support.hpp"

namespace setup_test {
namespace {

using SetupConnectivity = SetupTest;

// Cells of the grid below (rows from the north, 100 m cells):
//   . 1 2 .      elevations   .    10   9    .
//   3 4 5 6                   12.5 11   8    7.5
//   . . 7 .                   .    .    6    .
TEST_F(SetupConnectivity, neighbours_and_slopes_by_hand) {
    ASSERT_NO_FATAL_FAILURE(build_grid("0 1 1 0\n1 1 1 1\n0 0 1 0\n", "0 10 9 0\n12.5 11 8 7.5\n0 0 6 0\n"));
    const outcome o = run([&] {
        build_cell_connectivity(s);
        compute_overland_slopes(s);
    });
    ASSERT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(o.has("building cell to cell connectivity information\n"));

    const std::vector<int> right = {0, 2, 0, 4, 5, 6, 0, 0}, left = {0, 0, 1, 0, 3, 4, 5, 0};
    const std::vector<int> below = {0, 4, 5, 0, 0, 7, 0, 0}, above = {0, 0, 0, 0, 1, 2, 0, 5};
    // slope_x: a cell without an east neighbour takes the value of the
    // previous cell number (2 from 1, 6 from 5, and the lone 7 from 6).
    const std::vector<double> sx = {0, 0.01, 0.01, 0.015, 0.03, 0.005, 0.005, 0.005};
    // slope_y: the southernmost cell of a column takes the slope above it
    // (4 from 1, 7 from 5); 3 and 6 have no cell north or south: 0.
    const std::vector<double> sy = {0, -0.01, 0.01, 0, -0.01, 0.02, 0, 0.02};
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s.rightcon[k], right[k]);
        EXPECT_EQ(s.leftcon[k], left[k]);
        EXPECT_EQ(s.belowcon[k], below[k]);
        EXPECT_EQ(s.abovecon[k], above[k]);
        EXPECT_NEAR(s.slope_x[k], sx[k], 1e-12);
        EXPECT_NEAR(s.slope_y[k], sy[k], 1e-12);
    }
}

// On the plane z = 100 - 0.02 x - 0.01 y (x east, y south, metres) every
// cell, edge cells included, gets slope_x = 0.02 and slope_y = 0.01 whenever
// it has a cell north or south of it.
TEST_F(SetupConnectivity, a_tilted_plane_has_one_slope_everywhere) {
    std::string elevations;
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 4; ++c)
            elevations += format_text("%.6f ", 100.0 - 0.02 * 100.0 * (c - 1) - 0.01 * 100.0 * (r - 1));
        elevations += "\n";
    }
    ASSERT_NO_FATAL_FAILURE(build_grid("0 1 1 1\n1 1 1 1\n1 1 0 0\n", elevations));
    const outcome o = run([&] {
        build_cell_connectivity(s);
        compute_overland_slopes(s);
    });
    ASSERT_TRUE(o.ok()) << o.printed;
    for (int k = 1; k <= s.num_cells; ++k) {
        EXPECT_NEAR(s.slope_x[k], 0.02, 1e-12) << "cell " << k;
        EXPECT_NEAR(s.slope_y[k], 0.01, 1e-12) << "cell " << k;
    }
}

// A grid large enough for the threads to share (151 x 61 cells; two rows in
// three hold lone cells only, whose east slopes copy each other down a chain
// of cell numbers, and every fifth cell of the others is outside): the
// neighbours and slopes are those of the rule taken cell by cell in number
// order, on any thread count.
TEST(SetupConnectivityThreads, a_large_grid_gets_the_same_neighbours_and_slopes_on_any_thread_count) {
    const int rows = 151, cols = 61;
    auto active = [&](int r, int c) {
        if (r % 3 != 0) return c % 2 == r % 2;
        return ((r - 1) * cols + c) % 5 != 0;
    };
    const std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    alloc_int_matrix_named(s.mask, rows + 1, cols + 1, "mask");
    int n = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) s.mask[r][c] = active(r, c) ? ++n : 0;
    s.num_cells = n;
    s.gridsize = 10.0;
    s.elevation = vec1::zeroed(n);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            if (const int k = s.mask[r][c]; k != 0) s.elevation[k] = 100.0 - 0.03 * r - 0.02 * c + 0.01 * std::sin(k);

    // The rule, cell by cell: neighbours from the mask; slope_x from the east
    // neighbour or else the previous cell number's; slope_y from the cell
    // below, and a column's southernmost cell takes the one above it.
    std::vector<int> right(n + 1), below(n + 1), left(n + 1), above(n + 1);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            if (const int k = s.mask[r][c]; k != 0) {
                right[k] = c < cols ? s.mask[r][c + 1] : 0;
                left[k] = c > 1 ? s.mask[r][c - 1] : 0;
                below[k] = r < rows ? s.mask[r + 1][c] : 0;
                above[k] = r > 1 ? s.mask[r - 1][c] : 0;
            }
    std::vector<double> sx(n + 1, 0.0), sy(n + 1, 0.0);
    int copied = 0;
    for (int k = 1; k <= n; ++k) {
        sx[k] = right[k] != 0 ? (s.elevation[k] - s.elevation[right[k]]) / 10.0 : sx[k - 1];
        if (right[k] == 0 && k > 1 && right[k - 1] == 0) ++copied;
    }
    for (int k = 1; k <= n; ++k)
        if (below[k] != 0) {
            sy[k] = (s.elevation[k] - s.elevation[below[k]]) / 10.0;
            if (below[below[k]] == 0) sy[below[k]] = sy[k];
        }
    ASSERT_GE(n, 4096);  // large enough to be shared out
    ASSERT_GT(copied, 1000);

    const int threads = omp_get_max_threads();
    for (int team : {1, 3, 8}) {
        SCOPED_TRACE(team);
        omp_set_num_threads(team);
        for (ivec1* v : {&s.rightcon, &s.leftcon, &s.belowcon, &s.abovecon}) *v = ivec1::zeroed(n);
        s.slope_x = vec1::zeroed(n);
        s.slope_y = vec1::zeroed(n);
        build_cell_neighbours(rows, cols, s.rightcon, s.leftcon, s.belowcon, s.abovecon, s.mask);
        compute_overland_slopes(s);
        int wrong = 0, first_wrong = 0;
        for (int k = 1; k <= n; ++k)
            if (s.rightcon[k] != right[k] || s.leftcon[k] != left[k] || s.belowcon[k] != below[k] ||
                s.abovecon[k] != above[k] || s.slope_x[k] != sx[k] || s.slope_y[k] != sy[k])
                if (wrong++ == 0) first_wrong = k;
        EXPECT_EQ(wrong, 0) << "first at cell " << first_wrong;
    }
    omp_set_num_threads(threads);
}

// A dike runs between rows 1 and 2 (cells 1-4 dike on their bottom side,
// 5-8 on their top side); cell 9 at (3,1) has no dike. Ground 10 m, cell 6
// at 10.5 m.
class SetupLowSpots : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(build_grid("1 1 1 1\n1 1 1 1\n1 0 0 0\n", "10 10 10 10\n10 10.5 10 10\n10 0 0 0\n"));
        s.dike_map_given = 1;
        s.lowspot_file_given = 1;
        s.lowspot_file_path = "spots.txt";
        alloc_int_vector(s.dike_mask, s.num_cells, "dike_mask");
        for (int k = 1; k <= 4; ++k) s.dike_mask[k] = 4;
        for (int k = 5; k <= 8; ++k) s.dike_mask[k] = 1;
    }

    outcome check(const std::vector<low_spot>& spots) {
        s.num_low_spots = static_cast<int>(spots.size());
        s.low_spots = one_based_vector<low_spot>::zeroed(s.num_low_spots);
        for (int i = 1; i <= s.num_low_spots; ++i) {
            s.low_spots[i] = spots[static_cast<std::size_t>(i - 1)];
            s.low_spots[i].spot_flow = 7.0;
        }
        return run([&] { build_cell_connectivity(s); });
    }
};

low_spot spot(int row, int col, int side, double fraction, double elevation) {
    return low_spot{row, col, side, fraction, elevation, 0.0};
}

TEST_F(SetupLowSpots, each_test_in_turn) {
    struct spot_case {
        low_spot spot;
        std::string message;  // empty: the spot passes
    };
    const std::vector<spot_case> cases = {
        {spot(2, 2, 1, 0.5, 11.0), ""},
        {spot(2, 2, 1, 1.5, 11.0), ""},
        {spot(2, 2, 1, 0.0, 10.5), ""},  // exactly at the ground passes
        {spot(2, 2, 1, 1.5000001, 11.0), "row 2 col 2 is unreasonable, with a value of 1.500000.  Acceptable\n"},
        {spot(2, 2, 1, -0.1, 11.0), "row 2 col 2 is unreasonable, with a value of -0.100000.  Acceptable\n"},
        {spot(2, 2, 3, 0.5, 11.0), "\nThe low spot flow direction specified in row 2 col 2 in the file spots.txt\n"},
        {spot(3, 1, 1, 0.5, 11.0), "\nYou have specified an overland flow dike in row 3 col 1\n"
                                   "There is no dike adjacent to this grid cell.  Program stopped.\n"},
        {spot(1, 2, 1, 0.5, 11.0), "\nYou have specified a low spot on the top boundary of the grid\n"
                                   "cell at row 1 col 2.  Either the side you have specified is not on\n"},
        {spot(2, 2, 1, 0.5, 10.499),
         "cell located at row 2 col 2 is 10.499000 m.  This elevation is lower than the\n"
         "elevation of the grid cell, which is 10.500000 m.  This situation is impossible.\n"
         "Please raise the low spot elevation to be greater than the grid cell elevation.\n"
         "Dike / low spot on top side of cell\nProgram terminated\n"},
        {spot(1, 2, 4, 0.5, 10.2),
         "elevation of the grid cell on the other side of the dike, which is 10.500000 m.\n"
         "This situation is impossible.  Please raise the low spot elevation to be\n"
         "greater than the grid cell elevation.\nDike / low spot on bottom side of cell\nProgram terminated\n"},
        {spot(1, 2, 2, 0.5, 11.0),
         "\nThe low spot you have specified in the grid at row 1  col 2 does not\n"
         "cross the dike.  Rather, it runs _along_ the dike.  You specified flow\n"
         "at this low spot across the right boundary of the cell, while the dike\n"
         "is running in a different direction than along the right side of the cell.\nProgram terminated.\n"},
    };
    for (const spot_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.spot.row << "," << c.spot.column << " side " << c.spot.side
                                          << " fraction " << c.spot.width_fraction << " at "
                                          << c.spot.crest_elevation);
        const outcome o = check({c.spot});
        EXPECT_EQ(s.low_spots[1].spot_flow, 0.0);
        EXPECT_FALSE(s.low_spot_flow_cell.empty());
        if (c.message.empty()) {
            EXPECT_TRUE(o.ok()) << o.printed;
        } else {
            EXPECT_EQ(o.fatal, 1);
            EXPECT_TRUE(o.has(c.message)) << o.printed;
        }
    }
}

TEST_F(SetupLowSpots, only_the_first_failing_spot_is_reported) {
    const outcome o = check({spot(2, 2, 1, 0.5, 11.0), spot(2, 3, 3, 0.5, 11.0), spot(2, 4, 5, 0.5, 11.0)});
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("row 2 col 3 in the file spots.txt"));
    EXPECT_FALSE(o.has("row 2 col 4"));
}

TEST_F(SetupLowSpots, spots_are_checked_only_with_both_dike_cards) {
    s.lowspot_file_given = 0;
    const outcome o = check({spot(2, 2, 3, 9.0, 0.0)});
    EXPECT_TRUE(o.ok()) << o.printed;
    EXPECT_TRUE(s.low_spot_flow_cell.empty());
}

}  // namespace
}  // namespace setup_test
