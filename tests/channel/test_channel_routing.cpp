#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/channel_flows.hpp"
#include "channel/channel_routing.hpp"
#include "simulation/channel_flow_route.hpp"
#include "channel/channel_routing_support.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "simulation/channel_routing_step.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using channel_test::balance_runner;
using channel_test::network;
using channel_test::trapezoid_link;

struct ChannelRouting : ::testing::Test {
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }
};

// Manning discharge of a trapezoid (bottom b, side slope z) at depth y.
double manning_q(double b, double z, double n, double slope, double y) {
    const double a = (b + z * y) * y, p = b + 2 * y * std::sqrt(1 + z * z);
    return a * std::pow(a / p, 2.0 / 3.0) / n * std::sqrt(slope);
}

// Normal depth by bisection on the closed form.
double normal_depth(double b, double z, double n, double slope, double q) {
    double lo = 0, hi = 20;
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (manning_q(b, z, n, slope, mid) < q ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Steady uniform flow: a long prismatic channel fed with Q0 at its head and
// free at its outlet settles at Manning's normal depth Q0 = A R^(2/3) S^(1/2) / n
// along its length, with Q0 at every node.
TEST_F(ChannelRouting, SteadyUniformFlowReachesManningNormalDepth) {
    const double dx = 50, slope = 0.001, n = 0.03, q0 = 5.0;
    const std::string chain = "LINKS 1\nMAXNODES 41\nCONNECT 1 0 0\n";
    // The surveyed section is the same trapezoid (bottom 5 m, side slope 1.5)
    // as points of a break-point table.
    std::string breakpoint = chain + "LINK 1\nBREAKPOINT\nDX 50\nNODES 41\nMANNINGS_N 0.03\n";
    for (int j = 1; j <= 41; ++j) {
        breakpoint += format_text("NODE %d\nELEV %.10f\n", j, 100.0 - slope * dx * (j - 1));
        if (j == 1) breakpoint += "NPAIRS 4\nNUM_INTERP 2000\nX1 0 4\nX1 6 0\nX1 11 0\nX1 17 4\n";
    }
    struct flow_case {
        const char* name;
        std::string body;
        double tolerance;  // m: the break-point table holds K at levels 2 mm apart, interpolated linearly
    } cases[] = {
        {"trapezoid", chain + trapezoid_link(1, 41, dx, 100.0, slope, 5.0, 1.5, n), 1e-6},
        {"break-point", breakpoint, 2e-3},
    };
    const double yn = normal_depth(5.0, 1.5, n, slope, q0);
    for (const flow_case& c : cases) {
        auto s = network(c.body, 0.2);
        s->first_order_chan_q = q0;
        balance_runner run(*s);
        for (int step = 0; step < 1440; ++step) run.step(15.0);
        run.expect_closed();
        for (int j = 5; j <= s->nx[1]; ++j) {
            EXPECT_NEAR(s->chan_depth[j][1], yn, c.tolerance) << c.name << " node " << j;
            EXPECT_NEAR(s->qp[j][1], q0, 1e-4 * q0) << c.name << " node " << j;
        }
    }
}

// Two headwater links of 2.5 m3/s each join a third: below the junction the
// flow is uniform with 5 m3/s at its normal depth, and water is conserved
// through the junction.
TEST_F(ChannelRouting, JunctionOfTwoLinksCarriesTheirSum) {
    const double slope = 0.001, n = 0.03;
    const std::string body = "LINKS 3\nMAXNODES 21\nCONNECT 1 3 0\nCONNECT 2 3 0\nCONNECT 3 0 2 1 2\n" +
                             trapezoid_link(1, 11, 50, 102.0, slope, 3.0, 1.0, n) +
                             trapezoid_link(2, 11, 50, 102.0, slope, 3.0, 1.0, n) +
                             trapezoid_link(3, 21, 50, 101.5, slope, 5.0, 1.5, n);
    auto s = network(body, 0.2);
    s->first_order_chan_q = 2.5;
    balance_runner run(*s);
    for (int step = 0; step < 1440; ++step) run.step(15.0);
    run.expect_closed();
    EXPECT_NEAR(s->qp[s->nx[1]][1], 2.5, 1e-4);
    EXPECT_NEAR(s->qp[s->nx[2]][2], 2.5, 1e-4);
    const double yn = normal_depth(5.0, 1.5, n, slope, 5.0);
    for (int j = 8; j <= s->nx[3]; ++j) {
        EXPECT_NEAR(s->qp[j][3], 5.0, 1e-4) << j;
        EXPECT_NEAR(s->chan_depth[j][3], yn, 1e-5) << j;
    }
}

// A weir link between two channels: at steady state the weir passes the
// inflow and the pool above it stands at the free broad-crested weir head
// H = (Q / ((2/3) Cd L sqrt(2g / 3)))^(2/3) over the crest. The pool's
// water surface is nearly level, where the square-root law is stiff: under
// the Courant limit alone it sloshed by 5 cm and the weir flow by 10 %; the
// stability limit holds it still at the default Courant limit, every 5 s
// sample over the last two hours.
TEST_F(ChannelRouting, WeirLinkPassesTheInflowAtItsHead) {
    const double q0 = 3.0, crest = 100.5, length = 5.0, cd = 0.9;
    const std::string weir = format_text(
        "LINK 2\nSTRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir\nCREST_LENGTH %g\nCREST_LOW_ELEV %g\n"
        "DISCHARGE_COEFF_FORWARD %g\nDISCHARGE_COEFF_REVERSE %g\nNODES 2\nNODE 1\nELEV 99.5\nNODE 2\nELEV 98\n",
        length, crest, cd, cd);
    const std::string body = "LINKS 3\nMAXNODES 21\nCONNECT 1 2 0\nCONNECT 2 3 1 1\nCONNECT 3 0 1 2\n" +
                             trapezoid_link(1, 21, 50, 100.0, 0.0005, 5.0, 1.0, 0.03) + weir +
                             trapezoid_link(3, 11, 50, 98.0, 0.001, 5.0, 1.0, 0.03);
    auto s = network(body, 0.3);
    ASSERT_NE(s->ltype[2] & link_structure, 0);
    s->first_order_chan_q = q0;
    balance_runner run(*s);
    for (int step = 0; step < 2880; ++step) run.step(15.0);
    const double head = std::pow(q0 / ((2.0 / 3.0) * cd * length * std::sqrt(19.62 / 3.0)), 2.0 / 3.0);
    double outlet_volume = 0;
    const int samples = 1440;
    for (int step = 0; step < samples; ++step) {
        outlet_volume += run.step(5.0).outlet;
        ASSERT_NEAR(s->yp[s->nx[1]][1] - crest, head, 1e-6 * head) << step;
        ASSERT_NEAR(s->qp[1][2], q0, 1e-6 * q0) << step;
    }
    run.expect_closed();
    EXPECT_NEAR(outlet_volume / (samples * 5.0), q0, 1e-6 * q0);
}

// A small flood wave on a steady base flow in a wide prismatic channel
// follows the linear diffusion wave (Hayami): celerity c = dQ/dA and
// diffusivity D = Q0 / (2 B S0) at the base flow, response at distance x to
// the inflow bump the convolution with x / sqrt(4 pi D t^3) exp(-(x - c t)^2 / (4 D t)).
// Tolerance: the scheme takes the conveyance of the upper node (numerical
// diffusion about c dx / 2, a tenth of D here, and the flow of a face read
// half a node upstream, dx / 2c = 40 s) and the wave, 5 % of the base flow,
// still travels a little faster than the linear wave: the peak is held to
// 5 % and its lag (about 3,900 s) to 4 %.
TEST_F(ChannelRouting, FloodWaveAttenuatesAndLagsAsTheDiffusionWave) {
    const double b = 20, n = 0.03, s0 = 0.0005, q0 = 10, dx = 100, bump = 0.5, t_peak = 3600, width = 900;
    auto s = network("LINKS 1\nMAXNODES 101\nCONNECT 1 0 0\n" + trapezoid_link(1, 101, dx, 100.0, s0, b, 0.0, n),
                     normal_depth(b, 0.0, n, s0, q0));
    auto inflow = [&](double t) { return bump * std::exp(-std::pow((t - t_peak) / width, 2)); };
    const int face = 50;  // discharge leaving node 50 crosses x = 50 dx
    const double x = face * dx;

    const double yn = normal_depth(b, 0.0, n, s0, q0), h = 1e-5;
    const double c = (manning_q(b, 0, n, s0, yn + h) - manning_q(b, 0, n, s0, yn - h)) / (2 * h * b);
    const double D = q0 / (2 * b * s0);
    auto hayami = [&](double t) {
        double sum = 0;
        const double d_tau = 5.0;
        for (double tau = d_tau / 2; tau < t; tau += d_tau) {
            const double age = t - tau;
            sum += inflow(tau) * x / std::sqrt(4 * M_PI * D * age * age * age) *
                   std::exp(-std::pow(x - c * age, 2) / (4 * D * age)) * d_tau;
        }
        return sum;
    };

    balance_runner run(*s);
    const double dt = 20;
    double model_peak = 0, model_time = 0;
    for (int step = 1; step <= 1080; ++step) {
        s->first_order_chan_q = q0 + inflow((step - 0.5) * dt);
        run.step(dt);
        const double dq = s->qp[face][1] - q0;
        if (dq > model_peak) {
            model_peak = dq;
            model_time = step * dt;
        }
    }
    run.expect_closed();
    double exact_peak = 0, exact_time = 0;
    for (double t = 60; t <= 1080 * dt; t += 20) {
        const double dq = hayami(t);
        if (dq > exact_peak) {
            exact_peak = dq;
            exact_time = t;
        }
    }
    ASSERT_LT(exact_peak, 0.8 * bump);  // the wave does attenuate over x
    EXPECT_NEAR(model_peak, exact_peak, 0.05 * exact_peak);
    EXPECT_NEAR(model_time - t_peak, exact_time - t_peak, 0.04 * (exact_time - t_peak));
}

// The Courant number bc |Q| / (A dx) sets the sub-steps: 0.1 against the
// limit 0.04 gives int(0.1 / 0.04 + 1) = 3 sub-steps whatever the flow's
// direction, the tiny remainder after the third merged into it; below the
// limit one sub-step takes the whole step.
TEST_F(ChannelRouting, CourantNumberSetsTheSubSteps) {
    const std::string body = "LINKS 1\nMAXNODES 11\nCONNECT 1 0 0\n" +
                             trapezoid_link(1, 11, 50, 100.0, 0.001, 5.0, 1.5, 0.03);
    struct courant_case {
        double courant;
        double direction;
        int sub_steps;
    } cases[] = {{0.1, 1, 3}, {0.1, -1, 3}, {0.03, 1, 1}, {0.2, -1, 6}};
    for (const courant_case& k : cases) {
        auto s = network(body, 0.5);
        double rate = 0;  // largest |Q| / (A dx), 1/s
        for (int j = 1; j <= s->nx[1]; ++j) {
            s->qp[j][1] = k.direction * (1.0 + 0.1 * j);
            rate = std::max(rate, std::fabs(s->qp[j][1]) / (s->area[j][1] * 50));
        }
        ex_flow_route_volumes v;
        ASSERT_EQ(ex_flow_route(*s, k.courant / rate, v), 0);
        EXPECT_EQ(v.sub_steps, k.sub_steps) << k.courant << " " << k.direction;
        EXPECT_EQ(v.retries, 0);
    }
}

// Nodes 0.5 m apart carrying 50 m3/s need sub-steps of about 5e-5 s to stay
// stable (0.9 S T dx^2 / Q), shorter than the routing takes: the sub-step is
// held at 0.0015 s, the warning is given once in the run (on the console and
// for the event summary), and the run's report counts every such sub-step.
TEST_F(ChannelRouting, StabilityLimitBelowTheShortestSubStepWarnsOnceAndIsCounted) {
    auto s = network("LINKS 1\nMAXNODES 11\nCONNECT 1 0 0\n" + trapezoid_link(1, 11, 0.5, 100.0, 0.001, 10.0, 0.0, 0.03),
                     2.7);
    for (int j = 1; j <= s->nx[1]; ++j) s->qp[j][1] = 50.0;
    s->first_order_chan_q = 50.0;
    std::string console;
    {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        for (int call = 0; call < 2; ++call) {
            ex_flow_route_volumes v;
            ASSERT_EQ(ex_flow_route(*s, 0.003, v), 0);
            EXPECT_EQ(v.sub_steps, 2);
        }
        console = out.finish();
    }
    const channel_routing_memory& m = s->routing_memory;
    EXPECT_EQ(m.steps_held_at_floor, 4);
    EXPECT_EQ(m.stable_sub_steps, 4);
    EXPECT_DOUBLE_EQ(m.shortest_sub_step_s, 0.0015);
    EXPECT_LT(m.smallest_stable_step_s, 1e-4);
    ASSERT_EQ(s->run_warnings.size(), 1u);
    EXPECT_EQ(s->run_warnings[0].times, 1);
    EXPECT_EQ(console, s->run_warnings[0].text);
    EXPECT_EQ(console.rfind("Warning: to stay stable the explicit channel routing needed a sub-step of 0.0000", 0), 0u)
        << console;
    EXPECT_NE(console.find("but it takes none shorter than 0.0015 s"), std::string::npos) << console;

    zavro_test::temp_dir dir;
    std::FILE* f = std::fopen((dir / "report.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    write_channel_step_report(f, m);
    std::fclose(f);
    EXPECT_EQ(zavro_test::read_file(dir / "report.txt"),
              "CHANNEL ROUTING SUB-STEPS\n"
              "Explicit channel sub-steps=                                  4\n"
              "Shortest explicit channel sub-step (s)=                 0.0015\n"
              "Sub-steps shortened by the stability limit=                  4\n" +
                  format_text("Stability limit at its tightest (s)=            %14.6lf\n", m.smallest_stable_step_s) +
                  "Sub-steps the limit wanted below 0.0015 s=                   4\n\n");
}

// A full node beside empty ones on a steep bed empties faster than the
// first sub-step allows: the sub-step is given back and repeated at half
// length from the saved state until no area falls below -1e-8; no area ends
// negative and no water is made or lost.
TEST_F(ChannelRouting, NegativeAreaHalvesTheSubStep) {
    auto s = network("LINKS 1\nMAXNODES 6\nCONNECT 1 0 0\n" + trapezoid_link(1, 6, 10, 100.0, 0.05, 1.0, 0.0, 0.01),
                     1e-6);
    s->yp[1][1] = s->bel[1][1] + 2.0;
    ex_section(*s, section_surface_to_area, s->area);
    ex_section(*s, section_area_to_depth, s->area);
    balance_runner run(*s);
    const ex_flow_route_volumes v = run.step(30.0);
    EXPECT_GT(v.retries, 0);
    for (int j = 1; j <= s->nx[1]; ++j) EXPECT_GE(s->area[j][1], 0.0) << j;
    for (int step = 0; step < 20; ++step) run.step(30.0);
    run.expect_closed();
    EXPECT_EQ(error_state.fatal, 0);
}

// Lateral inflow, point sources and a fixed-head outlet: the fixed-head node
// keeps its area and passes on all that reaches it, so the books still close;
// a step of no length routes nothing.
TEST_F(ChannelRouting, LateralInflowPointSourceAndFixedHeadCloseTheBalance) {
    auto s = network("LINKS 1\nMAXNODES 11\nCONNECT 1 0 0\n" +
                         trapezoid_link(1, 11, 50, 100.0, 0.001, 5.0, 1.5, 0.03),
                     0.4);
    s->head_bound = 1;
    s->chan_point_input_on = 1;
    alloc_double_vector(s->chan_point_flow, s->link_node_slots, "chan_point_flow");
    s->chan_point_flow[3 + 1 * s->maxnodes_plus_one] = 0.7;
    s->chan_point_flow[s->nx[1] + 1 * s->maxnodes_plus_one] = 0.2;  // at the fixed-head node itself
    const double outlet_area = s->area[s->nx[1]][1];
    ex_flow_route_volumes none;
    ASSERT_EQ(ex_flow_route(*s, 0.0, none), 0);
    EXPECT_EQ(none.sub_steps, 0);
    EXPECT_EQ(s->outlet_step_volume, 0.0);

    balance_runner run(*s);
    for (int step = 0; step < 200; ++step) {
        for (int j = 1; j <= s->nx[1]; ++j) s->qlat[j][1] = j % 2 ? 2e-3 : -1e-4;  // m2/s
        run.step(20.0);
    }
    run.expect_closed();
    EXPECT_DOUBLE_EQ(s->area[s->nx[1]][1], outlet_area);
    EXPECT_GT(s->total_lateral_flow_into_channels, 0.0);
    EXPECT_LT(s->total_lateral_flow_out_of_channels, 0.0);
}

// The step itself: due on its schedule, routes and books the outlet volume
// in m3 and the discharge in m3/s, clears the lateral inflow and moves its
// clock; a step with no water to route books no outlet volume.
TEST_F(ChannelRouting, RoutingStepBooksTheOutletAndClearsTheLateralInflow) {
    auto s = network("LINKS 1\nMAXNODES 11\nCONNECT 1 0 0\n" +
                         trapezoid_link(1, 11, 50, 100.0, 0.001, 5.0, 1.5, 0.03),
                     0.4);
    s->chan_explic = 1;
    s->chan_has_water = 1;
    s->first_order_chan_q = 1.0;
    const double t0 = 2451545.0, step_days = 60.0 / 86400.0;
    s->current_time = t0;
    s->channel.set_interval(60.0);
    s->channel.last = t0 - step_days;
    s->channel.next = t0;
    for (int j = 1; j <= s->nx[1]; ++j) s->qlat[j][1] = 1e-3;

    const double before = channel_test::storage(*s);
    channel_routing_step(*s);
    ASSERT_EQ(error_state.fatal, 0);
    EXPECT_GT(s->outlet_step_volume, 0.0);
    EXPECT_DOUBLE_EQ(s->event_discharge_volume, s->outlet_step_volume);
    EXPECT_DOUBLE_EQ(s->total_amount_of_discharge, s->outlet_step_volume);
    EXPECT_DOUBLE_EQ(s->qout, s->qp[s->nx[1]][1]);
    EXPECT_LT(s->qout, 10.0);  // a discharge, not a volume
    EXPECT_NEAR(s->total_lateral_flow_into_channels, 1e-3 * 50 * 10 * 60, 1e-9);
    EXPECT_NEAR(channel_test::storage(*s) - before,
                s->total_lateral_flow_into_channels + 60.0 - s->outlet_step_volume, 1e-9);
    for (int j = 1; j <= s->nx[1]; ++j) EXPECT_EQ(s->qlat[j][1], 0.0);
    EXPECT_DOUBLE_EQ(s->channel.next, t0 + step_days);
    EXPECT_EQ(s->chan_route_count, 1);

    // Not due again at the same time.
    channel_routing_step(*s);
    EXPECT_EQ(s->chan_route_count, 1);

    // Due, but the channels are marked dry: nothing routed, nothing booked.
    const double booked = s->event_discharge_volume;
    s->chan_has_water = 0;
    s->current_time = s->channel.next;
    channel_routing_step(*s);
    EXPECT_EQ(s->chan_route_count, 1);
    EXPECT_DOUBLE_EQ(s->event_discharge_volume, booked);
    EXPECT_EQ(s->outlet_step_volume, 0.0);
}

}  // namespace
