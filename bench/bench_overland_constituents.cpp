// The overland constituent transport beside the overland flow step on one
// large wet grid: 1000 x 1000 cells of 10 m on a gently tilted, slightly
// rough plane with 2 cm of water under 20 mm/h of rain, one contaminant of
// 1 g/m3 with a dispersion coefficient of 0.1 m2/s, on the face flows of one
// routed step. Reported as cell updates per second per constituent: the
// transport step (the exchange of every cell's pools, the ordering of the
// cells along the flow and the solution) runs on the calling thread, the flow
// step on 1 and on all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "quality/constituent_arrays.hpp"
#include "simulation/process_steps.hpp"
#include "wet_grid.hpp"

namespace {

using namespace zavro;

constexpr int grid_side = 1000;
constexpr double depth = 0.02;  // m

std::unique_ptr<run_state> make_tracer_grid() {
    std::unique_ptr<run_state> state = zavro_bench::make_wet_grid(grid_side, 10.0, depth, 20.0);
    run_state& s = *state;
    const int n = s.num_cells;
    s.ov_con_trans = 1;
    alloc_constituent_arrays(s, 1, n, 0);
    s.constituent_type[1] = constituent_contaminant;
    if (s.overland_depth_prev.empty()) s.overland_depth_prev = vec1::zeroed(n);
    for (int i = 1; i <= n; ++i) {
        s.constituent_conc.row(1)[i] = 1.0;
        s.constituent_mass.row(1)[i] = depth * 100.0;
        s.ov_disp_coefs.row(1)[i] = 0.1;
        s.overland_depth_prev[i] = depth;
    }
    s.constituent_interval_days = s.water_input.interval_days;
    set_up_overland_constituent_transport(s);
    // One routed step gives the face flows and volumes the transport carries.
    s.water_input.last = s.current_time - s.water_input.interval_days;
    s.water_input.next = s.current_time;
    overland_flow_step(s);
    return state;
}

void count_cells(benchmark::State& bench, const run_state& s) {
    bench.counters["cell_updates_per_s"] =
        benchmark::Counter(static_cast<double>(s.num_cells), benchmark::Counter::kIsIterationInvariantRate);
    bench.counters["threads"] = omp_get_max_threads();
}

// One overland constituent transport step per iteration, one constituent.
void BM_overland_constituent_transport_step(benchmark::State& bench) {
    std::unique_ptr<run_state> state = make_tracer_grid();
    run_state& s = *state;
    // Every step carries the water of the one routed step: the transport
    // empties the face volumes it took, so they are put back between steps.
    const int n = s.num_cells;
    const std::vector<double> volume_x(&s.overland_face_volume_x[1], &s.overland_face_volume_x[1] + n),
        volume_y(&s.overland_face_volume_y[1], &s.overland_face_volume_y[1] + n);
    const auto step = [&s] {
        s.constituent_last = s.current_time - s.constituent_interval_days;
        s.constituent_next = s.current_time;
        overland_constituent_transport_step(s);
    };
    step();  // maps the pages of the arrays it writes first
    for (auto _ : bench) {
        bench.PauseTiming();
        std::copy(volume_x.begin(), volume_x.end(), &s.overland_face_volume_x[1]);
        std::copy(volume_y.begin(), volume_y.end(), &s.overland_face_volume_y[1]);
        bench.ResumeTiming();
        step();
    }
    count_cells(bench, s);
    destroy_run_state(s);
}

// The overland flow step on the same grid, for the ratio.
void BM_overland_flow_step(benchmark::State& bench) {
    omp_set_num_threads(bench.range(0) > 0 ? static_cast<int>(bench.range(0)) : omp_get_num_procs());
    std::unique_ptr<run_state> state = make_tracer_grid();
    run_state& s = *state;
    for (auto _ : bench) {
        bench.PauseTiming();
        for (int k = 1; k <= s.num_cells; ++k) s.overland_depth[k] = depth;
        s.water_input.last = s.current_time - s.water_input.interval_days;
        s.water_input.next = s.current_time;
        bench.ResumeTiming();
        overland_flow_step(s);
    }
    count_cells(bench, s);
    destroy_run_state(s);
}

BENCHMARK(BM_overland_constituent_transport_step)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: threads (0 for one per processor).
BENCHMARK(BM_overland_flow_step)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
