// Speed of the channel advection-dispersion of one constituent: a network of
// 63 links of 100 nodes each (a binary tree of six levels draining to one outlet),
// 10 m apart, 5 m2 of flow area, steady flow of 2 m3/s, dispersion 1 m2/s,
// 60 s channel steps. Counts nodes per second, per constituent.
#include <benchmark/benchmark.h>

#include "channel/channel_state.hpp"
#include "quality/channel_water_quality.hpp"

using namespace zavro;

namespace {

struct bench_network {
    static constexpr int links = 63, nodes = 100;
    ivec1 nx = ivec1::zeroed(links + 1), ltype = ivec1::zeroed(links + 1), ndep = ivec1::zeroed(links + 1),
          dslink = ivec1::zeroed(links + 1);
    imatrix1 uslinks = imatrix1::zeroed(links + 1, 2);
    vec1 node_spacing = vec1::zeroed(links + 1);
    matrix1 area_old = matrix1::zeroed(nodes + 1, links + 1), area = matrix1::zeroed(nodes + 1, links + 1),
            qp_vol = matrix1::zeroed(nodes + 1, links + 1);
    channel_wq_work work;

    bench_network(double dt) {
        // Tree node k (root 1, children 2k and 2k + 1) is link links + 1 - k,
        // so that upstream links come first.
        for (int k = 1; k <= links; ++k) {
            const int i = links + 1 - k;
            nx[i] = nodes;
            ltype[i] = link_trapezoid;
            node_spacing[i] = 10.0;
            const int down = k / 2;  // the tree's parent; 0 for the root (the outlet link)
            if (down >= 1) {
                const int d = links + 1 - down;
                dslink[i] = d;
                uslinks[d][++ndep[d]] = i;
            }
            for (int j = 1; j <= nodes; ++j) {
                area_old[j][i] = area[j][i] = 5.0;
                qp_vol[j][i] = 2.0 * dt;
            }
        }
        size_channel_wq_work(work, net());
        for (int i = 1; i <= links; ++i)
            for (int j = 1; j <= nodes; ++j) {
                const int x = i * (nodes + 1) + j;
                work.conc[x] = (j % 10) * 0.1;
                work.mass[x] = work.conc[x] * 5.0 * 10.0;
                work.disp[x] = 1.0;
            }
    }

    channel_wq_network net() const {
        channel_wq_network n;
        n.links = links;
        n.maxnodes_plus_one = nodes + 1;
        n.nx = &nx;
        n.ltype = &ltype;
        n.ndep = &ndep;
        n.uslinks = &uslinks;
        n.dslink = &dslink;
        n.node_spacing = &node_spacing;
        n.area_old = &area_old;
        n.area = &area;
        n.qp_vol = &qp_vol;
        return n;
    }
};

void BM_channel_advection_dispersion_step(benchmark::State& state) {
    const double dt = 60.0;
    bench_network b(dt);
    const channel_wq_network net = b.net();
    for (auto _ : state) {
        const channel_wq_report report = route_channel_water_quality(net, b.work, dt);
        benchmark::DoNotOptimize(report.sub_steps);
    }
    state.SetItemsProcessed(state.iterations() * bench_network::links * bench_network::nodes);
}

}  // namespace

BENCHMARK(BM_channel_advection_dispersion_step)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
