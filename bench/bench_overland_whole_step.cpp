// The whole overland part of one model step on the large case of the
// overland run script (bench/overland_case.sh): 1000 x 1000 cells of 10 m on
// a plane falling 1 % to the south, Manning n 0.03, 50 mm/h of rain, the south
// edge a specified-slope boundary, 1 cm of water on every cell, 10 s steps.
// One iteration is the rain onto the surface followed by the overland flow
// step (boundary values and conditions, the surface scan, the explicit
// routing), as the main loop calls them. Reported as cell updates per second
// on 1, 2 and all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <memory>

#include "core/state/run_state.hpp"
#include "input/setup_steps.hpp"
#include "simulation/process_steps.hpp"

namespace {

using namespace zavro;

constexpr int grid_side = 1000;
constexpr double step_s = 10.0;

std::unique_ptr<run_state> make_rained_plane() {
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    const int n = grid_side * grid_side;
    s.rows = s.cols = s.grid_rows = s.grid_cols = s.map_rows = s.map_cols = grid_side;
    s.num_cells = n;
    s.gridsize = 10.0;
    s.overtype = 1;
    s.quiet = 1;
    s.outslope = 0.01;
    s.outlet_cell = n - grid_side / 2;
    alloc_int_matrix_named(s.mask, grid_side + 1, grid_side + 1, "mask");
    for (vec1* v : {&s.elevation, &s.slope_x, &s.slope_y, &s.retent_dep, &s.dist_rough, &s.roughness_exp,
                    &s.overland_depth, &s.overland_depth_work, &s.overland_flux_x, &s.overland_flux_y, &s.rain_rate,
                    &s.boundary_value, &s.boundary_input})
        *v = vec1::zeroed(n);
    for (ivec1* v : {&s.rightcon, &s.leftcon, &s.belowcon, &s.abovecon, &s.boundary_type}) *v = ivec1::zeroed(n);
    int k = 0;
    for (int row = 1; row <= grid_side; ++row)
        for (int col = 1; col <= grid_side; ++col) {
            s.mask[row][col] = ++k;
            s.elevation[k] = 100.0 - 0.1 * row;
            s.dist_rough[k] = 0.03;
            s.rain_rate[k] = 50.0;  // mm/h
            if (row == grid_side) {
                s.boundary_type[k] = 1;
                s.boundary_value[k] = 1;
                s.boundary_input[k] = 0.01;
            }
        }
    build_cell_neighbours(grid_side, grid_side, s.rightcon, s.leftcon, s.belowcon, s.abovecon, s.mask);
    compute_overland_slopes(s);
    s.ov_boundary = 1;
    s.uniform_precip = 1;
    s.precip_state = precip_raining;
    s.rain_falling = 1;
    s.water_input.set_interval(step_s);
    s.current_time = 2451697.0;
    return state;
}

// Every iteration starts from the same 1 cm of water.
void rewet(run_state& s) {
    for (int k = 1; k <= s.num_cells; ++k) s.overland_depth[k] = 0.01;
}

void set_threads(const benchmark::State& bench) {
    omp_set_num_threads(bench.range(0) > 0 ? static_cast<int>(bench.range(0)) : omp_get_num_procs());
}

void BM_overland_whole_step(benchmark::State& bench) {
    set_threads(bench);
    std::unique_ptr<run_state> state = make_rained_plane();
    run_state& s = *state;
    for (auto _ : bench) {
        bench.PauseTiming();
        rewet(s);
        s.water_input.last = s.current_time - s.water_input.interval_days;
        s.water_input.next = s.current_time;
        bench.ResumeTiming();
        apply_rainfall_to_surface(s);
        overland_flow_step(s);
    }
    bench.counters["cell_updates_per_s"] =
        benchmark::Counter(static_cast<double>(s.num_cells), benchmark::Counter::kIsIterationInvariantRate);
    bench.counters["threads"] = omp_get_max_threads();
    destroy_run_state(s);
}

// Argument: threads (0 for one per processor).
BENCHMARK(BM_overland_whole_step)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
