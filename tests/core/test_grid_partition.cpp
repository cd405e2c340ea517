// Division of the grid's rows and columns among partitions: the load
// balancer's choice among its candidate splits, and the ownership marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/base/grid_partition.hpp"

namespace {

using namespace zavro;

ivec1 one_based(const std::vector<int>& values) {
    ivec1 v = ivec1::zeroed(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) v[static_cast<std::ptrdiff_t>(i) + 1] = values[i];
    return v;
}

int sum_of(const std::vector<int>& w) {
    int total = 0;
    for (int x : w) total += x;
    return total;
}

struct balanced {
    std::vector<int> sizes;  // blocks 1..P, from index 0
    int cost = 0;
    int spread = 0;
};

balanced balance(const std::vector<int>& w, int P) {
    load_balancer balancer(P);
    const ivec1 weights = one_based(w);
    balancer.balancer_load(sum_of(w), weights, static_cast<int>(w.size()));
    ivec1 sizes = ivec1::zeroed(P);
    balanced out;
    out.cost = balancer.balancer_solve(sizes);
    out.spread = balancer.spread;
    for (int i = 1; i <= P; ++i) out.sizes.push_back(sizes[i]);
    return out;
}

// Largest minus smallest block load of a split.
int spread_of_loads(const std::vector<int>& w, const std::vector<int>& sizes) {
    int next = 0, largest = INT_MIN, smallest = INT_MAX;
    for (int size : sizes) {
        int load = 0;
        for (int k = 0; k < size; ++k) load += w[static_cast<std::size_t>(next++)];
        largest = std::max(largest, load);
        smallest = std::min(smallest, load);
    }
    return largest - smallest;
}

// The candidate for one target, written out from its definition: each block
// but the last takes weights until its load reaches the target, leaving at
// least one weight for each later block; the last block takes the rest.
std::vector<int> greedy_split(const std::vector<int>& w, int P, int target) {
    const int n = static_cast<int>(w.size());
    std::vector<int> sizes;
    int given = 0;
    for (int block = 1; block < P; ++block) {
        int load = 0, size = 0;
        while (given < block + n - P && load < target) load += w[static_cast<std::size_t>(given++)], ++size;
        sizes.push_back(size);
    }
    sizes.push_back(n - given);
    return sizes;
}

TEST(LoadBalancer, EqualRowsSplitEvenlyAndTheSmallestTargetWinsTies) {
    // 5,5,5,5 over 2: targets 8..12; 8, 9 and 10 all split 2 + 2 at cost 0.
    const balanced even = balance({5, 5, 5, 5}, 2);
    EXPECT_EQ(even.spread, 1);
    EXPECT_EQ(even.cost, 0);
    EXPECT_EQ(even.sizes, (std::vector<int>{2, 2}));

    // 1,0,1 over 2: targets -1..3; target 1 splits 1 + 2 and targets 2 and 3
    // split 2 + 1, all at cost 0: the first of them (target 1) wins.
    const balanced tie = balance({1, 0, 1}, 2);
    EXPECT_EQ(tie.cost, 0);
    EXPECT_EQ(tie.sizes, (std::vector<int>{1, 2}));
}

TEST(LoadBalancer, SpreadIsTheRootMeanSquareDeviationPlusOne) {
    struct spread_case {
        std::vector<int> weights;
        int spread;
    };
    const spread_case cases[] = {
        {{5, 5, 5, 5}, 1},         // no deviation
        {{1, 1, 1, 9}, 4},         // mean 3, squares 4,4,4,36: sqrt(12) = 3.46
        {{9, 1, 1, 1}, 4},         // the same weights in another order
        {{3, 4}, 1},               // mean 3 (integer), squares 0,1: sqrt(0.5)
        {{0, 70000}, 35001},       // squares sum to 2.45e9, beyond a 32-bit int
    };
    for (const spread_case& c : cases) {
        load_balancer balancer(2);
        balancer.balancer_load(sum_of(c.weights), one_based(c.weights), static_cast<int>(c.weights.size()));
        EXPECT_EQ(balancer.spread, c.spread) << "weights from " << c.weights.front();
        EXPECT_EQ(balancer.candidate_count, 4 * c.spread + 1);
    }
}

// Random rows of up to 10 weights (zeros included) over 2 to 4 partitions:
// the balancer returns the first cheapest of the candidates for the targets
// total / P - 2s .. total / P + 2s, s the spread, and the cost it reports is
// that of the split it returns.
TEST(LoadBalancer, PicksTheFirstCheapestCandidateOfRandomWeights) {
    std::mt19937 random(20261214);
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = std::uniform_int_distribution<int>(1, 10)(random);
        const int P = std::uniform_int_distribution<int>(2, 4)(random);
        const int top = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? 3 : 40;
        std::vector<int> w(static_cast<std::size_t>(n));
        for (int& x : w) x = std::uniform_int_distribution<int>(0, top)(random);
        const int total = sum_of(w);

        double squares = 0.0;
        for (int x : w) squares += double(x - total / n) * (x - total / n);
        const int s = static_cast<int>(std::sqrt(squares / n)) + 1;
        std::vector<int> best_sizes;
        int best_cost = INT_MAX;
        for (int k = -2 * s; k <= 2 * s; ++k) {
            const std::vector<int> sizes = greedy_split(w, P, total / P + k);
            const int cost = spread_of_loads(w, sizes);
            if (cost < best_cost) best_cost = cost, best_sizes = sizes;
        }

        const balanced got = balance(w, P);
        std::string text;
        for (int x : w) text += std::to_string(x) + " ";
        SCOPED_TRACE("weights " + text + "over " + std::to_string(P));
        EXPECT_EQ(got.spread, s);
        EXPECT_EQ(got.cost, best_cost);
        EXPECT_EQ(got.sizes, best_sizes);
        EXPECT_EQ(spread_of_loads(w, got.sizes), got.cost);
        EXPECT_EQ(sum_of(got.sizes), n);
        if (n >= P) {
            EXPECT_GE(got.sizes.back(), 1);
        }
    }
}

// A mask of cell numbers [0..rows+1][0..cols+1] from rows of 0/1, numbered
// row by row as the mask reader numbers them.
struct numbered_mask {
    imatrix1 mask;
    int rows = 0, cols = 0, cells = 0;
    explicit numbered_mask(const std::vector<std::string>& lines)
        : rows(static_cast<int>(lines.size())), cols(static_cast<int>(lines.front().size())) {
        alloc_int_matrix_named(mask, rows + 1, cols + 1, "mask");
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c)
                if (lines[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] == '1') mask[r][c] = ++cells;
    }
};

// Every row, column and cell belongs to exactly one partition, the blocks
// follow one another in partition order, no flag lies past the grid, and a
// cell is marked with its row and its column. One record serves every grid,
// as the process's record serves every run: the flags follow the grid's size.
TEST(GridPartition, EveryRowColumnAndCellHasExactlyOneOwner) {
    const std::vector<std::vector<std::string>> grids = {
        {"0110", "1111", "1111", "0111", "0010"},
        {"1"},
        {"11111111", "00000000", "10000001", "11111111"},  // an empty row; heavy rows at the ends
        {"1", "1", "0", "1", "1", "1"},                    // one column
        {"101", "010"},
    };
    process_context_record context;
    for (const auto& lines : grids) {
        const numbered_mask grid(lines);
        for (int P = 2; P <= 4; ++P) {
            SCOPED_TRACE(lines.front() + " ... over " + std::to_string(P));
            std::vector<int> row_owner(static_cast<std::size_t>(grid.rows) + 1, 0);
            std::vector<int> col_owner(static_cast<std::size_t>(grid.cols) + 1, 0);
            std::vector<int> row_cell_owner(static_cast<std::size_t>(grid.cells) + 1, 0);
            std::vector<int> col_cell_owner(static_cast<std::size_t>(grid.cells) + 1, 0);
            std::vector<int> row_marks(row_owner.size(), 0), col_marks(col_owner.size(), 0);
            std::vector<int> row_cell_marks(row_cell_owner.size(), 0), col_cell_marks(col_cell_owner.size(), 0);
            for (int index = 0; index < P; ++index) {
                context.rows = grid.rows;
                context.cols = grid.cols;
                context.num_cells = grid.cells;
                context.partition_count = P;
                context.partition_index = index;
                setup_domain_partition(context, grid.mask);
                ASSERT_EQ(context.row_owned.size(), grid.rows);
                ASSERT_EQ(context.col_owned.size(), grid.cols);
                ASSERT_EQ(context.row_cells_owned.size(), grid.cells);
                ASSERT_EQ(context.col_cells_owned.size(), grid.cells);
                for (int r = 1; r <= grid.rows; ++r)
                    if (context.row_owned[r] == 1) ++row_marks[r], row_owner[r] = index;
                for (int c = 1; c <= grid.cols; ++c)
                    if (context.col_owned[c] == 1) ++col_marks[c], col_owner[c] = index;
                for (int k = 1; k <= grid.cells; ++k) {
                    if (context.row_cells_owned[k] == 1) ++row_cell_marks[k], row_cell_owner[k] = index;
                    if (context.col_cells_owned[k] == 1) ++col_cell_marks[k], col_cell_owner[k] = index;
                }
            }
            for (int r = 1; r <= grid.rows; ++r) {
                EXPECT_EQ(row_marks[r], 1) << "row " << r;
                if (r > 1) {
                    EXPECT_GE(row_owner[r], row_owner[r - 1]) << "row " << r;
                }
                int active = 0;
                for (int c = 1; c <= grid.cols; ++c) active += grid.mask[r][c] != 0;
                EXPECT_EQ(context.cells_per_row[r], active) << "row " << r;
            }
            for (int c = 1; c <= grid.cols; ++c) {
                EXPECT_EQ(col_marks[c], 1) << "column " << c;
                if (c > 1) {
                    EXPECT_GE(col_owner[c], col_owner[c - 1]) << "column " << c;
                }
            }
            for (int r = 1; r <= grid.rows; ++r)
                for (int c = 1; c <= grid.cols; ++c) {
                    const int k = grid.mask[r][c];
                    if (k == 0) continue;
                    EXPECT_EQ(row_cell_marks[k], 1) << "cell " << k;
                    EXPECT_EQ(col_cell_marks[k], 1) << "cell " << k;
                    EXPECT_EQ(row_cell_owner[k], row_owner[r]) << "cell " << k;
                    EXPECT_EQ(col_cell_owner[k], col_owner[c]) << "cell " << k;
                }
        }
    }
}

}  // namespace
