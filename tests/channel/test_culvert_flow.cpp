// Culvert barrels: full flow against the energy equation, critical depth
// against an independent bisection and the rectangular closed form, the
// inlet-control regime against the critical-section law, and the regime
// switches at the edges (equal levels, 1.49 vs 1.5 rises, a 15 m barrel, a
// downstream invert not given).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "channel/culvert_flow.hpp"
#include "channel/structure_records.hpp"
#include "core/base/error_state.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

constexpr double g = 9.81;
constexpr double pi = 3.14159265358979;

structure_element culvert(int type, double width, double height, double length, double up, double down,
                          double cd, double n) {
    structure_element e;
    e.type = type;
    e.width = width;
    e.height = height;
    e.length = length;
    e.upinvert = up;
    e.downinvert = down;
    e.forward_coeff = cd;
    e.reverse_coeff = cd;
    e.rough_coeff = n;
    return e;
}

// Circular segment of a pipe of diameter D at depth y: area and top width.
void segment(double D, double y, double& area, double& top) {
    const double r = D / 2;
    const double half_angle = std::acos(1 - y / r);
    area = r * r * (half_angle - std::sin(half_angle) * std::cos(half_angle));
    top = 2 * r * std::sin(half_angle);
}

struct error_reset {
    ~error_reset() { error_state = error_record{}; }
};

// Full barrel, outlet under water (and the long mild barrel): the head
// difference dH = (1 + ke) V2/2g + n2 L V2 / R^(4/3), with the entrance loss ke
// carried by Cd = 1/sqrt(1 + ke) and the exit loss the velocity head.
TEST(CulvertFlow, FullBarrelFollowsTheEnergyEquation) {
    struct barrel_case {
        const char* what;
        int type;
        double B, D, L, up, down, a, b, ke;
        bool friction;  // false: a barrel of 15 m or less counts no friction
    };
    const barrel_case cases[] = {
        {"round, 30 m", structure_round_culvert, 1.2, 1.2, 30, 100.0, 99.7, 101.9, 101.5, 0.5, true},
        {"box, 25 m", structure_rect_culvert, 2.0, 1.5, 25, 50.0, 49.9, 52.4, 51.6, 0.2, true},
        {"round, exactly 15 m", structure_round_culvert, 1.0, 1.0, 15, 10.0, 9.95, 11.4, 11.1, 0.5, false},
        {"round, 15.5 m", structure_round_culvert, 1.0, 1.0, 15.5, 10.0, 9.95, 11.4, 11.1, 0.5, true},
        // Long mild barrels count the exit loss only; the barrel length
        // enters the friction once.
        {"long mild round, headwater 2 rises", structure_round_culvert, 0.8, 0.8, 200, 20.0, 19.6, 21.2, 20.9,
         0.0, true},
        {"long mild box, both ends under water below 1.5 rises", structure_rect_culvert, 1.5, 1.0, 120, 5.0, 4.9,
         6.2, 6.05, 0.0, true},
    };
    const double n = 0.013;
    for (const barrel_case& c : cases) {
        SCOPED_TRACE(c.what);
        const double cd = 1.0 / std::sqrt(1.0 + c.ke);
        const structure_element e = culvert(c.type, c.B, c.D, c.L, c.up, c.down, cd, n);
        const bool round = c.type == structure_round_culvert;
        const double A = round ? pi * c.D * c.D / 4 : c.B * c.D;
        const double R = round ? c.D / 4 : c.B * c.D / (2 * c.B + 2 * c.D);
        const double friction = c.friction ? n * n * c.L / std::pow(R, 4.0 / 3.0) : 0.0;
        const double V = std::sqrt((c.a - c.b) / ((1 + c.ke) / (2 * g) + friction));
        const culvert_flow_result r = culv_flow(e, 1, c.a, c.b);
        EXPECT_NEAR(r.flow, A * V, 2e-6 * A * V);
        // The levels exchanged: both ends stay under water, the same flow backwards.
        EXPECT_NEAR(culv_flow(e, 1, c.b, c.a).flow, -A * V, 2e-6 * A * V);
    }
}

// Critical flow in a circular barrel: Q2 T / (g A3) = 1, found here by
// bisection on the depth with the segment geometry written out anew.
TEST(CulvertFlow, CircularCriticalDepthMatchesBisection) {
    const double cases[][2] = {{1.0, 0.05}, {1.0, 0.8}, {1.0, 3.0}, {0.45, 0.2}, {2.5, 12.0}};
    for (const auto& c : cases) {
        const double D = c[0], Q = c[1];
        double lo = 1e-9 * D, hi = D * (1 - 1e-12);
        for (int i = 0; i < 200; ++i) {
            const double y = 0.5 * (lo + hi);
            double area, top;
            segment(D, y, area, top);
            (Q * Q * top / (g * area * area * area) > 1 ? lo : hi) = y;
        }
        double yc = -1;
        error_reset reset;
        EXPECT_EQ(crit_calc(culvert_circular, D, D, Q, yc), 0);
        EXPECT_NEAR(yc, 0.5 * (lo + hi), 1e-7) << "D " << D << " Q " << Q;
        EXPECT_EQ(error_state.code, 0);
    }
}

// Rectangular barrel: yc = (q2/g)^(1/3), where the Froude number is 1.
TEST(CulvertFlow, BoxCriticalDepthClosedFormAndOvalRefused) {
    double yc = 0;
    ASSERT_EQ(crit_calc(culvert_box, 1.0, 2.0, 3.0, yc), 0);
    EXPECT_NEAR(yc, std::cbrt(1.5 * 1.5 / g), 1e-10);
    EXPECT_NEAR((3.0 / (2.0 * yc)) / std::sqrt(g * yc), 1.0, 1e-10);

    error_reset reset;
    yc = 7.0;
    EXPECT_EQ(crit_calc(culvert_oval, 1.0, 2.0, 3.0, yc), 123);
    EXPECT_EQ(yc, 7.0);
    EXPECT_EQ(error_state.code, 123);
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_EQ(error_message_text(error_state), "arch culverts not yet supported in subroutine crit_calc() \n");
}

TEST(CulvertFlow, SectionsOfHalfFullAndFullBarrels) {
    const culvert_section_values half = culvert_section(2.0, 1.0, 2.0, culvert_circular);
    EXPECT_NEAR(half.area, pi / 2, 1e-6);
    EXPECT_NEAR(half.perimeter, pi, 1e-6);
    EXPECT_NEAR(half.top_width, 2.0, 1e-9);
    const culvert_section_values box = culvert_section(1.0, 0.4, 3.0, culvert_box);
    EXPECT_DOUBLE_EQ(box.area, 1.2);
    EXPECT_DOUBLE_EQ(box.perimeter, 3.8);
    const culvert_section_values oval_dry = culvert_section(1.0, 0.0, 3.0, culvert_oval);
    EXPECT_EQ(oval_dry.area, 0.0);
    EXPECT_EQ(oval_dry.perimeter, 0.0);
    EXPECT_EQ(culvert_flow_area(culvert_circular, 1.0, 1.0, 1.7), culvert_section(1.0, 1.0, 1.0, 1).area);
    EXPECT_EQ(culvert_flow_area(culvert_box, 1.0, 2.0, -0.5), 0.0);
}

// A steep round barrel (2 %, 12 m) switches at 1.5 rises from inlet control
// (flow at the critical section, Q = Cd A(yc) sqrt(2g (HW - yc))) to the
// free-outlet orifice (Q = Cd A sqrt(2g (HW_a - D)) over the outlet crown).
TEST(CulvertFlow, SteepRoundBarrelInletControlAndOrifice) {
    structure_element e = culvert(structure_round_culvert, 1.0, 1.0, 12, 100.0, 99.76, 0.6, 0.013);
    const double cd_blend = (1 - 1.49 / 1.5) * 0.6 + 1.49 * 0.9 / 1.5;
    e.culvert_coeff = 0.9;

    const culvert_flow_result inlet = culv_flow(e, 1, 101.49, 99.0);
    double area, top;
    segment(1.0, inlet.depth, area, top);
    EXPECT_LT(inlet.depth, 1.0);
    EXPECT_NEAR(inlet.flow * inlet.flow * top / (g * area * area * area), 1.0, 1e-6);  // critical
    EXPECT_NEAR(inlet.flow, cd_blend * area * std::sqrt(2 * g * (1.49 - inlet.depth)), 2e-4);

    const culvert_flow_result orifice = culv_flow(e, 1, 101.5, 99.0);
    const double A = 3.1415926 / 4;
    EXPECT_NEAR(orifice.flow, 0.6 * A * std::sqrt(2 * g * (101.5 - 99.76 - 1.0)), 1e-9);
    EXPECT_EQ(orifice.depth, 1.0);  // the full-barrel regimes leave the defaults
}

// Shallow heads whose inlet passes less than 1e-4 m3/s give 0 instead of a
// failed root search that stops the run.
TEST(CulvertFlow, TrickleThroughRoundInletIsZeroWithoutFailure) {
    const structure_element e = culvert(structure_round_culvert, 1.0, 1.0, 10, 100.0, 99.0, 0.2, 0.013);
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const culvert_flow_result r = culv_flow(e, 1, 100.02, 90.0);
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(r.flow, 0.0);
    EXPECT_GT(culv_flow(e, 1, 100.3, 90.0).flow, 0.0);
}

TEST(CulvertFlow, EdgesOfTheRegimes) {
    // Equal levels take the reverse branch: the ends swap, no head, -0.
    structure_element e = culvert(structure_round_culvert, 1.0, 1.0, 20, 10.0, 9.9, 0.6, 0.013);
    e.reverse_coeff = 0.3;
    const culvert_flow_result level = culv_flow(e, 1, 11.5, 11.5);
    EXPECT_EQ(level.flow, 0.0);
    EXPECT_TRUE(std::signbit(level.flow));

    // A downstream invert not given (below 1e-4) is the upstream invert less
    // length x SLOPE: the same barrel as one with that invert written out.
    structure_element sloped = culvert(structure_round_culvert, 0.9, 0.9, 20, 10.0, 0.0, 0.6, 0.013);
    sloped.slope = 0.02;
    sloped.culvert_coeff = 0.8;
    structure_element explicit_invert = sloped;
    explicit_invert.downinvert = 9.6;
    for (const double a : {10.3, 11.0, 12.0})
        for (const double b : {9.0, 9.9, 10.8}) {
            if (b >= a) continue;
            EXPECT_NEAR(culv_flow(sloped, 1, a, b).flow, culv_flow(explicit_invert, 1, a, b).flow, 1e-9)
                << a << " " << b;
        }
    EXPECT_DOUBLE_EQ(culvert_outlet_invert(sloped), 9.6);
}

TEST(CulvertFlow, ZeroLengthBarrelFails) {
    const structure_element e = culvert(structure_round_culvert, 1.0, 1.0, 0.0, 10.0, 9.9, 0.6, 0.013);
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_EQ(culv_flow(e, 4, 11.0, 10.0).flow, culvert_failure);
    EXPECT_EQ(out.finish(),
              "Problem in culv_flow (ex_flow_route).  The culvert barrel length\n"
              "in culvert number 4 is 0.0.  This is not possible. Program terminated.\n");
}

TEST(CulvertFlow, BrentFindsARootAndRefusesAnUnbracketedInterval) {
    const auto cubic = [](double x) { return x * x * x - 2 * x - 5; };
    // Converged within 2 x 3e-8 x |root| + tol / 2.
    EXPECT_NEAR(zbrent(cubic, 2.0, 3.0, 1e-10), 2.0945514815423265, 1.3e-7);
    EXPECT_NEAR(zbrent(cubic, 3.0, 2.0, 1e-10), 2.0945514815423265, 1.3e-7);
    EXPECT_NEAR(zbrent(cubic, 2.0, 3.0, 1e-2), 2.0945514815423265, 5e-3);
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_EQ(zbrent(cubic, 3.0, 4.0, 1e-6), culvert_failure);
    EXPECT_EQ(out.finish(), "Problem in ZBRENT root finder\nRoot must be bracketed\n");
}

TEST(CulvertFlow, OvalBarrelsThatPassNothingUnderInletControlAreWarned) {
    const structure_element short_oval = culvert(structure_oval_culvert, 1.8, 1.2, 12, 5.0, 4.9, 0.6, 0.013);
    const structure_element long_mild_oval = culvert(structure_oval_culvert, 1.8, 1.2, 100, 5.0, 4.9, 0.6, 0.013);
    const structure_element round = culvert(structure_round_culvert, 1.2, 1.2, 12, 5.0, 4.9, 0.6, 0.013);
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_TRUE(warn_oval_inlet_control(short_oval, 3, 7));
    EXPECT_FALSE(warn_oval_inlet_control(long_mild_oval, 4, 7));
    EXPECT_FALSE(warn_oval_inlet_control(round, 5, 7));
    const std::string text = out.finish();
    EXPECT_NE(text.find("oval culvert number 3 in link 7"), std::string::npos) << text;
    EXPECT_EQ(text.find("number 4"), std::string::npos);
    EXPECT_EQ(culv_flow(short_oval, 3, 5.9, 4.0).flow, 0.0);  // inlet control
}

}  // namespace
