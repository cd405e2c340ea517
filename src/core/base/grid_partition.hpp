// Division of the grid among several partitions (processes) for a domain
// decomposition: the rows into consecutive blocks, one per partition, and
// independently the columns, each block carrying about the same number of
// active cells; each partition then marks the rows, columns and cells it
// owns. The mask set-up enters it only when the partition count is above 1.
#pragma once

#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"
#include "core/base/process_context.hpp"

namespace zavro {

// Splits n weights (active cells per row or per column) into P consecutive
// blocks. Candidate splits are made greedily for block-load targets around
// the mean block load; the candidate whose largest and smallest block loads
// differ least wins, the first (smallest target) of equal costs.
// Use: balancer_load once, then balancer_solve.
struct load_balancer {
    array2d<int> candidates;             // one row per candidate: block sizes 1..P
    checked_array<int> costs;            // per candidate: largest minus smallest block load, cells
    std::int32_t partitions = 0;         // P
    std::int32_t total_weight = 0;       // active cells of the grid
    std::int32_t weight_count = 0;       // n: rows or columns
    std::int32_t candidate_count = 0;    // 4 x spread + 1
    std::int32_t mean_weight = 0;        // total / n (integer division), cells
    std::int32_t spread = 0;             // half-width of the target search is 2 x spread, cells
    checked_array<int> weights;          // 1..n: active cells per row or column

    explicit load_balancer(int partition_count);

    // Copies weights[1..n] and makes the candidate rows and costs.
    void balancer_load(int total, const ivec1& weights_in, int n);
    // Fills block_sizes[1..P] with the best candidate; returns its cost.
    int balancer_solve(ivec1& block_sizes);

    int balancer_spread() const;
    void balancer_search();
    void balancer_fill_candidate(int row, int target);
    void balancer_costs();
    int balancer_max_load(int row) const;
    int balancer_min_load(int row) const;
    void balancer_pick_best();
    void balancer_promote(int row);
};

// Counts the active cells per row and column, divides rows and columns among
// the partitions and marks what `context.partition_index` owns. The mask
// (cell numbers, [0..rows+1][0..cols+1]) is read, not kept: it belongs to the
// run. `context.rows`, `cols` and `num_cells` must hold the mask's.
void setup_domain_partition(process_context_record& context, const imatrix1& mask);

void count_active_per_row(process_context_record& context, const imatrix1& mask);
void count_active_per_column(process_context_record& context, const imatrix1& mask);
void partition_rows_and_columns(process_context_record& context, const imatrix1& mask);
// Sets the ownership flags of rows (for_rows) or columns, and of the cells in
// them, for the block of `context.partition_index`; block_sizes[1..P].
void mark_own_rows_columns(process_context_record& context, const imatrix1& mask, bool for_rows,
                           const ivec1& block_sizes);

}  // namespace zavro
