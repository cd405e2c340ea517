// Division of the grid among several partitions (processes) for a domain decomposition.
#include "core/base/grid_partition.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

namespace zavro {

load_balancer::load_balancer(int partition_count) : partitions(partition_count) {
    costs.set_name("balancer_costs");
    weights.set_name("balancer_weights");
}

void load_balancer::balancer_load(int total, const ivec1& weights_in, int n) {
    total_weight = total;
    weight_count = std::max(n, 0);
    weights.grow(weight_count);
    for (int i = 1; i <= weight_count; ++i) weights[i] = weights_in[i];
    mean_weight = weight_count > 0 ? total / weight_count : 0;
    spread = balancer_spread();
    candidate_count = 4 * spread + 1;
    candidates.add_zeroed_rows(candidate_count, std::max(partitions, 1));
    costs.grow(candidate_count);
}

// The spread is the standard deviation of the weights about their (integer)
// mean, rounded down, plus 1: the root of the mean of all squared deviations,
// so every row or column counts, and at least 1 so the search always looks
// at targets on both sides of the mean block load.
int load_balancer::balancer_spread() const {
    if (weight_count <= 0) return 1;
    std::int64_t squares = 0;
    for (int i = 1; i <= weight_count; ++i) {
        const std::int64_t deviation = static_cast<std::int64_t>(weights[i]) - mean_weight;
        squares += deviation * deviation;
    }
    return static_cast<int>(std::sqrt(static_cast<double>(squares) / weight_count)) + 1;
}

// Targets total / P - 2 x spread .. total / P + 2 x spread, one candidate
// each, in rising order (row 1 holds the smallest target).
void load_balancer::balancer_search() {
    const int mean_block = partitions > 0 ? total_weight / partitions : 0;
    for (int k = -2 * spread; k <= 2 * spread; ++k) balancer_fill_candidate(k + 2 * spread + 1, mean_block + k);
    balancer_costs();
    balancer_pick_best();
}

// Blocks 1..P-1 take weights until their load reaches `target`, but never so
// many that a later block would be left without a weight (the last weight of
// block i is at most weight i + n - P); block P takes the rest.
void load_balancer::balancer_fill_candidate(int row, int target) {
    int* size = candidates.row(row);
    if (size == nullptr) return;
    const int n = weight_count, P = partitions;
    int last = 0;  // index of the last weight given out
    for (int i = 1; i <= P - 1; ++i) {
        int load = 0, taken = 0;
        while (last < i + n - P && load < target) {
            ++last;
            load += weights[last];
            ++taken;
        }
        size[i] = taken;
    }
    size[P] = n - last;
}

void load_balancer::balancer_costs() {
    for (int r = 1; r <= candidate_count; ++r) costs[r] = balancer_max_load(r) - balancer_min_load(r);
}

namespace {

// Calls visit(load) for each block of the sizes 1..P, in order over the weights.
template <class Visit>
void for_each_block_load(const int* size, int partitions, const checked_array<int>& weights, Visit&& visit) {
    int next = 1;
    for (int i = 1; i <= partitions; ++i) {
        int load = 0;
        for (int k = 0; k < size[i]; ++k) load += weights[next++];
        visit(load);
    }
}

}  // namespace

int load_balancer::balancer_max_load(int row) const {
    const int* size = candidates.row(row);
    int largest = -1;
    if (size != nullptr)
        for_each_block_load(size, partitions, weights, [&](int load) { largest = std::max(largest, load); });
    return largest;
}

// Starts from the largest int: a block of a large grid may hold a million
// cells or more.
int load_balancer::balancer_min_load(int row) const {
    const int* size = candidates.row(row);
    int smallest = INT_MAX;
    if (size != nullptr)
        for_each_block_load(size, partitions, weights, [&](int load) { smallest = std::min(smallest, load); });
    return smallest;
}

void load_balancer::balancer_pick_best() {
    int best = 1;
    for (int r = 2; r <= candidate_count; ++r)
        if (costs[r] < costs[best]) best = r;
    balancer_promote(best);
}

void load_balancer::balancer_promote(int row) {
    if (row == 1) return;
    int* best = candidates.row(row);
    int* first = candidates.row(1);
    if (best == nullptr || first == nullptr) return;
    for (int i = 1; i <= partitions; ++i) std::swap(best[i], first[i]);
    std::swap(costs[row], costs[1]);
}

int load_balancer::balancer_solve(ivec1& block_sizes) {
    balancer_search();
    const int* best = candidates.row(1);
    if (best == nullptr) return 0;
    for (int i = 1; i <= partitions; ++i) block_sizes[i] = best[i];
    return costs[1];
}

void count_active_per_row(process_context_record& context, const imatrix1& mask) {
    for (int r = 1; r <= context.rows; ++r) {
        int active = 0;
        for (int c = 1; c <= context.cols; ++c) active += mask[r][c] != 0 ? 1 : 0;
        context.cells_per_row[r] = active;
    }
}

void count_active_per_column(process_context_record& context, const imatrix1& mask) {
    for (int c = 1; c <= context.cols; ++c) {
        int active = 0;
        for (int r = 1; r <= context.rows; ++r) active += mask[r][c] != 0 ? 1 : 0;
        context.cells_per_col[c] = active;
    }
}

void mark_own_rows_columns(process_context_record& context, const imatrix1& mask, bool for_rows,
                           const ivec1& block_sizes) {
    ivec1& owned = for_rows ? context.row_owned : context.col_owned;
    ivec1& cells_owned = for_rows ? context.row_cells_owned : context.col_cells_owned;
    const int lines = for_rows ? context.rows : context.cols;   // rows, or columns
    const int across = for_rows ? context.cols : context.rows;  // positions along each
    // Sized to this grid: a later run in the same process may have another.
    if (owned.size() != lines) alloc_int_vector(owned, lines, "short_row_mask");
    for (int l = 1; l <= owned.size(); ++l) owned[l] = 0;
    for (int k = 1; k <= cells_owned.size(); ++k) cells_owned[k] = 0;

    // Block i covers the next block_sizes[i] lines from line 1; the owned
    // block carries no halo and never reaches past the grid.
    int first = 1;
    for (int i = 1; i <= context.partition_count; ++i) {
        const int last = std::min(first + block_sizes[i] - 1, owned.size());
        if (i == context.partition_index + 1) {
            for (int l = first; l <= last; ++l) {
                owned[l] = 1;
                for (int a = 1; a <= across; ++a) {
                    const int cell = for_rows ? mask[l][a] : mask[a][l];
                    if (cell > 0 && cell <= cells_owned.size()) cells_owned[cell] = 1;
                }
            }
        }
        first += block_sizes[i];
    }
}

// Every partition computes the block sizes itself: they depend on the mask
// alone, so each gets what partition 0 would compute (there is no exchange
// between partitions to send them).
void partition_rows_and_columns(process_context_record& context, const imatrix1& mask) {
    const int P = context.partition_count;
    if (P < 1 || context.rows < 1 || context.cols < 1) return;
    for (const bool for_rows : {true, false}) {
        ivec1 block_sizes = ivec1::zeroed(P);
        {
            load_balancer balancer(P);
            balancer.balancer_load(context.num_cells, for_rows ? context.cells_per_row : context.cells_per_col,
                                   for_rows ? context.rows : context.cols);
            balancer.balancer_solve(block_sizes);
        }
        mark_own_rows_columns(context, mask, for_rows, block_sizes);
    }
}

void setup_domain_partition(process_context_record& context, const imatrix1& mask) {
    alloc_int_vector(context.cells_per_col, context.cols, "cells_per_col");
    alloc_int_vector(context.cells_per_row, context.rows, "cells_per_row");
    alloc_int_vector(context.col_cells_owned, context.num_cells, "col_cells_owned");
    alloc_int_vector(context.row_cells_owned, context.num_cells, "row_cells_owned");
    count_active_per_row(context, mask);
    count_active_per_column(context, mask);
    partition_rows_and_columns(context, mask);
}

}  // namespace zavro
