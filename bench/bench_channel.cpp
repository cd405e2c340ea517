// The explicit channel routing on a large synthetic network: a binary tree of
// 1,023 trapezoidal links of 20 computational nodes (50 m apart, bed slope
// 0.001), with four weir links between a link and one of its upstream links,
// headwater inflow at the leaves and a uniform lateral inflow. One 10 s
// channel step per iteration; reported as node updates (routed nodes times
// sub-steps) per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "input/channel_input_file.hpp"
#include "channel/channel_routing.hpp"
#include "simulation/channel_flow_route.hpp"
#include "channel/channel_section.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"

namespace {

using namespace zavro;

constexpr int tree_depth = 10;       // levels of the binary tree: 2^10 - 1 channel links
constexpr int input_nodes = 21;      // 20 computational nodes per channel link
constexpr double spacing = 50.0;     // m
constexpr double bed_slope = 0.001;  // m/m

struct link_spec {
    int downstream = -1;         // index in the list, -1 at the outlet
    std::vector<int> upstream;   // indices
    int depth = 0;               // channel links from the outlet
    bool weir = false;
};

// The channel file of the network.
std::string network_text() {
    std::vector<link_spec> links(1);
    // Breadth first from the outlet: every channel link above the last level
    // gets two upstream links; four of them reach one through a weir.
    for (std::size_t k = 0; k < links.size(); ++k) {
        if (links[k].weir || links[k].depth + 1 >= tree_depth) continue;
        for (int side = 0; side < 2; ++side) {
            int parent = static_cast<int>(k);
            const bool through_weir = side == 0 && links[k].depth == 3 && k % 2 == 0;
            if (through_weir) {
                link_spec w;
                w.downstream = parent;
                w.depth = links[k].depth;
                w.weir = true;
                links.push_back(w);
                parent = static_cast<int>(links.size()) - 1;
                links[k].upstream.push_back(parent);
            }
            link_spec c;
            c.downstream = parent;
            c.depth = links[k].depth + 1;
            links.push_back(c);
            links[static_cast<std::size_t>(parent)].upstream.push_back(static_cast<int>(links.size()) - 1);
        }
    }
    // Breadth-first order puts every link after its downstream link: number
    // them backwards so the outlet is LINKS and a link drains to a higher one.
    const int n = static_cast<int>(links.size());
    auto number = [n](int index) { return n - index; };
    const double drop = spacing * bed_slope * (input_nodes - 1);
    auto top_bed = [&](int depth) { return 100.0 + (depth + 1) * (drop + 0.05); };

    std::string t = "ZAVRO_CHAN\nALPHA 1\nBETA 1\nTHETA 1\n";
    t += format_text("LINKS %d\nMAXNODES %d\n", n, input_nodes);
    for (int k = n - 1; k >= 0; --k) {
        const link_spec& l = links[static_cast<std::size_t>(k)];
        t += format_text("CONNECT %d %d %d", number(k), l.downstream < 0 ? 0 : number(l.downstream),
                         static_cast<int>(l.upstream.size()));
        for (int u : l.upstream) t += format_text(" %d", number(u));
        t += "\n";
    }
    for (int k = n - 1; k >= 0; --k) {
        const link_spec& l = links[static_cast<std::size_t>(k)];
        if (l.weir) {
            const double low = top_bed(l.depth + 1) - drop;  // the bed where the upstream link ends
            t += format_text("LINK %d\nSTRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir\nCREST_LENGTH 4\n"
                             "CREST_LOW_ELEV %.4f\nDISCHARGE_COEFF_FORWARD 0.9\nDISCHARGE_COEFF_REVERSE 0.9\n"
                             "NODES 2\nNODE 1\nELEV %.4f\nNODE 2\nELEV %.4f\n",
                             number(k), low + 0.2, low, low - 0.05);
            continue;
        }
        t += format_text("LINK %d\nTRAPEZOID\nDX %g\nNODES %d\nMANNINGS_N 0.035\n", number(k), spacing, input_nodes);
        for (int j = 1; j <= input_nodes; ++j)
            t += format_text("NODE %d\nELEV %.4f\nXSEC\nBOTTOM_WIDTH %g\nBANKFULL_DEPTH 3\nSIDE_SLOPE 1.5\n", j,
                             top_bed(l.depth) - spacing * bed_slope * (j - 1), 2.0 + 0.5 * (tree_depth - l.depth));
    }
    return t;
}

std::unique_ptr<run_state> make_network() {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "zavro_bench_network.chn";
    {
        std::ofstream out(path);
        out << network_text();
    }
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    s.super_quiet = 1;
    s.quiet = 1;
    s.channel_input_file.open(path.string(), "r");
    read_chan_input(s);
    s.channel_input_file.close();
    std::filesystem::remove(path);
    if (error_state.fatal) return nullptr;

    const int rows = s.maxnodes_plus_one, cols = s.links_plus_one;
    for (matrix1* m : {&s.area, &s.chan_depth, &s.conv, &s.dconv, &s.topw, &s.qlat, &s.area_old})
        alloc_double_matrix_named(rows, cols, *m, "bench");
    for (int i = 1; i <= s.links; ++i)
        if (link_is_routed(s.ltype[i], s.nx[i]))
            for (int j = 1; j <= s.nx[i]; ++j) {
                s.yp[j][i] = s.bel[j][i] + 0.3;
                s.qlat[j][i] = 1e-4;  // m2/s
            }
    ex_section(s, section_surface_to_area, s.area);
    ex_section(s, section_area_to_depth, s.area);
    s.max_courant_number = 0.04;
    s.first_order_chan_q = 0.05;
    return state;
}

void BM_ex_flow_route(benchmark::State& bench) {
    std::unique_ptr<run_state> state = make_network();
    if (!state) {
        bench.SkipWithError("the synthetic network could not be read");
        return;
    }
    run_state& s = *state;
    long routed_nodes = 0;
    for (int i = 1; i <= s.links; ++i)
        if (link_is_routed(s.ltype[i], s.nx[i])) routed_nodes += s.nx[i];
    ex_flow_route_volumes v;
    for (int k = 0; k < 30; ++k) ex_flow_route(s, 10.0, v);  // settle the first surge
    double updates = 0;
    for (auto _ : bench) {
        ex_flow_route(s, 10.0, v);
        updates += static_cast<double>(routed_nodes) * v.sub_steps;
    }
    bench.counters["links"] = s.links;
    bench.counters["routed_nodes"] = static_cast<double>(routed_nodes);
    bench.counters["node_updates_per_s"] = benchmark::Counter(updates, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ex_flow_route)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
