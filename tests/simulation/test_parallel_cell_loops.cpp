// The per-cell loops of a step on grids large enough to run on many threads:
// a failure met by many cells at once is reported once, for the lowest cell,
// with the same text at any thread count; the sums of the rain step have the
// same bits at any thread count; and a whole run of the real program writes
// the same files on 1 and 4 threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "core/base/time_series.hpp"
#include "overland/overland_boundaries.hpp"
#include "simulation/precipitation_input.hpp"
#include "simulation/process_steps.hpp"
#include "simulation/rain_to_surface.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

// Well above the size below which loops keep to one thread.
constexpr int many_cells = 6 * min_parallel_cells;

struct loop_outcome {
    std::string printed;
    int code = 0, fatal = 0;
};

// Runs `loop` on `threads` threads with a clear error record and returns what it printed.
loop_outcome run_on(int threads, const std::function<void()>& loop) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    error_state = error_record{};
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    loop();
    loop_outcome o{out.finish(), error_state.code, error_state.fatal};
    omp_set_num_threads(saved);
    error_state = error_record{};
    return o;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Every loop below fails at many cells, the lowest of them `first_bad`; the
// one message must appear once and be the same on 1 and 8 threads.
TEST(ParallelLoopFailures, one_report_for_the_lowest_failing_cell_at_any_thread_count) {
    constexpr int first_bad = 5000;
    struct failing_loop {
        const char* what;
        std::function<void()> loop;
        std::string message;  // the one message, naming the lowest cell where it names one
        std::string kind;     // a part that every message of the kind holds
    };

    // Boundary series: from cell 5000 on, every cell asks for a series of its own that the index does not list.
    std::vector<int> series_type(many_cells + 1, 3);
    std::vector<double> series_id(many_cells + 1, 7.0), in_force(many_cells + 1, 0.0);
    for (int i = first_bad; i <= many_cells; ++i) series_id[i] = 100000.0 + i;

    // Surface scan: depths that are not numbers from cell 5000 on, every third cell.
    std::unique_ptr<run_state> surface = init_run_state();
    run_state& s = *surface;
    s.num_cells = many_cells;
    s.overland_depth = vec1::zeroed(many_cells);
    s.overland_flux_x = vec1::zeroed(many_cells);
    s.overland_flux_y = vec1::zeroed(many_cells);

    // Nearest gage: a grid of 100 x 60 cells of 10 m, the only gage thousands of kilometres away.
    imatrix1 mask = alloc_int_matrix(101, 61);
    for (int r = 1, k = 0; r <= 100; ++r)
        for (int c = 1; c <= 60; ++c) mask[r][c] = ++k;
    std::vector<int> nearest(6001, 0);
    const double gage_x[2] = {0, 5.0e9}, gage_y[2] = {0, 0};

    // Rain rates: negative from cell 5000 on, every other cell, on a grid without a rain source.
    std::unique_ptr<run_state> rained = init_run_state();
    run_state& r = *rained;
    r.num_cells = many_cells;
    r.rain_rate = vec1::zeroed(many_cells);

    const failing_loop loops[] = {
        {"boundary series",
         [&] {
             time_series* series = new_time_series();
             series->name = "level";
             series->times = {2451545.0, 2451546.0};
             series->values = {1.0, 2.0};
             time_series_index_add(7, series);
             set_overland_boundary_values(many_cells, series_id.data(), series_type.data(), in_force.data(),
                                          2451545.5, false);
             time_series_free_all();
         },
         "The specified time series index is 105000, but", "not found in the time series index table"},
        {"surface scan",
         [&] {
             for (int k = 1; k <= many_cells; ++k)
                 s.overland_depth[k] = k >= first_bad && k % 3 == first_bad % 3 ? std::nan("") : 0.01;
             s.water_input.last = s.current_time - 10.0 / 86400.0;
             s.water_input.next = s.current_time;
             overland_flow_step(s);
         },
         "A non-real overland flow water depth has been detected in cell 5000 after applying overland boundary "
         "conditions and overland pumping.\n",
         "A non-real overland flow water depth"},
        {"nearest gage",
         [&] { find_neighbor(1, mask, gage_x, gage_y, 1000.0, 0.0, nearest.data(), 10.0, 100, 60); },
         "Failure to identify closest raingauge in find_neighbor\n", "find_neighbor"},
        {"negative rainfall",
         [&] {
             for (int k = 1; k <= many_cells; ++k) r.rain_rate[k] = k >= first_bad && k % 2 == 0 ? -1.0 : 5.0;
             r.rain_rates_unchecked = 1;  // as a rain source marks the rates it writes
             update_rainfall_intensity(r);
         },
         "A negative rainfall has been detected for overland cell 5000, check your rainfall input for negative "
         "values\n",
         "A negative rainfall"},
    };
    for (const failing_loop& l : loops) {
        SCOPED_TRACE(l.what);
        const loop_outcome one = run_on(1, l.loop);
        const loop_outcome eight = run_on(8, l.loop);
        EXPECT_EQ(count_of(one.printed, l.message), 1u) << one.printed;
        EXPECT_EQ(count_of(one.printed, l.kind), 1u) << one.printed;
        EXPECT_EQ(eight.printed, one.printed);
        EXPECT_EQ(one.fatal, 1);
        EXPECT_EQ(eight.fatal, 1);
    }
    destroy_run_state(s);
    destroy_run_state(r);
}

// The rain of one step on many cells with rates that differ from cell to
// cell: every total, and the canopy's, has the same bits on 1, 3 and 8 threads, and the volume
// that reached the surface equals the depths gained (to round-off). A
// negative depth from cell 7000 on is reported for cell 7000 on every count.
TEST(ParallelLoopSums, rain_totals_are_the_same_on_any_thread_count) {
    const int n = many_cells;
    std::vector<double> rate(n + 1), depth(n + 1), work(n + 1);
    std::vector<int> type(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
        rate[i] = 50.0 + 37.0 * std::sin(0.37 * i);  // mm/h
        type[i] = i % 101 == 0 ? 3 : 0;              // head cells pass their rain to the boundary
    }
    rain_surface_cells cells;
    cells.num_cells = n;
    cells.cell_size = 10.0;
    cells.dt = 30.0;
    cells.rain_rate = rate.data();
    cells.overland_depth = depth.data();
    cells.overland_depth_work = work.data();
    cells.boundary_type = type.data();

    struct result {
        rain_surface_totals totals;
        std::vector<double> depth;
        int status;
    };
    auto rain_on = [&](int threads) {
        result r;
        run_on(threads, [&] {
            std::fill(depth.begin(), depth.end(), 0.0);
            r.totals.total_amount_of_precip = 123.456;  // the run's total so far
            r.status = apply_rain_to_cells(cells, r.totals);
        });
        r.depth = depth;
        return r;
    };
    const result one = rain_on(1);
    ASSERT_EQ(one.status, rain_depth_ok);
    double on_surface = 0;
    for (int i = 1; i <= n; ++i) on_surface += depth[i] * 100.0;
    EXPECT_NEAR(one.totals.total_amount_of_precip - 123.456,
                on_surface + one.totals.volume_lost_to_specified_head_boundary, 1e-9);
    for (const int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        const result many = rain_on(threads);
        EXPECT_EQ(many.status, rain_depth_ok);
        EXPECT_EQ(many.totals.total_amount_of_precip, one.totals.total_amount_of_precip);
        EXPECT_EQ(many.totals.event_reference_volume, one.totals.event_reference_volume);
        EXPECT_EQ(many.totals.event_rain_volume_sum, one.totals.event_rain_volume_sum);
        EXPECT_EQ(many.totals.volume_lost_to_specified_head_boundary,
                  one.totals.volume_lost_to_specified_head_boundary);
        EXPECT_EQ(many.depth, one.depth);
    }

    // A grid without lakes takes a shorter path than one with a lake map:
    // on a lake map without lake cells both give the same bits, with and
    // without the canopy's effective rates.
    std::vector<int> no_lake(n + 1, 0);
    std::vector<double> lake_volume(2, 0.0), effective(n + 1);
    for (int i = 1; i <= n; ++i) effective[i] = 0.8 * rate[i];
    for (const double* canopy : {static_cast<const double*>(nullptr), static_cast<const double*>(effective.data())}) {
        SCOPED_TRACE(canopy != nullptr ? "canopy" : "no canopy");
        cells.ri_eff = canopy;
        cells.lake_mask = nullptr;
        const result ground = rain_on(1);
        cells.lake_mask = no_lake.data();
        cells.lake_volume = lake_volume.data();
        const result lake_map = rain_on(1);
        cells.lake_mask = nullptr;
        EXPECT_EQ(ground.status, rain_depth_ok);
        EXPECT_EQ(lake_map.status, rain_depth_ok);
        EXPECT_EQ(ground.totals.total_amount_of_precip, lake_map.totals.total_amount_of_precip);
        EXPECT_EQ(ground.totals.event_reference_volume, lake_map.totals.event_reference_volume);
        EXPECT_EQ(ground.totals.event_rain_volume_sum, lake_map.totals.event_rain_volume_sum);
        EXPECT_EQ(ground.totals.volume_lost_to_specified_head_boundary,
                  lake_map.totals.volume_lost_to_specified_head_boundary);
        EXPECT_EQ(ground.depth, lake_map.depth);
    }
    cells.ri_eff = nullptr;

    // The volume the canopy keeps (a store of 2 mm, coefficient 0.1, 600 s) likewise.
    std::vector<double> store(n + 1, 2.0), coef(n + 1, 0.1), passed(n + 1), held(n + 1);
    auto canopy_on = [&](int threads) {
        double kept = 0;  // m3
        run_on(threads, [&] {
            std::fill(held.begin(), held.end(), 0.0);
            apply_canopy_interception(n, 600.0, store.data(), coef.data(), rate.data(), passed.data(), held.data(),
                                      kept, 10.0, 7, 1, 40.0, 0, nullptr);
        });
        return kept;
    };
    const double kept_one = canopy_on(1);
    EXPECT_GT(kept_one, 0.0);
    EXPECT_EQ(canopy_on(8), kept_one);

    for (int i = 7000; i <= n; i += 250) rate[i] = -1.0e6;
    for (const int threads : {1, 8}) EXPECT_EQ(rain_on(threads).status, -7000) << threads << " threads";
}

// The large plane of the overland case script, cut to 80 x 80 cells (6,400:
// enough for every loop to use its threads) and 10 minutes: run by the real
// program on 1 and on 4 threads, the hydrograph and the summary are the same
// byte for byte.
TEST(ParallelWholeRun, same_output_files_on_one_and_four_threads) {
    constexpr int side = 80;
    std::string map_head = "north: 800.0\nsouth: 0.0\neast: 800.0\nwest: 0.0\nrows: 80\ncols: 80\n";
    std::string mask = map_head, elevation = map_head, boundary = map_head;
    for (int r = 1; r <= side; ++r) {
        for (int c = 1; c <= side; ++c) {
            const char* gap = c > 1 ? " " : "";
            mask.append(gap).append("1");
            // 1 % to the south with a ripple, so that water also moves east and west.
            elevation.append(gap).append(std::to_string(100.0 - 0.1 * r + 0.003 * std::sin(0.7 * c + 0.3 * r)));
            boundary.append(gap).append(r == side ? "2" : "1");
        }
        mask.push_back('\n');
        elevation.push_back('\n');
        boundary.push_back('\n');
    }
    const std::string table =
        "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP boundary.idx \"Boundary\"\nOVERLAND_BOUNDARY \"Boundary\"\nNUM_IDS 2\n"
        "ID    DESCRIPTION                                                               TYPE VALUE\n"
        "     1 open ground                                                                    0 0\n"
        "     2 south edge                                                                     1 0.01\n";
    const std::string project = "ZAVROPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elevation.asc\nSUMMARY run.sum\n"
                                "OUTLET_HYDRO run.otl\nROWS 80\nCOLS 80\nGRIDSIZE 10.0\nTOT_TIME 10\nTIMESTEP 10\n"
                                "OUTROW 80\nOUTCOL 40\nOUTSLOPE 0.01\nHYD_FREQ 1\nMAP_FREQ 1000\n"
                                "START_DATE 2000 6 1\nSTART_TIME 12 0\nPRECIP_UNIF\nRAIN_INTENSITY 50.0\n"
                                "RAIN_DURATION 10\nMANNING_N 0.03\nOVERTYPE explicit\nMAPPING_TABLE boundary.cmt\n"
                                "OV_BOUNDARY\nQUIET\nNUM_THREADS ";
    std::string hydrograph[2], summary[2];
    for (const int run : {0, 1}) {
        zavro_test::temp_dir dir;
        zavro_test::write_file(dir / "mask.asc", mask);
        zavro_test::write_file(dir / "elevation.asc", elevation);
        zavro_test::write_file(dir / "boundary.idx", boundary);
        zavro_test::write_file(dir / "boundary.cmt", table);
        zavro_test::write_file(dir / "case.prj", project + (run == 0 ? "1\n" : "4\n"));
        const zavro_test::command_result r =
            zavro_test::run_command("cd '" + dir.str() + "' && '" + ZAVRO_EXE + "' case.prj");
        ASSERT_EQ(r.status, 0) << r.output;
        hydrograph[run] = zavro_test::read_file(dir / "run.otl");
        summary[run] = zavro_test::read_file(dir / "run.sum");
    }
    EXPECT_EQ(hydrograph[1], hydrograph[0]);
    EXPECT_EQ(summary[1], summary[0]);
    EXPECT_NE(summary[0].find("Volume lost to specified slope boundary:"), std::string::npos);
    EXPECT_NE(summary[0].find("Overall mass balance error =                              0.000000 percent"),
              std::string::npos)
        << summary[0];
}

}  // namespace
