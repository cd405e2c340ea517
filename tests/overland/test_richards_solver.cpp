// The Richards column step against physics nobody here wrote: the steady
// water content under a constant flux below Ks (K(theta) = flux), free
// drainage from saturation against the unit-gradient decline, the
// infiltration benchmark of Celia, Bouloutas and Zarba (1990) on the
// Haverkamp et al. (1977) sand, and the column water balance. Also: the same
// results on any number of threads, and a root zone deeper than the column.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/base/error_state.hpp"
#include "richards_columns.hpp"

namespace {

using namespace zavro;
using zavro_test::column_run;
using zavro_test::soil_law;

// Rain of `rate` cm/h over `dt` s, set on the surface before the step (the rain step's part).
void rain_on(column_run& run, double rate, double dt) {
    for (int k = 1; k <= run.cells.num_cells; ++k) run.depth[k] += rate * dt / 3600.0 / 100.0;
}

TEST(RichardsSolver, ConstantFluxBelowKsReachesTheContentWhereKEqualsTheFlux) {
    // Brooks-Corey, Ks 2 cm/h, lambda 0.5: Kr = Se^(3 + 2/lambda) = Se^7, so a flux of 0.5 cm/h
    // holds Se = 0.25^(1/7) throughout a freely draining column.
    const soil_law s;
    const double flux = 0.5;
    column_run run(1, 31, 2.0, s, -100.0);
    const double start = run.storage(1);
    const double dt = 600.0;
    for (int step = 0; step < 6 * 120; ++step) {
        rain_on(run, flux, dt);
        solve_richards_column(dt, run.c, run.cells);
    }
    const double theta = s.theta_r + (s.theta_s - s.theta_r) * std::pow(flux / s.ks, 1.0 / 7.0);
    for (int l = 1; l <= 30; ++l) EXPECT_NEAR(run.c.THETA[1][l], theta, 2e-4) << "node " << l;
    EXPECT_NEAR(run.c.WATFLUX[1][31], flux, 1e-3);
    EXPECT_EQ(run.c.bound_type[1], 1);
    EXPECT_NEAR(run.storage(1) - start, 100.0 * run.infiltrated[1] - run.recharge[1], 1e-9);
    EXPECT_NEAR(100.0 * run.infiltrated[1], flux * 120.0, 1e-9);  // every drop of rain went in
}

TEST(RichardsSolver, FreeDrainageFromSaturationFollowsTheUnitGradientDecline) {
    // A uniform column of length L drains through a unit-gradient bottom: d theta/dt = -K(theta)/L.
    // With K = Ks Se^n (n = 3 + 2/lambda) it integrates to
    //   Se^(1-n) = Se0^(1-n) + (n-1) Ks t / (L (theta_s - theta_r)).
    soil_law s;
    s.hb = -40.0;  // capillarity keeps the draining column close to uniform
    const double length = 30.0;
    const double dz = 1.0;
    const int nodes = static_cast<int>(std::lround(length / dz)) + 1;
    column_run run(1, nodes, dz, s, -0.5);  // just below saturation
    const double n = 3.0 + 2.0 / s.lambda;
    const double start = run.storage(1);
    const double se0 = (start / length - s.theta_r) / (s.theta_s - s.theta_r);
    const double dt = 900.0;
    double worst = 0.0;
    for (int step = 1; step <= 4 * 48; ++step) {
        solve_richards_column(dt, run.c, run.cells);
        const double t = step * dt / 3600.0;
        const double se = std::pow(std::pow(se0, 1.0 - n) + (n - 1.0) * s.ks * t / (length * (s.theta_s - s.theta_r)),
                                   1.0 / (1.0 - n));
        const double mean = (run.storage(1) / length - s.theta_r) / (s.theta_s - s.theta_r);
        worst = std::max(worst, std::fabs(mean - se) / se);
    }
    // The lumped form ignores the profile's curvature: the mean saturation stays within 5 % of it
    // over 48 h while it falls from 1 to about 0.5.
    EXPECT_LT(worst, 0.05);
    EXPECT_LT((run.storage(1) / length - s.theta_r) / (s.theta_s - s.theta_r), 0.55);
    EXPECT_NEAR(start - run.storage(1), run.recharge[1], 1e-9);
}

TEST(RichardsSolver, ColumnBalanceClosesForEveryIterationLimit) {
    // A storm of 3 cm/h on soil of Ks 2 cm/h ponds; the step's supply must enter in every
    // iteration of the flux state. Storage change = infiltration - drainage, and rain =
    // infiltration + water left on the surface.
    for (int limit : {1, 3, 10}) {
        const soil_law s;
        column_run run(1, 21, 2.5, s, -80.0);
        run.c.richards_iter_max = limit;
        const double start = run.storage(1);
        double rain = 0.0;
        for (int step = 0; step < 48; ++step) {
            const double rate = step < 8 ? 0.5 : step < 20 ? 3.0 : 0.0;
            rain_on(run, rate, 300.0);
            rain += rate * 300.0 / 3600.0;
            solve_richards_column(300.0, run.c, run.cells);
            EXPECT_NEAR(run.storage(1) - start, 100.0 * run.infiltrated[1] - run.recharge[1], 1e-9)
                << "limit " << limit << " step " << step;
            // Rain below Ks enters whole in every step, however many iterations the step takes.
            if (step < 8) {
                EXPECT_NEAR(run.depth[1], 0.0, 1e-12) << "limit " << limit << " step " << step;
            }
        }
        EXPECT_NEAR(rain, 100.0 * (run.infiltrated[1] + run.depth[1]), 1e-9) << "limit " << limit;
        EXPECT_GT(run.infiltrated[1], 0.02);
    }
}

TEST(RichardsSolver, WaterTableColumnsCloseTheirBalanceToRoundOff) {
    // A 40 cm column over a water table (bottom node saturated at its fixed head), at hydrostatic
    // equilibrium: a 1 h storm at 1.5 Ks ponds, saturates the column from the top down to the table
    // and drains into it; then 5 h without rain. The nodes next to the table and the saturated ones
    // take their heads from the solve; their contents must still be what the face fluxes left.
    struct balance_case {
        int kind;
        int limit;  // iteration limit of the flux state
    };
    const balance_case cases[] = {{richards_brooks_corey, 1},
                                  {richards_brooks_corey, 4},
                                  {richards_haverkamp, 1},
                                  {richards_haverkamp, 4}};
    for (const balance_case& t : cases) {
        SCOPED_TRACE(testing::Message() << "law " << t.kind << " limit " << t.limit);
        soil_law s;
        s.kind = t.kind;
        const double dz = 2.0;
        const int nodes = 21;
        column_run run(1, nodes, dz, s, 0.0, 1, 1);
        run.c.richards_iter_max = t.limit;
        for (int j = 0; j <= nodes; ++j) {
            run.c.PHEAD[1][j] = -(nodes - j) * dz + 0.5 * dz;  // hydrostatic above the table at node N's top
            moisture_from_head(run.c, 1, j, s.kind);
        }
        run.hydraulics(1);
        const double start = run.storage(1);
        double rain = 0.0;
        bool saturated_inside = false;
        for (int step = 0; step < 72; ++step) {
            const double rate = step < 12 ? 1.5 * s.ks : 0.0;
            rain_on(run, rate, 300.0);
            rain += rate * 300.0 / 3600.0;
            solve_richards_column(300.0, run.c, run.cells);
            for (int l = 1; l < nodes - 1; ++l) saturated_inside |= run.c.PHEAD[1][l] >= 0.0;
            const double change = run.storage(1) - start;
            EXPECT_NEAR(change, 100.0 * run.inf_rich[1] - run.recharge[1], 1e-9 * start) << "step " << step;
            EXPECT_NEAR(rain, 100.0 * (run.inf_rich[1] + run.depth[1]), 1e-9 * start) << "step " << step;
        }
        EXPECT_TRUE(saturated_inside);
        EXPECT_GT(run.recharge[1], 0.5);  // water reached the table
        // Drained back towards equilibrium: contents stay within the soil's range.
        for (int l = 1; l < nodes; ++l) {
            EXPECT_LE(run.c.THETA[1][l], s.theta_s + 1e-9) << l;
            EXPECT_GE(run.c.THETA[1][l], s.theta_r) << l;
        }
    }
}

TEST(RichardsSolver, LayeredColumnAtHydrostaticEquilibriumStaysAtRest) {
    // Three layers of different node spacings and soils over a water table, every head at
    // hydrostatic equilibrium with it (h rising by the distance between node centres): no face
    // carries water, so a dry hour leaves every head and content where it was. A row whose
    // distance between nodes disagreed with its gravity term would drive water across the layer
    // contacts.
    for (int kind : {richards_brooks_corey, richards_haverkamp}) {
        SCOPED_TRACE(testing::Message() << "law " << kind);
        const int nodes = 21;
        soil_law upper_soil, middle_soil, lower_soil;
        upper_soil.kind = middle_soil.kind = lower_soil.kind = kind;
        middle_soil.ks = 0.5;
        middle_soil.lambda = 0.3;
        middle_soil.alpha = 60.0;
        lower_soil.ks = 4.0;
        lower_soil.hb = -10.0;
        lower_soil.theta_s = 0.4;
        column_run run(1, nodes, 2.0, upper_soil, 0.0, 1, 1);
        for (int j = 0; j <= nodes; ++j) {
            const bool middle = j >= 8 && j <= 14;
            const bool lower = j >= 15;
            set_node_soil(run.c, 1, j, middle ? middle_soil : lower ? lower_soil : upper_soil);
            run.c.DZ[1][j] = middle ? 5.0 : lower ? 3.0 : 2.0;
        }
        run.c.PHEAD[1][nodes] = 0.5 * run.c.DZ[1][nodes];  // the table at the last node's top
        for (int j = nodes - 1; j >= 0; --j)
            run.c.PHEAD[1][j] = run.c.PHEAD[1][j + 1] - 0.5 * (run.c.DZ[1][j] + run.c.DZ[1][j + 1]);
        for (int j = 0; j <= nodes; ++j) moisture_from_head(run.c, 1, j, kind);
        run.hydraulics(1);
        const std::vector<double> head(run.c.PHEAD[1], run.c.PHEAD[1] + nodes + 1);
        const std::vector<double> content(run.c.THETA[1], run.c.THETA[1] + nodes + 1);
        for (int step = 0; step < 12; ++step) solve_richards_column(300.0, run.c, run.cells);
        for (int l = 1; l < nodes; ++l) {
            EXPECT_NEAR(run.c.PHEAD[1][l], head[static_cast<std::size_t>(l)], 1e-6) << "node " << l;
            EXPECT_NEAR(run.c.THETA[1][l], content[static_cast<std::size_t>(l)], 1e-9) << "node " << l;
        }
        EXPECT_NEAR(run.recharge[1], 0.0, 1e-9);
        EXPECT_NEAR(run.inf_rich[1], 0.0, 1e-12);
    }
}

TEST(RichardsSolver, WettingStepIteratesUntilTheHeadsSettle) {
    // Under wetting the heads rise, so 100 (h - h_prev)/h is negative: only its magnitude tells
    // that the iteration has not converged. A 10-minute sub-step allowed many iterations moves
    // away from the single-iteration answer to one that more iterations no longer change.
    auto profile = [](int limit) {
        column_run run(1, 21, 2.0, soil_law{}, -60.0);
        run.c.richards_iter_max = limit;
        run.c.richards_dtheta_max = 1.0;  // no sub-step cut: one sub-step
        run.c.dtr[1] = 1.0;
        rain_on(run, 1.5, 600.0);
        solve_richards_column(600.0, run.c, run.cells);
        std::vector<double> heads;
        for (int l = 1; l <= 20; ++l) heads.push_back(run.c.PHEAD[1][l]);
        return heads;
    };
    auto distance = [](const std::vector<double>& a, const std::vector<double>& b) {
        double worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]) / std::fabs(b[i]));
        return worst;
    };
    const std::vector<double> one = profile(1), many = profile(40), more = profile(80);
    EXPECT_GT(distance(one, many), 1e-2);
    EXPECT_LT(distance(many, more), 2e-3);
}

// The Haverkamp et al. (1977) sand of Celia, Bouloutas and Zarba (1990): theta = theta_r +
// (theta_s - theta_r) a / (a + |h|^beta) with a = 1.611e6 (so alpha = a^(1/beta) cm), K = Ks A /
// (A + |h|^B); the surface held at -20.7 cm, the bottom of the 40 cm column at -61.5 cm.
struct celia_result {
    double front;        // depth where the head is midway between -61.5 and -20.7 cm, cm
    double infiltrated;  // cm
    double balance;      // storage change - (infiltration - drainage), cm
};

celia_result celia_column(double dz, double hours) {
    soil_law s;
    s.kind = richards_haverkamp;
    s.ks = 34.0;
    s.theta_s = 0.287;
    s.theta_r = 0.075;
    s.alpha = std::pow(1.611e6, 1.0 / 3.96);
    s.beta = 3.96;
    s.a = 1.175e6;
    s.b = 4.74;
    const int nodes = static_cast<int>(std::lround(40.0 / dz)) + 1;  // the last node holds the bottom head
    column_run run(1, nodes, dz, s, -61.5, 1, 1);
    run.c.bound_type[1] = 2;
    run.c.richards_dtheta_max = 0.002;
    const double start = run.storage(1);
    double t = 0.0, step = 1e-4, infiltrated = 0.0, drained = 0.0;
    while (t < hours - 1e-12) {
        step = std::min(step, hours - t);
        richards_save_substep_start(run.c, run.c.work[0], 1);
        run.c.PHEAD[1][0] = -20.7;
        int state = 2;
        double proposal = 0.0;
        const double q1 = richards_iterate_substep(run.c, run.c.work[0], 1, step, state, 1e9, 5, proposal);
        infiltrated += q1 * step;
        drained += run.c.WATFLUX[1][nodes] * step;
        t += step;
        step = std::min(proposal, 0.01);
    }
    celia_result r{};
    const double middle = 0.5 * (-20.7 - 61.5);
    for (int l = 1; l < nodes; ++l) {
        if (run.c.PHEAD[1][l] >= middle && run.c.PHEAD[1][l + 1] < middle) {
            const double f = (run.c.PHEAD[1][l] - middle) / (run.c.PHEAD[1][l] - run.c.PHEAD[1][l + 1]);
            r.front = (l - 0.5 + f) * dz;
            break;
        }
    }
    r.infiltrated = infiltrated;
    r.balance = run.storage(1) - start - (infiltrated - drained);
    return r;
}

TEST(RichardsSolver, CeliaSandBenchmark) {
    // At 360 s (0.1 h) the published front lies near 14-15 cm. The 0.125 cm grid of this solver
    // puts it at 15.6 cm, within 1.5 cm; the 1 cm grid lags the fine grid by 1.5 cm (the surface
    // head sits on a ghost node half a node above the ground) and infiltrates 10 % less.
    const celia_result coarse = celia_column(1.0, 0.1);
    const celia_result fine = celia_column(0.125, 0.1);
    RecordProperty("front_coarse_cm", std::to_string(coarse.front));
    RecordProperty("front_fine_cm", std::to_string(fine.front));
    std::printf("front %.3f / %.3f cm, infiltrated %.4f / %.4f cm (1 cm / 0.125 cm grid)\n", coarse.front,
                fine.front, coarse.infiltrated, fine.infiltrated);
    EXPECT_NEAR(coarse.front, fine.front, 2.0);
    EXPECT_NEAR(coarse.infiltrated, fine.infiltrated, 0.12 * fine.infiltrated);
    EXPECT_NEAR(fine.front, 14.5, 1.5);
    EXPECT_NEAR(coarse.balance, 0.0, 1e-9);
    EXPECT_NEAR(fine.balance, 0.0, 1e-9);
}

// Green-Ampt's wetting-front suction of a Brooks-Corey soil (with its parabola up to saturation)
// wetted from head hi: psi = integral of Kr dh from hi to 0, cm (Simpson's rule).
double front_suction(const soil_law& s, double hi) {
    const double x = (2.0 / s.lambda) / (2.0 / s.lambda + 1.0);  // Se at the junction
    const double hc = s.hb * std::pow(x, -1.0 / s.lambda);
    auto kr = [&](double h) {
        if (h <= hc) return std::pow(h / s.hb, -2.0 - 3.0 * s.lambda);
        const double se = 1.0 - (1.0 - x) * (h / s.hb) * (h / s.hb) * std::pow(x, 2.0 / s.lambda);
        return std::pow(se, 3.0 + 2.0 / s.lambda);
    };
    auto simpson = [&](double a, double b) {
        const int n = 20000;
        const double w = (b - a) / n;
        double sum = kr(a) + kr(b);
        for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * kr(a + i * w);
        return sum * w / 3.0;
    };
    return simpson(hi, hc) + simpson(hc, 0.0);
}

TEST(RichardsSolver, PondingUnderConstantRainAgreesWithGreenAmpt) {
    // Rain r = 3 Ks on a dry Brooks-Corey soil whose conductivity falls steeply with suction
    // (Kr ~ Se^7): the wetting front is sharp, as Green-Ampt assumes. With S = psi (theta_s -
    // theta_i), Green-Ampt ponds at t_p = Ks S / (r (r - Ks)) after F_p = r t_p, and then
    // F - S ln(1 + F/S) = Ks (t - t_p) + F_p - S ln(1 + F_p/S).
    // Face conductivities of the upper node (arithmetic mean of weight 1), the surface face at
    // Ks once ponded ("average"): with the default faces (geometric mean, surface face as node
    // 1) the dry top node's conductivity refuses the rain at once and the soil ponds at the
    // first step.
    soil_law s;
    s.ks = 1.0;
    s.hb = -10.0;
    const double hi = -200.0, r = 3.0 * s.ks, dz = 0.5;
    const int nodes = 121;  // 60 cm: the front stays far from the bottom
    column_run run(1, nodes, dz, s, hi);
    run.c.richards_k_option = 1;
    run.c.richards_weight = 1.0;
    run.c.richards_upper_option = 3;
    run.c.richards_dtheta_max = 0.0025;
    const double theta_i = run.c.THETA[1][1];
    const double S = front_suction(s, hi) * (s.theta_s - theta_i);
    const double tp = s.ks * S / (r * (r - s.ks));
    const double fp = r * tp;
    auto green_ampt = [&](double t) {  // cumulative infiltration after ponding, cm (Newton)
        const double right = s.ks * (t - tp) + fp - S * std::log(1.0 + fp / S);
        double f = fp + s.ks * (t - tp);
        for (int i = 0; i < 50; ++i) f -= (f - S * std::log(1.0 + f / S) - right) / (f / (S + f));
        return f;
    };

    // The first step leaves its rain on the surface (the dry top face refuses it and the step
    // switches to the ponded surface with the conductivities it began with); the next takes it in.
    const double dt = 30.0;
    double ponded_at = -1.0;
    double at_2tp = 0.0, at_end = 0.0, t_end = 0.0;
    for (int step = 1; step * dt / 3600.0 <= 4.0 * tp + 1e-9; ++step) {
        rain_on(run, r, dt);
        solve_richards_column(dt, run.c, run.cells);
        const double t = step * dt / 3600.0;
        // Ponding starts where the surface stays wet (the step's rain arrives at its start, so
        // the end of the step is when it could not all go in).
        if (run.depth[1] <= 0.0)
            ponded_at = -1.0;
        else if (ponded_at < 0.0)
            ponded_at = t;
        if (std::fabs(t - 2.0 * tp) < 0.5 * dt / 3600.0) at_2tp = 100.0 * run.inf_rich[1];
        at_end = 100.0 * run.inf_rich[1];
        t_end = t;
    }
    std::printf("ponding %.4f h (Green-Ampt %.4f h); F(2 tp) %.4f cm (%.4f), F(%.3f h) %.4f cm (%.4f)\n", ponded_at,
                tp, at_2tp, green_ampt(2.0 * tp), t_end, at_end, green_ampt(t_end));
    // Found: ponding 1 % early (the step is 1.4 % of t_p), F 3 % below Green-Ampt's at 2 and
    // 4 t_p (the front is not perfectly sharp). Allowed: 5 % on each.
    EXPECT_NEAR(ponded_at, tp, 0.05 * tp);
    EXPECT_NEAR(at_2tp, green_ampt(2.0 * tp), 0.05 * green_ampt(2.0 * tp));
    EXPECT_NEAR(at_end, green_ampt(t_end), 0.05 * green_ampt(t_end));
}

// Water held 1 cm deep on a dry soil for an hour, over nodes of `dz` cm, with the given face
// conductivities; returns the infiltrated depth, cm, and whether every content stayed finite
// and at most saturated.
struct ponded_result {
    double infiltrated = 0;
    bool contents_sound = true;
};
ponded_result ponded_hour(const soil_law& s, double hi, double dz, int k_option, int upper_option) {
    column_run run(1, static_cast<int>(std::lround(30.0 / dz)) + 1, dz, s, hi);
    run.c.richards_k_option = k_option;
    run.c.richards_weight = 1.0;
    run.c.richards_upper_option = upper_option;
    run.c.richards_dtheta_max = 0.0025;
    run.c.richards_iter_max = 3;
    ponded_result r;
    for (int step = 0; step < 60; ++step) {
        run.depth[1] = 0.01;  // m, held
        solve_richards_column(60.0, run.c, run.cells);
        for (int l = 1; l < run.c.numcells[1]; ++l)
            if (!(run.c.THETA[1][l] <= s.theta_s + 1e-9)) r.contents_sound = false;
    }
    r.infiltrated = 100.0 * run.inf_rich[1];
    return r;
}

TEST(RichardsSolver, PondedWaterEntersADrySoilThroughTheAverageSurfaceFace) {
    // Green-Ampt under a ponded depth h0: F - S ln(1 + F/S) = Ks t with S = (psi_f + h0)(theta_s -
    // theta_i) and psi_f the integral of Kr dh; Ks 1 cm/h, lambda 0.5, hb -20 cm, h0 1 cm, t 1 h.
    // It gives 4.35 cm from -200 cm and 4.79 cm from -1000 cm; converged solutions of this solver
    // (0.05 cm nodes) lie 5 % below: 4.12 and 4.57 cm. With 2 cm nodes the default face
    // (geometric mean, the ghost node taking the top node's conductivity) takes 0.05 and 0.001
    // cm: the dry top node holds the water back. The "average" face with the upper node's
    // conductivity takes 4.30 and 4.95 cm, and the top node is never filled beyond saturation.
    soil_law s;
    s.ks = 1.0;
    s.hb = -20.0;
    for (const double hi : {-200.0, -1000.0}) {
        SCOPED_TRACE(hi);
        column_run dry(1, 2, 2.0, s, hi);
        const double S = (front_suction(s, hi) + 1.0) * (s.theta_s - dry.c.THETA[1][1]);
        double green_ampt = std::sqrt(2.0 * S * s.ks);  // cm after 1 h (Newton from the early-time form)
        for (int i = 0; i < 50; ++i)
            green_ampt -= (green_ampt - S * std::log(1.0 + green_ampt / S) - s.ks) / (green_ampt / (S + green_ampt));
        const ponded_result plain = ponded_hour(s, hi, 2.0, 2, 1);
        const ponded_result average = ponded_hour(s, hi, 2.0, 1, richards_face_average);
        std::printf("from %.0f cm: Green-Ampt %.3f cm, default face %.4f cm, average face %.3f cm\n", hi, green_ampt,
                    plain.infiltrated, average.infiltrated);
        EXPECT_LT(plain.infiltrated, 0.05 * green_ampt);
        EXPECT_NEAR(average.infiltrated, green_ampt, 0.15 * green_ampt);
        EXPECT_TRUE(average.contents_sound);
        EXPECT_TRUE(plain.contents_sound);
    }
}

// Cells of different wetness and ponding, stepped on `threads` threads: six
// ten-minute steps of rain, then six dry ones in which the long-term demand
// evaporates the ponds and draws on the root zone. Every eleventh cell holds
// a fixed head, so its lost water is booked at the boundary. Returns the
// summed depth that left upwards, m.
double run_mixed_cells(column_run& run) {
    const int n = run.cells.num_cells;
    std::vector<double> rain(n + 1, 0.0), roots(n + 1, 0.1), et(n + 1), root_et(n + 1);  // mm/h, m, cm/s
    std::vector<int> boundary(n + 1, 0);
    for (int k = 1; k <= n; ++k) {
        const double head = -10.0 - (k % 17) * 9.0;
        for (int j = 0; j <= run.c.numcells[k]; ++j) {
            run.c.PHEAD[k][j] = head;
            moisture_from_head(run.c, k, j, run.c.richards_c_option);
        }
        run.hydraulics(k);
        run.depth[k] = (k % 5) * 0.004;
        boundary[k] = k % 11 == 0 ? 2 : 0;
        et[k] = root_et[k] = (0.1 + 0.02 * (k % 7)) / 3600.0;  // cm/s
    }
    run.cells.long_term = 1;
    run.cells.rain_rate = rain.data();
    run.cells.root_depth = roots.data();
    run.cells.richards_et_rate = et.data();
    run.cells.richards_root_et_rate = root_et.data();
    run.cells.boundary_type = boundary.data();
    double upward = 0.0;
    for (int step = 0; step < 12; ++step) {
        const double rate = step < 6 ? 2.5 : 0.0;  // cm/h
        std::fill(rain.begin(), rain.end(), rate * 10.0);
        rain_on(run, rate, 600.0);
        upward += solve_richards_column(600.0, run.c, run.cells);
    }
    // The arrays above end here.
    run.cells.rain_rate = run.cells.root_depth = run.cells.richards_et_rate = run.cells.richards_root_et_rate = nullptr;
    run.cells.boundary_type = nullptr;
    return upward;
}

// Every column's state and the step's sums, the depth that left upwards and
// the volume booked at the fixed-head cells, have the same bits on any number
// of threads.
TEST(RichardsSolver, ResultsDoNotDependOnTheThreadCount) {
    const int cells = 301;
    const int saved = omp_get_max_threads();
    std::vector<double> reference;
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        column_run run(cells, 15, 2.0, soil_law{}, -30.0, threads);
        const double upward = run_mixed_cells(run);
        EXPECT_GT(upward, 0.0);
        EXPECT_GT(run.cells.volume_gained_from_specified_head_boundary, 0.0);
        std::vector<double> values{upward, run.cells.volume_gained_from_specified_head_boundary};
        for (int k = 1; k <= cells; ++k) {
            for (int l = 0; l <= 15; ++l) values.insert(values.end(), {run.c.PHEAD[k][l], run.c.THETA[k][l]});
            values.insert(values.end(), {run.depth[k], run.infiltrated[k], run.recharge[k], run.evap[k],
                                         run.c.dtr[k], static_cast<double>(run.c.bound_type[k])});
        }
        if (reference.empty())
            reference = values;
        else
            EXPECT_EQ(values, reference) << threads << " threads";
    }
    omp_set_num_threads(saved);
}

TEST(RichardsSolver, RootZoneDeeperThanTheColumnEndsAtItsLastNode) {
    // Long-term, no rain: the evaporation demand empties the surface water and then draws on the
    // root zone, here 10 m deep over a 20 cm column.
    const soil_law s;
    column_run run(1, 10, 2.0, s, -30.0);
    std::vector<double> no_rain(2, 0.0), roots(2, 10.0), et(2, 0.2 / 3600.0), root_et(2, 0.2 / 3600.0);
    run.cells.long_term = 1;
    run.cells.rain_rate = no_rain.data();
    run.cells.root_depth = roots.data();
    run.cells.richards_et_rate = et.data();
    run.cells.richards_root_et_rate = root_et.data();
    run.depth[1] = 0.001;
    const double before = run.storage(1);
    double upward = 0.0;
    for (int step = 0; step < 6; ++step) upward += solve_richards_column(600.0, run.c, run.cells);
    EXPECT_EQ(run.depth[1], 0.0);
    EXPECT_LT(run.storage(1), before);
    // The 0.1 cm of surface water evaporated, went up through the roots, drained or is stored.
    EXPECT_NEAR(100.0 * upward + (run.storage(1) - before) + run.recharge[1], 0.1, 1e-9);
    for (int l = 1; l <= 10; ++l) EXPECT_TRUE(std::isfinite(run.c.THETA[1][l]));
}

}  // namespace

namespace {

// Every value a step leaves in cell k of a run, for bit-for-bit comparisons.
std::vector<double> column_values(const column_run& run, int k) {
    std::vector<double> v;
    for (int l = 0; l <= run.c.numcells[k]; ++l)
        v.insert(v.end(), {run.c.PHEAD[k][l], run.c.THETA[k][l], run.c.KHEAD[k][l], run.c.WATCAP[k][l],
                           run.c.WATFLUX[k][l]});
    v.insert(v.end(), {run.depth[k], run.infiltrated[k], run.recharge[k], run.c.dtr[k]});
    return v;
}

// Copies the state a step reads of cell `from` of run a into cell `to` of run b.
void copy_column_state(const column_run& a, int from, column_run& b, int to) {
    for (int l = 0; l <= a.c.numcells[from]; ++l) {
        b.c.PHEAD[to][l] = a.c.PHEAD[from][l];
        b.c.THETA[to][l] = a.c.THETA[from][l];
        b.c.KHEAD[to][l] = a.c.KHEAD[from][l];
        b.c.WATCAP[to][l] = a.c.WATCAP[from][l];
    }
    b.c.dtr[to] = a.c.dtr[from];
    b.c.bound_type[to] = a.c.bound_type[from];
    b.depth[to] = a.depth[from];
}

}  // namespace

// The step keeps the soil law's results of nodes whose head and content have
// not changed, from one step to the next. A column whose soil changed since
// its last step (as a moved water table changes it, which forgets the
// column's memo), or that follows a column of another soil on the same
// thread, must step as a fresh column of its soil does: deep nodes the rain
// has not reached keep their heads, so stale results would show there.
TEST(RichardsSolver, StepIsTheSameAsAFreshColumnAfterASoilChange) {
    const int nodes = 40;
    soil_law loam;
    soil_law clay;
    clay.ks = 0.3;
    clay.lambda = 0.25;
    clay.hb = -35.0;
    const double dt = 300.0;
    for (int kind : {richards_brooks_corey, richards_haverkamp}) {
        loam.kind = clay.kind = kind;
        // The soil changes under a column between two steps.
        column_run changed(1, nodes, 2.0, loam, -30.0);
        rain_on(changed, 3.0, dt);
        solve_richards_column(dt, changed.c, changed.cells);
        for (int j = 0; j <= nodes; ++j) zavro_test::set_node_soil(changed.c, 1, j, clay);
        richards_forget_memo(changed.c, 1);
        changed.infiltrated[1] = changed.recharge[1] = 0.0;  // sums of the first step
        column_run fresh(1, nodes, 2.0, clay, -30.0);
        copy_column_state(changed, 1, fresh, 1);
        rain_on(changed, 3.0, dt);
        rain_on(fresh, 3.0, dt);
        solve_richards_column(dt, changed.c, changed.cells);
        solve_richards_column(dt, fresh.c, fresh.cells);
        EXPECT_EQ(column_values(changed, 1), column_values(fresh, 1)) << "soil law " << kind;

        // Two cells of different soils in the same state on one thread.
        column_run pair(2, nodes, 2.0, loam, -30.0);
        for (int j = 0; j <= nodes; ++j) {
            zavro_test::set_node_soil(pair.c, 2, j, clay);
            moisture_from_head(pair.c, 2, j, kind);
        }
        pair.hydraulics(2);
        column_run alone(1, nodes, 2.0, clay, -30.0);
        for (int step = 0; step < 3; ++step) {
            rain_on(pair, 3.0, dt);
            rain_on(alone, 3.0, dt);
            solve_richards_column(dt, pair.c, pair.cells);
            solve_richards_column(dt, alone.c, alone.cells);
        }
        EXPECT_EQ(column_values(pair, 2), column_values(alone, 1)) << "soil law " << kind;
    }
}

// What the memo carries from one step to the next is what the soil law gives:
// a storm and its drying on columns that keep their memo end, bit for bit, as
// the same columns forgetting theirs before every step.
TEST(RichardsSolver, MemoCarriedAcrossStepsChangesNoResult) {
    const int nodes = 30;
    for (int kind : {richards_brooks_corey, richards_haverkamp}) {
        soil_law s;
        s.kind = kind;
        column_run kept(3, nodes, 2.0, s, -60.0);
        column_run forgot(3, nodes, 2.0, s, -60.0);
        for (int step = 0; step < 40; ++step) {
            const double rate = step < 15 ? 4.0 : 0.0;  // cm/h, then the columns drain
            rain_on(kept, rate, 120.0);
            rain_on(forgot, rate, 120.0);
            for (int k = 1; k <= 3; ++k) richards_forget_memo(forgot.c, k);
            solve_richards_column(120.0, kept.c, kept.cells);
            solve_richards_column(120.0, forgot.c, forgot.cells);
        }
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(column_values(kept, k), column_values(forgot, k)) << "soil law " << kind << ", cell " << k;
    }
}
