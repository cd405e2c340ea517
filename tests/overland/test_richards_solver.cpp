// The Richards column step against physics nobody here wrote: the steady
// water content under a constant flux below Ks (K(theta) = flux), free
// drainage from saturation against the unit-gradient decline, the
// infiltration benchmark of Celia, Bouloutas and Zarba (1990) on the
// Haverkamp et al. (1977) sand, and the column water balance. Also: the same
// results on any number of threads, and a root zone deeper than the column.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "core/error_state.hpp"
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

// Cells of different wetness and ponding, stepped on `threads` threads.
void run_mixed_cells(column_run& run) {
    for (int k = 1; k <= run.cells.num_cells; ++k) {
        const double head = -10.0 - (k % 17) * 9.0;
        for (int j = 0; j <= run.c.numcells[k]; ++j) {
            run.c.PHEAD[k][j] = head;
            moisture_from_head(run.c, k, j, run.c.richards_c_option);
        }
        run.hydraulics(k);
        run.depth[k] = (k % 5) * 0.004;
    }
    for (int step = 0; step < 12; ++step) {
        rain_on(run, step < 6 ? 2.5 : 0.0, 600.0);
        solve_richards_column(600.0, run.c, run.cells);
    }
}

TEST(RichardsSolver, ResultsDoNotDependOnTheThreadCount) {
    const int cells = 301;
    const int saved = omp_get_max_threads();
    std::vector<double> reference;
    for (int threads : {1, 2, 3}) {
        omp_set_num_threads(threads);
        column_run run(cells, 15, 2.0, soil_law{}, -30.0, threads);
        run_mixed_cells(run);
        std::vector<double> values;
        for (int k = 1; k <= cells; ++k) {
            for (int l = 0; l <= 15; ++l) values.insert(values.end(), {run.c.PHEAD[k][l], run.c.THETA[k][l]});
            values.insert(values.end(), {run.depth[k], run.infiltrated[k], run.recharge[k], run.c.dtr[k],
                                         static_cast<double>(run.c.bound_type[k])});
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
