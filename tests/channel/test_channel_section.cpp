#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "channel/channel_file_support.hpp"
#include "channel/channel_section.hpp"
#include "channel/channel_state.hpp"
#include "core/base/error_state.hpp"

namespace {

using namespace zavro;
using channel_test::header;
using channel_test::read_channel_text;

// One link of `nodes` computational nodes; trapezoid or break-point table.
struct one_link {
    channel_state c;
    one_link(int type, int nodes, double n) {
        c.links = 1;
        c.ltype = ivec1::zeroed(1);
        c.ldex = ivec1::zeroed(1);
        c.nx = ivec1::zeroed(1);
        c.inv_mannings_n = vec1::zeroed(1);
        c.ltype[1] = type;
        c.ldex[1] = 1;
        c.nx[1] = nodes;
        c.inv_mannings_n[1] = 1.0 / n;
        for (matrix1* m : {&c.bel, &c.bottom, &c.sslope, &c.yp, &c.area, &c.chan_depth, &c.conv, &c.dconv, &c.topw})
            alloc_double_matrix_named(nodes + 1, 1, *m, "test");
        alloc_int_matrix_named(c.table_num, nodes + 1, 1, "test");
    }
    void trapezoid(double b, double z) {
        for (int j = 1; j <= c.nx[1]; ++j) {
            c.bottom[j][1] = b;
            c.sslope[j][1] = z;
            c.bel[j][1] = 100.0;
        }
    }
};

struct SectionGeometry : ::testing::Test {
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }
};

// Trapezoid of bottom b and side slope z at depth y (closed forms):
// A = (b + z y) y, T = b + 2 z y, P = b + 2 y sqrt(1 + z^2), K = A (A/P)^(2/3) / n.
TEST_F(SectionGeometry, TrapezoidMatchesClosedFormsAndRoundTrips) {
    struct trap_case {
        double b, z, y;
    } cases[] = {{2.0, 1.5, 0.8}, {3.0, 0.0, 0.4}, {0.0, 2.0, 1.2}, {5.0, 0.25, 1e-3}};
    const double n = 0.035;
    for (const trap_case& t : cases) {
        one_link l(link_trapezoid, 1, n);
        l.trapezoid(t.b, t.z);
        l.c.yp[1][1] = 100.0 + t.y;
        ASSERT_EQ(ex_section(l.c, section_surface_to_area, l.c.area), 0);
        const double a = (t.b + t.z * t.y) * t.y;
        const double p = t.b + 2 * t.y * std::sqrt(1 + t.z * t.z);
        const double k = a * std::pow(a / p, 2.0 / 3.0) / n;
        EXPECT_NEAR(l.c.area[1][1], a, 1e-10 * a) << t.b << " " << t.z;
        EXPECT_NEAR(l.c.topw[1][1], t.b + 2 * t.z * t.y, 1e-12);
        EXPECT_NEAR(l.c.conv[1][1], k, 1e-10 * k);
        // dK/dy against a central difference of the closed form.
        auto conveyance = [&](double y) {
            const double ay = (t.b + t.z * y) * y;
            return ay * std::pow(ay / (t.b + 2 * y * std::sqrt(1 + t.z * t.z)), 2.0 / 3.0) / n;
        };
        const double h = t.y * 1e-5;
        EXPECT_NEAR(l.c.dconv[1][1], (conveyance(t.y + h) - conveyance(t.y - h)) / (2 * h), 1e-6 * l.c.dconv[1][1]);

        // Mode 1 from that area gives the depth back (z = 0 is a rectangle).
        l.c.yp[1][1] = 0.0;
        ASSERT_EQ(ex_section(l.c, section_area_to_depth, l.c.area), 0);
        EXPECT_NEAR(l.c.chan_depth[1][1], t.y, 1e-10 * t.y) << t.b << " " << t.z;
        EXPECT_NEAR(l.c.yp[1][1], 100.0 + t.y, 1e-9);
        EXPECT_NEAR(l.c.conv[1][1], k, 1e-8 * k);
    }
}

TEST_F(SectionGeometry, NegativeAreasAndDepthsStop) {
    one_link l(link_trapezoid, 2, 0.03);
    l.trapezoid(2.0, 1.0);
    l.c.area[1][1] = -5e-5;  // round-off: the node is dry
    l.c.area[2][1] = 1.0;
    EXPECT_EQ(ex_section(l.c, section_area_to_depth, l.c.area), 0);
    EXPECT_EQ(l.c.area[1][1], 0.0);
    EXPECT_EQ(l.c.chan_depth[1][1], 0.0);
    EXPECT_EQ(error_state.fatal, 0);

    l.c.area[1][1] = -2e-4;
    l.c.chan_depth[2][1] = 7.0;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_EQ(ex_section(l.c, section_area_to_depth, l.c.area), -1);
    EXPECT_NE(out.finish().find("In ex_section - 1\nprogram stopped for negative area, node 1, link 1\n"),
              std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_EQ(l.c.chan_depth[2][1], 7.0);  // later nodes are left alone
}

// The V section (0, 2), (1, 0), (2, 2) with four levels: dh = 0.5; at h = 1
// one interval from 0.5 to 1.5, area 0.5, perimeter 2 sqrt(1.25); at h = 2
// top width 2, area 2, perimeter 2 sqrt(5).
const std::string v_link = header + "LINKS 1\nMAXNODES 3\nCONNECT 1 0 0\nLINK 1\nBREAKPOINT\nNODES 3\n"
                                    "MANNINGS_N 0.05\nNODE 1\nELEV 10\nNODE 2\nNPAIRS 3\nNUM_INTERP 4\n"
                                    "X1 0 2\nX1 1 0\nX1 2 2\nELEV 10\nNODE 3\nELEV 10\n";

TEST(BreakpointTables, VSectionLevelsMatchTheirGeometry) {
    channel_test::read_result r = read_channel_text(v_link);
    ASSERT_EQ(r.fatal, 0) << r.out;
    run_state& s = *r.state;
    EXPECT_EQ(s.table_num[1][1], 1);
    EXPECT_EQ(s.table_num[3][1], 1);
    EXPECT_DOUBLE_EQ(s.ht_spc[1], 0.5);
    EXPECT_EQ(s.numhts[1], 4);
    EXPECT_DOUBLE_EQ(s.xtw[2][1], 1.0);
    EXPECT_DOUBLE_EQ(s.xarea[2][1], 0.5);
    EXPECT_DOUBLE_EQ(s.xp[2][1], 2 * std::sqrt(1.25));
    EXPECT_DOUBLE_EQ(s.xtw[4][1], 2.0);
    EXPECT_DOUBLE_EQ(s.xarea[4][1], 2.0);
    EXPECT_DOUBLE_EQ(s.xp[4][1], 2 * std::sqrt(5.0));
    EXPECT_DOUBLE_EQ(s.xk[4][1], 2.0 * std::pow(2.0 / (2 * std::sqrt(5.0)), 2.0 / 3.0) / 0.05);
    destroy_run_state(s);
}

TEST(BreakpointTables, LookUpsBelowWithinAndAboveTheTable) {
    channel_test::read_result r = read_channel_text(v_link);
    ASSERT_EQ(r.fatal, 0) << r.out;
    run_state& s = *r.state;
    alloc_double_matrix_named(s.maxnodes_plus_one, s.links_plus_one, s.area, "area");
    for (matrix1* m : {&s.chan_depth, &s.conv, &s.dconv, &s.topw})
        alloc_double_matrix_named(s.maxnodes_plus_one, s.links_plus_one, *m, "test");
    error_state = error_record{};
    const double dh = 0.5;

    // Below the first level A = A1 (y / dh)^(5/3) and back y = dh (A / A1)^0.6;
    // dK/dy = (5/3) K1 y^(2/3) / dh^(5/3), checked by a central difference.
    const double y = 0.3;
    s.yp[1][1] = 10.0 + y;
    ASSERT_EQ(ex_section(s, section_surface_to_area, s.area), 0);
    EXPECT_NEAR(s.area[1][1], s.xarea[1][1] * std::pow(y / dh, 5.0 / 3.0), 1e-14);
    auto k_at = [&](double depth) { return s.xk[1][1] * std::pow(depth / dh, 5.0 / 3.0); };
    EXPECT_NEAR(s.dconv[1][1], (k_at(y + 1e-6) - k_at(y - 1e-6)) / 2e-6, 1e-6);
    ASSERT_EQ(ex_section(s, section_area_to_depth, s.area), 0);
    EXPECT_NEAR(s.chan_depth[1][1], y, 1e-12);

    // Between levels 2 and 3 both modes interpolate linearly and agree.
    s.yp[1][1] = 10.0 + 1.2;
    ASSERT_EQ(ex_section(s, section_surface_to_area, s.area), 0);
    EXPECT_NEAR(s.area[1][1], s.xarea[2][1] + 0.4 * (s.xarea[3][1] - s.xarea[2][1]), 1e-14);
    EXPECT_EQ(s.xsec_table_exceeded, 0);
    ASSERT_EQ(ex_section(s, section_area_to_depth, s.area), 0);
    EXPECT_NEAR(s.chan_depth[1][1], 1.2, 1e-12);

    // Above the last level: linear extrapolation, and the node counts as above.
    s.yp[1][1] = 10.0 + 2.25;
    ASSERT_EQ(ex_section(s, section_surface_to_area, s.area), 0);
    EXPECT_NEAR(s.area[1][1], 2.0 + 0.5 * (2.0 - s.xarea[3][1]), 1e-14);
    EXPECT_EQ(s.xsec_table_exceeded, 1);
    EXPECT_EQ(ex_section(s, section_area_to_depth, s.area), 1);
    EXPECT_NEAR(s.chan_depth[1][1], 2.25, 1e-12);

    // No tolerance below zero for a break-point node.
    s.area[1][1] = -1e-12;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_EQ(ex_section(s, section_area_to_depth, s.area), -1);
    EXPECT_NE(out.finish().find("In ex_section - 4\nprogram stopped for negative area, node 1, link 1"),
              std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
    error_state = error_record{};
    destroy_run_state(s);
}

// Cross-sections at nodes 2 (a V 1 m half-wide, 8 points) and 6 (a V 2 m
// half-wide, 10 points of which the last 2 lie beyond the first 8) of an
// 8-node link. Both are 2 m deep, so at depth d their areas are 0.5 d^2 and
// d^2, and a node between them interpolates in node number.
TEST(BreakpointTables, TwoSectionsShareInterpolatedTables) {
    const std::string text =
        header + "LINKS 1\nMAXNODES 8\nCONNECT 1 0 0\nLINK 1\nBREAKPOINT\nNODES 8\nMANNINGS_N 0.04\n"
                 "NODE 2\nNPAIRS 8\nNUM_INTERP 4\n"
                 "X1 0 2\nX1 0.25 1.5\nX1 0.5 1\nX1 0.75 0.5\nX1 1 0\nX1 1.5 1\nX1 1.75 1.5\nX1 2 2\n"
                 "NODE 6\nNPAIRS 10\nNUM_INTERP 4\n"
                 "X1 0 2\nX1 0.5 1.5\nX1 1 1\nX1 1.5 0.5\nX1 2 0\nX1 2.5 0.5\nX1 3 1\nX1 4 2\nX1 5 3\nX1 6 4\n";
    channel_test::read_result r = read_channel_text(text);
    ASSERT_EQ(r.fatal, 0) << r.out;
    EXPECT_NE(r.out.find("Disregarding the last 2 pairs of the second cross-section"), std::string::npos) << r.out;
    const run_state& s = *r.state;
    const int expected_tables[] = {0, 1, 1, 2, 3, 4, 5, 5, 5};
    for (int j = 1; j <= 8; ++j) EXPECT_EQ(s.table_num[j][1], expected_tables[j]) << j;
    for (int t = 1; t <= 5; ++t) EXPECT_EQ(s.numpairs[t], 8) << t;
    // Level 2, depth 1: nodes 2, 3, 4, 5, 6 weigh the two sections 1, 3/4, 1/2, 1/4, 0.
    const double area_at_node[] = {0.5, 0.625, 0.75, 0.875, 1.0};
    for (int m = 2; m <= 6; ++m)
        EXPECT_NEAR(s.xarea[2][s.table_num[m][1]], area_at_node[m - 2], 1e-12) << m;
    destroy_run_state(*r.state);
}

TEST(BreakpointTables, LevelCountAndStepLimits) {
    auto v_of_depth = [](const std::string& depth, const std::string& levels) {
        std::string text = header;
        text += "LINKS 1\nMAXNODES 3\nCONNECT 1 0 0\nLINK 1\nBREAKPOINT\nNODES 2\nMANNINGS_N 0.05\n"
                "NODE 1\nNPAIRS 3\nNUM_INTERP ";
        text += levels;
        text += "\nX1 0 ";
        text += depth;
        text += "\nX1 1 0\nX1 2 ";
        text += depth;
        text += "\n";
        return read_channel_text(text);
    };
    channel_test::read_result most = v_of_depth("6", "30000");
    EXPECT_EQ(most.fatal, 0) << most.out;
    destroy_run_state(*most.state);
    channel_test::read_result too_many = v_of_depth("6", "30001");
    EXPECT_EQ(too_many.fatal, 1);
    EXPECT_NE(too_many.out.find("number of interpolation points [30001] for table 1 in link 1 is invalid"),
              std::string::npos)
        << too_many.out;
    destroy_run_state(*too_many.state);
    channel_test::read_result too_fine = v_of_depth("0.5", "10000");
    EXPECT_EQ(too_fine.fatal, 1);
    EXPECT_NE(too_fine.out.find("The interpolation distance [0.00005]"), std::string::npos) << too_fine.out;
    destroy_run_state(*too_fine.state);
}

}  // namespace
