// The implicit solution of the drain network on small networks built in code:
// still water, a steady state under constant inflow, uniform flow against
// Manning's normal depth, a backwater curve against the standard step, the
// three-reservoir problem, the water the network holds against what came in
// and went out, and the edge cases of the solution.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/base/error_state.hpp"
#include "groundwater/pipe_sections.hpp"
#include "groundwater/superlink_network.hpp"
#include "groundwater/superlink_solution.hpp"
#include "groundwater/superlink_step.hpp"

namespace {

using namespace zavro;

struct junction_spec {
    double bottom = 0;  // m
    double area = 1;    // plan area, m2
    bool boundary = false;
};

struct link_spec {
    int us = 1, ds = 2;
    int pipes = 1;            // pipes of equal length
    double length = 100;      // whole superlink, m
    double z_up = 1, z_down = 0;  // inverts of the end nodes, m
    double diameter = 1;      // m (height of a rectangle)
    double width = 0;         // m (rectangles)
    int type = pipe_circular;
    double manning = 0.013;
    double node_area = 0;     // surface area of every node, m2
    std::vector<double> lengths;  // pipe lengths from upstream, m (empty: `pipes` equal pipes)
};

template <class M>
M zeroed(int rows, int cols) {
    M m = M::uninitialised(rows, cols);
    std::fill_n(m.data(), m.element_count(), typename std::remove_reference_t<decltype(*m.data())>{});
    return m;
}

// A network record as the reader leaves it, in the state of the step's first
// call: heads at the junction bottoms, nodes at 1e-4 m, no flow.
void build_network(superlink_network& net, const std::vector<junction_spec>& junctions,
                   const std::vector<link_spec>& links) {
    net.n_sjunc = static_cast<int>(junctions.size());
    net.superlinks = static_cast<int>(links.size());
    int most = 1;
    for (const link_spec& l : links) most = std::max(most, l.lengths.empty() ? l.pipes : int(l.lengths.size()));
    net.max_superlink_nodes = most;
    const int nj = net.n_sjunc, nk = net.superlinks, rows = most + 1;
    const int wide = std::max(nj, nk);

    for (ivec1* v : {&net.us_sjunc, &net.ds_sjunc, &net.nnodes, &net.superlink_cnodes}) *v = ivec1::zeroed(nk);
    for (vec1* v : {&net.us_Zinv, &net.ds_Zinv}) *v = vec1::zeroed(nk);
    net.bound = ivec1::zeroed(nj);
    for (vec1* v : {&net.ground_elev, &net.junc_bottom, &net.As_sjunc, &net.sjunc_head, &net.Q_junc})
        *v = vec1::zeroed(nj);
    net.inlet_type = zeroed<imatrix1>(rows, wide);
    net.sec_type = zeroed<imatrix1>(rows, nk);
    for (matrix1* m : {&net.slink_node_Zinv, &net.As, &net.slink_node_depth, &net.Q_node, &net.diameter, &net.width,
                       &net.S0, &net.M_n, &net.dxc})
        *m = zeroed<matrix1>(rows, nk);

    for (int j = 1; j <= nj; ++j) {
        const junction_spec& s = junctions[j - 1];
        net.junc_bottom[j] = s.bottom;
        net.ground_elev[j] = s.bottom + 10;
        net.As_sjunc[j] = s.area;
        net.bound[j] = s.boundary ? 1 : 0;
        net.inlet_type[0][j] = s.boundary ? superlink_boundary_code : 0;
        net.sjunc_head[j] = s.bottom;
    }
    for (int k = 1; k <= nk; ++k) {
        const link_spec& l = links[k - 1];
        std::vector<double> dx = l.lengths;
        if (dx.empty()) dx.assign(l.pipes, l.length / l.pipes);
        const int N = static_cast<int>(dx.size());
        double total = 0;
        for (double d : dx) total += d;
        net.us_sjunc[k] = l.us;
        net.ds_sjunc[k] = l.ds;
        net.nnodes[k] = net.superlink_cnodes[k] = N;
        net.us_Zinv[k] = l.z_up;
        net.ds_Zinv[k] = l.z_down;
        double x = 0;
        for (int i = 1; i <= N + 1; ++i) {
            net.slink_node_Zinv[i][k] = l.z_up - (l.z_up - l.z_down) * x / total;
            net.slink_node_depth[i][k] = 1e-4;
            net.As[i][k] = l.node_area;
            if (i <= N) x += dx[i - 1];
        }
        for (int i = 1; i <= N; ++i) {
            net.sec_type[i][k] = l.type;
            net.diameter[i][k] = l.diameter;
            net.width[i][k] = l.width;
            net.S0[i][k] = (l.z_up - l.z_down) / total;
            net.M_n[i][k] = l.manning;
            net.dxc[i][k] = dx[i - 1];
        }
    }
    make_superlink_solution_tables(net);
}

// Puts the water surface of every junction and node at `level` (m), still.
void fill_to_level(superlink_network& net, double level) {
    for (int j = 1; j <= net.n_sjunc; ++j)
        if (!net.bound[j]) net.sjunc_head[j] = level;
    for (int k = 1; k <= net.superlinks; ++k)
        for (int i = 1; i <= net.superlink_cnodes[k] + 1; ++i)
            net.slink_node_depth[i][k] = level - net.slink_node_Zinv[i][k];
}

// Flow leaving the network into its boundary junctions, m3/s: in the last
// solution, or as the mean of the last step's sub-steps.
double outflow(const superlink_network& net, bool over_the_step = false) {
    const vec1& Qu = over_the_step ? net.Qu_step : net.Qu;
    const vec1& Qd = over_the_step ? net.Qd_step : net.Qd;
    double q = 0;
    for (int k = 1; k <= net.superlinks; ++k) {
        if (net.bound[net.ds_sjunc[k]]) q += Qd[k];
        if (net.bound[net.us_sjunc[k]]) q -= Qu[k];
    }
    return q;
}

// Manning's normal depth of a circular pipe by bisection on
// Q = (1/n) A R^(2/3) sqrt(S), A = r^2 (t - sin t cos t), P = D t, t = acos(1 - 2y/D).
double circular_normal_depth(double D, double n, double S, double Q) {
    double lo = 1e-9, hi = 0.938 * D;  // the flow peaks near 0.938 D
    for (int i = 0; i < 200; ++i) {
        const double y = 0.5 * (lo + hi);
        const double t = std::acos(1 - 2 * y / D);
        const double A = D * D / 4 * (t - std::sin(t) * std::cos(t));
        const double q = A * std::pow(A / (D * t), 2.0 / 3.0) * std::sqrt(S) / n;
        (q < Q ? lo : hi) = y;
    }
    return 0.5 * (lo + hi);
}

// Runs `steps` steps of `dt` s with the inflow `Qin` (m3/s) at junction 1.
void run_steps(superlink_network& net, int steps, double dt, double Qin) {
    for (int s = 0; s < steps; ++s) {
        net.Q_junc[1] = Qin;
        ASSERT_TRUE(solve_superlink_network(net, dt, s + 1));
    }
}

// A level pool over two superlinks in series stays still, below the crowns
// and surcharged: the pressure gradient balances the bed slope in every pipe.
TEST(superlink_solution, still_water_stays_still) {
    for (double level : {1.4, 2.6}) {
        superlink_network net;
        link_spec a, b;
        a.us = 1, a.ds = 2, a.pipes = 5, a.length = 200, a.z_up = 1.0, a.z_down = 0.8, a.node_area = 0.5;
        b.us = 2, b.ds = 3, b.pipes = 3, b.length = 120, b.z_up = 0.8, b.z_down = 0.6;
        build_network(net, {{1.0, 2.0}, {0.8, 1.5}, {0.6, 3.0}}, {a, b});
        fill_to_level(net, level);
        const double v0 = superlink_network_volume(net);
        run_steps(net, 200, 10.0, 0.0);
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(net.sjunc_head[j], level, 1e-9) << "level " << level;
        for (int k = 1; k <= 2; ++k)
            for (int i = 1; i <= net.superlink_cnodes[k]; ++i) {
                EXPECT_NEAR(net.pipe_flow[i][k], 0.0, 1e-10) << "level " << level << " pipe " << i;
                EXPECT_NEAR(net.slink_node_Zinv[i][k] + net.slink_node_depth[i][k], level, 1e-9);
            }
        EXPECT_NEAR(superlink_network_volume(net), v0, 1e-8);
    }
}

// A constant inflow at the upstream junction reaches a steady state in which
// every pipe carries it and the boundary junction receives it: through two
// superlinks in series, through a level pipe (no normal depth exists, the
// outlet falls back on the critical depth), through a one-pipe superlink and
// through a rectangular pipe. An arch has no critical depth, so its outlet
// onto a junction at the invert follows the velocity head of the end, which
// alternates from step to step: there the mean outflow of a pair of steps
// is close to the inflow, and nothing turns into a value that is not a number
// although the arch table gives no water below 3 % of the rise.
TEST(superlink_solution, constant_inflow_reaches_a_steady_outflow) {
    struct row {
        const char* name;
        int links;        // 1: one superlink 1 -> 2; 2: two in series 1 -> 2 -> 3
        int pipes;
        double drop;      // m over each superlink
        int type;
    };
    const row rows[] = {
        {"series", 2, 8, 0.4, pipe_circular},
        {"level pipe", 1, 6, 0.0, pipe_circular},
        {"one pipe", 1, 1, 0.2, pipe_circular},
        {"rectangle", 1, 5, 0.3, pipe_rectangular},
        {"arch", 1, 5, 0.3, pipe_arch},
    };
    const double Qin = 0.12;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        superlink_network net;
        std::vector<link_spec> links;
        std::vector<junction_spec> junctions;
        for (int k = 1; k <= r.links; ++k) {
            link_spec l;
            l.us = k, l.ds = k + 1, l.pipes = r.pipes, l.length = 300;
            l.z_up = 2.0 - (k - 1) * r.drop, l.z_down = l.z_up - r.drop;
            l.type = r.type, l.diameter = 1.0, l.width = 1.2;
            links.push_back(l);
            junctions.push_back({l.z_up, 2.0, false});
        }
        junctions.push_back({links.back().z_down, 1.0, true});
        build_network(net, junctions, links);
        run_steps(net, 6000, 10.0, Qin);
        const int last = net.n_sjunc;
        if (r.type == pipe_arch) {
            double pair = outflow(net);
            run_steps(net, 1, 10.0, Qin);
            pair = 0.5 * (pair + outflow(net));
            EXPECT_NEAR(pair, Qin, 1e-2 * Qin);
            for (int i = 1; i <= 3; ++i) EXPECT_NEAR(net.pipe_flow[i][1], Qin, 1e-3 * Qin);
            EXPECT_TRUE(std::isfinite(net.sjunc_head[1]));
            continue;
        }
        EXPECT_NEAR(outflow(net), Qin, 1e-6 * Qin);
        for (int k = 1; k <= r.links; ++k)
            for (int i = 1; i <= net.superlink_cnodes[k]; ++i) EXPECT_NEAR(net.pipe_flow[i][k], Qin, 1e-6 * Qin);
        // Steady: one more step changes no head; the boundary holds its bottom.
        std::vector<double> heads(net.sjunc_head.data(), net.sjunc_head.data() + last + 1);
        run_steps(net, 1, 10.0, Qin);
        for (int j = 1; j < last; ++j) EXPECT_NEAR(net.sjunc_head[j], heads[j], 1e-9);
        EXPECT_EQ(net.sjunc_head[last], net.junc_bottom[last]);
    }
}

// Uniform flow in a long circular pipe: far from the outlet the depth is
// Manning's normal depth. Q = 0.1558 D^(8/3) sqrt(S) / n is the flow that
// Chow's table of circular sections gives at y/D = 0.5 (A R^(2/3) / D^(8/3)
// = 0.1558); the bisection solves Manning's formula without the table's
// rounding. Equal 50 m pipes, and the short end pipes of a subdivision.
TEST(superlink_solution, uniform_flow_reaches_manning_normal_depth) {
    const double D = 1.0, n = 0.013, S = 0.001;
    const double Q = 0.1558 * std::pow(D, 8.0 / 3.0) * std::sqrt(S) / n;
    const double yn = circular_normal_depth(D, n, S, Q);
    EXPECT_NEAR(yn / D, 0.5, 0.0005);  // Chow's table, to its four digits

    std::vector<double> subdivided = {10, 20, 50};
    for (int i = 0; i < 57; ++i) subdivided.push_back(50);
    for (double d : {50.0, 20.0, 10.0}) subdivided.push_back(d);
    for (const std::vector<double>& lengths : {std::vector<double>(60, 50.0), subdivided}) {
        superlink_network net;
        link_spec l;
        double total = 0;
        for (double d : lengths) total += d;
        l.lengths = lengths, l.z_up = S * total, l.z_down = 0.0, l.diameter = D, l.manning = n;
        build_network(net, {{l.z_up, 1.0, false}, {0.0, 1.0, true}}, {l});
        run_steps(net, 20000, 5.0, Q);
        // The upstream half lies beyond the drawdown of the free outfall.
        const int N = net.superlink_cnodes[1];
        for (int i = 1; i <= N / 2; ++i) EXPECT_NEAR(net.slink_node_depth[i][1], yn, 2e-4 * D) << "node " << i;
        EXPECT_NEAR(net.Qd[1], Q, 1e-9);
        // At the outlet the water falls to the critical depth.
        const depth_result yc = superlink_crit_calc(pipe_circular, D, 0, Q);
        ASSERT_TRUE(yc.found());
        EXPECT_NEAR(net.slink_node_depth[N + 1][1], yc.depth, 1e-6);
        EXPECT_LT(yc.depth, yn);
    }
}

// Circular section at depth y below the crown: area and wetted perimeter.
double circle_area(double D, double y) {
    const double r = D / 2, t = std::acos((r - y) / r);
    return r * r * t - (r - y) * r * std::sin(t);
}
double circle_perimeter(double D, double y) { return D * std::acos(1 - 2 * y / D); }

// A backwater curve (M1) in a long mild sewer: 0.1 m3/s in a 1 m pipe on
// 0.0002 behind a held head, 40 pipes of 50 m. The standard-step method
// (Chow, Open-Channel Hydraulics, 10-4): from the depth at the outfall
// upstream in steps of 0.5 m, z + y + v2/2g rises by the mean Manning
// friction slope times the step. The network's steady depths lie within
// 5 mm of it at every node (its momentum keeps no velocity head, which this
// low Froude number makes small).
TEST(superlink_solution, a_backwater_curve_follows_the_standard_step) {
    const double D = 1.0, S = 0.0002, n = 0.013, Q = 0.1, L = 2000, g = 9.81;
    superlink_network net;
    link_spec l;
    l.pipes = 40, l.length = L, l.z_up = S * L, l.z_down = 0.0, l.diameter = D, l.manning = n;
    build_network(net, {{l.z_up, 1.0, false}, {0.8, 1.0, true}}, {l});
    run_steps(net, 30000, 5.0, Q);
    ASSERT_NEAR(net.Qd[1], Q, 1e-9);

    auto energy = [&](double y, double x) {
        const double A = circle_area(D, y);
        return S * (L - x) + y + Q * Q / (2 * g * A * A);
    };
    auto friction = [&](double y) {
        const double A = circle_area(D, y), R = A / circle_perimeter(D, y);
        return n * n * Q * Q / (A * A * std::pow(R, 4.0 / 3.0));
    };
    double y = net.slink_node_depth[41][1], x = L, worst = 0;
    const double step = 0.5;
    for (int s = 1; s <= int(L / step); ++s) {
        const double x_up = L - s * step, target = energy(y, x);
        double lo = 0.05 * D, hi = 0.99 * D;  // the subcritical root
        for (int it = 0; it < 100; ++it) {
            const double m = 0.5 * (lo + hi);
            (energy(m, x_up) - target - 0.5 * (friction(m) + friction(y)) * step > 0 ? hi : lo) = m;
        }
        y = 0.5 * (lo + hi), x = x_up;
        if (s % 100 == 0) worst = std::max(worst, std::fabs(y - net.slink_node_depth[41 - s / 100][1]));
    }
    EXPECT_LT(worst, 0.005);
    EXPECT_GT(net.slink_node_depth[1][1] - circular_normal_depth(D, n, S, Q), 0.1);  // a backwater, not normal depth
}

// The three-reservoir problem: three held heads (10, 6 and 2 m) joined by
// full 0.3 m pipes of 500, 800 and 600 m to one junction. Each pipe passes
// Q with H_res - H_J = Q|Q| (n2 L/(A2 R^(4/3)) + 1/(2 g A2)), Manning's
// friction and the velocity head the pipe's end gives up at the junction;
// the junction head makes the three flows add up to 0 (found by bisection).
TEST(superlink_solution, the_three_reservoir_problem) {
    const double D = 0.3, n = 0.013, g = 9.81;
    const double heads[3] = {10.0, 6.0, 2.0}, lengths[3] = {500, 800, 600};
    const double A = 3.14159 * D * D / 4, R = D / 4, A_end = 3.1415926 * D * D / 4;
    auto flow = [&](int i, double H) {
        const double r = n * n * lengths[i] / (A * A * std::pow(R, 4.0 / 3.0)) + 1 / (2 * g * A_end * A_end);
        return std::copysign(std::sqrt(std::fabs(heads[i] - H) / r), heads[i] - H);
    };
    double lo = 2, hi = 10;
    for (int it = 0; it < 200; ++it) {
        const double m = 0.5 * (lo + hi);
        (flow(0, m) + flow(1, m) + flow(2, m) > 0 ? lo : hi) = m;
    }
    const double H = 0.5 * (lo + hi);
    for (int pipes : {1, 10}) {
        SCOPED_TRACE(pipes);
        superlink_network net;
        std::vector<link_spec> links;
        for (int i = 0; i < 3; ++i) {
            link_spec l;
            l.us = i + 1, l.ds = 4, l.pipes = pipes, l.length = lengths[i], l.z_up = l.z_down = 0, l.diameter = D;
            links.push_back(l);
        }
        build_network(net, {{heads[0], 1.0, true}, {heads[1], 1.0, true}, {heads[2], 1.0, true}, {0.0, 1.0}}, links);
        for (int s = 1; s <= 20000; ++s) ASSERT_TRUE(solve_superlink_network(net, 5.0, s));
        EXPECT_NEAR(net.sjunc_head[4], H, 2e-5);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(net.Qu[i + 1], flow(i, H), 2e-5 * std::fabs(flow(i, H))) << i;
            EXPECT_NEAR(net.Qd[i + 1], flow(i, H), 2e-5 * std::fabs(flow(i, H))) << i;
        }
    }
}

// A steep pipe below a small junction fed 0.1 m3/s: ten 50 m pipes of 0.6 m
// on 0.01 under an inlet chamber of 1 m2 with a 10 s step (which swung
// between empty and surcharged on a four-step cycle and delivered 14 % more
// than it received), and pipes of 10 m on 0.05 under a chamber of 0.1 m2
// with a 30 s step, which the step control divides. Both run steadily at
// Manning's normal depth and deliver what they receive.
TEST(superlink_solution, a_small_junction_on_a_steep_pipe_runs_steadily) {
    struct steep_case {
        const char* what;
        double pipe_length, slope, chamber, dt;
        bool divided;
    };
    const double D = 0.6, n = 0.013, Q = 0.1;
    for (const steep_case& c : {steep_case{"1 m2 over 50 m pipes, 10 s", 50, 0.01, 1.0, 10, false},
                                steep_case{"0.1 m2 over 10 m pipes, 30 s", 10, 0.05, 0.1, 30, true}}) {
        SCOPED_TRACE(c.what);
        superlink_network net;
        link_spec l;
        l.pipes = 10, l.length = 10 * c.pipe_length, l.z_up = c.slope * l.length, l.z_down = 0.0, l.diameter = D;
        build_network(net, {{l.z_up, c.chamber, false}, {0.0, 1.0, true}}, {l});
        const int steps = int(7200 / c.dt);
        double lowest = 1e9, highest = -1e9, in = 0, out = 0;
        int most_sub_steps = 0;
        for (int s = 1; s <= steps; ++s) {
            net.Q_junc[1] = Q;
            most_sub_steps = std::max(most_sub_steps, advance_superlink_network(net, c.dt, s).sub_steps);
            if (s <= steps / 2) continue;
            in += Q * c.dt;
            out += net.Qd_step[1] * c.dt;
            lowest = std::min(lowest, net.sjunc_head[1]);
            highest = std::max(highest, net.sjunc_head[1]);
        }
        EXPECT_LT(highest - lowest, 1e-6);
        EXPECT_NEAR(out, in, 1e-9 * in);
        EXPECT_EQ(most_sub_steps > 1, c.divided);
        const double yn = circular_normal_depth(D, n, c.slope, Q);
        for (int i = 2; i <= 6; ++i) EXPECT_NEAR(net.slink_node_depth[i][1], yn, 1e-3 * D) << "node " << i;
    }
}

// Runs `steps` drain steps of `dt` s with the inflow `inflow(step)` (m3/s)
// at junction 1 and `node_inflow(step)` at every interior node; checks at
// every step that the water the network holds by its depths and heads is
// its starting water plus what came in less what left through its boundary
// junctions, to round-off. Returns the volume that came in, m3.
template <class Junction, class Nodes>
double run_and_check_water(superlink_network& net, int steps, double dt, Junction inflow, Nodes node_inflow) {
    const double v0 = superlink_network_volume(net);
    double in = 0, out = 0, through = 0;  // m3
    double worst = 0;
    for (int s = 1; s <= steps; ++s) {
        net.Q_junc[1] = inflow(s);
        for (int k = 1; k <= net.superlinks; ++k)
            for (int i = 2; i <= net.superlink_cnodes[k]; ++i) net.Q_node[i][k] = node_inflow(s);
        const superlink_advance a = advance_superlink_network(net, dt, s);
        EXPECT_TRUE(a.solved);
        for (int j = 1; j <= net.n_sjunc; ++j)
            if (!net.bound[j]) in += net.Q_junc[j] * dt;
        for (int k = 1; k <= net.superlinks; ++k)
            for (int i = 2; i <= net.superlink_cnodes[k]; ++i) in += net.Q_node[i][k] * dt;
        out += outflow(net, true) * dt;
        for (int k = 1; k <= net.superlinks; ++k)
            through += (std::fabs(net.Qu_step[k]) + std::fabs(net.Qd_step[k])) * dt;
        worst = std::max(worst, std::fabs(superlink_network_volume(net) - (v0 + in - out)));
        EXPECT_EQ(net.solution.made, 0.0) << "step " << s;
    }
    EXPECT_LT(worst, 1e-12 * (v0 + in + through));
    return in;
}

// The water the network holds, from its depths and heads, is what it held
// plus what came in less what went out, to round-off, however far its
// storage is from linear: a 30-minute storm through a chain of 10 m pipes
// (a circle's section, and the pressure slot where the pulse surcharges
// the pipes), a surcharged pipe of 25 x 20 m filled from empty between two
// held heads, and a rectangular pipe fed at every node. The storage of the
// half pipes at the superjunctions and the widths of the step's start made
// 38 of the surcharged pipe's 98 m3, and 14 % of a storm's water.
TEST(superlink_solution, the_network_holds_what_came_in_less_what_went_out) {
    const double pi = std::acos(-1.0);
    {
        SCOPED_TRACE("a storm pulse through a chain of 10 m pipes");
        superlink_network net;
        link_spec l;
        l.pipes = 20, l.length = 200, l.z_up = 1.0, l.z_down = 0.0, l.diameter = 0.3;
        build_network(net, {{1.0, 1.0}, {0.0, 1.0, true}}, {l});
        const double in = run_and_check_water(
            net, 360, 10.0, [pi](int s) { return s <= 180 ? 0.25 * std::sin(pi * s / 180) : 0.0; },
            [](int) { return 0.0; });
        EXPECT_GT(in, 200.0);
    }
    {
        SCOPED_TRACE("a surcharged pipe filled from empty");
        superlink_network net;
        link_spec l;
        l.pipes = 25, l.length = 500, l.z_up = 100.0, l.z_down = 99.0, l.diameter = 0.5;
        build_network(net, {{101.5, 1.0, true}, {100.0, 1.0, true}}, {l});
        run_and_check_water(net, 360, 10.0, [](int) { return 0.0; }, [](int) { return 0.0; });
        // Full from end to end: the whole pipe's section and the pressure
        // slot (0.01 D) up to the head at every node.
        double full = 0;
        for (int i = 1; i <= 26; ++i) {
            const double y = net.slink_node_depth[i][1], half = i == 1 || i == 26 ? 10.0 : 20.0;
            EXPECT_GT(y, 0.5);
            full += half * (pi * 0.0625 + 0.005 * (y - 0.5));
        }
        EXPECT_NEAR(superlink_network_volume(net), full, 1e-9);
        EXPECT_GT(full, 98.17);
    }
    {
        SCOPED_TRACE("a rectangular pipe fed at its nodes");
        superlink_network net;
        link_spec l;
        l.pipes = 8, l.length = 200, l.z_up = 0.4, l.z_down = 0.0;
        l.type = pipe_rectangular, l.diameter = 2.0, l.width = 1.0, l.node_area = 0.5;
        build_network(net, {{0.7, 1.0, true}, {0.25, 1.0, true}}, {l});
        for (int i = 1; i <= 9; ++i) net.slink_node_depth[i][1] = 0.3;
        const double in = run_and_check_water(
            net, 600, 20.0, [](int) { return 0.0; },
            [](int s) { return s <= 200 ? 0.03 * std::sin(3.14159 * s / 200) : 0.0; });
        EXPECT_GT(in, 100.0);
    }
}

// A closed network (no boundary junction) fed for ten minutes and then left
// alone comes to rest with a level water surface holding exactly what went
// in: it took up to 5 % more when its continuity stored water at the widths
// of the step's start and left the half pipes beside the junctions out.
TEST(superlink_solution, a_closed_network_at_rest_holds_what_went_in) {
    superlink_network net;
    link_spec a, b;
    a.us = 1, a.ds = 2, a.pipes = 6, a.length = 120, a.z_up = 1.0, a.z_down = 0.6, a.diameter = 0.4;
    b.us = 2, b.ds = 3, b.pipes = 4, b.length = 80, b.z_up = 0.6, b.z_down = 0.3, b.diameter = 0.4;
    build_network(net, {{1.0, 1.0}, {0.6, 0.5}, {0.3, 2.0}}, {a, b});
    const double v0 = superlink_network_volume(net);
    const double in = run_and_check_water(
        net, 1200, 10.0, [](int s) { return s <= 60 ? 0.1 : 0.0; }, [](int) { return 0.0; });
    EXPECT_NEAR(in, 60.0, 1e-12);
    EXPECT_NEAR(superlink_network_volume(net), v0 + in, 1e-10);
    for (int j = 2; j <= 3; ++j) EXPECT_NEAR(net.sjunc_head[j], net.sjunc_head[1], 1e-4) << j;
    for (int k = 1; k <= 2; ++k) EXPECT_NEAR(net.Qd[k], 0.0, 1e-5);
}

// Junctions that are all boundaries hold their bottoms, whatever flows in.
TEST(superlink_solution, boundary_junctions_keep_their_bottoms) {
    superlink_network net;
    link_spec a, b;
    a.us = 1, a.ds = 2, a.pipes = 4, a.length = 100, a.z_up = 2.0, a.z_down = 1.5;
    b.us = 2, b.ds = 3, b.pipes = 1, b.length = 40, b.z_up = 1.5, b.z_down = 1.0;
    build_network(net, {{2.3, 1.0, true}, {1.5, 1.0, true}, {1.0, 1.0, true}}, {a, b});
    for (int s = 1; s <= 50; ++s) {
        for (int j = 1; j <= 3; ++j) net.Q_junc[j] = 0.5;
        ASSERT_TRUE(solve_superlink_network(net, 10.0, s));
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(net.sjunc_head[j], net.junc_bottom[j]);
    }
    EXPECT_GT(net.Qd[1], 0.0);  // the 0.3 m held at junction 1 drains through
}

// A pipe whose mean depth reaches its crown is full with the full section of
// its own shape and a slot of 0.01 D as its water surface; a surcharged pool
// over rectangular and circular pipes stays still.
TEST(superlink_solution, full_pipes_take_their_own_full_section) {
    for (int type : {pipe_rectangular, pipe_circular}) {
        superlink_network net;
        link_spec l;
        l.pipes = 3, l.length = 60, l.z_up = 0.3, l.z_down = 0.0, l.type = type, l.diameter = 0.8, l.width = 1.5;
        build_network(net, {{0.3, 1.0}, {0.0, 1.0}}, {l});
        fill_to_level(net, 1.5);
        ASSERT_TRUE(solve_superlink_network(net, 10.0, 1));
        const double area = type == pipe_rectangular ? 0.8 * 1.5 : 3.14159 * 0.8 * 0.8 / 4;
        const double perimeter = type == pipe_rectangular ? 2 * 0.8 + 2 * 1.5 : 3.14159 * 0.8;
        for (int i = 1; i <= 3; ++i) {
            EXPECT_DOUBLE_EQ(net.solution.area[i][1], area) << "type " << type;
            EXPECT_DOUBLE_EQ(net.solution.wet_per[i][1], perimeter);
            EXPECT_DOUBLE_EQ(net.solution.top_width[i][1], 0.008);
            EXPECT_NEAR(net.pipe_flow[i][1], 0.0, 1e-12);
        }
        EXPECT_NEAR(net.sjunc_head[1], 1.5, 1e-12);
    }
}

// Twenty 20 m pipes of 0.3 m between held heads 6 m apart run surcharged,
// most nodes under many diameters of head: every pipe carries Manning's
// full-pipe flow Q = (1/n) A R^(2/3) sqrt(dH/L), A = 3.14159 D2/4 and
// R = D/4, for the drop dH from the upstream head to the water at the free
// outfall, and the head falls linearly. Taking a depth above 10 D as 0
// stopped all flow below the second node and lost 350 m3 in an hour.
TEST(superlink_solution, a_head_of_many_diameters_is_surcharge_not_a_reset) {
    superlink_network net;
    link_spec l;
    l.pipes = 20, l.length = 400, l.z_up = 100.0, l.z_down = 99.2, l.diameter = 0.3;
    build_network(net, {{106.0, 1.0, true}, {99.2, 1.0, true}}, {l});
    run_and_check_water(net, 360, 10.0, [](int) { return 0.0; }, [](int) { return 0.0; });
    const double D = 0.3, A = 3.14159 * D * D / 4, R = D / 4;
    const double end = 99.2 + net.slink_node_depth[21][1];  // water surface at the outfall, m
    const double Q = A * std::pow(R, 2.0 / 3.0) * std::sqrt((106.0 - end) / 400) / 0.013;
    for (int i = 1; i <= 20; ++i) EXPECT_NEAR(net.pipe_flow[i][1], Q, 1e-6 * Q) << "pipe " << i;
    EXPECT_GT(net.slink_node_depth[2][1], 10 * D);
    for (int i = 1; i <= 21; ++i)
        EXPECT_NEAR(net.slink_node_Zinv[i][1] + net.slink_node_depth[i][1], 106.0 - (106.0 - end) * (i - 1) / 20, 1e-6);
}

// A junction with no plan area and no superlink has no equation: the solve
// keeps the heads of the previous step, stores the warning and says so; the
// superlinks still get finite values and the next regular step goes on.
TEST(superlink_solution, singular_junction_system_keeps_the_heads) {
    superlink_network net;
    link_spec l;
    l.us = 1, l.ds = 2, l.pipes = 2, l.length = 50, l.z_up = 1.0, l.z_down = 0.5;
    build_network(net, {{1.0, 2.0}, {0.5, 1.0, true}, {3.0, 0.0}}, {l});
    fill_to_level(net, 1.2);
    net.sjunc_head[3] = 3.0;
    error_state = error_record{};
    net.Q_junc[1] = 0.1;
    EXPECT_FALSE(solve_superlink_network(net, 10.0, 7));
    EXPECT_EQ(error_state.code, 275);
    EXPECT_EQ(error_state.row, 7);
    EXPECT_EQ(error_state.col, 3);
    EXPECT_EQ(error_state.fatal, 0);
    EXPECT_EQ(net.sjunc_head[1], 1.2);
    EXPECT_EQ(net.sjunc_head[2], 0.5);
    EXPECT_EQ(net.sjunc_head[3], 3.0);
    for (int i = 1; i <= 2; ++i) EXPECT_TRUE(std::isfinite(net.pipe_flow[i][1]));
    error_state = error_record{};
}

// The tables are sized from the network they serve and made afresh for each
// run: the flows of a former run are gone.
TEST(superlink_solution, tables_fit_the_network_and_start_empty) {
    superlink_network net;
    link_spec a, b;
    a.us = 1, a.ds = 3, a.pipes = 7;
    b.us = 2, b.ds = 3, b.pipes = 2;
    build_network(net, {{1.0, 1.0}, {1.0, 1.0}, {0.0, 1.0, true}}, {a, b});
    EXPECT_EQ(net.pipe_flow.rows(), 8);
    EXPECT_EQ(net.pipe_flow.cols(), 2);
    EXPECT_EQ(net.solution.X.rows(), 8);
    EXPECT_EQ(net.solution.junctions.n, 3);
    run_steps(net, 20, 10.0, 0.2);
    EXPECT_GT(net.Qd[1], 0.0);
    make_superlink_solution_tables(net);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(net.Qu[k], 0.0);
        EXPECT_EQ(net.Qd[k], 0.0);
        for (int i = 1; i <= 8; ++i) EXPECT_EQ(net.pipe_flow[i][k], 0.0);
    }
}

// A superlink whose two ends sit in one junction takes its Qu from it and
// returns its Qd to it: water standing in such a loop (rising against its
// flow direction, so most leaves through its upstream end) drains into the
// junction, and the junction gains what the loop gives, to round-off; a
// loop booked at its downstream end only gains 3 %.
TEST(superlink_solution, a_looped_superlink_keeps_the_water) {
    superlink_network net;
    link_spec loop;
    loop.us = 1, loop.ds = 1, loop.lengths = {2, 58, 58, 2}, loop.z_up = 0.8, loop.z_down = 1.0;
    loop.type = pipe_rectangular, loop.diameter = 2.0, loop.width = 0.5;
    build_network(net, {{0.8, 200.0}}, {loop});
    net.sjunc_head[1] = 1.1;
    for (int i = 1; i <= 5; ++i)  // water held inside the loop, the ends at the junction's level
        net.slink_node_depth[i][1] = (i == 1 || i == 5 ? 1.1 : 1.6) - net.slink_node_Zinv[i][1];
    const double v0 = superlink_network_volume(net);
    double moved = 0;
    for (int s = 1; s <= 400; ++s) {
        ASSERT_TRUE(solve_superlink_network(net, 5.0, s));
        moved += (std::fabs(net.Qu[1]) + std::fabs(net.Qd[1])) * 5.0;
    }
    EXPECT_GT(moved, 20.0);
    EXPECT_NEAR(superlink_network_volume(net), v0, 1e-12 * v0);
}

// A manhole of 0.2 m2, empty, between a pipe upstream and one running fast
// downstream: the downstream pipe's momentum draws more than the manhole
// holds and its head falls below its bottom. The head is raised to the
// bottom and the flows that drew on it carry only what it had, so the
// network's water still changes by exactly what came in and went out
// (raising the head made a quarter to two fifths of what passed). A one-pipe
// superlink draws on the half pipe at its upstream end as well, which here
// keeps the manhole above its bottom.
TEST(superlink_solution, a_junction_drawn_below_its_bottom_takes_its_water_back) {
    struct drawn_case {
        const char* what;
        int pipes_down;  // pipes of the superlink drawing from the manhole
        double running;  // m3/s running away from the manhole at the start
        bool drawn_dry;  // the manhole's head falls below its bottom
    };
    for (const drawn_case& dc : {drawn_case{"a superlink with interior nodes", 4, 0.08, true},
                                 drawn_case{"a one-pipe superlink", 1, 0.08, false}}) {
        SCOPED_TRACE(dc.what);
        superlink_network net;
        link_spec up, down;
        up.us = 1, up.ds = 2, up.pipes = 3, up.length = 60, up.z_up = 1.2, up.z_down = 1.0, up.diameter = 0.3;
        down.us = 2, down.ds = 3, down.pipes = dc.pipes_down, down.length = 80, down.z_up = 1.0, down.z_down = 0.0;
        down.diameter = 0.3;
        build_network(net, {{1.2, 0.5}, {1.0, 0.2}, {0.0, 1.0, true}}, {up, down});
        for (int i = 1; i <= down.pipes + 1; ++i) net.slink_node_depth[i][2] = 0.1;
        for (int i = 1; i <= down.pipes; ++i) net.pipe_flow[i][2] = dc.running;
        net.Qu[2] = net.Qd[2] = dc.running;
        int drawn_dry = 0;
        double v = superlink_network_volume(net), worst = 0;  // m3
        for (int s = 1; s <= 30; ++s) {
            net.Q_junc[1] = 0.002;
            ASSERT_TRUE(solve_superlink_network(net, 10.0, s));
            if (net.sjunc_head[2] == net.junc_bottom[2]) ++drawn_dry;
            EXPECT_GE(net.sjunc_head[2], net.junc_bottom[2] - 0.001);
            v += (0.002 - outflow(net)) * 10.0;
            worst = std::max(worst, std::fabs(superlink_network_volume(net) - v));
        }
        EXPECT_EQ(drawn_dry > 0, dc.drawn_dry);
        EXPECT_LT(worst, 1e-13);
    }
}

}  // namespace
