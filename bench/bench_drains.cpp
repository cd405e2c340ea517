// The per-step work of the subsurface drains on a tile-drained field of
// 30 x 30 cells of 30 m, set up through the readers: the ground falls 0.1 %
// to the east and to the south, the water table stands 0.6 m below it over
// an aquifer down to 90 m, and every row has a perforated lateral (0.15 m,
// 5 cm/h through its wall, drains 30 m apart) of 29 pipes of 30 m falling
// 0.15 % east from a grate inlet in column 1 to a manhole in column 30; the
// manholes are joined by a collector down column 30 to the outfall onto the
// outlet cell (30, 30). 30 mm/h of rain; the state is taken after 45
// minutes of the storm, with water in the pipes.
// - BM_subsurface_drain_step: the whole drain step of the main loop (inlet
//   flows offered, groundwater into the leaky pipes, one implicit step of
//   the pipe network, its books), made due again before every iteration;
//   reported as network nodes (superlink nodes and superjunctions) per second;
// - BM_exchange_tile_aquifer: the groundwater inflow into the tile drains
//   alone, as grid-pipe records (cells crossed by pipes) per second.
//
//   build/release/bench/bench_drains --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/base/console.hpp"
#include "core/state/run_state.hpp"
#include "groundwater/superlink_network.hpp"
#include "groundwater/tile_drains.hpp"
#include "project_run.hpp"
#include "simulation/process_steps.hpp"

namespace {

using namespace zavro;

constexpr int side = 30;        // cells each way
constexpr double cell = 30.0;   // m

double ground(int r, int c) { return 100.0 - 0.03 * (c - 1) - 0.03 * (r - 1); }      // m
double invert(int r, int c) { return 97.9 - 0.045 * (c - 1) - 0.045 * (r - 1); }    // m

// An ASCII grid of the field; `decimals` 0 for an integer map.
std::string grid(double (*value)(int, int), int decimals = 3) {
    std::string t = zavro::format_text("north: %.1f\nsouth: 0.0\neast: %.1f\nwest: 0.0\nrows: %d\ncols: %d\n",
                                       side * cell, side * cell, side, side);
    for (int r = 1; r <= side; ++r) {
        for (int c = 1; c <= side; ++c) t += zavro::format_text(c > 1 ? " %.*f" : "%.*f", decimals, value(r, c));
        t += "\n";
    }
    return t;
}

// Junction numbers: the inlet of row r is r, its manhole side + r.
std::string network_text() {
    std::string t;
    for (int r = 1; r <= side; ++r)
        t += zavro::format_text("SJUNC %d %.3f %.3f 1.0 1 %d 1 0.5 0.3\n", r, ground(r, 1), invert(r, 1), r);
    for (int r = 1; r <= side; ++r)
        t += zavro::format_text("SJUNC %d %.3f %.3f 1.0 %d %d %d 0.0 0.0\n", side + r, ground(r, side),
                                invert(r, side), r == side ? 888 : 0, r, side);
    // Superlinks 1..side the laterals, side + 1.. the collector.
    for (int r = 1; r <= side; ++r) t += zavro::format_text("CONNECT %d %d %d\n", r, r, side + r);
    for (int r = 1; r < side; ++r) t += zavro::format_text("CONNECT %d %d %d\n", side + r, side + r, side + r + 1);
    for (int r = 1; r <= side; ++r) {
        t += zavro::format_text("SLINK %d %d\n", r, side - 1);
        for (int c = 1; c <= side; ++c)
            t += zavro::format_text("NODE %d %.3f %.3f 0.0 0 %d %d 0.0 0.0\n", c, ground(r, c), invert(r, c), r, c);
        for (int c = 1; c < side; ++c) t += zavro::format_text("PIPE %d 1 0.15 0.0 0.0015 0.013 30.0 5.0 30.0\n", c);
    }
    for (int r = 1; r < side; ++r) {
        t += zavro::format_text("SLINK %d 1\n", side + r);
        for (int k = 0; k < 2; ++k)
            t += zavro::format_text("NODE %d %.3f %.3f 0.0 0 %d %d 0.0 0.0\n", k + 1, ground(r + k, side),
                                    invert(r + k, side), r + k, side);
        t += "PIPE 1 1 0.3 0.0 0.0015 0.013 30.0 0.0 0.0\n";
    }
    return t;
}

// Every lateral pipe drains the cell it lies under.
std::string grid_pipe_text() {
    const int records = side * (side - 1);
    std::string t = zavro::format_text("GRIDPIPEFILE tile drains under the field\nPIPECELLS %d\n", records);
    for (int k = 0; k < records; ++k) t += "NUMPIPES 1\n";
    for (int r = 1; r <= side; ++r)
        for (int c = 1; c < side; ++c) t += zavro::format_text("CELLIJ %d %d\nSPIPE %d %d 1.0\n", r, c, r, c);
    return t;
}

const char* project_text =
    "ZAVROPROJECT\nWATERSHED_MASK maps/mask.asc\nELEVATION maps/elevation.asc\nROWS 30\nCOLS 30\n"
    "GRIDSIZE 30.0\nTOT_TIME 120\nTIMESTEP 10\nOUTROW 30\nOUTCOL 30\nOUTSLOPE 0.001\nHYD_FREQ 5\n"
    "MAP_FREQ 100000\nSTART_DATE 2000 1 1\nSTART_TIME 0 0\nPRECIP_UNIF\nRAIN_INTENSITY 30.0\n"
    "RAIN_DURATION 60\nMANNING_N 0.035\nOVERTYPE explicit\nEVENT_MIN_Q 0\n"
    "WATER_TABLE maps/water_table.asc\nAQUIFER_BOTTOM maps/aquifer_bottom.asc\nGW_SIMULATION\n"
    "GW_BOUNDFILE maps/gw_bound.asc\nGW_UNIF_HYCOND 36.0\nGW_UNIF_POROSITY 0.3\nGW_TIMESTEP 600\n"
    "STORM_SEWER field.slk\nGRID_PIPE field.gpi\nSUMMARY field.sum\nOUTLET_HYDRO field.otl\n";

// The field's project in a fresh temporary folder, set up and run for 45
// minutes; null when it cannot be.
std::unique_ptr<zavro_bench::project_run> field_in_storm() {
    namespace fs = std::filesystem;
    char name[] = "/tmp/zavro_bench_field_XXXXXX";
    if (mkdtemp(name) == nullptr) return nullptr;
    const fs::path folder = name;
    fs::create_directory(folder / "maps");
    auto write = [&folder](const char* file, const std::string& text) { std::ofstream(folder / file) << text; };
    write("maps/elevation.asc", grid(ground));
    write("maps/mask.asc", grid([](int, int) { return 1.0; }, 0));
    write("maps/gw_bound.asc", grid([](int, int) { return 1.0; }, 0));
    write("maps/water_table.asc", grid([](int r, int c) { return ground(r, c) - 0.6; }));
    write("maps/aquifer_bottom.asc", grid([](int, int) { return 90.0; }));
    write("field.slk", network_text());
    write("field.gpi", grid_pipe_text());
    write("field.prj", project_text);
    auto run = std::make_unique<zavro_bench::project_run>(folder.string(), "field.prj");
    fs::remove_all(folder);
    if (!run->run_to(45.0) || run->state().superlink_network.drain_call_count < 2) return nullptr;
    return run;
}

void BM_subsurface_drain_step(benchmark::State& bench) {
    auto run = field_in_storm();
    if (!run) {
        bench.SkipWithError("the drained field could not be set up");
        return;
    }
    run_state& s = run->state();
    const superlink_network& net = s.superlink_network;
    int nodes = net.n_sjunc;
    for (int k = 1; k <= net.superlinks; ++k) nodes += net.superlink_cnodes[k] + 1;
    const double interval = s.drain.interval_days;
    for (auto _ : bench) {
        // Due now, one drain interval after the last step.
        s.drain.last = s.current_time - interval;
        s.drain.next = s.current_time;
        subsurface_drain_step(s);
    }
    bench.counters["nodes"] = nodes;
    bench.counters["node_updates_per_s"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_subsurface_drain_step)->Unit(benchmark::kMicrosecond);

void BM_exchange_tile_aquifer(benchmark::State& bench) {
    auto run = field_in_storm();
    if (!run) {
        bench.SkipWithError("the drained field could not be set up");
        return;
    }
    run_state& s = run->state();
    superlink_network& net = s.superlink_network;
    const tile_drain_network pipes = tile_drain_network_of(net, s.superlink_c_opt, s.superlink_drainmod);
    const tile_drain_cells cells{s.elevgw, s.bottom_elev, s.elevation};
    for (auto _ : bench) {
        benchmark::DoNotOptimize(exchange_tile_aquifer(pipes, cells, net.superlink_tile_flow, net.Q_tile_grid));
        for (int c = 1; c <= s.num_cells; ++c) net.Q_tile_grid[c] = 0;
    }
    bench.counters["records"] = net.gpi_pipecells;
    bench.counters["record_updates_per_s"] =
        benchmark::Counter(static_cast<double>(net.gpi_pipecells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_exchange_tile_aquifer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
