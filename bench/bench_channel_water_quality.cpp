// Speed of the channel advection-dispersion of one constituent: a network of
// 63 links of 100 nodes each (a binary tree of six levels draining to one
// outlet), 10 m apart, 5 m2 of flow area, steady flow of 2 m3/s, dispersion
// 1 m2/s, 60 s channel steps. Counts nodes per second, per constituent.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/quality/channel_wq_test_network.hpp"

using namespace zavro;
using channel_wq_test::link_spec;
using channel_wq_test::test_channel;

namespace {

constexpr int tree_links = 63, link_nodes = 100;

// Tree node k (root 1, children 2k and 2k + 1) is link tree_links + 1 - k,
// so that upstream links come first.
std::vector<link_spec> tree_of_links() {
    std::vector<link_spec> specs(tree_links);
    for (int k = 1; k <= tree_links; ++k) {
        link_spec& l = specs[static_cast<std::size_t>(tree_links - k)];
        l.nodes = link_nodes;
        for (int child : {2 * k, 2 * k + 1})
            if (child <= tree_links) l.up.push_back(tree_links + 1 - child);
    }
    return specs;
}

void BM_channel_advection_dispersion_step(benchmark::State& state) {
    const double dt = 60.0;
    test_channel c(tree_of_links(), 5.0);
    for (int i = 1; i <= tree_links; ++i)
        for (int j = 1; j <= link_nodes; ++j) {
            c.qp_vol[j][i] = 2.0 * dt;
            c.set_conc(j, i, (j % 10) * 0.1);
        }
    c.set_disp(1.0);
    const channel_wq_network net = c.net();
    for (auto _ : state) {
        const channel_wq_report report = route_channel_water_quality(net, c.work, dt);
        benchmark::DoNotOptimize(report.sub_steps);
    }
    state.SetItemsProcessed(state.iterations() * tree_links * link_nodes);
}

}  // namespace

BENCHMARK(BM_channel_advection_dispersion_step)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
