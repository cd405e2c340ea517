// One groundwater interval on a 1000 x 1000 aquifer of 30 m cells: an
// unconfined sand aquifer (K 1e-4 m/s, storage 0.15, 20 m saturated) with
// fixed heads on its border, a grid of 100 pumped wells and uniform
// recharge, advanced over one hour from the same heads every iteration.
// Reported as cells per second on 1, 2 and all threads, with the outer
// passes and the line-relaxation sweeps the interval took.
//
//   build/release/bench/bench_groundwater --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <omp.h>

#include "groundwater/aquifer.hpp"
#include "groundwater/groundwater_solver.hpp"

namespace {

using namespace zavro;

constexpr int side = 1000;

void BM_solve_groundwater(benchmark::State& bench) {
    const int threads = bench.range(0) > 0 ? static_cast<int>(bench.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    imatrix1 mask = imatrix1::uninitialised(side + 1, side + 1);
    int n = 0;
    for (int i = 0; i <= side + 1; ++i)
        for (int j = 0; j <= side + 1; ++j) mask[i][j] = (i >= 1 && i <= side && j >= 1 && j <= side) ? ++n : 0;
    groundwater_aquifer aq;
    allocate_groundwater_aquifer(aq, mask, side, side, n, 30.0);
    check_groundwater_settings(aq);  // the defaults of absent cards
    for (int i = 1; i <= side; ++i)
        for (int j = 1; j <= side; ++j) {
            const int c = mask[i][j];
            aq.bottom_elev[c] = 0;
            aq.elevation[c] = 30;
            aq.gw_hycond[c] = aq.gw_hycond_y[c] = 1e-4;
            aq.gw_storage[c] = 0.15;
            aq.gwbound[c] = (i == 1 || j == 1 || i == side || j == side) ? 2 : 1;
            if (i % 100 == 50 && j % 100 == 50) aq.gw_static_flux[c] = 0.01 / (30.0 * 30.0);
        }
    const double dt = 3600;
    int passes = 0;
    long long sweeps = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        for (int c = 1; c <= n; ++c) {
            aq.elevgw[c] = 20;
            aq.gw_recharge[c] = 1e-8 * dt * 100;
        }
        bench.ResumeTiming();
        benchmark::DoNotOptimize(solve_groundwater(aq, dt));
        passes = aq.last_passes;
        sweeps = aq.last_sweeps;
    }
    bench.counters["cells_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
    bench.counters["passes"] = passes;
    bench.counters["sweeps"] = static_cast<double>(sweeps);
    bench.counters["threads"] = threads;
}

BENCHMARK(BM_solve_groundwater)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
