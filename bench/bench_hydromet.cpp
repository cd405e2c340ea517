// The hourly evapotranspiration step over 100,000 cells (Penman-Monteith,
// sloped cells, a summer afternoon hour; the ground temperatures carry from
// one iteration to the next). Reported as cells per second on 1, 2 and all
// threads.
//
//   build/release/bench/bench_hydromet --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <omp.h>

#include "core/run_state.hpp"
#include "hydromet/evapotranspiration.hpp"

namespace {

using namespace zavro;

constexpr int num_cells = 100000;

void BM_evapo_trans(benchmark::State& bench) {
    const int threads = bench.range(0) > 0 ? static_cast<int>(bench.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    auto s = init_run_state();
    s->num_cells = num_cells;
    s->latitude = 40.0;
    s->year = 2001;
    s->month = 7;
    s->day = 15;
    s->hour = 14;
    s->et_calc_penman = 1;
    s->seasonal_rs = 1;
    for (vec1* v : {&s->slope_x, &s->slope_y, &s->overland_depth, &s->albedo, &s->vheight, &s->tcoeff, &s->canopy})
        *v = vec1::zeroed(num_cells);
    for (int c = 1; c <= num_cells; ++c) {
        s->slope_x[c] = 0.001 * (c % 50);
        s->slope_y[c] = -0.002 * (c % 30);
        s->albedo[c] = 0.2;
        s->vheight[c] = 0.1 + 0.01 * (c % 100);
        s->tcoeff[c] = 0.8;
        s->canopy[c] = 60.0;
    }
    hmet_record& w = s->hmet;
    w.hmet_pressure = 1000.0;
    w.hmet_air_temperature = 25.0;
    w.hmet_wind_speed = 2.0;
    w.hmet_relative_humidity = 40.0;
    w.hmet_cloud_cover = 2.0;
    w.hmet_global_radiation = 600.0;
    evapo_trans(*s);
    for (auto _ : bench) benchmark::DoNotOptimize(evapo_trans(*s));
    bench.counters["threads"] = threads;
    bench.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(num_cells), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_evapo_trans)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
