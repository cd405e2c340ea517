// The soil laws of the Richards columns: head and content are inverses of
// each other on both sides of the Brooks-Corey junction and for Haverkamp;
// the capacity is the derivative of the retention curve, also where a head
// from a content carries its Kr and Cw; the tridiagonal
// solver agrees with a dense elimination.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "overland/richards_hydraulics.hpp"
#include "overland/richards_soil_law.hpp"
#include "richards_columns.hpp"

namespace {

using namespace zavro;
using zavro_test::column_run;
using zavro_test::soil_law;

soil_law haverkamp() {
    soil_law s;
    s.kind = richards_haverkamp;
    return s;
}

TEST(RichardsHydraulics, HeadAndMoistureAreInversesForBothLaws) {
    // Brooks-Corey hb = -20 cm, lambda 0.5: junction hc = hb x^(-2) with x = 0.8, at -31.25 cm.
    const double heads[] = {-0.5, -10.0, -25.0, -31.0, -31.5, -60.0, -500.0, -1e4};
    for (const soil_law& s : {soil_law{}, haverkamp()}) {
        column_run run(1, 2, 1.0, s, -1.0);
        for (double h : heads) {
            run.c.PHEAD[1][1] = h;
            moisture_from_head(run.c, 1, 1, s.kind);
            const double theta = run.c.THETA[1][1];
            EXPECT_GT(theta, s.theta_r);
            EXPECT_LT(theta, s.theta_s);
            run.c.PHEAD[1][1] = 7.0;  // overwritten by the inverse
            head_from_moisture(run.c, 1, 1, s.kind);
            EXPECT_NEAR(run.c.PHEAD[1][1], h, 1e-8 * std::fabs(h)) << "law " << s.kind << " head " << h;
        }
        // Saturated and dry ends: theta_s for h >= 0; at theta_s the head is 0; at theta_r it is kept.
        run.c.PHEAD[1][1] = 3.0;
        moisture_from_head(run.c, 1, 1, s.kind);
        EXPECT_EQ(run.c.THETA[1][1], s.theta_s);
        head_from_moisture(run.c, 1, 1, s.kind);
        EXPECT_EQ(run.c.PHEAD[1][1], 0.0);
        run.c.PHEAD[1][1] = -77.0;
        run.c.THETA[1][1] = s.theta_r;
        head_from_moisture(run.c, 1, 1, s.kind);
        EXPECT_EQ(run.c.PHEAD[1][1], -77.0);
    }
}

TEST(RichardsHydraulics, CapacityIsTheSlopeOfTheRetentionCurveAndKrFollowsTheLaw) {
    for (const soil_law& s : {soil_law{}, haverkamp()}) {
        column_run run(1, 2, 1.0, s, -1.0);
        for (double h : {-5.0, -25.0, -45.0, -300.0}) {
            const double step = 1e-4 * std::fabs(h);
            double theta[2];
            for (int side = 0; side < 2; ++side) {
                run.c.PHEAD[1][1] = h + (side ? step : -step);
                moisture_from_head(run.c, 1, 1, s.kind);
                theta[side] = run.c.THETA[1][1];
            }
            run.c.PHEAD[1][1] = run.c.PHEAD[1][2] = h;
            moisture_from_head(run.c, 1, 1, s.kind);
            moisture_from_head(run.c, 1, 2, s.kind);
            run.hydraulics(1);
            EXPECT_NEAR(run.c.WATCAP[1][1], (theta[1] - theta[0]) / (2 * step), 1e-6 * run.c.WATCAP[1][1])
                << "law " << s.kind << " head " << h;
            const double se = (run.c.THETA[1][1] - s.theta_r) / (s.theta_s - s.theta_r);
            const double kr = s.kind == richards_brooks_corey ? std::pow(se, 3.0 + 2.0 / s.lambda)
                                                              : s.a / (s.a + std::pow(-h, s.b));
            EXPECT_NEAR(run.c.KHEAD[1][1], kr, 1e-12) << "law " << s.kind << " head " << h;
            EXPECT_EQ(run.c.KHEAD[1][0], run.c.KHEAD[1][1]);
        }
    }
}

TEST(RichardsHydraulics, HeadFromContentCarriesTheHydraulicsOfItsPower) {
    // lambda 0.2 and 0.5: the junction lies at Se 0.909 and 0.8. Contents from a round-off above
    // theta_r to the junction take the power law; above it the parabola, which carries nothing.
    for (double lambda : {0.2, 0.5}) {
        soil_law s;
        s.lambda = lambda;
        column_run run(1, 2, 1.0, s, -1.0);
        const double range = s.theta_s - s.theta_r;
        for (double se : {1e-9, 1e-3, 0.05, 0.3, 0.7, 0.79, 0.8, 0.9, 0.95, 0.999}) {
            const double theta = s.theta_r + se * range;
            brooks_corey_junction junction;
            std::optional<node_hydraulics> carried;
            double h = 1.0, plain_h = 1.0;
            ASSERT_TRUE(head_of_content(run.c, 1, 1, s.kind, theta, h, junction, &carried));
            brooks_corey_junction fresh;
            head_of_content(run.c, 1, 1, s.kind, theta, plain_h, fresh, nullptr);
            EXPECT_EQ(h, plain_h) << "the carried hydraulics leave the head as it was, Se " << se;
            // At the junction the rounded head may lie a round-off above hc, where the hydraulics
            // take the parabola: nothing is carried then.
            const bool on_power_law = theta <= run.c.thehac[1][1] && h <= run.c.BChc[1][1];
            ASSERT_EQ(carried.has_value(), on_power_law) << "lambda " << lambda << " Se " << se;
            if (!on_power_law) continue;
            brooks_corey_junction other;
            const node_hydraulics direct = brooks_corey_hydraulics_of(run.c, 1, 1, h, theta, other);
            EXPECT_NEAR(carried->kr, direct.kr, 1e-13 * direct.kr) << "lambda " << lambda << " Se " << se;
            EXPECT_NEAR(carried->cw, direct.cw, 1e-13 * std::fabs(direct.cw)) << "lambda " << lambda << " Se " << se;
        }
    }
}

TEST(RichardsHydraulics, TridiagonalSolveMatchesDenseElimination) {
    const int n = 7;
    std::vector<double> upper(n + 2), main(n + 2), lower(n + 2), right(n + 2);
    std::vector<std::vector<double>> dense(n + 1, std::vector<double>(n + 2, 0.0));
    for (int i = 1; i <= n; ++i) {
        lower[i] = i > 1 ? -1.0 - 0.1 * i : 0.0;
        upper[i] = i < n ? -0.5 + 0.05 * i : 0.0;
        main[i] = 3.0 + 0.3 * i;
        right[i] = std::sin(i);
        if (i > 1) dense[i][i - 1] = lower[i];
        if (i < n) dense[i][i + 1] = upper[i];
        dense[i][i] = main[i];
        dense[i][n + 1] = right[i];
    }
    // Gauss-Jordan with partial pivoting on the full matrix.
    for (int col = 1; col <= n; ++col) {
        int pivot = col;
        for (int r = col + 1; r <= n; ++r)
            if (std::fabs(dense[r][col]) > std::fabs(dense[pivot][col])) pivot = r;
        std::swap(dense[col], dense[pivot]);
        for (int r = 1; r <= n; ++r) {
            if (r == col) continue;
            const double f = dense[r][col] / dense[col][col];
            for (int j = col; j <= n + 1; ++j) dense[r][j] -= f * dense[col][j];
        }
    }
    solve_tridiagonal(n, upper.data(), main.data(), lower.data(), right.data());
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(right[i], dense[i][n + 1] / dense[i][i], 1e-14) << "unknown " << i;
}

}  // namespace
