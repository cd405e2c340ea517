// The explicit routing call: water conservation and non-negative depths, the
// sub-step control (cuts, give-up, carried step, sweep order), the outlet,
// the flux units, head-boundary cells and both kinds of lakes.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "test_overland_grid.hpp"

namespace overland_test {
namespace {

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

double smallest_depth(const test_grid& g) {
    double least = g.h[1];
    for (int k = 1; k <= g.n; ++k) least = std::min(least, g.h[k]);
    return least;
}

// A bumpy 70 x 70 grid (enough cells for the parallel loops) with uneven
// water, retention on some cells, a dike line and a few head cells.
void make_bumpy(test_grid& g) {
    for (int k = 1; k <= g.n; ++k) {
        g.z[k] += 0.3 * std::sin(0.7 * k) + 0.2 * std::cos(1.3 * k);
        g.h[k] = 0.002 + 0.05 * (0.5 + 0.5 * std::sin(0.37 * k));
        g.r[k] = (k % 7 == 0) ? 0.01 : 0.0;
    }
    g.slopes_from_ground();
    g.dike = ivec1::zeroed(g.n);
    for (int col = 10; col <= 40; ++col) g.dike[g.cell(30, col)] = 4;
    g.boundary = ivec1::zeroed(g.n);
    for (int k = 101; k <= g.n; k += 997) g.boundary[k] = 3;
}

// Every call, with its cuts and restarts: water before + water the head cells
// gave = water after + outlet + water the head cells took.
TEST(overland_explicit, conserves_water_and_is_the_same_on_any_thread_count) {
    auto run = [](int threads) {
        omp_set_num_threads(threads);
        test_grid g(70, 70, 5.0, 0.002, 0.001, 0.04);
        make_bumpy(g);
        zavro_test::capture_output quiet_console;  // cuts may print "need to split" lines
        for (int call = 0; call < 6; ++call) {
            const double before = g.surface_volume();
            head_boundary_volumes head;
            const double out = g.route(30.0, head);
            EXPECT_NEAR(before + head.out_of_head_cells, g.surface_volume() + out + head.into_head_cells,
                        1e-9 * before)
                << "call " << call;
            EXPECT_GE(smallest_depth(g), 0.0);
        }
        quiet_console.finish();
        return std::vector<double>(g.h.data() + 1, g.h.data() + 1 + g.n);
    };
    const std::vector<double> one = run(1);
    const std::vector<double> four = run(4);
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(one, four);
}

// Reverse flow (the ground rises to the east): the neighbour gives the water
// and holds 0.02 m, less than the 0.042 m the face would move in 0.5 s,
// while the owning cell is deep. The check must look at the giving cell.
TEST(overland_explicit, an_outflow_larger_than_the_giving_cell_holds_is_cut) {
    test_grid g(1, 2, 1.0, -0.5, 0.0, 0.01);
    g.chan_explic = 1;
    g.h[1] = 0.2;
    g.h[2] = 0.02;
    g.quiet = 0;
    const double before = g.surface_volume();
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    g.route(0.5);
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("need to split...(x-dir)"), std::string::npos) << printed;
    EXPECT_NE(printed.find(" *Changing overland time step to 0.17 seconds...\n"), std::string::npos) << printed;
    EXPECT_GE(g.h[2], 0.0);
    EXPECT_NEAR(g.surface_volume(), before, 1e-15);
}

// A peak cell drains through all four faces, each face within the checks but
// together far more than the cell holds in the shortest sub-step a 100 s call
// allows (100/243 s, where the stable sub-step is about 0.09 s): it gives
// exactly its water, shared equally, no depth goes below zero, and the
// emptied peak, 0.5 m above its neighbours, gets nothing back.
TEST(overland_explicit, a_cell_never_gives_more_than_it_holds) {
    test_grid g(3, 3, 1.0, 0.0, 0.0, 0.02);
    g.chan_explic = 1;
    for (int k = 1; k <= 9; ++k) g.z[k] = 100.0;
    g.z[5] = 100.5;
    g.slopes_from_ground();
    g.h[5] = 0.01;
    g.route(100.0);
    EXPECT_NEAR(g.h[5], 0.0, 1e-15);
    EXPECT_NEAR(g.surface_volume(), 0.01, 1e-15);
    for (int k = 1; k <= 9; ++k) EXPECT_GE(g.h[k], 0.0);
    for (int k : {4, 6, 8}) EXPECT_NEAR(g.h[k], g.h[2], 1e-15);
    for (int k : {3, 7, 9}) EXPECT_NEAR(g.h[k], g.h[1], 1e-15);
    // The stability limit asked for less than the call allows, and that is kept for the summary.
    EXPECT_GT(g.memory.steps_held_at_floor, 0);
    EXPECT_NEAR(g.memory.floor_step_s, 100.0 / 243.0, 1e-12);
    EXPECT_LT(g.memory.smallest_stable_step_s, g.memory.floor_step_s);
}

// After a cut the reduced step is carried into the next calls; it never
// routes past a call's end: sub-steps of 10 s in a 25 s call are 10, 10, 5.
TEST(overland_explicit, a_carried_sub_step_stops_at_the_end_of_the_call) {
    auto fresh_grid = [] {
        // Rough enough that the stability limit (some 90 s) leaves the 10 s sub-steps alone.
        test_grid g(1, 5, 10.0, 0.01, 0.0, 0.5);
        g.chan_explic = 1;
        g.h[1] = 0.05;
        g.h[2] = 0.03;
        return g;
    };
    struct case_t {
        double reduced, call;
        std::vector<double> reference_calls;
    };
    for (const case_t& c : {case_t{10.0, 25.0, {10.0, 10.0, 5.0}}, case_t{10.0, 4.0, {4.0}}}) {
        SCOPED_TRACE(c.call);
        test_grid carried = fresh_grid();
        carried.memory.reduced_step_s = c.reduced;
        carried.memory.cut_countdown = 2;
        carried.route(c.call);
        test_grid reference = fresh_grid();
        for (double dt : c.reference_calls) {
            reference.memory = explicit_overland_memory{};
            reference.route(dt);
        }
        for (int k = 1; k <= 5; ++k) EXPECT_NEAR(carried.h[k], reference.h[k], 1e-15) << k;
    }
}

// Deep water on a steep face fails at every sub-step: five cuts to Δt/243,
// then one give-up line; the step completes with the water intact.
TEST(overland_explicit, five_cuts_then_the_call_gives_up_and_completes) {
    test_grid g(1, 2, 1.0, 1.0, 0.0, 0.01);
    g.chan_explic = 1;
    g.h[1] = 10.0;
    g.quiet = 0;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    g.route(10.0);
    const std::string printed = out.finish();
    EXPECT_EQ(count_of(printed, " *Changing overland time step to"), 5);
    EXPECT_NE(printed.find(" *Changing overland time step to 3.33 seconds...\n"), std::string::npos);
    EXPECT_NE(printed.find(" *Changing overland time step to 0.04 seconds...\n"), std::string::npos);
    EXPECT_EQ(count_of(printed, " *Time step to small to divide, continuing with current time step\n"), 1);
    EXPECT_DOUBLE_EQ(g.memory.reduced_step_s, 10.0 / 243.0);
    EXPECT_EQ(g.memory.cut_countdown, 4);
    EXPECT_GE(smallest_depth(g), 0.0);
    EXPECT_NEAR(g.surface_volume(), 10.0, 1e-12);
}

// After a cut the next four calls start with the reduced step and the fifth
// prints the reset line once; quiet prints nothing.
TEST(overland_explicit, the_reduced_step_lasts_four_calls) {
    for (int quiet : {0, 1}) {
        test_grid g(1, 3, 10.0, 0.001, 0.0, 0.05);
        g.h[1] = 0.001;
        g.quiet = quiet;
        g.memory.reduced_step_s = 2.0;
        g.memory.cut_countdown = 4;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        for (int call = 1; call <= 4; ++call) {
            g.route(10.0);
            EXPECT_EQ(g.memory.reduced_step_on, 1);
            EXPECT_EQ(g.memory.cut_countdown, 4 - call);
        }
        g.route(10.0);
        g.route(10.0);
        const std::string printed = out.finish();
        EXPECT_EQ(g.memory.reduced_step_on, 0);
        EXPECT_EQ(count_of(printed, "Resetting time step to 10.00 for overland flow...\n"), quiet ? 0 : 1) << printed;
    }
}

// The first call of a run sweeps y before x; the next call x before y.
TEST(overland_explicit, consecutive_calls_alternate_the_pass_order) {
    test_grid g(2, 2, 1.0, 1.0, 1.0, 0.01);
    g.chan_explic = 1;
    g.h[1] = 5.0;
    auto first_direction = [&] {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        g.route(0.004);  // at or below 0.005 s a failing pass gives up at once: no cut, no restart
        const std::string printed = out.finish();
        const std::size_t x = printed.find("(x-dir)"), y = printed.find("(y-dir)");
        EXPECT_NE(x, std::string::npos);
        EXPECT_NE(y, std::string::npos);
        return y < x ? 'y' : 'x';
    };
    EXPECT_EQ(first_direction(), 'y');
    EXPECT_EQ(first_direction(), 'x');
    EXPECT_EQ(first_direction(), 'y');
}

// The outlet drains at normal depth, q(h) = h^1.666667 sqrt(S) dx / n, after
// the transfers of each sub-step and implicitly: from the depth h0 it ends
// at h1 with h1 + q(h1) dt / A = h0 (one sub-step here: a lone cell has no
// face to bound it), so it passes (h0 - h1) A = q(h1) dt. Over a step far
// longer than it takes to drain it keeps a little water and never goes below
// zero; while the channels are routed it does nothing. The face fluxes hold
// m3/s after the call.
TEST(overland_explicit, outlet_and_flux_units) {
    struct outlet_case {
        std::string name;
        double dt;
        int chan_explic;
    };
    for (const outlet_case& c : {outlet_case{"ten seconds", 10.0, 0}, outlet_case{"a day and more", 1e5, 0},
                                 outlet_case{"channels routed", 10.0, 1}}) {
        SCOPED_TRACE(c.name);
        const double h0 = 0.01, area = 400.0;
        test_grid g(1, 1, 20.0, 0.0, 0.0, 0.04);
        g.outslope = 0.005;
        g.chan_explic = c.chan_explic;
        g.h[1] = h0;
        const double out = g.route(c.dt);
        const double h1 = g.h[1];
        if (c.chan_explic) {
            EXPECT_EQ(out, 0.0);
            EXPECT_EQ(h1, h0);
            continue;
        }
        const double q1 = std::pow(h1, 1.666667) * std::sqrt(0.005) * 20.0 / 0.04;
        EXPECT_GT(h1, 0.0);
        EXPECT_LT(h1, h0);
        EXPECT_NEAR(h1 + q1 * c.dt / area, h0, 1e-15);
        EXPECT_NEAR(out, (h0 - h1) * area, 1e-12);
    }

    // Two cells, one sub-step: the volume moved is the flux (m3/s) x dt.
    test_grid g(1, 2, 20.0, 0.01, 0.0, 0.04);
    g.chan_explic = 1;
    g.h[1] = 0.01;
    g.route(10.0);
    EXPECT_NEAR(g.fx[1] * 10.0, g.h[2] * 400.0, 1e-12);
}

// A strip fed by a head cell (0.05 m) drains through its outlet. At steady
// state every face passes the same flow, whatever the sub-step, so the water
// the outlet holds must not depend on the length of its sub-steps: 10 s, or
// a third of that carried after a cut. (An outlet drained explicitly from
// its depth after each sub-step's inflow held q dt / A more at the longer
// sub-step, 3 mm here, and released or withheld it whenever the sub-step
// changed.)
TEST(overland_explicit, the_outlet_holds_the_same_water_whatever_its_sub_steps) {
    auto steady = [](bool short_sub_steps) {
        test_grid g(1, 3, 30.0, 0.012, 0.0, 0.05);
        g.boundary = ivec1::zeroed(3);
        g.boundary[1] = 3;
        g.h[1] = 0.05;
        double out = 0.0;
        for (int call = 0; call < 600; ++call) {
            if (short_sub_steps) {
                g.memory.reduced_step_s = 10.0 / 3.0;
                g.memory.cut_countdown = 1;
            }
            out = g.route(10.0);
        }
        EXPECT_EQ(g.memory.smallest_sub_step_s, short_sub_steps ? 10.0 / 3.0 : 10.0);
        return std::vector<double>{g.h[2], g.h[3], out};
    };
    const std::vector<double> long_steps = steady(false), short_steps = steady(true);
    EXPECT_GT(long_steps[1], 0.01);
    for (std::size_t k = 0; k < long_steps.size(); ++k) EXPECT_NEAR(short_steps[k], long_steps[k], 1e-9) << k;
}

// Specified-head cells (types 2, 3, 9) keep their depth; what they receive is
// lost to the boundary, what they give is gained from it.
TEST(overland_explicit, head_boundary_cells_keep_their_depth) {
    test_grid g(1, 3, 10.0, 0.01, 0.0, 0.05);
    g.chan_explic = 1;
    g.boundary = ivec1::zeroed(3);
    g.boundary[1] = 3;  // gives
    g.boundary[3] = 2;  // receives
    g.h[1] = 0.2;
    g.h[2] = 0.05;
    head_boundary_volumes head;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    g.route(5.0, head);
    out.finish();
    EXPECT_DOUBLE_EQ(g.h[1], 0.2);
    EXPECT_DOUBLE_EQ(g.h[3], 0.0);
    const double gained_by_cell_2 = (g.h[2] - 0.05) * 100.0;
    EXPECT_NEAR(head.out_of_head_cells - head.into_head_cells, gained_by_cell_2, 1e-12);
    EXPECT_GT(head.into_head_cells, 0.0);
}

// A level 3 x 3 grid of 10 m cells at 100 m, Manning n 0.05, whose cell at
// (row, col) is a channel lake at `level` m holding `volume` m3.
test_grid level_grid_with_a_lake(int row, int col, double level, double volume) {
    test_grid g(3, 3, 10.0, 0.0, 0.0, 0.05);
    g.chan_explic = 1;
    for (int k = 1; k <= 9; ++k) g.z[k] = 100.0;
    g.add_channel_lakes(1);
    g.list_lake_cell(1, row, col);
    g.lake_elev[1] = level;
    g.lake_volume[1] = volume;
    return g;
}

// Channel-network lakes: a lake cell's depth never changes; water into and
// out of the lake is booked as positive volumes and the total is conserved.
// A cell with a dike on its right face still books its lower face.
TEST(overland_explicit, channel_lakes_take_and_give_water_at_their_edges) {
    test_grid g = level_grid_with_a_lake(3, 2, 100.05, 1000.0);  // cell 8
    g.h[5] = 0.3;   // above the lake: drains into it through its lower face
    g.h[7] = 0.01;  // below the lake level: the lake spills onto it
    g.dike = ivec1::zeroed(9);
    g.dike[5] = 2;
    g.h[8] = 0.05;
    const double before = g.surface_volume() + g.lake_water();
    g.route(2.0);
    EXPECT_EQ(g.lake_of[8], 1);
    EXPECT_DOUBLE_EQ(g.h[8], 0.05);
    EXPECT_GT(g.lake_in[1], 0.0);
    EXPECT_GT(g.lake_out[1], 0.0);
    EXPECT_NEAR(g.lake_volume[1], 1000.0 + g.lake_in[1] - g.lake_out[1], 1e-9);
    EXPECT_NEAR(g.surface_volume() + g.lake_water(), before, 1e-9);
}

// A lake's level holds through the call, so its edge faces spill at that
// level however little water the lake has left. A one-cell lake 0.5 m above
// its dry neighbours holds 50 m3 and would spill some 56 m3/s: over a 10 s
// call it gives exactly its 50 m3, booked once as its outflow, alike to each
// neighbour through its own faces (right and lower) and through the faces
// its left and upper neighbours own (flowing back out of it), and they pass
// it on alike to the corners; it never holds less than nothing.
TEST(overland_explicit, a_channel_lake_gives_no_more_than_it_holds) {
    test_grid g = level_grid_with_a_lake(2, 2, 100.5, 50.0);  // cell 5
    g.route(10.0);
    EXPECT_EQ(g.lake_volume[1], 0.0);
    EXPECT_NEAR(g.lake_out[1], 50.0, 1e-12);
    EXPECT_EQ(g.lake_in[1], 0.0);
    EXPECT_NEAR(g.surface_volume(), 50.0, 1e-12);
    for (int k : {4, 6, 8}) EXPECT_NEAR(g.h[k], g.h[2], 1e-14) << k;
    for (int k : {3, 7, 9}) EXPECT_NEAR(g.h[k], g.h[1], 1e-14) << k;
    EXPECT_GT(g.h[2], g.h[1]);
}

// The pond of the fixtures (a sequence lake at 98.6 m holding 150 m3) with
// a pit at 97.0 m beside it, where the ground below the pond was 99.6 m: the
// pond spills into the pit faster than it holds water. Through the whole run
// the lakes file never shows it below zero, and the balances close.
TEST(overland_explicit, a_pond_spilling_into_a_pit_never_holds_less_than_nothing) {
    zavro_test::temp_dir dir;
    std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/projects/channel_pond", dir.path(),
                          std::filesystem::copy_options::recursive);
    std::string elevation = zavro_test::read_file(dir / "maps" / "elevation.asc");
    const std::string row_below = "\n100.0 99.6 100.0\n";
    ASSERT_NE(elevation.find(row_below), std::string::npos);
    elevation.replace(elevation.find(row_below), row_below.size(), "\n100.0 97.0 100.0\n");
    zavro_test::write_file(dir / "maps" / "elevation.asc", elevation);
    const zavro_test::command_result run =
        zavro_test::run_command("cd " + dir.str() + " && " + std::string(ZAVRO_EXE) + " pond.prj");
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream lakes(zavro_test::read_file(dir / "pond.lak"));
    double t = 0, level = 0, volume = 0, least = 150.0;
    int lines = 0;
    for (; lakes >> t >> level >> volume; ++lines) least = std::min(least, volume);
    EXPECT_EQ(lines, 181);
    EXPECT_GE(least, 0.0);
    EXPECT_LT(least, 1.0);  // it did spill nearly all it had
    const std::string summary = zavro_test::read_file(dir / "pond.sum");
    EXPECT_NEAR(zavro_test::value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
    EXPECT_NEAR(zavro_test::value_after(summary, "Perennial lake mass bal error m^3="), 0.0, 0.005);
}

// Overland lakes: one unchecked x pass then one y pass over the whole step;
// every transfer reaches the depths once and the lake's pending change takes
// what its edge cells lost.
TEST(overland_explicit, overland_lakes_take_their_edge_flow_once) {
    test_grid g(2, 3, 10.0, 0.01, 0.01, 0.05);
    g.chan_explic = 1;
    g.oland_lake = ivec1::zeroed(6);
    g.oland_lake[6] = 1;
    g.overland_lakes.resize(2);
    g.overland_lakes[1].water_surface_elevation = g.z[6] + 0.01;
    g.uniform_depth(0.02);
    g.h[6] = 0.0;
    const double before = g.surface_volume();
    g.route(10.0);
    EXPECT_DOUBLE_EQ(g.h[6], 0.0);
    EXPECT_GT(g.overland_lakes[1].pending_volume_change, 0.0);
    EXPECT_NEAR(g.surface_volume() + g.overland_lakes[1].pending_volume_change, before, 1e-12);
    EXPECT_GE(smallest_depth(g), 0.0);
}

}  // namespace
}  // namespace overland_test

namespace overland_test {
namespace {

// The first cell of each thread's block under a static schedule of n cells.
std::vector<int> block_starts(int n, int threads) {
    std::vector<int> starts;
    for (int t = 0; t < threads; ++t) starts.push_back(1 + t * (n / threads) + std::min(t, n % threads));
    return starts;
}

// A cell's outflow and response rate need the faces of its upstream
// neighbours, which another thread computes when the cell opens a block of
// cells. One-row, one-column and square grids, with the deepest (fastest)
// water on the first cell of the blocks of 3 and 7 threads: depths, fluxes
// and the stable sub-step must not depend on the thread count.
TEST(overland_explicit, block_edges_give_the_same_step_on_any_thread_count) {
    struct shape {
        int rows, cols;
    };
    for (const shape s : {shape{1, 4500}, shape{4500, 1}, shape{67, 67}}) {
        auto run = [&](int threads) {
            omp_set_num_threads(threads);
            test_grid g(s.rows, s.cols, 2.0, s.cols > 1 ? 0.01 : 0.0, s.rows > 1 ? 0.004 : 0.0, 0.03);
            for (int k = 1; k <= g.n; ++k) g.h[k] = 0.002 + 0.001 * (k % 5);
            for (int t : {3, 7})
                for (int k : block_starts(g.n, t)) g.h[k] = 0.02;
            for (int call = 0; call < 3; ++call) g.route(2.0);
            std::vector<double> result(g.h.data() + 1, g.h.data() + 1 + g.n);
            result.insert(result.end(), g.fx.data() + 1, g.fx.data() + 1 + g.n);
            result.insert(result.end(), g.fy.data() + 1, g.fy.data() + 1 + g.n);
            result.push_back(g.memory.stable_step_s);
            result.push_back(static_cast<double>(g.memory.sub_steps));
            return result;
        };
        const std::vector<double> one = run(1);
        EXPECT_EQ(one, run(3)) << s.rows << " x " << s.cols;
        EXPECT_EQ(one, run(7)) << s.rows << " x " << s.cols;
    }
    omp_set_num_threads(omp_get_num_procs());
}

// The volumes the head-boundary cells take in and give are sums over many
// cells: they, like the depths, fluxes and outlet volume, must not depend on
// how the cells are divided among threads. The bumpy grid with a whole
// southern row of fixed-head cells, routed in one block, three and eight
// uneven blocks (the cell groups of the sweep do not divide evenly), and
// more threads than groups, which leaves some threads an empty block. The
// long calls cut their sub-steps, so the passes' update is taken too. The
// threads' blocks are then sized by their speed: divisions that start far
// from even (one thread with nearly every cell, a thread with none) and move
// at every sub-step with the measured times give the same bits too.
TEST(overland_explicit, head_volumes_and_depths_are_the_same_for_any_division_of_the_cells) {
    auto run = [](int threads, const std::vector<int>& first_division = {}) {
        omp_set_num_threads(threads);
        test_grid g(70, 70, 5.0, 0.002, 0.001, 0.04);
        g.memory.face_block_start = first_division;
        make_bumpy(g);
        for (int col = 1; col <= 70; ++col) g.boundary[g.cell(70, col)] = 2;
        zavro_test::capture_output quiet_console(zavro_test::capture_output::both_streams);
        std::vector<double> result;
        for (const double dt : {10.0, 120.0}) {
            head_boundary_volumes head;
            result.push_back(g.route(dt, head));
            result.push_back(head.into_head_cells);
            result.push_back(head.out_of_head_cells);
        }
        quiet_console.finish();
        EXPECT_GT(result[1] + result[4], 0.0) << "the head row takes water";
        EXPECT_GT(g.memory.sub_steps, 3) << "the calls are sub-stepped";
        result.insert(result.end(), g.h.data() + 1, g.h.data() + 1 + g.n);
        result.insert(result.end(), g.fx.data() + 1, g.fx.data() + 1 + g.n);
        result.insert(result.end(), g.fy.data() + 1, g.fy.data() + 1 + g.n);
        result.push_back(static_cast<double>(g.memory.cuts));
        return result;
    };
    const std::vector<double> one_block = run(1);
    // 4,900 cells make 154 groups of 32: 160 threads leave six without cells.
    for (const int threads : {3, 8, 160}) EXPECT_EQ(one_block, run(threads)) << threads << " threads";
    // First cells of the blocks (on groups of 32 cells), the last 4,901; a
    // block that does not start on a group is refused for equal blocks.
    const std::vector<std::vector<int>> divisions = {
        {1, 33, 65, 97, 4901}, {1, 4801, 4833, 4865, 4901}, {1, 1, 2465, 4901}, {1, 4897, 4901}, {1, 50, 4901}};
    for (const std::vector<int>& division : divisions) {
        const int threads = static_cast<int>(division.size()) - 1;
        EXPECT_EQ(one_block, run(threads, division)) << threads << " threads from block " << division[1];
    }
    omp_set_num_threads(omp_get_num_procs());
}

// The common faces of a sub-step are computed two at a time; the pass over
// one direction computes each face alone. On dry, retained, thin (down to
// denormal depths), level, backward-flowing and edge faces both must store
// the same flux, rates and depth change.
TEST(overland_explicit, paired_faces_match_the_single_face_pass) {
    test_grid g(9, 11, 3.0, 0.0, 0.0, 0.05);
    for (int k = 1; k <= g.n; ++k) {
        g.z[k] = 10.0 + 0.02 * std::sin(1.7 * k) + 0.01 * (k % 3);
        g.rough[k] = 0.02 + 0.01 * (k % 4);
    }
    g.slopes_from_ground();
    const double depths[] = {0.0, 0.0, 1e-310, 4e-300, 1e-9, 0.0004, 0.003, 0.012, 0.002, 0.0};
    for (int k = 1; k <= g.n; ++k) {
        g.h[k] = depths[k % 10];
        g.r[k] = k % 6 == 0 ? 0.001 : 0.0;
    }
    g.h[g.cell(5, 6)] = g.h[g.cell(5, 7)] = 0.003;  // a level face
    const std::vector<double> start(g.h.data(), g.h.data() + g.n + 1);

    g.route(0.5);
    ASSERT_EQ(g.memory.sub_steps, 1);  // one sub-step: the arrays hold its faces
    for (int k = 1; k <= g.n; ++k) g.h[k] = start[k];
    explicit_overland_memory single;
    const explicit_overland_cells cells = g.cells();
    prepare_explicit_memory(cells, single);
    for (face_direction d : {face_direction::x, face_direction::y}) {
        const bool x = d == face_direction::x;
        const vec1& routed_flux = x ? g.fx : g.fy;
        const std::vector<double> routed(routed_flux.data() + 1, routed_flux.data() + 1 + g.n);
        ASSERT_EQ(overland_face_pass(face_pass_form::plain, d, 0.5, cells, single).failures, 0);
        for (int k = 1; k <= g.n; ++k)
            EXPECT_EQ(routed[k - 1], routed_flux[k] * g.dx) << k;  // m3/s after the call, m2/s from the pass
        const auto& own = x ? g.memory.owner_change_x : g.memory.owner_change_y;
        const auto& own_single = x ? single.owner_change_x : single.owner_change_y;
        EXPECT_EQ(own, own_single);
        EXPECT_EQ(x ? g.memory.owner_rate_x : g.memory.owner_rate_y, x ? single.owner_rate_x : single.owner_rate_y);
        EXPECT_EQ(x ? g.memory.neighbour_rate_x : g.memory.neighbour_rate_y,
                  x ? single.neighbour_rate_x : single.neighbour_rate_y);
    }
}

}  // namespace
}  // namespace overland_test

namespace overland_test {
namespace {

// The faces of a sub-step are computed eight cells at a time on processors
// with the 512-bit vectors, four at a time on processors with AVX2 and two at
// a time on the others; all must give the same bits on any thread count. Rough ground with dry, retained, denormal and deep water,
// dikes and wetland cells (which take the single-face law inside a group of
// four) and head cells, on grids whose cell count is no multiple of four, one
// with cells outside the watershed, a single row, a single column and a single cell.
TEST(overland_explicit, four_cell_and_paired_sweeps_agree_to_the_bit) {
    if (!four_lane_faces_available()) GTEST_SKIP() << "no AVX2 on this processor";
    struct shape {
        int rows, cols;
        bool holes = false;  // cells outside the watershed, so that neighbours skip numbers
    };
    struct setting {
        int lanes, threads;
    };
    const auto holes = [](int row, int col) { return (row * 7 + col * 3) % 11 != 0; };
    for (const shape s : {shape{67, 67}, shape{67, 67, true}, shape{1, 4501}, shape{4501, 1}, shape{9, 11},
                          shape{1, 1}, shape{1, 7}}) {
        auto run = [&](setting how) {
            omp_set_num_threads(how.threads);
            test_grid g(s.rows, s.cols, 2.0, s.cols > 1 ? 0.01 : 0.0, s.rows > 1 ? 0.004 : 0.0, 0.03,
                        s.holes ? std::function<bool(int, int)>(holes) : std::function<bool(int, int)>());
            const double depths[] = {0.0, 1e-310, 4e-300, 1e-9, 0.0004, 0.003, 0.012, 0.05, 0.002, 0.0, 0.3};
            g.dike = ivec1::zeroed(g.n);
            g.boundary = ivec1::zeroed(g.n);
            g.wetland_of = ivec1::zeroed(g.n);
            g.wetlands.resize(2);
            g.wetlands[1] = {0, 0.01, 1e-5, 0.02, 2e-5, 0, 0.1, 0};
            for (int k = 1; k <= g.n; ++k) {
                g.z[k] += 0.05 * std::sin(0.7 * k) + 0.03 * std::cos(1.3 * k);
                g.rough[k] = 0.02 + 0.01 * (k % 4);
                g.h[k] = depths[k % 11];
                g.r[k] = k % 6 == 0 ? 0.001 : 0.0;
                if (k % 29 == 0) g.dike[k] = k % 58 == 0 ? 2 : 4;
                if (k % 31 == 0) g.wetland_of[k] = 1;
                if (k % 997 == 0) g.boundary[k] = 3;
            }
            g.slopes_from_ground();
            g.memory.face_lanes = how.lanes;
            zavro_test::capture_output quiet_console;  // cuts may print "need to split" lines
            double out = 0.0;
            for (int call = 0; call < 3; ++call) out += g.route(3.0);
            quiet_console.finish();
            EXPECT_EQ(g.memory.face_lanes, how.lanes);
            std::vector<double> result(g.h.data() + 1, g.h.data() + 1 + g.n);
            for (const vec1* f : {&g.fx, &g.fy}) result.insert(result.end(), f->data() + 1, f->data() + 1 + g.n);
            for (const auto* rate : {&g.memory.owner_rate_x, &g.memory.neighbour_rate_x, &g.memory.owner_rate_y,
                                     &g.memory.neighbour_rate_y})
                result.insert(result.end(), rate->begin(), rate->end());
            result.push_back(out);
            result.push_back(g.memory.stable_step_s);
            result.push_back(g.memory.smallest_sub_step_s);
            result.push_back(static_cast<double>(g.memory.sub_steps));
            return result;
        };
        const std::vector<double> paired = run({2, 1});
        std::vector<setting> settings = {{4, 1}, {4, 3}, {4, 7}, {2, 5}};
        if (eight_lane_faces_available()) settings.insert(settings.end(), {{8, 1}, {8, 3}, {8, 7}});
        for (const setting how : settings)
            EXPECT_EQ(paired, run(how)) << s.rows << " x " << s.cols << (s.holes ? " with holes, " : ", ")
                                        << how.lanes << " lanes, " << how.threads << " threads";
    }
    omp_set_num_threads(omp_get_num_procs());
}

}  // namespace
}  // namespace overland_test
