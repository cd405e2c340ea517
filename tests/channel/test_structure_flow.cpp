// Weirs against the broad-crested weir law, the sag weir against an
// integration along its parabolic crest, and the discharge of a structure
// link: the sum of its elements, dry sides, volume caps, the culvert
// coefficient that does not depend on the elevation datum, and a failing
// culvert.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "channel/culvert_flow.hpp"
#include "channel/structure_flow.hpp"
#include "channel/structure_records.hpp"
#include "core/base/error_state.hpp"
#include "core/base/elevation_series.hpp"
#include "core/base/time_series.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

constexpr double g = 9.81;
constexpr double pi = 3.14159265358979;

structure_element weir(double crest, double length, double forward, double reverse) {
    structure_element e;
    e.type = structure_weir;
    e.upinvert = crest;
    e.length = length;
    e.forward_coeff = forward;
    e.reverse_coeff = reverse;
    return e;
}

structure_element round_culvert(double up, double down, double length, double diameter) {
    structure_element e;
    e.type = structure_round_culvert;
    e.upinvert = up;
    e.downinvert = down;
    e.length = length;
    e.width = diameter;
    e.forward_coeff = 0.6;
    e.reverse_coeff = 0.5;
    e.rough_coeff = 0.013;
    return e;
}

// Broad-crested weir of crest 10 m, 5 m long, Cd 0.9 forward and 0.7 back.
// Free flow passes critical depth 2H/3 over the crest: q = sqrt(g) (2H/3)^1.5;
// submerged flow runs at the lower head h with the velocity of the level
// difference: q = h sqrt(2g dh), whose root is linear below dh = 0.01 m.
TEST(WeirFlow, FollowsTheBroadCrestedWeirLaw) {
    const structure_element e = weir(10.0, 5.0, 0.9, 0.7);
    const auto free_flow = [](double cd, double H) { return cd * 5.0 * std::sqrt(g) * std::pow(2 * H / 3, 1.5); };
    const auto submerged = [](double cd, double h, double dh) { return cd * 5.0 * h * std::sqrt(2 * g * dh); };
    const auto linear = [](double cd, double h, double dh) {
        return cd * 5.0 * h * std::sqrt(2 * g * 0.01) * dh / 0.01;
    };
    struct weir_case {
        const char* what;
        double up, down, expected;
    };
    const weir_case cases[] = {
        {"free, tail below the crest", 11.0, 9.0, free_flow(0.9, 1.0)},
        {"free, tail under two thirds", 11.0, 10.6, free_flow(0.9, 1.0)},
        {"submerged", 11.0, 10.8, submerged(0.9, 0.8, 0.2)},
        {"submerged, reverse", 10.8, 11.0, -submerged(0.7, 0.8, 0.2)},
        {"free, reverse", 9.5, 10.4, -free_flow(0.7, 0.4)},
        {"levels 0.005 m apart", 11.0, 10.995, linear(0.9, 0.995, 0.005)},
        {"levels 0.01 m apart", 11.0, 10.99, submerged(0.9, 0.99, 0.01)},
        {"both below the crest", 9.9, 9.5, 0.0},
        {"both at the crest", 10.0, 10.0, 0.0},
    };
    for (const weir_case& c : cases)
        EXPECT_NEAR(weir_flow(e, c.up, c.down), c.expected, 1e-9) << c.what;
}

TEST(WeirFlow, ContinuousAtTheSwitches) {
    const structure_element e = weir(10.0, 5.0, 0.9, 0.9);
    const double eps = 1e-9;
    for (const double H : {0.05, 0.6, 2.0}) {
        const double two_thirds = 10.0 + 2 * H / 3;  // free to submerged
        EXPECT_NEAR(weir_flow(e, 10.0 + H, two_thirds - eps), weir_flow(e, 10.0 + H, two_thirds + eps), 1e-6)
            << H;
        const double top = 10.0 + H;  // square root to its linear form at 0.01 m
        EXPECT_NEAR(weir_flow(e, top, top - 0.01 - eps), weir_flow(e, top, top - 0.01 + eps), 1e-6) << H;
        EXPECT_NEAR(weir_flow(e, top, top - eps), 0.0, 1e-6) << H;  // levels meeting
    }
}

// The sag weir's expression equals the integral along its parabolic crest of
// the local law q = (8 / 3 pi) Cd sqrt(2g) h^1.5 per metre of crest, h the
// head over the crest there. The crest falls with slope s1 = -0.3 at its start
// and rises with s2 = 0.1 at its end, 20 m on, its low point at 3 m.
TEST(SagWeirFlow, MatchesIntegrationAlongTheParabolicCrest) {
    structure_element e;
    e.type = structure_sag_weir;
    e.length = 20.0;
    e.upinvert = 3.0;
    e.width = -0.3;
    e.height = 0.1;
    e.forward_coeff = 0.8;
    e.reverse_coeff = 0.6;
    const double curvature = (0.1 - (-0.3)) / (2 * 20.0);  // half the second derivative of the crest
    const double x_low = 0.3 / (2 * curvature);
    const auto crest = [&](double x) { return 3.0 + curvature * (x - x_low) * (x - x_low); };
    ASSERT_NEAR((crest(1e-6) - crest(0)) / 1e-6, -0.3, 1e-6);
    ASSERT_NEAR((crest(20.0) - crest(20.0 - 1e-6)) / 1e-6, 0.1, 1e-6);

    const auto integrated = [&](double cd, double level) {
        const double k = 8.0 / (3.0 * pi) * cd * std::sqrt(2 * g);
        const double half = std::sqrt((level - 3.0) / curvature);
        const int steps = 200000;
        const double dx = 2 * half / steps;
        double q = 0;
        for (int i = 0; i < steps; ++i) {
            const double h = level - crest(x_low - half + (i + 0.5) * dx);
            if (h > 0) q += k * std::pow(h, 1.5) * dx;
        }
        return q;
    };
    for (const double H : {0.05, 0.4, 1.5}) {
        const double expected = integrated(0.8, 3.0 + H);
        EXPECT_NEAR(sag_weir_flow(e, 3.0 + H, 2.0), expected, 1e-6 * expected) << H;
        EXPECT_NEAR(sag_weir_flow(e, 3.0 + H, 3.0 + H / 2), expected, 1e-6 * expected) << H;  // submerged alike
        EXPECT_NEAR(sag_weir_flow(e, 2.9, 3.0 + H), -integrated(0.6, 3.0 + H), 1e-6 * expected) << H;
    }
    EXPECT_EQ(sag_weir_flow(e, 3.0, 2.5), 0.0);
    e.height = -0.3;  // no low point
    EXPECT_EQ(sag_weir_flow(e, 4.0, 2.5), 0.0);
}

struct structure_link_fixture : ::testing::Test {
    structure_element elements[4];
    structure_link link{};
    time_series release;
    elevation_series rating;
    structure_levels levels;

    void SetUp() override {
        release.times = {0.0, 100.0};
        release.values = {5.0, 5.0};
        release.name = "release";
        rating.x = {10.0, 12.0};
        rating.y = {0.0, 4.0};
        rating.name = "rating";
        levels.upstream_bed = 9.0;
        levels.downstream_bed = 8.0;
        levels.upstream_volume = 1000.0;
        levels.downstream_volume = 1000.0;
    }
    void TearDown() override { error_state = error_record{}; }

    void use(std::initializer_list<structure_element> list) {
        int k = 0;
        for (const structure_element& e : list) elements[++k] = e;
        link = {k, 1, k};
    }
    double flow(double up, double down, double sub_step = 10.0) {
        levels.upstream_level = up;
        levels.downstream_level = down;
        return structure_link_flow(7, link, elements, levels, sub_step, 1.0);
    }
};

TEST_F(structure_link_fixture, SumsItsElements) {
    structure_element rating_curve;
    rating_curve.type = structure_rating_curve;
    rating_curve.elev_series = &rating;
    use({weir(10.0, 3.0, 0.8, 0.8), rating_curve, round_culvert(9.5, 9.3, 12.0, 0.8)});
    structure_element culvert = elements[3];
    ASSERT_TRUE(calibrate_culvert_coeff(culvert, 3, 7));
    const double expected = weir_flow(elements[1], 11.0, 9.5) + 2.0 + culv_flow(culvert, 3, 11.0, 9.5).flow;
    EXPECT_NEAR(flow(11.0, 9.5), expected, 1e-12);
    EXPECT_EQ(elements[3].culvert_coeff, culvert.culvert_coeff);
    EXPECT_GT(elements[3].culvert_coeff, 0.0);
}

// Both sides dry: nothing passes, a scheduled release included. An empty
// upstream node or lake gives nothing downstream, a wet crest over it
// included; one that holds a little gives that little over the sub-step.
TEST_F(structure_link_fixture, DrySidesAndVolumeCaps) {
    structure_element scheduled;
    scheduled.type = structure_scheduled_release;
    scheduled.flow_series = &release;
    use({scheduled});
    levels.upstream_volume = 0.0;
    levels.downstream_volume = 0.0;
    EXPECT_EQ(flow(9.0, 8.5), 0.0);
    EXPECT_EQ(flow(9.0, 8.0), 0.0);
    levels.upstream_volume = 12.0;
    EXPECT_DOUBLE_EQ(flow(9.5, 8.0, 4.0), 3.0);  // 12 m3 over 4 s
    EXPECT_DOUBLE_EQ(flow(9.5, 8.0, 1.0), 5.0);
    levels.upstream_volume = -3.0;  // a store already overdrawn gives nothing more
    EXPECT_EQ(flow(9.5, 8.0, 4.0), 0.0);
    // A weir whose crest lies 1 m below an empty lake's level.
    use({weir(8.5, 1.0, 0.9, 0.9)});
    levels.upstream_volume = 0.0;
    EXPECT_EQ(flow(9.5, 8.0), 0.0);
    levels.upstream_volume = 1e6;
    EXPECT_DOUBLE_EQ(flow(9.5, 8.0), weir_flow(elements[1], 9.5, 8.0));

    // Reverse flow over a weir takes at most what the downstream node holds,
    // whatever lies upstream.
    use({weir(10.0, 5.0, 0.9, 0.9)});
    levels.downstream_volume = 2.0;
    EXPECT_DOUBLE_EQ(flow(10.2, 11.0, 10.0), -0.2);
    levels.downstream_volume = 1e6;
    EXPECT_DOUBLE_EQ(flow(10.2, 11.0, 10.0), weir_flow(elements[1], 10.2, 11.0));
}

// The working coefficient of a culvert and its discharge are the same with
// the inverts at 100 m, at 1100 m and below the datum at -40 m.
TEST_F(structure_link_fixture, CulvertCoefficientDoesNotDependOnTheDatum) {
    double coefficient[3], discharge[3][3];
    const double datum[3] = {100.0, 1100.0, -40.0};
    for (int d = 0; d < 3; ++d) {
        structure_element e = round_culvert(datum[d], datum[d] - 0.24, 12.0, 1.0);
        ASSERT_TRUE(calibrate_culvert_coeff(e, 1, 7));
        coefficient[d] = e.culvert_coeff;
        use({e});
        levels.upstream_bed = datum[d] - 0.5;
        levels.downstream_bed = datum[d] - 1.0;
        discharge[d][0] = flow(datum[d] + 0.8, datum[d] - 0.9);
        discharge[d][1] = flow(datum[d] + 1.3, datum[d] - 0.9);
        discharge[d][2] = flow(datum[d] + 0.3, datum[d] + 1.2);
    }
    EXPECT_GT(coefficient[0], 0.5);
    EXPECT_LE(coefficient[0], 1.0);
    for (int d = 1; d < 3; ++d) {
        EXPECT_NEAR(coefficient[d], coefficient[0], 1e-6) << datum[d];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(discharge[d][k], discharge[0][k], 1e-5) << datum[d] << " " << k;
    }
    EXPECT_LT(discharge[0][2], 0.0);
}

// A box barrel 2 m wide and 1 m high on 2 %: calibrated on its rise, its
// inlet-control discharge at 1.49 rises equals the orifice discharge at 1.5.
TEST_F(structure_link_fixture, BoxCulvertCalibratedOnItsRiseIsContinuousAtFullBarrel) {
    structure_element e = round_culvert(20.0, 19.76, 12.0, 2.0);
    e.type = structure_rect_culvert;
    e.height = 1.0;
    ASSERT_TRUE(calibrate_culvert_coeff(e, 1, 7));
    ASSERT_LT(e.culvert_coeff, 0.99);
    const double orifice = culv_flow(e, 1, 21.5, 18.0).flow;
    EXPECT_NEAR(orifice, 0.6 * 2.0 * std::sqrt(2 * g * (21.5 - 19.76 - 1.0)), 1e-9);
    EXPECT_NEAR(culv_flow(e, 1, 21.49, 18.0).flow, orifice, 1e-9);
}

TEST_F(structure_link_fixture, FailingCulvertNamesTheLinkAndAddsNothing) {
    use({weir(10.0, 3.0, 0.8, 0.8), round_culvert(9.5, 9.3, 0.0, 0.8)});
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const double q = flow(11.0, 9.5);
    const std::string text = out.finish();
    EXPECT_DOUBLE_EQ(q, weir_flow(elements[1], 11.0, 9.5));
    EXPECT_NE(text.find("in culvert number 2 is 0.0."), std::string::npos) << text;
    EXPECT_NE(text.find("Error in link number: 7 \n"), std::string::npos) << text;
    EXPECT_EQ(error_state.fatal, 1);

    // Both ends of a culvert below its inverts: skipped, not even calibrated.
    error_state = error_record{};
    use({round_culvert(9.5, 9.3, 12.0, 0.8)});
    EXPECT_EQ(flow(9.4, 9.2), 0.0);
    EXPECT_EQ(elements[1].culvert_coeff, 0.0);
}

}  // namespace
