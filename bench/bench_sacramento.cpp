// The hourly Sacramento step of a lumped run: the watershed's stores of the
// test project tests/fixtures/lumped/sac_storm.prj (set up through the
// readers, after its first hour), stepped through a year of hours, one
// iteration per hour, under a seasonal and daily wave of evaporation demand
// and an infiltration of 2 mm in one hour out of six. Reported as steps
// (hours of the one basin) per second and the seconds a year of steps takes.
//
//   build/release/bench/bench_sacramento --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/state/run_state.hpp"
#include "project_run.hpp"
#include "simulation/process_steps.hpp"

namespace {

using namespace zavro;

constexpr int hours_per_year = 8760;
constexpr double pi = 3.141592653589793;

void BM_sacramento_step(benchmark::State& bench) {
    zavro_bench::project_run run("tests/fixtures/lumped", "sac_storm.prj");
    if (!run.run_to(65.0) || !run.state().sacramento_given || run.state().sac_call_count < 1) {
        bench.SkipWithError("the Sacramento project could not be set up");
        return;
    }
    run_state& s = run.state();
    int k = 0;
    for (auto _ : bench) {
        // Hour k of the year: its demand (cm/h) and, every sixth hour, 2 mm
        // more infiltrated over the watershed's cells (m summed over cells).
        const double doy = k / 24.0;
        s.hourly_aet_cm_per_h = std::max(0.0, 0.01 - 0.008 * std::cos(2 * pi * doy / 365.0)) *
                                std::max(0.0, std::sin(2 * pi * ((k % 24) - 6) / 24.0));
        if (k % 6 == 0) s.sac_infil_depth += 0.002 * s.num_cells;
        s.sacramento.next = s.current_time;
        sacramento_step(s);
        k = (k + 1) % hours_per_year;
    }
    bench.counters["steps_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    bench.counters["year_s"] = benchmark::Counter(
        1.0 / hours_per_year, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// One iteration per hour, a whole year per measurement.
BENCHMARK(BM_sacramento_step)->Iterations(hours_per_year)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
