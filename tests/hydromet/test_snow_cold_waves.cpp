// The layered snowpack's cold content, freezing front and wave merges, by
// hand. Cold content of a cold spell (J/cm2): rho (g/cm3) x zf (cm) x c_ice/2
// (1.0405 J/g/K, the linear profile from Tm at the surface to 0 at zf) x Tm;
// it refreezes cold / 333.0464 cm of liquid input before any of it moves on.
// A wave of water x (cm) created at depth z drains as F (n - 1) tau^(1/(1-n)),
// F = (z / a)^(n/(n-1)), once its front is at the base.
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/one_based.hpp"
#include "hydromet/snow_pack.hpp"
#include "core/state/grid_state.hpp"

namespace {

using namespace zavro;

constexpr double fusion_j_per_cm2 = 333.0464;  // latent heat of 1 cm of water over 1 cm2, J

// A pack 50 cm deep of density 0.3 with its flux coefficient set.
struct pack {
    cube1 waves;
    snowpack_column c;
    pack() {
        alloc_double_cube_named(1, snow_wave_count, snow_wave_values, waves, "wave");
        c.wave = waves[1];
        c.depth = 50.0;
        c.swe = 15.0;
        c.density = 0.3;
        c.porosity = 0.6;
        c.swi = 0.07;
        c.dt = 3600;
        snow_grain_permeability(c);
    }
    void add_wave(double created_s, double z, double x, double end = -1) {
        const int k = ++c.wave_count;
        c.wave[k][wave_value::minus_creation_time] = -created_s;
        c.wave[k][wave_value::creation_depth] = z;
        c.wave[k][wave_value::water] = x;
        c.wave[k][wave_value::end_time] = end;
        c.wave[k][wave_value::travel_time] = snow_wave_arrival_time(c, k);
    }
    double law(int k, double tau) const {  // water wave k still holds tau s after its creation, at the base
        const double n = c.exponent;
        const double F = std::pow(c.wave[k][wave_value::creation_depth] / c.flux_coef, n / (n - 1));
        return F * (n - 1) * std::pow(tau, 1 / (1 - n));
    }
};

}  // namespace

// Liquid input into a pack in a cold spell (zf 10 cm, Tm 5 degrees, cold
// content 15.6075 J/cm2, enough to refreeze 0.046863 cm): a smaller input
// freezes whole and warms the spell by its heat; a larger one pays the cold
// content, ends the spell, fills the dry layer's hold and passes the rest;
// a pack wet to its base passes the input unchanged.
TEST(snow_pack_cold, cold_content_is_paid_before_any_input_moves_on) {
    const double cold = 0.3 * 1.0405 * 10.0 * 5.0;
    const double refreezable = cold / fusion_j_per_cm2;
    struct input_case {
        double L, wetted, retained;
        double left, Tm, zf, retained_after;
    } cases[] = {
        {0.02, 0.0, 0.0, 0.0, (cold - 0.02 * fusion_j_per_cm2) * 0.9611 / 3.0, 10.0, 0.0},
        {0.5, 49.0, 49.0 * 0.07, 0.5 - refreezable - 0.07, 0.0, 0.0, 3.5},
        {0.5, 50.0, 3.5, 0.5, 0.0, 0.0, 3.5},
    };
    for (const input_case &k : cases) {
        pack p;
        p.c.cold_steps = 3;
        p.c.cold_mean_temp = 5.0;
        p.c.freeze_depth = 10.0;
        p.c.wetted_depth = k.wetted;
        p.c.retained = k.retained;
        double L = k.L;
        snow_cold_content(p.c, 2.0, L);
        SCOPED_TRACE(k.L + k.wetted);
        EXPECT_NEAR(L, k.left, 1e-12);
        EXPECT_NEAR(p.c.cold_mean_temp, k.Tm, 1e-12);
        EXPECT_NEAR(p.c.freeze_depth, k.zf, 1e-12);
        EXPECT_NEAR(p.c.retained, k.retained_after, 1e-12);
    }
}

// A cold hour without input: Tm = -T, zf from the conduction of the hour
// (Stefan: zf^2 = 2 k Tm t / (Swi 333.05)), the wetted layer loses what froze;
// a wave whose front is still above zf freezes whole, the next one loses the
// frozen share of its water and ends when the rest has drained; a front
// through the whole pack freezes every wave.
TEST(snow_pack_cold, freezing_front_refreezes_the_waves_above_it) {
    pack p;
    p.c.elapsed = 7200;
    p.c.wetted_depth = 20.0;
    p.c.retained = 20.0 * 0.07;
    p.add_wave(0, 50.0, 0.5);      // deep by now
    p.add_wave(7140, 50.0, 0.01);  // a minute old, still near the top
    double L = 0;
    snow_cold_content(p.c, -10.0, L);

    const double k = ((1.105e-6 * 300 * 300 + 7.775e-5 * 300) * 2.267 + 0.023) * 0.01;
    const double zf = std::sqrt(2 * k * 10.0 * 3600 / (0.07 * 333.05));
    EXPECT_NEAR(p.c.cold_mean_temp, 10.0, 1e-12);
    EXPECT_EQ(p.c.cold_steps, 1);
    EXPECT_NEAR(p.c.freeze_depth, zf, 1e-12);
    EXPECT_NEAR(p.c.wetted_depth, 20.0 - zf, 1e-12);
    EXPECT_NEAR(p.c.retained, (20.0 - zf) * 0.07, 1e-12);

    ASSERT_EQ(p.c.wave_count, 1);
    const double front = snow_wave_front_depth(p.c, 0.5, 7200);
    ASSERT_GT(front, zf);
    const double frozen = 0.5 * zf / front;
    // The wave ends when what is left to drain is the frozen share.
    const double end = p.c.wave[1][wave_value::end_time];
    EXPECT_NEAR(p.law(1, end), frozen, 1e-9 * frozen);
    EXPECT_NEAR(snow_wave_remaining(p.c, 1, end + 1e9), 0.0, 1e-12);

    pack shallow;
    shallow.c.depth = 2.0;
    shallow.add_wave(0, 2.0, 0.5);
    snow_cold_content(shallow.c, -10.0, L);
    EXPECT_GE(shallow.c.freeze_depth, 2.0);
    EXPECT_EQ(shallow.c.wave_count, 0);
}

// A large late input overtakes a small early one inside the pack: one wave
// with both waters, the newer wave's creation, and its arrival time from the
// sum; with the older wave's frozen share set, that share stays behind.
TEST(snow_pack_waves, catch_up_merge_adds_the_waters) {
    for (const double end : {-1.0, 2.0e6}) {
        pack p;
        p.c.elapsed = 600;
        p.add_wave(0, 50.0, 0.05, end);
        p.add_wave(600, 45.0, 1.0);
        ASSERT_GT(p.c.wave[1][wave_value::travel_time], 600 + p.c.wave[2][wave_value::travel_time]);
        const double frozen = end > 0 ? p.law(1, end) : 0.0;
        snow_wave_merge_check(p.c);
        ASSERT_EQ(p.c.wave_count, 1);
        EXPECT_NEAR(p.c.wave[1][wave_value::water], 1.05 - frozen, 1e-12);
        EXPECT_EQ(p.c.wave[1][wave_value::minus_creation_time], -600);
        EXPECT_EQ(p.c.wave[1][wave_value::creation_depth], 45.0);
        EXPECT_EQ(p.c.wave[1][wave_value::end_time], -1);
        EXPECT_DOUBLE_EQ(p.c.wave[1][wave_value::travel_time], snow_wave_arrival_time(p.c, 1));
    }
}

// A wave draining at the base is reached by the next one: what the first
// still held and the second's water drain on together. Over a long time the
// base gives every drop of both, and the pack loses exactly that.
TEST(snow_pack_waves, merge_at_the_base_drains_both_waters) {
    pack p;
    p.add_wave(0, 50.0, 1.0);
    p.add_wave(3600, 50.0, 0.5);
    const double arrival2 = 3600 + p.c.wave[2][wave_value::travel_time];
    ASSERT_LT(p.c.wave[1][wave_value::travel_time], 3600);
    ASSERT_LT(arrival2, 7200);
    const double held_by_first = p.law(1, arrival2);

    p.c.elapsed = 3600;
    p.c.rain_store = 0;
    const double swe0 = p.c.swe;
    snow_wave_propagate(p.c);
    ASSERT_EQ(p.c.wave_count, 1);
    EXPECT_NEAR(p.c.wave[1][wave_value::water], held_by_first + 0.5, 1e-12);
    // Before the merge the first wave drained by its own law.
    EXPECT_GT(p.c.outflow, p.law(1, 3600) - held_by_first);
    double total = p.c.outflow;
    p.c.elapsed += p.c.dt;
    p.c.dt = 1e12;
    snow_wave_propagate(p.c);
    total += p.c.outflow;
    // Everything the first wave held at the start of the step, and the second.
    EXPECT_NEAR(total, p.law(1, 3600) + 0.5, 1e-3);
    EXPECT_NEAR(p.c.swe, swe0 - total, 1e-9);
}
