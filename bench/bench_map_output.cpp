// Writing one map of 1000 x 1000 cells (a ring of inactive positions around
// an active square of 998 x 998) in each form of the map output: an ASCII
// grid file, an ASCII dataset frame and a binary dataset frame; reported in
// bytes per
// second of output. The frames go to one temporary file, rewound before each
// frame, so the figure is the formatting and buffered-writing cost.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/base/one_based.hpp"
#include "output/grid_writers.hpp"

namespace {

using namespace zavro;

constexpr int side = 1000;

struct big_map {
    imatrix1 mask;
    vec1 values;
    big_map() {
        alloc_int_matrix_named(mask, side + 1, side + 1, "mask");
        int cell = 0;
        for (int r = 1; r <= side; ++r)
            for (int c = 1; c <= side; ++c)
                if (r > 1 && r < side && c > 1 && c < side) mask[r][c] = ++cell;
        values = vec1::zeroed(cell);
        for (int i = 1; i <= cell; ++i) values[i] = 0.001 * (i % 5000) + 1e-7 * i;  // m
    }
};

const big_map& the_map() {
    static const big_map map;
    return map;
}

enum form { ascii_grid, ascii_dataset, binary_dataset };

void map_frame(benchmark::State& state) {
    const big_map& m = the_map();
    std::FILE* sink = std::tmpfile();
    const auto f = static_cast<form>(state.range(0));
    long bytes = 0;
    for (auto _ : state) {
        std::rewind(sink);
        if (f == ascii_grid)
            write_ascii_grid(sink, m.mask, 1000.0 * side, 0.0, 1000.0 * side, 0.0, side, side, m.values, 30.0);
        else
            write_dataset_step(sink, 60.0, side, side, m.mask, m.values, f == binary_dataset);
        std::fflush(sink);
        bytes += std::ftell(sink);
    }
    state.SetBytesProcessed(bytes);
    std::fclose(sink);
}
BENCHMARK(map_frame)->Arg(ascii_grid)->Arg(ascii_dataset)->Arg(binary_dataset)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
