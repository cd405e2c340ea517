// The overland flow step on a large wet grid: 1000 x 1000 cells of 10 m on a
// gently tilted, slightly rough plane with 2 cm of water, one 10 s step per
// iteration (one sub-step: no face fails its checks). Reported as cell
// updates per second on 1, 2 and all threads, for the whole step (with its
// serial scans of the surface) and for the routing kernel alone.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>

#include "core/state/run_state.hpp"
#include "input/setup_steps.hpp"
#include "overland/overland_ade.hpp"
#include "overland/overland_explicit.hpp"
#include "simulation/overland_flow_step.hpp"
#include "simulation/process_steps.hpp"
#include "wet_grid.hpp"

namespace {

using namespace zavro;

constexpr int grid_side = 1000;

// `cell` m cells holding `depth` m of water.
std::unique_ptr<run_state> make_wet_grid(double cell = 10.0, double depth = 0.02) {
    return zavro_bench::make_wet_grid(grid_side, cell, depth);
}

// Every iteration routes the same wet surface.
void rewet(run_state& s, double depth = 0.02) {
    for (int k = 1; k <= s.num_cells; ++k) s.overland_depth[k] = depth;
}

void set_threads(const benchmark::State& bench) {
    omp_set_num_threads(bench.range(0) > 0 ? static_cast<int>(bench.range(0)) : omp_get_num_procs());
}

void BM_overland_flow_step(benchmark::State& bench) {
    set_threads(bench);
    std::unique_ptr<run_state> state = make_wet_grid();
    run_state& s = *state;
    for (auto _ : bench) {
        bench.PauseTiming();
        rewet(s);
        bench.ResumeTiming();
        s.water_input.last = s.current_time - s.water_input.interval_days;
        s.water_input.next = s.current_time;
        overland_flow_step(s);
    }
    bench.counters["cell_updates_per_s"] =
        benchmark::Counter(static_cast<double>(s.num_cells), benchmark::Counter::kIsIterationInvariantRate);
    bench.counters["threads"] = omp_get_max_threads();
    destroy_run_state(s);
}

void BM_route_overland_explicit(benchmark::State& bench) {
    set_threads(bench);
    std::unique_ptr<run_state> state = make_wet_grid();
    run_state& s = *state;
    explicit_overland_cells c = explicit_cells_of(s);
    c.quiet = 1;
    for (auto _ : bench) {
        bench.PauseTiming();
        rewet(s);
        bench.ResumeTiming();
        head_boundary_volumes head;
        benchmark::DoNotOptimize(route_overland_explicit(10.0, c, s.explicit_memory, head));
    }
    bench.counters["cell_updates_per_s"] =
        benchmark::Counter(static_cast<double>(s.num_cells), benchmark::Counter::kIsIterationInvariantRate);
    bench.counters["sub_steps_per_step"] =
        static_cast<double>(s.explicit_memory.sub_steps) / static_cast<double>(bench.iterations());
    bench.counters["threads"] = omp_get_max_threads();
    destroy_run_state(s);
}

// The alternating-direction scheme ("ade") on the same wet grid, one 10 s
// interval per iteration; the sweep order alternates as in a run.
void BM_route_overland_ade(benchmark::State& bench) {
    set_threads(bench);
    std::unique_ptr<run_state> state = make_wet_grid();
    run_state& s = *state;
    s.overtype = 2;
    ade_overland_cells c = ade_cells_of(s);
    for (auto _ : bench) {
        bench.PauseTiming();
        rewet(s);
        bench.ResumeTiming();
        head_boundary_volumes head;
        benchmark::DoNotOptimize(route_overland_ade(10.0, c, s.ade_memory, head));
        c.sweep_order = c.sweep_order == 1 ? 2 : 1;
    }
    bench.counters["cell_updates_per_s"] =
        benchmark::Counter(static_cast<double>(s.num_cells), benchmark::Counter::kIsIterationInvariantRate);
    bench.counters["last_sub_step_s"] = s.ade_memory.last_substep;
    bench.counters["threads"] = omp_get_max_threads();
    destroy_run_state(s);
}

// The same grid with cells of 2.5 m under 5 cm of water: the stability limit
// splits each 10 s step into some twenty sub-steps. Cell updates count every
// cell of every sub-step.
void BM_route_overland_explicit_fine_cells(benchmark::State& bench) {
    set_threads(bench);
    constexpr double depth = 0.05;
    std::unique_ptr<run_state> state = make_wet_grid(2.5, depth);
    run_state& s = *state;
    explicit_overland_cells c = explicit_cells_of(s);
    c.quiet = 1;
    for (auto _ : bench) {
        bench.PauseTiming();
        rewet(s, depth);
        bench.ResumeTiming();
        head_boundary_volumes head;
        benchmark::DoNotOptimize(route_overland_explicit(10.0, c, s.explicit_memory, head));
    }
    const double sub_steps = static_cast<double>(s.explicit_memory.sub_steps);
    bench.counters["cell_updates_per_s"] =
        benchmark::Counter(static_cast<double>(s.num_cells) * sub_steps, benchmark::Counter::kIsRate);
    bench.counters["sub_steps_per_step"] = sub_steps / static_cast<double>(bench.iterations());
    bench.counters["threads"] = omp_get_max_threads();
    destroy_run_state(s);
}

// Argument: threads (0 for one per processor).
BENCHMARK(BM_overland_flow_step)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_route_overland_explicit)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_route_overland_ade)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_route_overland_explicit_fine_cells)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
