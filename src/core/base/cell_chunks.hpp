// Fixed chunks of the cells for sums that give the same bits at any thread
// count. An OpenMP reduction adds the workers' partial sums in an order that
// depends on the number of threads, so a printed total could change in its
// last digit from one thread count to another. Instead, loops whose sums are
// printed cut the cells 1..n into `cell_chunk_count` chunks (a number fixed
// here, not by the threads), sum each chunk in cell order on one thread, and
// add the chunk sums in chunk order on the calling thread.
#pragma once

namespace zavro {

inline constexpr int cell_chunk_count = 64;

// First and last cell of chunk c (0 .. cell_chunk_count - 1) of cells 1..n;
// last < first for an empty chunk.
struct cell_chunk {
    int first;
    int last;
};
inline cell_chunk chunk_of_cells(int n, int c) {
    const long long cells = n > 0 ? n : 0;
    return {static_cast<int>(1 + cells * c / cell_chunk_count),
            static_cast<int>(cells * (c + 1) / cell_chunk_count)};
}

}  // namespace zavro
