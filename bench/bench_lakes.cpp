// The per-step work of the lakes:
// - BM_overland_lake_step: the overland lake step (the extent update) on a
//   300 x 300 grid of 10 m cells (the wet grid of the overland benchmarks)
//   with one lake of 25 cells in its lowest corner. Iterations alternately
//   pour 50,000 m3 into the lake and take it out again, so every timed step
//   grows the lake over about 1,300 cells or gives them back. Reported as
//   the lake's cells (after the step) per second.
// - BM_lake_nodes_before_routing, BM_book_lake_sub_step: the channel-lake
//   work of a routing call (flooded shares, nodes taken and given back) and
//   of a routing sub-step (the lakes' inflow and outflow booked), on the
//   bundled pond example (examples/lake_wetland/storm.prj, set up through
//   the readers) after 45 minutes of its storm, with the pond risen over its
//   valley cells. Reported as channel nodes or links per second.
//
//   build/release/bench/bench_lakes --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "channel/lake_booking.hpp"
#include "channel/lake_nodes.hpp"
#include "core/run_state.hpp"
#include "input/lake_files.hpp"
#include "project_run.hpp"
#include "simulation/process_steps.hpp"
#include "wet_grid.hpp"

namespace {

using namespace zavro;

constexpr int grid_side = 300;
constexpr double cell = 10.0;       // m
constexpr int lake_side = 5;        // initial lake: the lowest 5 x 5 cells
constexpr double pour = 50000.0;    // m3 in and out again

void BM_overland_lake_step(benchmark::State& bench) {
    std::unique_ptr<run_state> state = zavro_bench::make_wet_grid(grid_side, cell, 0.0);
    run_state& s = *state;
    const int n = s.num_cells;
    s.oland_lake_mask = ivec1::zeroed(n);
    s.oland_lake_new = ivec1::zeroed(n);
    s.num_overland_lakes = 1;
    s.overland_lakes = one_based_vector<overland_lake>::zeroed(1);
    s.overland_lake_map_given = 1;
    overland_lake& lake = s.overland_lakes[1];
    double top = -1e30;
    for (int row = grid_side - lake_side + 1; row <= grid_side; ++row)
        for (int col = grid_side - lake_side + 1; col <= grid_side; ++col) {
            const int c = s.mask[row][col];
            s.oland_lake_mask[c] = s.oland_lake_new[c] = 1;
            top = std::max(top, s.elevation[c]);
            ++lake.num_cells;
        }
    lake.water_surface_elevation = lake.initial_water_surface_elevation = top + 0.01;
    for (int c = 1; c <= n; ++c)
        if (s.oland_lake_new[c] == 1) lake.volume += (lake.water_surface_elevation - s.elevation[c]) * cell * cell;
    double lake_cells = 0;
    long long k = 0;
    for (auto _ : bench) {
        lake.pending_volume_change = (k++ % 2 == 0) ? pour : -pour;
        s.overland_lake_changed = 1;
        overland_lake_step(s);
        lake_cells += lake.num_cells;
    }
    bench.counters["cells"] = n;
    bench.counters["lake_cell_updates_per_s"] = benchmark::Counter(lake_cells, benchmark::Counter::kIsRate);
    destroy_run_state(s);
}
BENCHMARK(BM_overland_lake_step)->Unit(benchmark::kMicrosecond);

// The pond example after 45 minutes of storm; null when it cannot be run.
std::unique_ptr<zavro_bench::project_run> pond_in_storm() {
    auto run = std::make_unique<zavro_bench::project_run>("examples/lake_wetland", "storm.prj");
    if (!run->run_to(45.0) || !run->state().chan_lakes_on) return nullptr;
    return run;
}

long channel_nodes(const run_state& s) {
    long nodes = 0;
    for (int i = 1; i <= s.links; ++i) nodes += s.og_nx1[i];
    return nodes;
}

void BM_lake_nodes_before_routing(benchmark::State& bench) {
    auto run = pond_in_storm();
    if (!run) {
        bench.SkipWithError("the pond example could not be set up");
        return;
    }
    run_state& s = run->state();
    const double dt = s.channel.interval_s;
    for (auto _ : bench) {
        lake_node_volumes out;
        benchmark::DoNotOptimize(lake_nodes_before_routing(s, dt, out));
    }
    bench.counters["nodes"] = static_cast<double>(channel_nodes(s));
    bench.counters["node_updates_per_s"] =
        benchmark::Counter(static_cast<double>(channel_nodes(s)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_lake_nodes_before_routing)->Unit(benchmark::kMicrosecond);

void BM_book_lake_sub_step(benchmark::State& bench) {
    auto run = pond_in_storm();
    if (!run) {
        bench.SkipWithError("the pond example could not be set up");
        return;
    }
    run_state& s = run->state();
    for (auto _ : bench) book_lake_sub_step(s, 1.0);
    benchmark::DoNotOptimize(s.lake_in_dv[1]);
    bench.counters["links"] = s.links;
    bench.counters["link_updates_per_s"] =
        benchmark::Counter(static_cast<double>(s.links), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_book_lake_sub_step)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
