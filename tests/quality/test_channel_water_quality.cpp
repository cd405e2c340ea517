// Advection and dispersion of a constituent in the channel links, on networks
// built by hand: uniform channels for the closed forms and a small network
// with a junction, a lake and two structures for the balances and the faces.
// Concentrations g/m3, masses g; `qp_vol` is the water through each node's
// downstream face in the channel step, set as the routing would.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "channel/channel_state.hpp"
#include "channel_wq_test_network.hpp"
#include "quality/channel_water_quality.hpp"

namespace {

using namespace zavro;
using channel_wq_test::link_spec;
using channel_wq_test::test_channel;

// One link of `n` nodes, `dx` m apart, `area` m2, steady flow `q` m3/s for steps of `dt` s.
test_channel uniform_channel(int n, double dx, double node_area, double q, double dt) {
    test_channel c({{link_trapezoid, n, dx, {}, 0}}, node_area);
    for (int j = 1; j <= n; ++j) c.qp_vol[j][1] = q * dt;
    return c;
}

// Spatial mean and variance of the drop of concentration between nodes (the
// spread of a moving step front), positions at the faces, m.
std::pair<double, double> front_moments(test_channel& c, double dx) {
    double sum = 0, first = 0, second = 0;
    for (int j = 1; j < c.nx[1]; ++j) {
        const double p = c.conc(j, 1) - c.conc(j + 1, 1), x = j * dx;
        sum += p;
        first += p * x;
        second += p * x * x;
    }
    const double mean = first / sum;
    return {mean, second / sum - mean * mean};
}

// Step of c0 entering a semi-infinite channel at x = 0 with velocity v and dispersion D.
// Ogata-Banks (1961), concentration held at c0 at the inlet:
double ogata_banks(double x, double t, double v, double D) {
    const double s = 2.0 * std::sqrt(D * t);
    return 0.5 * (std::erfc((x - v * t) / s) + std::exp(v * x / D) * std::erfc((x + v * t) / s));
}
// The same problem with the flux inlet of a channel, v c - D dc/dx = v c0 at x = 0
// (third-type inlet, Lindstrom et al. 1967):
double ogata_banks_flux_inlet(double x, double t, double v, double D) {
    const double s = 2.0 * std::sqrt(D * t);
    return 0.5 * std::erfc((x - v * t) / s) +
           std::sqrt(v * v * t / (std::numbers::pi * D)) * std::exp(-(x - v * t) * (x - v * t) / (s * s)) -
           0.5 * (1.0 + v * x / D + v * v * t / D) * std::exp(v * x / D) * std::erfc((x + v * t) / s);
}

// Ogata-Banks step, v = 0.5 m/s, D = 10 m2/s, dx = 5 m, after 3960 s (front at 1980 m, Peclet vx/D = 99).
// Numerical dispersion of upwind + trapezoidal: v dx / 2 = 1.25 m2/s; with it max |c - closed form| <= 0.0005 c0.
TEST(ChannelWaterQuality, StepInputFollowsOgataBanks) {
    constexpr double v = 0.5, D = 10.0, dx = 5.0, A = 2.0, dt = 60.0, c0 = 1.0, t_end = 3960.0;
    constexpr int n = 600;
    test_channel c = uniform_channel(n, dx, A, v * A, dt);
    c.set_disp(D);
    c.work.source_rate[c.flat(1, 1)] = v * A * c0;  // the inflow carries c0 from t = 0
    channel_wq_report last;
    for (int k = 0; k < 66; ++k) last = route_channel_water_quality(c.net(), c.work, dt);
    EXPECT_EQ(last.unconverged_sub_steps, 0);
    // N + 2d = (0.1 /s + 0.8 /s) h: the bound with dispersion sets h = 0.5 / 0.9 s.
    EXPECT_EQ(last.dispersion_sub_steps, last.sub_steps);
    EXPECT_NEAR(last.first_sub_step, 0.5 / 0.9, 1e-12);

    const double D_eff = D + v * dx / 2.0;
    double worst_flux_inlet = 0, worst_held_inlet = 0, inlet_term = 0;
    for (int j = 1; j <= 500; ++j) {
        const double x = (j - 0.5) * dx;
        const double got = c.conc(j, 1) / c0;
        worst_flux_inlet = std::max(worst_flux_inlet, std::abs(got - ogata_banks_flux_inlet(x, t_end, v, D_eff)));
        worst_held_inlet = std::max(worst_held_inlet, std::abs(got - ogata_banks(x, t_end, v, D_eff)));
        inlet_term = std::max(inlet_term, std::abs(ogata_banks(x, t_end, v, D_eff) -
                                                   ogata_banks_flux_inlet(x, t_end, v, D_eff)));
    }
    EXPECT_LT(worst_flux_inlet, 0.0005);
    // Against the held-inlet form the difference of the two inlets adds.
    EXPECT_LT(worst_held_inlet, 0.0005 + inlet_term);
    // Without the numerical dispersion the front is measurably too steep.
    double worst_physical = 0;
    for (int j = 1; j <= 500; ++j)
        worst_physical = std::max(worst_physical, std::abs(c.conc(j, 1) / c0 -
                                                           ogata_banks_flux_inlet((j - 0.5) * dx, t_end, v, D)));
    EXPECT_GT(worst_physical, worst_flux_inlet);
}

// Pure advection of a step front (D = 0) at Courant number 0.5: the front moves at v and
// spreads as 2 D_num t with D_num = v dx / 2 (trapezoidal); backward Euler would give v dx / 2 x 1.5.
TEST(ChannelWaterQuality, CorrectorIsTrapezoidalWithUpwindDispersionOnly) {
    constexpr double v = 0.5, dx = 10.0, A = 2.0, dt = 60.0;
    constexpr int n = 400;
    test_channel c = uniform_channel(n, dx, A, v * A, dt);
    for (int j = 1; j <= 20; ++j) c.set_conc(j, 1, 1.0);
    c.work.source_rate[c.flat(1, 1)] = v * A;
    auto run_to = [&](double from, double to) {
        channel_wq_report r;
        for (double t = from; t < to - 1e-9; t += dt) {
            r = route_channel_water_quality(c.net(), c.work, dt);
            EXPECT_EQ(r.sub_steps, 6);  // N = 3 at 60 s: 10 s sub-steps
            EXPECT_EQ(r.unconverged_sub_steps, 0);
        }
    };
    run_to(0, 1200);
    const auto [mean1, var1] = front_moments(c, dx);
    run_to(1200, 4800);
    const auto [mean2, var2] = front_moments(c, dx);
    EXPECT_NEAR((mean2 - mean1) / 3600.0, v, 0.005 * v);
    const double d_num = (var2 - var1) / (2.0 * 3600.0);
    EXPECT_NEAR(d_num, v * dx / 2.0, 0.02 * v * dx / 2.0);
}

// A small network: headwater links 1 and 2 join in link 3, which ends in lake 1
// (link 4); structure 5 drains the lake into link 6, structure 7 joins link 6 to
// the outlet link 8. 3 m2 at the start, 3.5 m2 at the end of the step; the lake grows.
test_channel small_network(double q) {
    test_channel c({{link_trapezoid, 4, 50.0, {}, 0},
                    {link_trapezoid, 3, 50.0, {}, 0},
                    {link_trapezoid, 3, 50.0, {1, 2}, 0},
                    {link_lake, 1, 50.0, {3}, 1},
                    {link_structure, 2, 10.0, {4}, 0},
                    {link_trapezoid, 3, 50.0, {5}, 0},
                    {link_structure, 2, 10.0, {6}, 0},
                    {link_trapezoid, 4, 50.0, {7}, 0}},
                   3.0, 1);
    for (int i = 1; i <= c.links; ++i)
        for (int j = 1; j <= c.nx[i]; ++j) {
            if (!(c.ltype[i] & link_lake)) c.area[j][i] = 3.5;
            c.qp_vol[j][i] = q;
        }
    c.qp_vol[1][4] = 0;
    c.qp_vol[1][2] = -0.1 * q;  // reverse flow inside link 2
    c.lake_volume_last_chan[1] = 1e5;
    c.lake_volume[1] = 1.02e5;
    c.set_disp(20.0);
    for (int i = 1; i <= c.links; ++i)
        for (int j = 1; j <= c.nx[i]; ++j) c.set_conc(j, i, 1.0 + 0.1 * j + 0.05 * i);
    c.work.lake_conc[1] = 2.0;
    c.work.lake_mass[1] = 2.0 * c.lake_volume_last_chan[1];
    c.work.source_rate[c.flat(1, 1)] = 5.0;
    c.work.source_rate[c.flat(1, 2)] = 2.0;
    c.work.source_rate[c.flat(4, 8)] = -1.5;  // a withdrawal at the outlet node
    c.work.lake_source_rate[1] = 0.5;
    return c;
}

// Mass in = out + stored, nodes and lake together and the lake by its own books.
TEST(ChannelWaterQuality, NetworkConservesMassToRoundOff) {
    constexpr double dt = 600.0;
    test_channel c = small_network(2.0 * dt);
    const double nodes_before = c.node_mass(), lake_before = c.work.lake_mass[1];
    const channel_wq_report r = route_channel_water_quality(c.net(), c.work, dt);
    EXPECT_GT(r.sub_steps, 1);
    EXPECT_EQ(r.unconverged_sub_steps, 0);
    const double sources = (5.0 + 2.0 - 1.5 + 0.5) * dt;
    const double before = nodes_before + lake_before;
    const double after = c.node_mass() + c.work.lake_mass[1];
    const double out_of_network = c.work.flux_mass[c.flat(4, 8)];  // through the outlet node's downstream face
    EXPECT_GT(out_of_network, 0.0);
    EXPECT_NEAR(after, before + sources - out_of_network - r.dry_node_mass + r.clipped_mass, 1e-12 * before);
    EXPECT_GT(c.work.lake_inflow_mass[1], 0.0);
    EXPECT_GT(c.work.lake_outflow_mass[1], 0.0);
    EXPECT_NEAR(c.work.lake_mass[1],
                lake_before + c.work.lake_inflow_mass[1] - c.work.lake_outflow_mass[1] + 0.5 * dt, 1e-12 * before);
    EXPECT_NEAR(c.work.lake_conc[1], c.work.lake_mass[1] / c.lake_volume[1], 1e-12);
    for (int i : {1, 2, 3, 6, 8})
        for (int j = 1; j <= c.nx[i]; ++j) EXPECT_TRUE(std::isfinite(c.conc(j, i)) && c.conc(j, i) >= 0.0);
}

// Every face is set on every evaluation, whatever the arrays held before.
TEST(ChannelWaterQuality, FacesThatCarryNothingAreZeroNotStale) {
    constexpr double dt = 60.0, h = 60.0;
    test_channel c = small_network(2.0 * dt);
    c.area_old[3][2] = 0.0;  // node 3 of link 2 is dry at the start
    for (int j = 1; j <= 2; ++j) c.qp_vol[j][7] = 0.0;  // structure 7 passes nothing
    vec1 F = vec1::zeroed(c.work.F_start.size()), G = vec1::zeroed(c.work.G_start.size());
    for (int k = 1; k <= F.size(); ++k) F[k] = G[k] = 1e30;
    channel_wq_face_fluxes(c.net(), c.work.conc, c.work.disp, c.work.lake_conc, F, G, h, dt);
    struct face { int j, i; bool advective_zero; };
    for (const face& f : {face{2, 2, false},   // into the dry node: no dispersion
                          face{1, 4, true},    // the lake's own node
                          face{3, 6, true},    // into the structure that passes nothing
                          face{1, 7, true}, face{2, 7, true}}) {
        SCOPED_TRACE(testing::Message() << "link " << f.i << " node " << f.j);
        EXPECT_EQ(G[c.flat(f.j, f.i)], 0.0);
        if (f.advective_zero) {
            EXPECT_EQ(F[c.flat(f.j, f.i)], 0.0);
        }
    }
    // The lake's structure carries the lake's water at the lake's concentration through every face.
    for (int j = 1; j <= 2; ++j) EXPECT_DOUBLE_EQ(F[c.flat(j, 5)], 2.0 * dt * 2.0);
    // The outlet node's downstream face carries what leaves the network at the node's concentration.
    EXPECT_DOUBLE_EQ(F[c.flat(4, 8)], 2.0 * dt * c.conc(4, 8));
    EXPECT_EQ(G[c.flat(4, 8)], 0.0);
    // Reverse flow takes the downstream node's concentration.
    EXPECT_DOUBLE_EQ(F[c.flat(1, 2)], -0.1 * 2.0 * dt * c.conc(2, 2));
}

// The sub-step from the Courant number 0.5 bound, N = h |qp_vol| / (dt A dx).
TEST(ChannelWaterQuality, CourantBoundSetsTheSubStep) {
    struct row { const char* what; double q; double dt; double area_old_first; double first; int sub_steps; };
    // A = 2 m2, dx = 10 m: a node volume of 20 m3.
    for (const row& r : {row{"N = 2 over 60 s", 40.0, 60.0, 2.0, 15.0, 4},
                         row{"reverse flow, N = -2", -40.0, 60.0, 2.0, 15.0, 4},
                         row{"N = 20 over 600 s: 40 sub-steps of many passes each", 400.0, 600.0, 2.0, 15.0, 40},
                         row{"a node that fills during the step: N = 5", 40.0, 60.0, 0.0, 6.0, -1}}) {
        SCOPED_TRACE(r.what);
        test_channel c = uniform_channel(30, 10.0, 2.0, r.q / r.dt, r.dt);
        for (int j = 1; j <= 30; ++j) c.set_conc(j, 1, j <= 15 ? 5.0 : 0.0);
        c.area_old[10][1] = r.area_old_first;
        if (r.area_old_first == 0.0) c.mass(10, 1) = c.conc(10, 1) = 0.0;
        const channel_wq_report rep = route_channel_water_quality(c.net(), c.work, r.dt);
        EXPECT_DOUBLE_EQ(rep.first_sub_step, r.first);
        if (r.sub_steps > 0) {
            EXPECT_EQ(rep.sub_steps, r.sub_steps);
            EXPECT_EQ(rep.courant_sub_steps, r.sub_steps);
            EXPECT_DOUBLE_EQ(rep.shortest_sub_step, r.first);
            EXPECT_EQ(rep.unconverged_sub_steps, 0);
        }
        EXPECT_GT(rep.corrector_passes, 2 * rep.sub_steps);
        // Over 600 s the passes of the call add up past one sub-step's limit:
        // the limit is each sub-step's own, so no sub-step is cut for it.
        if (r.dt > 60.0) {
            EXPECT_GT(rep.corrector_passes, max_wq_corrector_passes);
        }
    }
}

// A nearly dry node with dispersion: its Courant number holds the sub-step at
// the 0.1 s floor, and the bound with dispersion does not take it below.
TEST(ChannelWaterQuality, NearlyDryNodeHoldsTheCourantFloor) {
    test_channel c = uniform_channel(30, 10.0, 2.0, 40.0 / 60.0, 60.0);
    c.set_disp(1.0);
    c.area_old[10][1] = c.area[10][1] = 1e-6;  // 1e-5 m3 with 40 m3 through it in the step
    const channel_wq_report rep = route_channel_water_quality(c.net(), c.work, 60.0);
    EXPECT_EQ(rep.sub_steps, 600);
    EXPECT_EQ(rep.floor_sub_steps, 600);
    EXPECT_NEAR(rep.shortest_sub_step, 0.1, 1e-9);
}

// Still water: dispersion only. A spike of mass M spreads with variance 2 D t
// (exact for the three-point dispersion and the trapezoidal rule); the
// dispersion number bound (D h / dx^2 <= 0.25 in still water) keeps the
// corrector converging.
TEST(ChannelWaterQuality, StillWaterDispersesWithinTheDispersionBound) {
    struct row { double D; int sub_steps; int dispersion_sub_steps; };
    constexpr double dt = 60.0, dx = 10.0;
    for (const row& r : {row{0.2, 1, 0},         // D dt / dx^2 = 0.12: one sub-step of dt
                         row{50.0, 120, 120}}) {  // 30 at dt: 0.5 s sub-steps
        SCOPED_TRACE(testing::Message() << "D = " << r.D);
        test_channel c = uniform_channel(201, dx, 2.0, 0.0, dt);
        c.set_disp(r.D);
        c.set_conc(101, 1, 50.0);
        const double m0 = c.node_mass();
        const channel_wq_report rep = route_channel_water_quality(c.net(), c.work, dt);
        EXPECT_EQ(rep.sub_steps, r.sub_steps);
        EXPECT_EQ(rep.dispersion_sub_steps, r.dispersion_sub_steps);
        EXPECT_EQ(rep.unconverged_sub_steps, 0);
        EXPECT_EQ(rep.floor_sub_steps, 0);
        EXPECT_NEAR(c.node_mass(), m0, 1e-12 * m0);
        double variance = 0, peak = 0;
        for (int j = 1; j <= 201; ++j) {
            ASSERT_TRUE(std::isfinite(c.conc(j, 1)));
            EXPECT_GE(c.conc(j, 1), 0.0);
            peak = std::max(peak, c.conc(j, 1));
            variance += c.mass(j, 1) * (j - 101) * dx * (j - 101) * dx;
        }
        for (int k = 1; k <= 100; ++k) EXPECT_NEAR(c.conc(101 - k, 1), c.conc(101 + k, 1), 1e-12);
        EXPECT_NEAR(variance / m0, 2.0 * r.D * dt, 1e-4 * 2.0 * r.D * dt);
        EXPECT_DOUBLE_EQ(peak, c.conc(101, 1));
    }
}

}  // namespace
