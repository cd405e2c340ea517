// The soil-column constituent step (sorption, decay of the dissolved part,
// vertical transport with the drained and percolated water) over 100,000
// cells of 10 m: Green-Ampt with redistribution, a 5 cm mixing layer in a
// 10 cm top layer over a 30 cm root zone (three layers), porosity 0.4, the
// water table 1 m down, two contaminants (one sorbing at 0.5 L/kg, one not)
// decaying at 1e-5 /s. Every hourly step the cells drain 0.5 cm from the root
// zone and 0.8 cm from the top layer and take in 5 g at the surface.
// Reported as column updates (cells times constituents) per second.
//
//   build/release/bench/bench_soil_column_constituents --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>

#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "quality/constituent_arrays.hpp"
#include "core/state/clock_state.hpp"
#include "simulation/process_steps.hpp"

namespace {

using namespace zavro;

constexpr int num_cells = 100000;
constexpr int constituents = 2;
constexpr double mixing = 5, top = 10, moist = 30;  // cm
constexpr double step_s = 3600.0;

std::unique_ptr<run_state> make_columns() {
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    const int n = num_cells;
    s.num_cells = n;
    s.gridsize = 10.0;
    s.time_tolerance = default_time_tolerance;
    s.ov_con_trans = s.soil_con_trans = 1;
    s.mixing_layer_depth = mixing;
    s.top_layer_depth = top;
    s.soil_moist_depth = moist;
    s.infiltration_scheme = infiltration_kind::green_ampt_redistribution;
    s.long_term = 1;
    for (vec1* v : {&s.porosity, &s.surface_moisture, &s.top_layer_water, &s.second_layer_water,
                    &s.soil_drainage_total, &s.layer1_drainage_total, &s.elevation, &s.elevgw})
        *v = vec1::zeroed(n);
    s.yes_exfil = ivec1::zeroed(n);
    s.soiltype = ivec1::zeroed(n);
    for (int i = 1; i <= n; ++i) {
        s.porosity[i] = 0.4;
        s.surface_moisture[i] = 0.3;
        s.top_layer_water[i] = 0.3 * top;  // cm
        s.second_layer_water[i] = 0.2 * (moist - top);
        s.elevation[i] = 100.0;
        s.elevgw[i] = 99.0;
        s.soiltype[i] = 1;
    }
    set_up_constituent_soil_columns(s);
    s.constituent_layer_thickness.grow(3);
    double* t = s.constituent_layer_thickness.data;
    t[1] = mixing / 100.0;
    t[2] = (top - mixing) / 100.0;
    t[3] = (moist - top) / 100.0;
    alloc_constituent_arrays(s, constituents, n, 0);
    for (int c = 1; c <= constituents; ++c)
        for (int i = 1; i <= n; ++i) {
            s.soil_decay_coefs.rows[c][i] = 1e-5;  // 1/s
            s.soil_partition_coefs.rows[c][i] = c == 1 ? 0.5 : 0.0;
            for (int k = 1; k <= s.constituent_soil_layers; ++k) s.soil_mass.planes[c][i][k] = 100.0 * k;
        }
    s.current_time = 2451545.0;
    s.soil_et.set_interval(step_s);
    return state;
}

void BM_soil_column_constituent_step(benchmark::State& bench) {
    std::unique_ptr<run_state> state = make_columns();
    run_state& s = *state;
    const double days = step_s / 86400.0;
    for (auto _ : bench) {
        bench.PauseTiming();
        for (int i = 1; i <= num_cells; ++i) {
            s.soil_drainage_total[i] = 0.5;  // cm
            s.layer1_drainage_total[i] = 0.8;
            for (int c = 1; c <= constituents; ++c) s.soil_infil_mass.rows[c][i] = 5.0;  // g
        }
        // One hour later, on the schedule that carries the step.
        s.soil_column_constituent_last = s.current_time;
        s.current_time += days;
        s.soil_et.last = s.current_time;
        s.soil_et.next = s.current_time + days;
        bench.ResumeTiming();
        soil_column_constituent_step(s);
    }
    bench.counters["layers"] = s.constituent_soil_layers;
    bench.counters["column_updates_per_s"] = benchmark::Counter(static_cast<double>(num_cells) * constituents,
                                                                benchmark::Counter::kIsIterationInvariantRate);
    destroy_run_state(s);
}
BENCHMARK(BM_soil_column_constituent_step)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
