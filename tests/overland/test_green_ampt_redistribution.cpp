// Green-Ampt with redistribution: a rain sequence that walks a cell through
// absorption, filling, ponding, redistribution, a new front on the old
// profile and the merge of the two; the cells it leaves alone; degenerate
// profiles that must not divide by a zero depth or deficit; ponding and
// infiltration under constant rain against the Mein-Larson closed form; and
// the balance of many cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "overland/green_ampt.hpp"
#include "overland/green_ampt_closed_form.hpp"

namespace {

using namespace zavro;
using zavro_test::implicit_green_ampt;

// Ks 1e-6 m/s, psi 0.11 m, porosity 0.45, initial content 0.15, pore index
// 0.5, residual 0.05; 10 m cells; 600 s intervals.
constexpr double ks = 1e-6, psi = 0.11, theta_s = 0.45, theta_i = 0.15, lambda = 0.5, theta_r = 0.05;
constexpr double dt = 600.0, area = 100.0;

struct redistribution_grid {
    int n;
    std::vector<double> depth, infiltrated, rate, k, head, porosity, moisture, pore, residual, reduction;
    std::vector<double> front, old_depth, top, frozen;
    std::vector<int> exfil, overland_lake, lake, boundary, pond, last_redistribution, low_run, profile;
    redistribution_cells cells;
    double gain = 0;

    explicit redistribution_grid(int count)
        : n(count), depth(n + 1), infiltrated(n + 1), rate(n + 1, -1.0), k(n + 1, ks), head(n + 1, psi),
          porosity(n + 1, theta_s), moisture(n + 1, theta_i), pore(n + 1, lambda), residual(n + 1, theta_r),
          reduction(n + 1, 1.0), front(n + 1, theta_i), old_depth(n + 1), top(n + 1, theta_i), frozen(n + 1),
          exfil(n + 1), overland_lake(n + 1), lake(n + 1), boundary(n + 1), pond(n + 1), last_redistribution(n + 1),
          low_run(n + 1), profile(n + 1) {
        cells.num_cells = n;
        cells.gridsize = 10.0;
        cells.overland_depth = depth.data();
        cells.infiltration_depth = infiltrated.data();
        cells.infiltration_rate = rate.data();
        cells.conductivity = k.data();
        cells.capillary = head.data();
        cells.porosity = porosity.data();
        cells.moisture = moisture.data();
        cells.pore_index = pore.data();
        cells.residual_sat = residual.data();
        cells.front_moisture = front.data();
        cells.old_profile_depth = old_depth.data();
        cells.top_moisture = top.data();
        cells.iter_pond_1 = pond.data();
        cells.iter_n = last_redistribution.data();
        cells.iter_i_less_k = low_run.data();
        cells.no_wat_prof = profile.data();
        cells.lake_mask = lake.data();
        cells.boundary_type = boundary.data();
    }
    void step(int n_step) { infiltrate_green_ampt_redistribution(cells, dt, n_step, gain); }
};

// Brooks-Corey relations of the soil above, for the hand values.
double saturation(double theta) { return (theta - theta_r) / (theta_s - theta_r); }
double relative_k(double theta) { return std::pow(saturation(theta), 2.0 / lambda + 3.0); }
double drive(double theta_0) {
    const double e = 1.0 / lambda + 3.0;
    return psi * (std::pow(saturation(theta_0), e) - std::pow(saturation(theta_i), e)) /
           (1.0 - std::pow(saturation(theta_i), e));
}
// theta_0 of a profile holding `profile_depth` after one interval of
// redistribution under `supply` (m/s), kept within theta_i..theta_s:
// d theta_0 = (theta_0 - theta_i) dt / F2 x (r - Ks Kr(theta_i) - Ks Kr(theta_0)
//             - Ks G (theta_0 - theta_i) / F2).
double redistributed(double theta_0, double profile_depth, double supply) {
    const double excess = theta_0 - theta_i;
    const double theta = theta_0 + excess * dt / profile_depth *
                                       (supply - ks * relative_k(theta_i) - ks * relative_k(theta_0) -
                                        ks * drive(theta_0) * excess / profile_depth);
    return std::clamp(theta, theta_i, theta_s);
}
double capacity(double fe, double dtheta) {
    const double a = ks * dt - 2.0 * fe;
    return (a + std::sqrt(a * a + 8.0 * ks * dt * (fe + dtheta * psi))) / (2.0 * dt);
}

TEST(RedistributionGreenAmpt, a_rain_sequence_walks_the_profile_through_its_states) {
    redistribution_grid g(1);
    struct rain_step {
        const char* what;
        double supply;  // in multiples of Ks; the surface holds supply x Ks x dt before the step
        int low_run, last_redistribution, pond, profile;
    } sequence[] = {
        {"1: below Ks, the soil absorbs it", 0.5, 1, 0, 0, 0},
        {"2: above Ks, below the capacity: the profile fills", 5.0, 1, 0, 0, 0},
        {"3: far above the capacity: ponding", 20.0, 1, 0, 3, 0},
        {"4: below Ks: redistribution", 0.2, 1, 4, 3, 0},
        {"5: dry: redistribution goes on", 0.0, 1, 5, 3, 0},
        {"6: heavy rain: a new front on the older profile", 20.0, 1, 5, 3, 2},
        {"7: below Ks: the two profiles merge", 0.2, 1, 7, 3, 0},
    };
    int n_step = 0;
    for (const rain_step& r : sequence) {
        SCOPED_TRACE(r.what);
        ++n_step;
        const double h = r.supply * ks * dt;
        g.depth[1] = h;
        const double f = g.infiltrated[1], f2 = g.old_depth[1], theta_0 = g.front[1];
        g.step(n_step);

        EXPECT_EQ(g.low_run[1], r.low_run);
        EXPECT_EQ(g.last_redistribution[1], r.last_redistribution);
        EXPECT_EQ(g.pond[1], r.pond);
        EXPECT_EQ(g.profile[1], r.profile);
        // What left the surface is in the soil, and the profile stays physical.
        EXPECT_NEAR(g.infiltrated[1] - f, h - g.depth[1], 1e-16);
        EXPECT_GE(g.front[1], theta_i);
        EXPECT_LE(g.front[1], theta_s);

        switch (n_step) {
        case 1:
            EXPECT_EQ(g.depth[1], 0.0);
            EXPECT_EQ(g.top[1], theta_i);
            EXPECT_NEAR(g.rate[1], 0.5 * ks * 360000, 1e-12);
            break;
        case 2: {
            // The capacity of a 0.3 mm profile exceeds the supply; before
            // ponding the profile fills over the time to ponding
            // (0.3 x 0.11 x Ks / (4 Ks x 5 Ks) = 1650 s).
            ASSERT_GT(capacity(f, 0.3), 5 * ks);
            EXPECT_EQ(g.depth[1], 0.0);
            EXPECT_NEAR(g.front[1], theta_i + 0.3 * dt / 1650.0, 1e-12);
            EXPECT_NEAR(g.top[1], g.front[1], 1e-15);
            break;
        }
        case 3: {
            const double f_cap = capacity(f, 0.3);
            ASSERT_LT(f_cap, 20 * ks);
            EXPECT_NEAR(g.rate[1], f_cap * 360000, 1e-9);
            EXPECT_NEAR(g.depth[1], h - f_cap * dt, 1e-15);
            EXPECT_EQ(g.front[1], theta_s) << "ponding saturates the profile";
            break;
        }
        case 4: {
            // The supply enters; the saturated profile of depth F + h drains.
            const double profile_depth = f + h, excess = theta_s - theta_i;
            const double expected = theta_s + excess * dt / profile_depth *
                                                  (0.2 * ks - ks * relative_k(theta_i) - ks * relative_k(theta_s) -
                                                   ks * drive(theta_s) * excess / profile_depth);
            EXPECT_NEAR(g.front[1], expected, 1e-12);
            EXPECT_LT(g.front[1], theta_s);
            EXPECT_NEAR(g.old_depth[1], profile_depth, 1e-16);
            EXPECT_EQ(g.depth[1], 0.0);
            break;
        }
        case 5:
            // No supply: the profile of depth F drains on.
            EXPECT_LT(g.front[1], theta_0) << "the profile keeps draining";
            EXPECT_NEAR(g.front[1], redistributed(theta_0, f, 0.0), 1e-12);
            EXPECT_NEAR(g.old_depth[1], f, 1e-16);
            EXPECT_EQ(g.rate[1], 0.0);
            break;
        case 6: {
            // The older profile (depth F2) redistributes without supply; the
            // new front starts from no depth into the older profile's
            // deficit theta_s - theta_0, and the heavy rain ponds on it.
            const double theta_old = redistributed(theta_0, f2, 0.0);
            EXPECT_NEAR(g.front[1], theta_old, 1e-12);
            EXPECT_EQ(g.top[1], theta_s);
            EXPECT_NEAR(g.old_depth[1], f2, 1e-16);
            const double f_cap = capacity(f - f2, theta_s - theta_old);
            ASSERT_LT(f_cap, 20 * ks);
            EXPECT_NEAR(g.rate[1], f_cap * 360000, 1e-9);
            EXPECT_NEAR(g.infiltrated[1], f + f_cap * dt, 1e-15);
            break;
        }
        case 7: {
            // One profile holding the water of both: the new front saturated
            // over F - F2, the older one at theta_0 over F2; it then takes
            // the supply and redistributes over its new depth F + h.
            const double f_new = f + h;
            const double merged = std::min(
                ((theta_0 + theta_s - 2 * theta_i) * (f - f2) + (theta_0 - theta_i) * f2) / f + theta_i, theta_s);
            EXPECT_GT(f - f2, 0.0);
            EXPECT_NEAR(g.old_depth[1], f_new, 1e-16);
            EXPECT_NEAR(g.front[1], redistributed(merged, f_new, 0.2 * ks), 1e-12);
            EXPECT_LT(g.front[1], merged) << "then it redistributes";
            break;
        }
        }
    }
    EXPECT_EQ(g.gain, 0.0);
}

TEST(RedistributionGreenAmpt, cells_it_leaves_alone_and_boundary_cells) {
    redistribution_grid g(6);
    for (int c = 1; c <= 6; ++c) g.depth[c] = 0.5 * ks * dt;
    g.cells.oland_lake_new = g.overland_lake.data();
    g.cells.frozen_ground_index = g.frozen.data();
    g.cells.yes_exfil = g.exfil.data();
    g.overland_lake[1] = 1;
    g.frozen[2] = 84.0;
    g.lake[3] = 2;
    g.exfil[4] = 1;
    g.boundary[5] = 2;
    g.step(1);

    for (int c = 1; c <= 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(g.depth[c], 0.5 * ks * dt);
        EXPECT_EQ(g.infiltrated[c], 0.0);
        EXPECT_EQ(g.rate[c], -1.0);
    }
    EXPECT_EQ(g.front[4], theta_s) << "an exfiltrating cell's profile is saturated";
    // The head boundary keeps its depth and pays for what the soil took.
    EXPECT_EQ(g.depth[5], 0.5 * ks * dt);
    EXPECT_NEAR(g.infiltrated[5], 0.5 * ks * dt, 1e-18);
    EXPECT_NEAR(g.gain, 0.5 * ks * dt * area, 1e-15);
    EXPECT_EQ(g.depth[6], 0.0);
}

TEST(RedistributionGreenAmpt, an_area_reduction_above_one_raises_the_capacity) {
    redistribution_grid g(2);
    g.cells.area_reduction = g.reduction.data();
    g.reduction[2] = 1.5;
    for (int c = 1; c <= 2; ++c) {
        g.depth[c] = 0.05;                  // far above any capacity
        g.infiltrated[c] = 0.002;
        g.low_run[c] = 0;                   // the supply was above Ks before
    }
    g.step(2);
    EXPECT_NEAR(g.rate[2], 1.5 * g.rate[1], 1e-9);
    EXPECT_NEAR(g.rate[1], capacity(0.002, 0.3) * 360000, 1e-9);
}

// Profiles with nothing to divide by: no depth, no deficit, a dry front.
TEST(RedistributionGreenAmpt, degenerate_profiles_stay_finite) {
    struct degenerate_case {
        const char* what;
        double depth, infiltrated, old_depth, front, moisture;
        int last_redistribution, profile;
    } cases[] = {
        {"no water at all, a front above the initial content", 0.0, 0.0, 0.0, 0.3, theta_i, 0, 0},
        {"initial content at porosity, redistributing", 1e-5, 0.01, 0.01, 0.3, theta_s, 1, 0},
        {"initial content at porosity, heavy rain", 0.05, 0.01, 0.01, theta_s, theta_s, 1, 0},
        {"front at porosity, heavy rain after redistribution", 0.05, 0.01, 0.005, theta_s, theta_i, 1, 0},
        {"a dry front, heavy rain after redistribution", 0.05, 0.01, 0.01, 0.0, 0.0, 1, 0},
        {"merge without any infiltrated depth", 0.0, 0.0, 0.0, 0.3, theta_i, 1, 2},
    };
    for (const degenerate_case& c : cases) {
        SCOPED_TRACE(c.what);
        redistribution_grid g(1);
        g.depth[1] = c.depth;
        g.infiltrated[1] = c.infiltrated;
        g.old_depth[1] = c.old_depth;
        g.front[1] = c.front;
        g.moisture[1] = c.moisture;
        g.last_redistribution[1] = c.last_redistribution;
        g.profile[1] = c.profile;
        g.step(2);
        for (double v : {g.depth[1], g.infiltrated[1], g.old_depth[1], g.front[1], g.top[1], g.rate[1]})
            EXPECT_TRUE(std::isfinite(v)) << v;
        EXPECT_GE(g.infiltrated[1], 0.0);
        EXPECT_LE(g.front[1], theta_s);
    }
}

TEST(RedistributionGreenAmpt, a_restart_empties_the_surface_and_the_profile) {
    redistribution_grid g(1);
    g.depth[1] = -0.002;
    g.infiltrated[1] = 0.001;
    g.old_depth[1] = 0.001;
    g.step(2);
    EXPECT_EQ(g.depth[1], 0.0);
    EXPECT_EQ(g.infiltrated[1], 0.0);
    EXPECT_EQ(g.old_depth[1], 0.0);
    EXPECT_EQ(g.top[1], theta_i);
}

// Constant rain i above Ks on a soil that starts at its initial content,
// water kept on the cell: the form ponds at the Mein-Larson time
// t_p = Ks S / (i (i - Ks)), S = psi (theta_s - theta_i) = 0.033 m, and then
// follows F - F_p - S ln((F + S) / (F_p + S)) = Ks (t - t_p). The profile's
// capacity is the Green-Ampt rate averaged over a step from the step's
// start, which stays above i until F has passed F_p by up to half a step's
// rain: the water ponds within two 10 s steps after t_p. That and the
// capacity over the step shift F by a fraction of one step's rain, i dt; the
// tolerance is half of it.
TEST(RedistributionGreenAmpt, constant_rain_ponds_and_infiltrates_as_the_mein_larson_closed_form) {
    const double step_s = 10.0, s = psi * (theta_s - theta_i);
    const std::vector<double> intensities = {3 * ks, 5 * ks, 10 * ks, 30 * ks};
    const int n = static_cast<int>(intensities.size());
    redistribution_grid g(n);
    std::vector<double> model_ponding(n + 1, -1.0), worst(n + 1, 0.0);
    for (int n_step = 1; n_step <= 1080; ++n_step) {
        const double t = n_step * step_s;
        for (int c = 1; c <= n; ++c) g.depth[c] += intensities[c - 1] * step_s;
        infiltrate_green_ampt_redistribution(g.cells, step_s, n_step, g.gain);
        for (int c = 1; c <= n; ++c) {
            const double i = intensities[c - 1];
            const double t_p = ks * s / (i * (i - ks));
            ASSERT_NEAR(g.depth[c] + g.infiltrated[c], i * t, 1e-13) << "water is conserved, cell " << c;
            if (model_ponding[c] < 0 && g.depth[c] > 0) model_ponding[c] = t;
            if (t >= t_p && n_step % 30 == 0) {
                const double reference = implicit_green_ampt(i * t_p, s, ks * (t - t_p));
                worst[c] = std::max(worst[c], std::abs(g.infiltrated[c] - reference) / (i * step_s));
            }
        }
    }
    for (int c = 1; c <= n; ++c) {
        const double i = intensities[c - 1];
        const double t_p = ks * s / (i * (i - ks));
        SCOPED_TRACE(testing::Message() << "rain " << i << " m/s, ponding at " << t_p << " s");
        EXPECT_GT(model_ponding[c], t_p);
        EXPECT_LE(model_ponding[c], t_p + 2 * step_s);
        EXPECT_LT(worst[c], 0.5) << "largest difference, in steps of rain";
        EXPECT_EQ(g.front[c], theta_s) << "a ponded profile is saturated";
    }
}

// Many cells under changing rain, some of them head boundaries: whatever
// the surface loses or the boundaries pay is in the soil.
TEST(RedistributionGreenAmpt, many_cells_in_parallel_lose_no_water) {
    constexpr int n = 600;
    redistribution_grid g(n);
    for (int c = 1; c <= n; ++c) g.boundary[c] = c % 40 == 0 ? 3 : 0;
    double removed = 0;  // m over the non-boundary cells
    for (int n_step = 1; n_step <= 12; ++n_step) {
        for (int c = 1; c <= n; ++c) {
            const double supply = ((c * 7 + n_step * 3) % 11) * 0.8 * ks;  // 0 to 8 Ks
            g.depth[c] += supply * dt;
            if (!g.boundary[c]) removed += g.depth[c];
        }
        g.step(n_step);
        for (int c = 1; c <= n; ++c)
            if (!g.boundary[c]) removed -= g.depth[c];
    }
    double soil = 0;
    for (int c = 1; c <= n; ++c) {
        soil += g.infiltrated[c];
        ASSERT_TRUE(g.front[c] >= theta_i && g.front[c] <= theta_s) << c;
    }
    EXPECT_NEAR(soil, removed + g.gain / area, 1e-12);
    EXPECT_GT(g.gain, 0.0);
}

}  // namespace
