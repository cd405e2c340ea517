// The channel sediment step (sediment of the stream cells into the nodes,
// sand transport and wash-load routing, the step's books) on the bundled
// erosion storm of the example catchment
// (examples/v_catchment/erosion_storm.prj, set up through the readers) after
// 60 minutes, with the channel running and loaded. One channel step per
// iteration at the flows of that moment; reported as routed channel nodes
// per second.
//
//   build/release/bench/bench_channel_sediment --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include "channel/channel_routing.hpp"
#include "core/state/run_state.hpp"
#include "project_run.hpp"
#include "simulation/channel_sediment_step.hpp"

namespace {

using namespace zavro;

void BM_channel_sediment_step(benchmark::State& bench) {
    zavro_bench::project_run run("examples/v_catchment", "erosion_storm.prj");
    if (!run.run_to(60.0) || !run.state().chan_sediment_routing) {
        bench.SkipWithError("the erosion example could not be set up");
        return;
    }
    run_state& s = run.state();
    long routed_nodes = 0;
    for (int i = 1; i <= s.links; ++i)
        if (link_is_routed(s.ltype[i], s.nx[i])) routed_nodes += s.nx[i];
    const double dt = s.channel.interval_s;
    for (auto _ : bench) channel_sediment_step(s, dt);
    bench.counters["routed_nodes"] = static_cast<double>(routed_nodes);
    bench.counters["node_updates_per_s"] =
        benchmark::Counter(static_cast<double>(routed_nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_channel_sediment_step)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
