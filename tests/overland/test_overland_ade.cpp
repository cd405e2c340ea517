// The alternating-direction routing: the kinematic wave on a tilted plane,
// a grid against its transpose, water conservation and non-negative depths
// in both forms, the snow-pack flow down the water surface and the stop of a
// sub-step that became too small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "overland/overland_ade.hpp"
#include "support/test_support.hpp"
#include "test_overland_grid.hpp"

namespace overland_test {
namespace {

// Routes one call with the form `overtype`, toggling the sweep order as the
// overland step does.
struct ade_runner {
    ade_overland_memory memory;
    int order = 1;
    double route(test_grid& g, int overtype, double dt, head_boundary_volumes& head) {
        ade_overland_cells c;
        c.grid = g.cells();
        c.overtype = overtype;
        c.sweep_order = order;
        const double out = route_overland_ade(dt, c, memory, head);
        order = order == 1 ? 2 : 1;
        return out;
    }
    double route(test_grid& g, int overtype, double dt) {
        head_boundary_volumes head;
        return route(g, overtype, dt, head);
    }
};

// A plane 600 m long (30 cells of 20 m in one row), slope 0.01, Manning n
// 0.03, rain 50 mm/h, the outlet draining at normal depth. Kinematic wave:
// t_e = (L n / (S^0.5 i^(2/3)))^(3/5); before it q(t) = (S^0.5 / n) (i t)^(5/3)
// per metre of width, after it Q = i x A.
constexpr int plane_cells = 30;
constexpr double plane_dx = 20.0, plane_slope = 0.01, plane_n = 0.03, plane_rain = 0.050 / 3600.0;

double rising_limb(double t) {
    return plane_dx * std::sqrt(plane_slope) / plane_n * std::pow(plane_rain * t, 5.0 / 3.0);
}

// Tolerances reached: on the rising limb both forms run ahead of the closed
// form by about the kinematic Courant number of a step (as the explicit
// scheme): within 2.5 % at t_e/4, t_e/2 and 3 t_e/4; from 2 t_e the outlet
// passes the rain of the whole plane within 0.1 %, and at 4 t_e within 1e-6.
// Each call is compared on its own: the outflow of a call must not depend on
// which direction went first.
TEST(overland_ade, tilted_plane_follows_the_kinematic_wave_in_both_forms) {
    const double te =
        std::pow(plane_cells * plane_dx * plane_n / (std::sqrt(plane_slope) * std::pow(plane_rain, 2.0 / 3.0)), 0.6);
    const double dt = 5.0;
    const double equilibrium = plane_rain * plane_cells * plane_dx * plane_dx;
    for (int overtype : {2, 3}) {
        SCOPED_TRACE(overtype);
        test_grid g(1, plane_cells, plane_dx, plane_slope, 0.0, plane_n);
        g.outslope = plane_slope;
        ade_runner run;
        std::vector<double> q;
        double worst_balance = 0;
        for (double t = dt; t <= 4.0 * te + 1e-9; t += dt) {
            for (int k = 1; k <= g.n; ++k) g.h[k] += plane_rain * dt;
            const double stored = g.surface_volume();
            const double out = run.route(g, overtype, dt);
            worst_balance = std::max(worst_balance, std::fabs(stored - out - g.surface_volume()));
            for (int k = 1; k <= g.n; ++k) ASSERT_GE(g.h[k], 0.0);
            q.push_back(out / dt);
        }
        // The call ending at or after t, and the closed form at its end.
        auto call = [&](double t) {
            return std::min(q.size(), static_cast<std::size_t>(std::ceil(t / dt - 1e-9))) - 1;
        };
        auto closed = [&](double t) { return rising_limb(static_cast<double>(call(t) + 1) * dt); };
        for (double fraction : {0.25, 0.5, 0.75}) {
            SCOPED_TRACE(fraction);
            EXPECT_NEAR(q[call(fraction * te)] / closed(fraction * te), 1.0, 0.025);
        }
        for (std::size_t k = call(2.0 * te); k < q.size(); ++k) ASSERT_NEAR(q[k] / equilibrium, 1.0, 0.001) << k;
        EXPECT_NEAR(q.back() / equilibrium, 1.0, 1e-6);
        EXPECT_LT(worst_balance, 1e-10);
    }
}

// Steady rain on small cells, routed in steps of 5 s, until the outlet
// passes the rain of the whole grid (i x A, the closed form at equilibrium):
// a steep strip (40 cells of 10 m, slope 0.05, n 0.03, 50 mm/h) and a V-plane
// of 5 m cells, 30 rows of 21 (two sides falling 0.05 toward the middle
// column, which falls 0.02 toward the outlet at its foot; n 0.015, 100 mm/h). The outlet holds
// less than a step's outflow, and the two directions alternate in order from
// call to call. Every call from 40 minutes on must pass i x A: before the outlet
// drained by its exact recession, once per step, and before the steps were
// kept short enough for no outflow to oscillate, calls alternated by 7.5 %
// (strip, "ade-pc") and 9 % (V-plane), and "ade" read 5 % high on the V-plane.
// Reached: within 1e-6 on the strip and 3e-3 ("ade") and 7.6e-3 ("ade-pc",
// whose one pass per interval splits the directions) on the V-plane; we
// allow 1e-5 and 1e-2.
TEST(overland_ade, outlet_passes_the_rain_of_the_grid_at_every_call_whichever_direction_goes_first) {
    struct grid_case {
        const char* name;
        int rows, cols;
        double dx, n, rain_mm_h, outslope, tolerance;
    };
    const grid_case cases[] = {{"steep strip", 1, 40, 10.0, 0.03, 50.0, 0.05, 1e-5},
                               {"V-plane", 30, 21, 5.0, 0.015, 100.0, 0.02, 1e-2}};
    for (const grid_case& k : cases) {
        for (int overtype : {2, 3}) {
            SCOPED_TRACE(std::string(k.name) + (overtype == 2 ? " ade" : " ade-pc"));
            test_grid g(k.rows, k.cols, k.dx, 0.0, 0.0, k.n);
            const int middle = (k.cols + 1) / 2;
            for (int r = 1; r <= k.rows; ++r)
                for (int c = 1; c <= k.cols; ++c)
                    g.z[g.cell(r, c)] = k.rows == 1 ? 100.0 + 0.05 * k.dx * (k.cols - c)
                                                    : 100.0 + 0.02 * k.dx * (k.rows - r) +
                                                          0.05 * k.dx * std::abs(c - middle);
            g.outlet = k.rows == 1 ? g.n : g.cell(k.rows, middle);
            g.outslope = k.outslope;
            const double rain = k.rain_mm_h / 1000.0 / 3600.0, dt = 5.0;
            const double equilibrium = rain * g.n * k.dx * k.dx;
            ade_runner run;
            double worst = 0;
            for (int call = 1; call <= 720; ++call) {
                for (int c = 1; c <= g.n; ++c) g.h[c] += rain * dt;
                const double q = run.route(g, overtype, dt) / dt;
                if (call > 480) worst = std::max(worst, std::fabs(q / equilibrium - 1.0));
            }
            EXPECT_LT(worst, k.tolerance);
        }
    }
}

// A 6 x 9 grid falling toward its south-east corner with a mound on it, and
// the same ground transposed (9 x 6): rained on, then drained. The laws of the
// two directions agree for uniform roughness and no retention, so what
// differs is the order of the directions within a step (alternating from
// call to call). Reached: total outflow within 2e-8 ("ade") and 1.3e-6
// ("ade-pc") relative, depths within 0.12 % and 0.21 % of the deepest; we
// allow 1e-5 and 0.5 %.
TEST(overland_ade, a_grid_and_its_transpose_drain_alike) {
    const int rows = 6, cols = 9;
    const double dx = 10.0;
    auto ground = [&](int r, int c) {
        return 100.0 - 0.004 * dx * (r + 1.5 * c) + 0.3 * std::exp(-((r - 3.0) * (r - 3.0) + (c - 4.0) * (c - 4.0)) / 3.0);
    };
    for (int overtype : {2, 3}) {
        SCOPED_TRACE(overtype);
        test_grid a(rows, cols, dx, 0.0, 0.0, 0.04), b(cols, rows, dx, 0.0, 0.0, 0.04);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                a.z[a.cell(r, c)] = ground(r, c);
                b.z[b.cell(c, r)] = ground(r, c);
            }
        a.outslope = b.outslope = 0.01;
        ade_runner run_a, run_b;
        double out_a = 0, out_b = 0, worst = 0, deepest = 0;
        const double dt = 10.0;
        for (int step = 1; step <= 360; ++step) {
            if (step <= 120)
                for (int k = 1; k <= a.n; ++k) {
                    a.h[k] += 30e-3 / 3600.0 * dt;
                    b.h[k] += 30e-3 / 3600.0 * dt;
                }
            out_a += run_a.route(a, overtype, dt);
            out_b += run_b.route(b, overtype, dt);
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= cols; ++c) {
                    worst = std::max(worst, std::fabs(a.h[a.cell(r, c)] - b.h[b.cell(c, r)]));
                    deepest = std::max(deepest, a.h[a.cell(r, c)]);
                }
        }
        ASSERT_GT(out_a, 0.0);
        EXPECT_NEAR(out_b / out_a, 1.0, 1e-5);
        EXPECT_LT(worst, 0.005 * deepest);
    }
}

// A thin film on a steep plane with a long step: the planned outflow of the
// upper cells exceeds the water they hold. No depth turns negative, and the
// water before a call is the water after it plus the outflow, in both forms.
TEST(overland_ade, no_depth_turns_negative_and_every_call_closes_its_balance) {
    for (int overtype : {2, 3}) {
        SCOPED_TRACE(overtype);
        test_grid g(3, 5, 5.0, 0.2, 0.1, 0.01);
        g.outslope = 0.2;
        for (int k = 1; k <= g.n; ++k) g.h[k] = k % 2 ? 0.002 : 0.0005;
        ade_runner run;
        for (int step = 0; step < 20; ++step) {
            const double stored = g.surface_volume();
            const double out = run.route(g, overtype, 60.0);
            EXPECT_NEAR(stored, out + g.surface_volume(), 1e-12);
            for (int k = 1; k <= g.n; ++k) ASSERT_GE(g.h[k], 0.0) << "cell " << k << " step " << step;
            for (int k = 1; k <= g.n; ++k) g.h[k] += 0.0005;
        }
    }
}

// A negative depth handed to the routing is routed as 0, and the warning
// that says so stands in the run's warnings as well as on the console.
TEST(overland_ade, a_negative_depth_handed_in_is_warned_in_the_run) {
    zavro::run_state s;
    zavro::set_warning_run(&s);
    test_grid g(3, 5, 5.0, 0.2, 0.1, 0.01);
    g.outslope = 0.2;
    g.h[4] = -0.01;
    ade_runner run;
    zavro_test::capture_output console(zavro_test::capture_output::both_streams);
    run.route(g, 2, 60.0);
    const std::string printed = console.finish();
    zavro::set_warning_run(nullptr);
    const std::string text = "A negative number for water depth has been sent to overland routing for overland cell "
                             "4 \nValue being set to zero\n";
    EXPECT_NE(printed.find(text), std::string::npos) << printed;
    ASSERT_EQ(s.run_warnings.size(), 1u);
    EXPECT_EQ(s.run_warnings[0].text, text);
    EXPECT_GE(g.h[4], 0.0);
}

// Face flow of the x or y face of the first of two cells in a row (x) or a
// column (y), with depth h1 and h2, ground z1 and z2.
double two_cell_flow(face_direction d, double h1, double h2, double z1, double z2, double retention = 0.0,
                     int dike = 0, std::vector<wetland> wetlands = {}) {
    const bool y = d == face_direction::y;
    test_grid g(y ? 2 : 1, y ? 1 : 2, 10.0, 0.0, 0.0, 0.05);
    g.h[1] = h1;
    g.h[2] = h2;
    g.z[1] = z1;
    g.z[2] = z2;
    g.r[1] = g.r[2] = retention;
    if (dike != 0) {
        g.dike = ivec1::zeroed(2);
        g.dike[1] = dike;
    }
    if (!wetlands.empty()) {
        g.wetland_of = ivec1::zeroed(2);
        g.wetland_of[1] = g.wetland_of[2] = 1;
        g.wetlands = wetlands;
    }
    ade_overland_cells c;
    c.grid = g.cells();
    ade_overland_memory m;
    m.roughness.assign(3, 0.05);
    ade_sweep(d, g.h.data(), c, m, y ? g.fy.data() : g.fx.data());
    return y ? g.fy[1] : g.fx[1];
}

// The Manning face laws of the two directions (the y law carries the full
// upstream depth as its last factor), closed faces and level surfaces.
TEST(overland_ade, face_flows_follow_the_manning_laws_of_each_direction) {
    // r 0.01 m, h 0.11 m, S 0.001, n 0.05, dx 10 m.
    EXPECT_NEAR(two_cell_flow(face_direction::x, 0.11, 0.11, 100.01, 100.0, 0.01),
                std::pow(0.1, 5.0 / 3.0) * std::sqrt(0.001) / 0.05 * 10.0, 1e-12);
    EXPECT_NEAR(two_cell_flow(face_direction::y, 0.11, 0.11, 100.01, 100.0, 0.01),
                std::pow(0.1, 2.0 / 3.0) * 0.11 * std::sqrt(0.001) / 0.05 * 10.0, 1e-12);
    // Flow back from the neighbour is negative, out of the neighbour's depth.
    EXPECT_NEAR(two_cell_flow(face_direction::x, 0.11, 0.11, 100.0, 100.01, 0.01),
                -std::pow(0.1, 5.0 / 3.0) * std::sqrt(0.001) / 0.05 * 10.0, 1e-12);
    EXPECT_EQ(two_cell_flow(face_direction::x, 0.01, 0.0, 100.0, 100.0, 0.01), 0.0);  // at the retention depth
    EXPECT_EQ(two_cell_flow(face_direction::x, 0.3, 0.2, 100.0, 100.1), 0.0);         // level surfaces
    EXPECT_EQ(two_cell_flow(face_direction::x, 0.3, 0.0, 100.0, 99.0, 0.0, 2), 0.0);  // dike on the right face
    EXPECT_EQ(two_cell_flow(face_direction::x, 0.0, 0.3, 99.0, 100.0, 0.0, 2), 0.0);
    EXPECT_EQ(two_cell_flow(face_direction::y, 0.3, 0.0, 100.0, 99.0, 0.0, 4), 0.0);  // dike on the lower face
}

// Between two wetland cells the flow through the layer joins the two-layer
// law without a jump where the water reaches the top of the layer: both sides
// carry the face width.
TEST(overland_ade, wetland_flow_is_continuous_at_the_top_of_the_layer) {
    wetland w;
    w.layer_depth = 0.2;
    w.layer_conductivity = 1e-3;
    w.blend_depth = 0.1;
    w.linear_coefficient = 0.5;
    w.surface_roughness = 0.1;
    const std::vector<wetland> records = {wetland{}, w};
    for (face_direction d : {face_direction::x, face_direction::y}) {
        const double below = two_cell_flow(d, 0.2 - 1e-9, 0.0, 100.01, 100.0, 0.0, 0, records);
        const double above = two_cell_flow(d, 0.2 + 1e-9, 0.0, 100.01, 100.0, 0.0, 0, records);
        EXPECT_GT(below, 0.0);
        EXPECT_NEAR(above / below, 1.0, 1e-4);  // a width missing on one side would give 10
    }
}

// Two cells in a row, snow on both and lateral snow routing on: the water
// surface of the right cell is higher, so the snow-pack flow runs right to
// left, K |S| / s x dx x h of the upstream (right) cell, whatever the ground.
TEST(overland_ade, snow_pack_flow_runs_down_the_water_surface_from_the_upstream_cell) {
    test_grid g(1, 2, 10.0, 0.0, 0.0, 0.05);
    g.z[1] = 100.0;
    g.z[2] = 100.02;  // ground rises to the right
    g.h[1] = 0.01;
    g.h[2] = 0.03;
    vec1 swe = vec1::zeroed(2);
    swe[1] = swe[2] = 0.2;
    matrix1 state;
    alloc_double_matrix_named(2, 22, state, "sn_stat");
    state[1][10] = 0.67;
    state[2][10] = 0.5;
    ade_overland_cells c;
    c.grid = g.cells();
    c.snow_swe = swe.data();
    c.snow_state = state.row_table();
    c.snow_darcy = 0;  // the default coefficient
    ade_overland_memory m;
    m.roughness.assign(3, 0.05);
    ade_sweep(face_direction::x, g.h.data(), c, m, g.fx.data());
    const double S = ((100.0 + 0.01) - (100.02 + 0.03)) / 10.0;
    EXPECT_NEAR(g.fx[1], -19.98 * std::fabs(S) / 0.5 * 10.0 * 0.03, 1e-12);
    EXPECT_EQ(g.fx[2], 0.0);  // the right edge
}

// Two cells of 1 m, the first 1,000 m above the second with 0.1 m of water,
// Manning n 0.001, no outlet.
test_grid cliff() {
    test_grid g(1, 2, 1.0, 0.0, 0.0, 0.001);
    g.z[1] = 1000.0;
    g.z[2] = 0.0;
    g.h[1] = 0.1;
    g.outlet = 0;
    return g;
}

// A film on a cliff whose flow empties it faster than the shortest sub-step
// allows: the call prints the three lines, stops the run and returns -1.
TEST(overland_ade, a_sub_step_below_the_shortest_stops_the_run) {
    test_grid g = cliff();
    error_state = error_record{};
    ade_runner run;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const double result = run.route(g, 2, 1.0);
    const std::string printed = out.finish();
    EXPECT_EQ(result, -1.0);
    EXPECT_NE(printed.find("The ADE overland routing time step is getting really small\n"
                           "Reduce the model time step by a factor of 2 and try again.\n"
                           "Program stopped.\n"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(error_state.fatal);
    error_state = error_record{};
}

// The same cliff under "ade-pc", which does not stop: its passes are cut to
// the shortest bounded step, which the film's outflow still cannot follow.
// The water is kept, the memory counts those passes and the summary's step
// block and the run's warning say so.
TEST(overland_ade, passes_the_outflow_cannot_follow_even_at_the_shortest_step_are_reported) {
    test_grid g = cliff();
    ade_runner run;
    const double stored = g.surface_volume();
    EXPECT_EQ(run.route(g, 3, 1.0), 0.0);
    EXPECT_NEAR(g.surface_volume(), stored, 1e-15);
    EXPECT_GE(g.h[1], 0.0);
    EXPECT_GT(run.memory.long_steps, 0);
    EXPECT_GT(run.memory.longest_ratio, 1.0);

    const std::string warning = ade_long_step_warning(run.memory);
    EXPECT_NE(warning.find("times longer than the outflow of some cells can follow"), std::string::npos) << warning;
    zavro_test::temp_dir dir;
    std::FILE* f = std::fopen((dir / "s.sum").c_str(), "w");
    ASSERT_NE(f, nullptr);
    write_ade_step_report(f, run.memory);
    std::fclose(f);
    const std::string block = zavro_test::read_file(dir / "s.sum");
    EXPECT_EQ(zavro_test::value_after(block, "Steps longer than the outflow can follow="),
              static_cast<double>(run.memory.long_steps))
        << block;
    EXPECT_NEAR(zavro_test::value_after(block, "Shortest shortened step (s)="), 0.0011, 1e-4) << block;
    EXPECT_TRUE(ade_long_step_warning(ade_overland_memory{}).empty());
}

}  // namespace
}  // namespace overland_test
