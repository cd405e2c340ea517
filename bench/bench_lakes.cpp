// The per-step work of the lakes:
// - BM_overland_lake_step: the overland lake step (the extent update) on a
//   300 x 300 grid of 10 m cells (the wet grid of the overland benchmarks)
//   with one lake of 25 cells in its lowest corner. Iterations alternately
//   pour 50,000 m3 into the lake and take it out again, so every timed step
//   reshapes the lake: it takes in the neighbours it floods or gives cells
//   back. Reported as the lake's cells (after the step) per second, with the
//   mean count of its cells.
// - BM_lake_nodes_before_routing, BM_book_lake_sub_step: the channel-lake
//   work of a routing call (flooded shares, nodes taken and given back) and
//   of a routing sub-step (the lakes' inflow and outflow booked), on a chain
//   of 30 ponds down a valley of 10 m cells, set up through the readers: the
//   pond of the bundled example (examples/lake_wetland) with its weir (5 m of
//   crest here) and the reach below it repeated 3.9 m lower every six rows,
//   each reach of 4 nodes feeding the next pond, the first pond fed by the
//   example's upper reach (91 links, 213 nodes), under 60 mm/h of rain; the
//   state is taken after 45 minutes.
//   Reported as channel nodes or links per second.
//
//   build/release/bench/bench_lakes --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "simulation/channel_flow_route.hpp"
#include "simulation/lake_nodes.hpp"
#include "core/base/console.hpp"
#include "core/state/run_state.hpp"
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
    bench.counters["mean_lake_cells"] = lake_cells / static_cast<double>(bench.iterations());
    bench.counters["lake_cell_updates_per_s"] = benchmark::Counter(lake_cells, benchmark::Counter::kIsRate);
    destroy_run_state(s);
}
BENCHMARK(BM_overland_lake_step)->Unit(benchmark::kMicrosecond);

constexpr int ponds = 30;
constexpr double pond_drop = 3.9;  // m from one pond's unit to the next
constexpr double lift = 120.0;     // m added to the example's levels, so that the last pond stays above 0

// The example's valley: a reach over rows 1-3, the pond over rows 4-6, the
// reach below its weir over rows 7-9, whose banks stand here 1 m higher so
// that a pond in spate cannot spread down the valley into the next.
constexpr double example_ground[9][3] = {{103.0, 102.0, 103.0}, {102.5, 101.5, 102.5}, {102.0, 101.0, 102.0},
                                         {99.0, 98.2, 99.0},    {98.5, 98.0, 98.5},    {99.2, 98.3, 99.2},
                                         {101.0, 100.6, 101.0}, {100.6, 100.2, 100.6}, {100.2, 99.8, 100.2}};

// Rows 1-3 the first reach; unit u (0-based) over the next six rows, the
// example's rows 4-9 lowered by u pond drops.
std::string valley_grid(bool mask) {
    const int rows = 3 + 6 * ponds;
    std::string t = format_text("north: %d.0\nsouth: 0.0\neast: 30.0\nwest: 0.0\nrows: %d\ncols: 3\n", 10 * rows, rows);
    for (int r = 0; r < rows; ++r) {
        const int unit = r < 3 ? 0 : (r - 3) / 6, row = r < 3 ? r : 3 + (r - 3) % 6;
        for (int c = 0; c < 3; ++c)
            t += mask ? std::string(c ? " 1" : "1")
                      : format_text(c ? " %.2f" : "%.2f", example_ground[row][c] + lift - pond_drop * unit);
        t += "\n";
    }
    return t;
}

std::string reach_text(int link, double top_bed) {
    std::string t = format_text("LINK %d\nTRAPEZOID\nDX 10\nNODES 4\nMANNINGS_N 0.035\n", link);
    for (int j = 1; j <= 4; ++j) {
        t += format_text("NODE %d\nELEV %.2f\n", j, top_bed - 0.3 * (j - 1));
        if (j == 1) t += "XSEC\nBOTTOM_WIDTH 2\nBANKFULL_DEPTH 1\nSIDE_SLOPE 1\n";
    }
    return t;
}

// Link 1 the first reach; links 3u + 2, 3u + 3, 3u + 4 the pond, the weir
// (5 m of crest) and the reach below it of unit u.
std::string valley_channels() {
    const int links = 3 * ponds + 1;
    std::string t = format_text("ZAVRO_CHAN\nALPHA 1\nBETA 1\nTHETA 1\nLINKS %d\nMAXNODES 4\n", links);
    for (int i = 1; i <= links; ++i)
        t += i == 1 ? "CONNECT 1 2 0\n" : format_text("CONNECT %d %d 1 %d\n", i, i == links ? 0 : i + 1, i - 1);
    t += reach_text(1, 100.5 + lift);
    for (int u = 0; u < ponds; ++u) {
        const double d = pond_drop * u - lift;
        t += format_text("LINK %d\nLAKE\nNODES 2\nMINWSE %.2f\nINITWSE %.2f\nMAXWSE %.2f\nNUMPTS 9\n", 3 * u + 2,
                         98.0 - d, 98.6 - d, 100.0 - d);
        // The example's search order: the lowest cell first.
        constexpr int order[9][2] = {{2, 2}, {1, 2}, {3, 2}, {2, 1}, {2, 3}, {1, 1}, {1, 3}, {3, 1}, {3, 3}};
        for (const auto& cell : order) t += format_text("%d %d ", 3 + 6 * u + cell[0], cell[1]);
        t += format_text("\nLINK %d\nSTRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir\nCREST_LENGTH 5\nCREST_LOW_ELEV %.2f\n"
                         "DISCHARGE_COEFF_FORWARD 0.9\nDISCHARGE_COEFF_REVERSE 0.9\nNODES 2\nNODE 1\nELEV %.2f\n"
                         "NODE 2\nELEV %.2f\n",
                         3 * u + 3, 98.7 - d, 98.0 - d, 97.6 - d);
        t += reach_text(3 * u + 4, 96.6 - d);
    }
    return t;
}

// The cells of the reaches hold their first three nodes.
std::string valley_stream_cells() {
    std::string t = format_text("GRIDSTREAMFILE\nSTREAMCELLS %d\n", 3 * (ponds + 1));
    for (int n = 1; n <= 3; ++n) t += format_text("CELLIJ %d 2\nNUMNODES 1\nLINKNODE 1 %d 1.0\n", n, n);
    for (int u = 0; u < ponds; ++u)
        for (int n = 1; n <= 3; ++n)
            t += format_text("CELLIJ %d 2\nNUMNODES 1\nLINKNODE %d %d 1.0\n", 6 + 6 * u + n, 3 * u + 4, n);
    return t;
}

std::string valley_project() {
    return format_text(
        "ZAVROPROJECT\nWATERSHED_MASK maps/mask.asc\nELEVATION maps/elevation.asc\nROWS %d\nCOLS 3\n"
        "GRIDSIZE 10.0\nTOT_TIME 120\nTIMESTEP 5\nOUTROW %d\nOUTCOL 2\nOUTSLOPE 0.01\nHYD_FREQ 1\n"
        "MAP_FREQ 100000\nSTART_DATE 2000 6 1\nSTART_TIME 12 0\nMANNING_N 0.05\nOVERTYPE explicit\nPRECIP_UNIF\n"
        "RAIN_INTENSITY 60.0\nRAIN_DURATION 60\nCHAN_EXPLIC\nCHANNEL_INPUT ponds.chn\nSTREAM_CELL ponds.gst\n"
        "SUMMARY ponds.sum\nOUTLET_HYDRO ponds.otl\n",
        3 + 6 * ponds, 3 + 6 * ponds);
}

// The chain of ponds after 45 minutes of storm; null when it cannot be run.
std::unique_ptr<zavro_bench::project_run> ponds_in_storm() {
    namespace fs = std::filesystem;
    char name[] = "/tmp/zavro_bench_ponds_XXXXXX";
    if (mkdtemp(name) == nullptr) return nullptr;
    const fs::path folder = name;
    fs::create_directory(folder / "maps");
    auto write = [&folder](const char* file, const std::string& text) { std::ofstream(folder / file) << text; };
    write("maps/mask.asc", valley_grid(true));
    write("maps/elevation.asc", valley_grid(false));
    write("ponds.chn", valley_channels());
    write("ponds.gst", valley_stream_cells());
    write("ponds.prj", valley_project());
    auto run = std::make_unique<zavro_bench::project_run>(folder.string(), "ponds.prj");
    fs::remove_all(folder);
    if (!run->run_to(45.0) || !run->state().chan_lakes_on) return nullptr;
    return run;
}

long channel_nodes(const run_state& s) {
    long nodes = 0;
    for (int i = 1; i <= s.links; ++i) nodes += s.og_nx1[i];
    return nodes;
}

void BM_lake_nodes_before_routing(benchmark::State& bench) {
    auto run = ponds_in_storm();
    if (!run) {
        bench.SkipWithError("the chain of ponds could not be set up");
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
    auto run = ponds_in_storm();
    if (!run) {
        bench.SkipWithError("the chain of ponds could not be set up");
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
