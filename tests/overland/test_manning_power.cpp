// Manning's depth power over every depth the overland laws meet: zero,
// denormals, films and floods; against the exact power (computed in extended
// precision) and against the general power function the laws used before.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "overland/manning_power.hpp"

namespace {

constexpr double denorm = std::numeric_limits<double>::denorm_min();

// Distance of a from b in units in the last place of b.
double ulps(long double a, double b) {
    const double ulp = std::nextafter(b, std::numeric_limits<double>::infinity()) - b;
    return static_cast<double>(std::fabs(a - static_cast<long double>(b)) / ulp);
}

TEST(manning_power, its_cube_root_is_within_two_units_in_the_last_place) {
    EXPECT_EQ(zavro::cube_root(0.0), 0.0);
    EXPECT_EQ(zavro::cube_root(27.0), 3.0);
    double worst = 0;
    for (double d = denorm; d < 1e300; d *= 2.0)
        for (int k = 0; k < 64; ++k) {
            const double x = d * (1.0 + k / 64.0);
            worst = std::max(worst, ulps(std::cbrt(static_cast<long double>(x)), zavro::cube_root(x)));
        }
    EXPECT_LE(worst, 2.0);
}

TEST(manning_power, is_exact_to_a_few_units_in_the_last_place) {
    EXPECT_EQ(zavro::manning_power(0.0), 0.0);
    EXPECT_EQ(zavro::manning_power(1.0), 1.0);
    EXPECT_EQ(zavro::manning_power(8.0), 32.0);
    double worst = 0;
    // Every binade from the smallest denormal to 1e4 m, 64 depths in each.
    for (double d = denorm; d < 1e4; d *= 2.0)
        for (int k = 0; k < 64; ++k) {
            const double depth = d * (1.0 + k / 64.0);
            const long double exact = std::pow(static_cast<long double>(depth), 5.0L / 3.0L);
            const double value = zavro::manning_power(depth);
            if (exact < std::numeric_limits<double>::min())
                EXPECT_LE(std::fabs(value - exact), 4 * denorm) << depth;  // denormal results: absolute
            else
                worst = std::max(worst, ulps(exact, value));
        }
    EXPECT_LE(worst, 8.0);
}

// From a film of 1e-16 m to a 1e4 m flood the form and the general power
// function agree to 1e-14 relative (the power function's own 5/3 is rounded,
// which costs it up to a dozen units in the last place on thin films).
TEST(manning_power, agrees_with_the_power_function_over_the_depths_of_the_model) {
    for (double d = 1e-16; d < 1e4; d *= 1.37)
        EXPECT_NEAR(zavro::manning_power(d) / std::pow(d, 5.0 / 3.0), 1.0, 1e-14) << d;
}

}  // namespace
