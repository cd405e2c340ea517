// The Richards column step over 100,000 cells of 50 nodes: a Brooks-Corey
// loam column of 2 cm nodes (1 m) starting at -50 cm under 1 cm/h of rain,
// one 10-minute step per iteration (the columns keep wetting from one
// iteration to the next). Reported as columns per second on 1, 2 and all
// threads.
//
//   build/release/bench/bench_richards --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "overland/richards_solver.hpp"

namespace {

using namespace zavro;

constexpr int num_columns = 100000;
constexpr int nodes = 50;

void BM_solve_richards_column(benchmark::State& bench) {
    const int threads = bench.range(0) > 0 ? static_cast<int>(bench.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    richards_columns c;
    allocate_richards_columns(c, num_columns, nodes, threads);
    const double x = (2.0 / 0.5) / (2.0 / 0.5 + 1.0);
    for (int k = 1; k <= num_columns; ++k) {
        c.numcells[k] = nodes;
        c.dtr[k] = 0.01;
        for (int j = 0; j <= nodes; ++j) {
            c.KS[k][j] = 2.0;
            c.THETAS[k][j] = 0.45;
            c.THETAR[k][j] = 0.05;
            c.LAM[k][j] = 0.5;
            c.BP[k][j] = -20.0;
            c.thehac[k][j] = 0.05 + 0.4 * x;
            c.BChc[k][j] = -20.0 * std::pow(x, -2.0);
            c.DZ[k][j] = 2.0;
            c.PHEAD[k][j] = -50.0;
            moisture_from_head(c, k, j, richards_brooks_corey);
        }
        richards_hydraulics_brooks_corey(k, c);
    }
    std::vector<double> depth(num_columns + 1), rate(num_columns + 1), inf(num_columns + 1),
        rich(num_columns + 1), rech(num_columns + 1), rech_cum(num_columns + 1), evap(num_columns + 1);
    richards_cells cells;
    cells.num_cells = num_columns;
    cells.gridsize = 10.0;
    cells.overland_depth = depth.data();
    cells.infiltration_rate = rate.data();
    cells.infiltration_depth = inf.data();
    cells.inf_rich = rich.data();
    cells.gw_recharge = rech.data();
    cells.gw_recharge_cum = rech_cum.data();
    cells.cell_direct_evap_depth = evap.data();
    const double dt = 600.0;
    for (auto _ : bench) {
        bench.PauseTiming();
        for (int k = 1; k <= num_columns; ++k) depth[k] += 1.0 * dt / 3600.0 / 100.0;
        bench.ResumeTiming();
        benchmark::DoNotOptimize(solve_richards_column(dt, c, cells));
    }
    bench.counters["columns_per_s"] =
        benchmark::Counter(static_cast<double>(num_columns), benchmark::Counter::kIsIterationInvariantRate);
    bench.counters["threads"] = threads;
}

BENCHMARK(BM_solve_richards_column)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
