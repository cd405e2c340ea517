// Plain Green-Ampt: the solution of the implicit Green-Ampt equation, the
// kernel's cases cell by cell, and the ponding time and cumulative
// infiltration under constant rain against the Mein-Larson closed form.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "overland/green_ampt.hpp"
#include "overland/green_ampt_cells.hpp"
#include "overland/green_ampt_closed_form.hpp"

namespace {

using namespace zavro;
using zavro_test::implicit_green_ampt;

TEST(GreenAmptDepth, solves_the_implicit_equation_inside_its_bracket) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct solve_case {
        const char* what;
        double f0, s, k_dt;
        double expected;  // < 0: the bisected solution
    } cases[] = {
        {"ordinary step", 0.01, 0.033, 1e-5, -1},
        {"first step of an event", 0.0, 0.033, 1e-5, -1},
        {"tiny interval", 0.0, 0.033, 1e-12, -1},
        {"long interval", 0.0, 0.033, 10.0, -1},
        {"deep wetting", 5.0, 0.033, 1e-6, -1},
        {"large drive", 0.0, 1e3, 1e-4, -1},
        // No storage deficit: the front moves at the conductivity.
        {"moisture at porosity", 0.01, 0.0, 1e-5, 0.01 + 1e-5},
        {"moisture above porosity", 0.01, -0.01, 1e-5, 0.01 + 1e-5},
        // Nothing moves, and an input that is no number must not hang the solver.
        {"no conductivity", 0.01, 0.033, 0.0, 0.01},
        {"conductivity not a number", 0.01, 0.033, nan, 0.01},
    };
    for (const solve_case& c : cases) {
        SCOPED_TRACE(c.what);
        const double f = green_ampt_depth(c.f0, c.s, c.k_dt, 0.001);
        ASSERT_TRUE(std::isfinite(f));
        if (c.expected >= 0) {
            EXPECT_DOUBLE_EQ(f, c.expected);
            continue;
        }
        EXPECT_GE(f, c.f0 + c.k_dt);
        EXPECT_NEAR(f, implicit_green_ampt(c.f0, c.s, c.k_dt), 1e-10 * (f - c.f0) + 4e-16 * f);
    }
}

// One 10 m cell (100 m2), Ks 1e-6 m/s, psi 0.11 m, deficit 0.3: S = 0.033 m.
struct one_cell {
    double depth[2] = {0, 0}, infiltrated[2] = {0, 0}, rate[2] = {0, -1};
    double conductivity[2] = {0, 1e-6}, drive[2] = {0, 0.033}, reduction[2] = {0, 1};
    int lake[2] = {0, 0}, boundary[2] = {0, 0};
    green_ampt_cells cells;

    one_cell() { cells = zavro_test::green_ampt_cells_over(1, 10.0, depth, infiltrated, rate, conductivity); }
};

TEST(PlainGreenAmpt, takes_what_the_capacity_allows_and_keeps_the_water) {
    constexpr double dt = 60.0;
    struct cell_case {
        const char* what;
        double depth, infiltrated, drive, reduction;  // m, m, m, share (0: none given)
        int lake, boundary;
        double depth_after, infiltrated_after;  // < -1: the ponded values from the capacity
        double rate;                            // cm/h; < -1: the capacity
        double gain;                            // m3 to the head boundary; < -1: the capacity's volume
    };
    const double ponded = -2;
    const cell_case cases[] = {
        {"dry cell", 0.0, 0.01, 0.033, 0, 0, 0, 0.0, 0.01, 0.0, 0.0},
        {"a film below 1e-16 m soaks in", 5e-17, 0.01, 0.033, 0, 0, 0, 0.0, 0.01 + 5e-17, 0.0, 0.0},
        {"a negative depth is no water to take", -1e-3, 0.01, 0.033, 0, 0, 0, -1e-3, 0.01, 0.0, 0.0},
        {"channel-lake cell is left alone", 0.05, 0.01, 0.033, 0, 1, 0, 0.05, 0.01, -1.0, 0.0},
        {"less water than the capacity: all enters", 1e-5, 0.01, 0.033, 0, 0, 0, 0.0, 0.01 + 1e-5,
         1e-5 / dt * 360000, 0.0},
        {"ponded", 0.05, 0.01, 0.033, 0, 0, 0, ponded, ponded, ponded, 0.0},
        {"ponded with an area reduction above 1", 0.05, 0.01, 0.033, 2.0, 0, 0, ponded, ponded, ponded, 0.0},
        {"ponded at the event start", 0.05, 0.0, 0.033, 0, 0, 0, ponded, ponded, ponded, 0.0},
        {"moisture at porosity: the conductivity", 0.05, 0.0, 0.0, 0, 0, 0, 0.05 - 6e-5, 6e-5, 0.36, 0.0},
        {"head boundary cell keeps its depth", 0.05, 0.01, 0.033, 0, 0, 2, 0.05, ponded, ponded, ponded},
        {"nested-model boundary cell keeps its depth", 1e-5, 0.01, 0.033, 0, 0, 9, 1e-5, 0.01 + 1e-5,
         1e-5 / dt * 360000, 1e-5 * 100},
    };
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.what);
        one_cell cell;
        cell.depth[1] = c.depth;
        cell.infiltrated[1] = c.infiltrated;
        cell.drive[1] = c.drive;
        cell.reduction[1] = c.reduction;
        cell.lake[1] = c.lake;
        cell.boundary[1] = c.boundary;
        if (c.reduction > 0) cell.cells.area_reduction = cell.reduction;
        cell.cells.lake_mask = cell.lake;
        cell.cells.boundary_type = cell.boundary;
        double gain = 0;
        infiltrate_green_ampt(cell.cells, cell.drive, dt, gain);

        // The capacity after the interval, m/s, from the independent solution.
        const double k = 1e-6;
        const double f_end = implicit_green_ampt(c.infiltrated, c.drive, k * dt);
        const double capacity = k * (1 + c.drive / f_end) * (c.reduction > 0 ? c.reduction : 1.0);
        const double entering = capacity * dt;
        EXPECT_NEAR(cell.depth[1], c.depth_after < -1 ? c.depth - entering : c.depth_after, 1e-15);
        EXPECT_NEAR(cell.infiltrated[1], c.infiltrated_after < -1 ? c.infiltrated + entering : c.infiltrated_after,
                    1e-15);
        EXPECT_NEAR(cell.rate[1], c.rate < -1 ? capacity * 360000 : c.rate, 1e-9);
        EXPECT_NEAR(gain, c.gain < -1 ? entering * 100 : c.gain, 1e-12);
        // Whatever left the surface (or the boundary gave) is in the soil.
        const double soil_gain = cell.infiltrated[1] - c.infiltrated;
        EXPECT_NEAR(soil_gain, c.depth - cell.depth[1] + gain / 100, 1e-16);
    }
}

// Values the set-up refuses must still never make water: a soil that would
// infiltrate a negative depth takes nothing, so the run's infiltration total
// (and its balance) sees no water coming out of the ground.
TEST(PlainGreenAmpt, a_capacity_below_zero_moves_no_water) {
    struct soil_case {
        const char* what;
        double conductivity, drive, reduction;  // m/s, m, share (0: none given)
    };
    const soil_case cases[] = {
        {"a conductivity of -1 cm/h", -1.0 / 360000, 0.033, 0},
        {"a capillary drive of -99.99 m", 1e-6, -99.99, 0},
        {"an area share below 0", 1e-6, 0.033, -0.5},
        {"a conductivity that is not a number", std::nan(""), 0.033, 0},
    };
    for (const soil_case& c : cases) {
        SCOPED_TRACE(c.what);
        one_cell cell;
        cell.depth[1] = 0.05;
        cell.infiltrated[1] = 0.01;
        cell.conductivity[1] = c.conductivity;
        cell.drive[1] = c.drive;
        cell.reduction[1] = c.reduction;
        if (c.reduction != 0) cell.cells.area_reduction = cell.reduction;
        double gain = 0;
        infiltrate_green_ampt(cell.cells, cell.drive, 60.0, gain);
        EXPECT_EQ(cell.depth[1], 0.05);
        EXPECT_EQ(cell.infiltrated[1], 0.01);
        EXPECT_EQ(cell.rate[1], 0.0);
        EXPECT_EQ(gain, 0.0);
    }
}

// Constant rain i on cells of the soil above (Ks 1e-6 m/s, S 0.033 m) whose
// water stays on them. Mein and Larson: ponding at t_p = K S / (i (i - K))
// with F_p = i t_p; afterwards F - F_p - S ln((F + S)/(F_p + S)) = K (t - t_p).
// The model takes the capacity at the end of each 10 s step, so it ponds in
// the step that crosses t_p, and the rain of that step and the end-of-step
// capacity shift F by a fraction of one step's rain, i dt, which the
// converging dynamics then shrink (about 0.2 i dt at worst here). The
// tolerance is half a step's rain: 0.015 mm at 10.8 mm/h, 0.15 mm at 108 mm/h.
TEST(PlainGreenAmpt, constant_rain_ponds_and_infiltrates_as_the_mein_larson_closed_form) {
    const double k = 1e-6, s = 0.033, dt = 10.0;
    const std::vector<double> intensities = {3e-6, 5e-6, 1e-5, 3e-5};  // m/s: 10.8 to 108 mm/h
    const int n = static_cast<int>(intensities.size());
    std::vector<double> depth(n + 1), infiltrated(n + 1), rate(n + 1), conductivity(n + 1, k), drive(n + 1, s);
    green_ampt_cells cells =
        zavro_test::green_ampt_cells_over(n, 10.0, depth.data(), infiltrated.data(), rate.data(), conductivity.data());

    std::vector<double> model_ponding(n + 1, -1.0);
    std::vector<double> worst(n + 1, 0.0);  // largest |F - F_closed_form| / (i dt)
    double gain = 0;
    for (int step = 1; step <= 1080; ++step) {
        const double t = step * dt;
        for (int c = 1; c <= n; ++c) depth[c] += intensities[c - 1] * dt;
        infiltrate_green_ampt(cells, drive.data(), dt, gain);
        for (int c = 1; c <= n; ++c) {
            const double i = intensities[c - 1];
            const double t_p = k * s / (i * (i - k));
            ASSERT_NEAR(depth[c] + infiltrated[c], i * t, 1e-13) << "water is conserved, cell " << c << ", t " << t;
            if (model_ponding[c] < 0 && depth[c] > 0) model_ponding[c] = t;
            if (t < t_p) {
                ASSERT_NEAR(infiltrated[c], i * t, 1e-13) << "before ponding the rain enters, cell " << c << ", " << t;
            } else if (step % 30 == 0) {
                const double reference = implicit_green_ampt(i * t_p, s, k * (t - t_p));
                worst[c] = std::max(worst[c], std::abs(infiltrated[c] - reference) / (i * dt));
            }
        }
    }
    for (int c = 1; c <= n; ++c) {
        const double i = intensities[c - 1];
        const double t_p = k * s / (i * (i - k));
        SCOPED_TRACE(testing::Message() << "rain " << i << " m/s, ponding at " << t_p << " s");
        EXPECT_GT(model_ponding[c], t_p - dt);
        EXPECT_LE(model_ponding[c], t_p + dt);
        EXPECT_LT(worst[c], 0.5) << "largest difference, in steps of rain";
    }
    EXPECT_EQ(gain, 0.0);
}

TEST(PlainGreenAmpt, capillary_drive_is_head_times_deficit_and_never_negative) {
    const double capillary[] = {0, 0.11, 0.11, 0.2};
    const double porosity[] = {0, 0.45, 0.45, 0.4};
    const double moisture[] = {0, 0.15, 0.45, 0.5};
    double drive[4] = {};
    fill_capillary_term(3, capillary, porosity, moisture, drive);
    EXPECT_NEAR(drive[1], 0.033, 1e-15);
    EXPECT_EQ(drive[2], 0.0);
    EXPECT_EQ(drive[3], 0.0);
}

TEST(PlainGreenAmpt, many_cells_in_parallel_lose_no_water) {
    constexpr int n = 1000;
    std::vector<double> depth(n + 1), infiltrated(n + 1), rate(n + 1), conductivity(n + 1), drive(n + 1);
    std::vector<int> boundary(n + 1);
    double surface = 0, held = 0;
    for (int c = 1; c <= n; ++c) {
        depth[c] = 1e-4 * (c % 17);
        conductivity[c] = 1e-7 * (1 + c % 5);
        drive[c] = 0.01 * (c % 3);
        boundary[c] = c % 50 == 0 ? 3 : 0;
        (boundary[c] ? held : surface) += depth[c];
    }
    green_ampt_cells cells =
        zavro_test::green_ampt_cells_over(n, 2.0, depth.data(), infiltrated.data(), rate.data(), conductivity.data());
    cells.boundary_type = boundary.data();
    double gain = 0;
    for (int step = 0; step < 20; ++step) infiltrate_green_ampt(cells, drive.data(), 30.0, gain);
    double left = 0, soil = 0;
    for (int c = 1; c <= n; ++c) {
        if (!boundary[c]) left += depth[c];
        soil += infiltrated[c];
    }
    EXPECT_NEAR(soil, surface - left + gain / 4.0, 1e-12);
    EXPECT_GT(gain, 0.0);
}

// A sweep reuses the capacity of an earlier cell whose inputs are equal bit
// for bit. Each cell must still end exactly as it does when swept alone:
// runs of equal cells, soils alternating, inputs one bit apart in each of F0,
// S and K, signed zeros and a conductivity that is no number. The pattern
// repeats past the parallel threshold, so every thread keeps its own reuse.
TEST(PlainGreenAmpt, a_sweep_over_many_cells_gives_each_cell_the_bits_of_its_lone_sweep) {
    constexpr double dt = 3.0;  // s
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double k1 = 3e-6, k2 = 1e-6;  // m/s
    struct cell_inputs {
        double depth, infiltrated, conductivity, drive;  // m, m, m/s, m
    };
    const cell_inputs pattern[] = {
        {0.01, 0.004, k1, 0.05},  {0.01, 0.004, k1, 0.05},  {0.01, 0.004, k1, 0.05},
        {0.01, 0.004, k2, 0.08},  {0.01, 0.004, k1, 0.05},  {0.01, 0.004, k2, 0.08},
        {0.02, 0.004, k1, 0.05},  // more water, same capacity
        {0.01, std::nextafter(0.004, 1.0), k1, 0.05},
        {0.01, 0.004, k1, std::nextafter(0.05, 1.0)},
        {0.01, 0.004, std::nextafter(k1, 1.0), 0.05},
        {0.01, 0.004, std::nextafter(k1, 0.0), 0.05},
        {0.01, 0.0, k1, 0.05},    {0.01, -0.0, k1, 0.05},  {0.01, 0.0, k1, 0.05},
        {0.01, 0.004, k1, 0.0},   {0.01, 0.004, k1, -0.0}, {0.01, 0.004, nan, 0.05},
        {1e-9, 0.004, k1, 0.05},  // all of it enters
        {0.0, 0.004, k1, 0.05},   // dry: nothing to solve
        {0.01, 0.004, k1, 0.05},
    };
    constexpr int pattern_size = static_cast<int>(std::size(pattern));
    const int n = 5000;  // above the parallel threshold
    ASSERT_GT(n, min_parallel_cells);

    // The lone sweep of each cell of the pattern.
    struct cell_outputs {
        double depth, infiltrated, rate;
    };
    std::vector<cell_outputs> alone;
    for (const cell_inputs& c : pattern) {
        double depth[2] = {0, c.depth}, infiltrated[2] = {0, c.infiltrated}, rate[2] = {0, -1};
        double conductivity[2] = {0, c.conductivity}, drive[2] = {0, c.drive};
        green_ampt_cells one = zavro_test::green_ampt_cells_over(1, 10.0, depth, infiltrated, rate, conductivity);
        double gain = 0;
        infiltrate_green_ampt(one, drive, dt, gain);
        alone.push_back({depth[1], infiltrated[1], rate[1]});
    }

    const auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const int saved = omp_get_max_threads();
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        std::vector<double> depth(n + 1), infiltrated(n + 1), rate(n + 1), conductivity(n + 1), drive(n + 1);
        for (int i = 1; i <= n; ++i) {
            const cell_inputs& c = pattern[(i - 1) % pattern_size];
            depth[i] = c.depth;
            infiltrated[i] = c.infiltrated;
            conductivity[i] = c.conductivity;
            drive[i] = c.drive;
        }
        green_ampt_cells cells =
            zavro_test::green_ampt_cells_over(n, 10.0, depth.data(), infiltrated.data(), rate.data(), conductivity.data());
        double gain = 0;
        infiltrate_green_ampt(cells, drive.data(), dt, gain);
        for (int i = 1; i <= n; ++i) {
            const cell_outputs& expected = alone[static_cast<std::size_t>((i - 1) % pattern_size)];
            SCOPED_TRACE(testing::Message() << threads << " threads, cell " << i);
            ASSERT_TRUE(same_bits(depth[i], expected.depth));
            ASSERT_TRUE(same_bits(infiltrated[i], expected.infiltrated));
            ASSERT_TRUE(same_bits(rate[i], expected.rate));
        }
    }
    omp_set_num_threads(saved);
}

}  // namespace
