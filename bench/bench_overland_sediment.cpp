// The overland sediment step beside the overland flow step on one large wet
// grid: 1000 x 1000 cells of 10 m on a gently tilted, slightly rough plane
// with 2 cm of water under 20 mm/h of rain, three size classes (clay, silt,
// sand) and transport formula 2. Reported as cell updates per second on 1, 2
// and all threads: the flow step alone, the sediment transport alone (on the
// face flows of one routed step), and the whole flow step with sediment on.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>

#include "core/state/run_state.hpp"
#include "input/setup_steps.hpp"
#include "simulation/overland_sediment_steps.hpp"
#include "input/sediment_setup.hpp"
#include "quality/transport_capacity.hpp"
#include "simulation/process_steps.hpp"
#include "wet_grid.hpp"

namespace {

using namespace zavro;

constexpr int grid_side = 1000;
constexpr double depth = 0.02;  // m

std::unique_ptr<run_state> make_eroding_grid(bool erosion) {
    std::unique_ptr<run_state> state = zavro_bench::make_wet_grid(grid_side, 10.0, depth, 20.0);
    run_state& s = *state;
    const int n = s.num_cells;
    if (!erosion) return state;

    s.soil_erosion_given = 1;
    s.sediment_mode = 1;
    s.soil_erosion = 2;
    s.num_sed = 3;
    s.ov_sed = std::make_unique<overland_sediment>();
    allocate_overland_sediment_arrays(s);
    overland_sediment& ov = *s.ov_sed;
    ov.part_diam = vec1::zeroed(3);
    ov.spec_grav = vec1::zeroed(3);
    const double diameters[] = {0.002, 0.03, 0.5};  // mm
    const double fractions[] = {0.2, 0.5, 0.3};
    for (int c = 1; c <= 3; ++c) {
        ov.part_diam[c] = diameters[c - 1];
        ov.spec_grav[c] = 2.65;
        s.settling_velocity[c] = sediment_settling_velocity(diameters[c - 1] / 1000.0, 2.65, 1.0e-6);
    }
    for (int cell_number = 1; cell_number <= n; ++cell_number) {
        ov.sed_K[cell_number] = 0.01;
        for (int c = 1; c <= 3; ++c) ov.sed_fract[cell_number][c][1] = fractions[c - 1];
    }
    return state;
}

void rewet(run_state& s) {
    for (int k = 1; k <= s.num_cells; ++k) s.overland_depth[k] = depth;
}

void set_threads(const benchmark::State& bench) {
    omp_set_num_threads(bench.range(0) > 0 ? static_cast<int>(bench.range(0)) : omp_get_num_procs());
}

void count_cells(benchmark::State& bench, const run_state& s) {
    bench.counters["cell_updates_per_s"] =
        benchmark::Counter(static_cast<double>(s.num_cells), benchmark::Counter::kIsIterationInvariantRate);
    bench.counters["threads"] = omp_get_max_threads();
}

// One whole overland flow step per iteration, with or without sediment.
void run_flow_steps(benchmark::State& bench, bool erosion) {
    set_threads(bench);
    std::unique_ptr<run_state> state = make_eroding_grid(erosion);
    run_state& s = *state;
    const auto step = [&s] {
        s.water_input.last = s.current_time - s.water_input.interval_days;
        s.water_input.next = s.current_time;
        overland_flow_step(s);
    };
    step();  // the first step maps the pages of the arrays it writes first
    for (auto _ : bench) {
        bench.PauseTiming();
        rewet(s);
        bench.ResumeTiming();
        step();
    }
    count_cells(bench, s);
    destroy_run_state(s);
}

void BM_overland_flow_step_water_only(benchmark::State& bench) { run_flow_steps(bench, false); }
void BM_overland_flow_step_with_sediment(benchmark::State& bench) { run_flow_steps(bench, true); }

// The sediment transport alone, on the face flows of one routed step.
void BM_overland_sediment_transport(benchmark::State& bench) {
    set_threads(bench);
    std::unique_ptr<run_state> state = make_eroding_grid(true);
    run_state& s = *state;
    s.water_input.last = s.current_time - s.water_input.interval_days;
    s.water_input.next = s.current_time;
    overland_flow_step(s);
    overland_sediment_transport(s, 10.0);  // maps the pages of the arrays it writes first
    for (auto _ : bench) overland_sediment_transport(s, 10.0);
    count_cells(bench, s);
    destroy_run_state(s);
}

// Argument: threads (0 for one per processor).
BENCHMARK(BM_overland_flow_step_water_only)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_overland_flow_step_with_sediment)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_overland_sediment_transport)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
