// Channel sand transport: Yang's unit-stream-power capacity, the layered
// node stores, the moves downstream, upstream, into lakes and out of the
// outlet, and the trapezoid bed estimate.
#include <gtest/gtest.h>

#include <cmath>

#include "quality/channel_sand_transport.hpp"
#include "quality/channel_sand_support.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using namespace sand_test;

// Yang's unit-stream-power sand equation (1973), worked by hand (each value
// from the line above it) for quartz sand d = 0.5 mm, G = 2.65, water
// nu = 1e-6 m2/s, u* = 0.05 m/s, V = 1 m/s, S = 0.001:
//   D* = (9.81 x 1.65 / nu^2)^(1/3) d                 = 12.64797
//   w  = (sqrt(1 + 0.0139 D*^3) - 1) 8 nu / d         = 0.0703467 m/s
//   Re* = u* d / nu                                   = 25.0
//   Vc/w = 2.5 / (log10 25 - 0.06) + 0.66             = 2.528544
//   VS/w - VcS/w = S (V/w - Vc/w) = 0.001 (14.215305 - 2.528544) = 0.01168676
//   log10 Ct = 5.435 - 0.286 x 1.546214 - 0.457 x (-0.1482738)
//              + (1.799 - 0.409 x 1.546214 - 0.314 x (-0.1482738)) x log10(0.01168676)
//            = 2.716355, Ct = 520.42 ppm by weight.
TEST(YangSandCapacity, MatchesTheWorkedExampleAndTheThresholds) {
    EXPECT_NEAR(sand_settling_velocity(5e-4, 2.65, 1e-6), 0.0703467, 1e-7);
    const double ct = yang_sand_concentration(5e-4, 2.65, 1e-6, 0.05, 1.0, 0.001);
    EXPECT_NEAR(std::log10(ct), 2.716355, 1e-6);
    EXPECT_NEAR(ct, 520.42, 0.01);

    struct limit_case {
        const char* what;
        double d, u_star, velocity, slope;
    };
    const limit_case nothing[] = {
        {"Re* = 1.0 below 1.2 (fine sand, slow shear)", 5e-5, 0.02, 1.0, 0.001},
        {"V/w below the critical Vc/w", 5e-4, 0.05, 0.1, 0.001},
        {"still water", 5e-4, 0.0, 0.0, 0.0},
        {"no slope", 5e-4, 0.05, 1.0, 0.0},
    };
    for (const limit_case& c : nothing)
        EXPECT_EQ(yang_sand_concentration(c.d, 2.65, 1e-6, c.u_star, c.velocity, c.slope), 0.0) << c.what;
    // Re* of 100 (>= 70) takes the constant Vc/w = 2.05: a coarse grain still moves.
    EXPECT_GT(yang_sand_concentration(2e-3, 2.65, 1e-6, 0.05, 2.0, 0.002), 0.0);
}

// A layer of the section's shape: b h + z h^2 = |dA|.
TEST(TrapezoidBedChange, LayerOfTheSectionShape) {
    struct bed_case {
        double b, z, d_area, rise;
    };
    const bed_case cases[] = {
        {2.0, 1.0, 3.0, 1.0},   {2.0, 1.0, -3.0, -1.0}, {2.0, 0.0, 1.0, 0.5},  // rectangle: side slope 0
        {0.0, 2.0, 8.0, 2.0},   {0.0, 2.0, -8.0, -2.0},                        // V: bottom width 0
        {2.0, 1e-12, 1.0, 0.5}, {2.0, 1.0, 0.0, 0.0},
    };
    for (const bed_case& c : cases)
        EXPECT_NEAR(trapezoid_bed_change(c.b, c.z, c.d_area), c.rise, 1e-12) << c.b << " " << c.z << " " << c.d_area;
}

TEST(ChannelSandSetUp, InitialBedStoreUsesTheNodeSpacing) {
    auto s = sand_state(two_reaches());
    // (1 - 0.4) x MAX_EROSION 0.5 x bottom 2 x DX 100 = 60 m3 at each of 4 nodes.
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][1][2], 60.0);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[2][2][0], 60.0);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][1][1], 0.0);  // nothing deposited yet
    EXPECT_DOUBLE_EQ(s->initial_volume_of_sand_in_channels, 240.0);
    EXPECT_DOUBLE_EQ(s->new_bel[2][1], 10.05);
    EXPECT_DOUBLE_EQ(s->org_bel[1][2], 9.95);
    // Every sand layer, the parent bed and the sum: 0..num_sand_classes + 1.
    EXPECT_EQ(s->outlet_sand_rate.size(), 2);
    destroy_run_state(*s);
}

TEST(ChannelSandSetUp, RefusesSandThatCannotSettle) {
    struct refusal {
        const char* what;
        double diameter, gravity, nu, porosity;
        const char* message;
    };
    const refusal cases[] = {
        {"sand class without a size", 0.0, 2.65, 1e-6, 0.4, "has no grain diameter"},
        {"grain as light as water", 0.5, 1.0, 1e-6, 0.4, "specific gravity 1"},
        {"no viscosity", 0.5, 2.65, 0.0, 0.4, "kinematic viscosity"},
        {"porosity 1", 0.5, 2.65, 1e-6, 1.0, "SED_POROSITY 1"},
    };
    for (const refusal& c : cases) {
        auto s = sand_state(two_reaches(), false);
        s->ov_sed->part_diam[2] = c.diameter;
        s->ov_sed->spec_grav[2] = c.gravity;
        s->kinematic_viscosity = c.nu;
        s->sed_porosity = c.porosity;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        alloc_channel_lake_sediment_arrays(*s);
        const std::string text = out.finish();
        EXPECT_EQ(error_state.fatal, 1) << c.what;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
        EXPECT_TRUE(s->ch_sand_vol.empty()) << c.what;
        error_state = error_record{};
        destroy_run_state(*s);
    }
}

// Uniform flow 0.5 m deep at 1.25 m3/s on the trapezoid (A = 1.25 m2,
// P = 2 + 2 sqrt(2) x 0.5, S = 0.001): every node's capacity is Yang's
// concentration at u* = sqrt(9.81 R S), V = Q / A, times Q / G.
struct UniformReach : ::testing::Test {
    std::unique_ptr<run_state> s = sand_state(two_reaches());
    const double dt = 60.0;
    double capacity = 0;  // m3/s per node

    void SetUp() override {
        set_flow(*s, 0.5, 1.25);
        const double area = 1.25, perimeter = 2.0 + std::sqrt(2.0), slope = 0.001;
        const double u_star = std::sqrt(9.81 * area / perimeter * slope);
        capacity = yang_sand_concentration(5e-4, 2.65, 1e-6, u_star, 1.25 / area, slope) * 1e-6 * 1.25 / 2.65;
        ASSERT_GT(capacity, 1e-5);
    }
    void TearDown() override { destroy_run_state(*s); }
    double outlet_volume_of_step() const { return s->outlet_sand_rate[0] * dt; }
};

TEST_F(UniformReach, EachNodePassesItsCapacityDownstreamAndOutOfTheOutlet) {
    channel_sediment_transport(*s, dt);
    const int flat = 1 * s->maxnodes_plus_one + 1;
    // Only parent bed material is there to move: position num_fine + 2.
    EXPECT_NEAR(s->qsmax[flat][1 + 2], capacity, capacity * 1e-12);
    // Node 1 of link 1 gave, nobody gave to it; the others gave what they took.
    EXPECT_NEAR(s->ch_sand_vol[1][1][0], 60.0 - capacity * dt, 1e-9);
    EXPECT_NEAR(s->ch_sand_vol[2][2][0], 60.0, 1e-9);
    EXPECT_NEAR(outlet_volume_of_step(), capacity * dt, 1e-12);
    EXPECT_DOUBLE_EQ(s->outlet_sand_rate[2], s->outlet_sand_rate[0]);
    // Still water: nothing moves, and the outlet rate of the step is 0, not the last one.
    set_flow(*s, 0.5, 0.0);
    channel_sediment_transport(*s, dt);
    EXPECT_EQ(s->outlet_sand_rate[0], 0.0);
    EXPECT_EQ(s->outlet_sand_rate[2], 0.0);
}

TEST_F(UniformReach, SupplyAboveCapacityAggradesBelowCapacityDegradesAndSandIsConserved) {
    const double before = channel_sand(*s);
    double supplied = 0, out = 0;
    const double supply = 3.0 * capacity * dt;  // m3 of sand per step into node 1 of link 1
    for (int step = 0; step < 200; ++step) {
        s->qlat_sed[1][1][2] = supply;
        supplied += supply;
        channel_sediment_transport(*s, dt);
        out += outlet_volume_of_step();
    }
    EXPECT_NEAR(channel_sand(*s) + out, before + supplied, 1e-9 * before);
    // The fed node gained 2 capacities a step, as deposited sand of the class.
    const double gained = 200 * 2.0 * capacity * dt;
    EXPECT_NEAR(s->ch_sand_vol[1][1][1], gained, 1e-9);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][1][2], 60.0);
    // Its bed rose by the layer of that area: dA = gained / (dx (1 - n)) on b = 2, z = 1.
    const double d_area = gained / (100.0 * 0.6);
    const double rise = std::sqrt(1.0 + d_area) - 1.0;  // h^2 + 2h = dA
    EXPECT_NEAR(s->new_bel[1][1] - s->org_bel[1][1], rise, 1e-12);
    EXPECT_GT(rise, 0.0);
    // The nodes in between passed on what they took: their beds stayed.
    EXPECT_NEAR(s->new_bel[2][1], s->org_bel[2][1], 1e-12);

    // Without supply the head node only gives: its deposit goes first, then its bed.
    s->qlat_sed[1][1][2] = 0.0;
    for (int step = 0; step < 600; ++step) {
        channel_sediment_transport(*s, dt);
        out += outlet_volume_of_step();
    }
    EXPECT_NEAR(channel_sand(*s) + out, before + supplied, 1e-9 * before);
    EXPECT_EQ(s->ch_sand_vol[1][1][1], 0.0);
    EXPECT_LT(s->ch_sand_vol[1][1][2], 60.0);
    EXPECT_LT(s->new_bel[1][1], s->org_bel[1][1]);
    EXPECT_GE(s->new_bel[1][1], s->org_bel[1][1] - 0.5);
}

TEST_F(UniformReach, DemandLargerThanTheStoreEmptiesEveryLayer) {
    s->ch_sand_vol[1][1][1] = 0.1;
    s->ch_sand_vol[1][1][2] = 0.2;
    s->chan_depth[2][1] = 0.0;  // the receiver keeps what it gets
    channel_sediment_transport(*s, 3600.0);  // capacity x dt is far more than 0.3 m3
    EXPECT_EQ(s->ch_sand_vol[1][1][1], 0.0);
    EXPECT_EQ(s->ch_sand_vol[1][1][2], 0.0);
    EXPECT_EQ(s->ch_sand_vol[1][1][0], 0.0);
    // Each layer went into the same layer of the node below.
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[2][1][1], 0.1);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[2][1][2], 60.2);
    const int flat = 1 * s->maxnodes_plus_one + 1;
    EXPECT_DOUBLE_EQ(s->qsmax[flat][2] * 3600.0, 0.1);
    EXPECT_DOUBLE_EQ(s->qsmax[flat][3] * 3600.0, 0.2);
}

TEST_F(UniformReach, DryNodeNeitherGivesNorReceivesButKeepsItsLateralSand) {
    s->chan_depth[1][1] = 0.0;
    s->qlat_sed[1][1][2] = 0.5;  // sand from its cell reaching a dry node
    channel_sediment_transport(*s, dt);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][1][1], 0.5);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][1][2], 60.0);
    EXPECT_EQ(s->sand_to_chan_by_class[1], 0.5);

    // Reverse flow: node 1 of link 2 draws from node 2, which is dry.
    set_flow(*s, 0.5, -1.25);
    s->chan_depth[2][2] = 0.0;
    const double node1 = s->ch_sand_vol[1][2][0], node2 = s->ch_sand_vol[2][2][0];
    channel_sediment_transport(*s, dt);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[2][2][0], node2);
    EXPECT_EQ(s->qsmax[2 * s->maxnodes_plus_one + 1][3], 0.0);
    // ...while node 2 of link 1 draws its capacity from node 1 of link 2.
    EXPECT_NEAR(s->qsmax[1 * s->maxnodes_plus_one + 2][3], -capacity, capacity * 1e-12);
    EXPECT_NEAR(s->ch_sand_vol[1][2][0], node1 - capacity * dt, 1e-9);
}

TEST(ChannelSandRuns, TwoRunsInOneProcessGiveTheSameBeds) {
    double bed[2] = {0, 0}, store[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        auto s = sand_state(two_reaches());
        set_flow(*s, 0.5, 1.25);
        for (int step = 0; step < 50; ++step) {
            s->qlat_sed[1][1][2] = 0.05;
            channel_sediment_transport(*s, 60.0);
        }
        bed[run] = s->new_bel[1][1];
        store[run] = s->ch_sand_vol[2][2][0];
        destroy_run_state(*s);
    }
    EXPECT_EQ(bed[0], bed[1]);
    EXPECT_EQ(store[0], store[1]);
    EXPECT_GT(bed[0], 10.15);
}

TEST(ChannelSandLakes, SandReachingALakeSettlesInIt) {
    auto s = lake_state();
    set_flow(*s, 0.5, 1.25);
    const double before = channel_sand(*s);
    channel_sediment_transport(*s, 60.0);
    const double settled = s->lake_depo_vol[1][2];
    EXPECT_GT(settled, 0.0);
    EXPECT_DOUBLE_EQ(s->lake_depo_vol[1][0], 0.0);  // the step's books sum it
    EXPECT_NEAR(channel_sand(*s) + settled + s->outlet_sand_rate[0] * 60.0, before, 1e-9);

    // The lake takes node 2 of link 1: node 1 is now the last, and its sand
    // settles in the lake; the taken node's bed stays as it was.
    s->nx[1] = 1;
    const double taken_bed = s->ch_sand_vol[2][1][0];
    s->lake_depo_vol[1][2] = 0.0;
    channel_sediment_transport(*s, 60.0);
    EXPECT_DOUBLE_EQ(s->lake_depo_vol[1][2], s->qsmax[1 * s->maxnodes_plus_one + 1][3] * 60.0);
    EXPECT_GT(s->lake_depo_vol[1][2], 0.0);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[2][1][0], taken_bed);
    destroy_run_state(*s);
}

TEST(ChannelSandStructures, SandPassesThroughAStructureToTheLinkBelow) {
    // Link 1 drains through link 2, made a structure link by hand, into link 3.
    auto s = sand_state(channel_test::header + "LINKS 3\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 2 3 1 1\nCONNECT 3 0 1 2\n" +
                            erodible_trapezoid(1, {10.2, 10.1, 10.0}) + erodible_trapezoid(2, {10.0, 9.9, 9.8}) +
                            erodible_trapezoid(3, {9.8, 9.7, 9.6}),
                        false);
    s->ltype[2] = link_structure;
    alloc_channel_lake_sediment_arrays(*s);
    set_flow(*s, 0.5, 1.25);
    const double before = channel_sand(*s);
    channel_sediment_transport(*s, 60.0);
    const double given = s->qsmax[1 * s->maxnodes_plus_one + 2][3] * 60.0;  // by the last node of link 1
    EXPECT_GT(given, 0.0);
    EXPECT_EQ(s->ch_sand_vol[1][2][0], 0.0);
    EXPECT_EQ(s->ch_sand_vol[1][2][2], 0.0);
    // Node 1 of link 3 got it and gave its own capacity on.
    const double own = s->qsmax[3 * s->maxnodes_plus_one + 1][3] * 60.0;
    EXPECT_NEAR(s->ch_sand_vol[1][3][0], 60.0 + given - own, 1e-9);
    EXPECT_NEAR(channel_sand(*s) + s->outlet_sand_rate[0] * 60.0, before, 1e-9);
    destroy_run_state(*s);
}

// A V-shaped break-point section (stations 0, 1, 2 at elevations 2, 0, 2;
// side slope 1/2) in 4 levels of 0.5 m: area h^2 / 2, wetted perimeter
// h sqrt(5) at depth h (the table's levels; between them the lookup is linear).
TEST(BreakpointAreaPerimeter, ThreeDepthBranches) {
    channel_test::read_result r = channel_test::read_channel_text(
        channel_test::header + "LINKS 1\nMAXNODES 2\nCONNECT 1 0 0\nLINK 1\nBREAKPOINT\nDX 10\nNODES 2\nMANNINGS_N 0.03\n"
                               "NODE 1\nELEV 0\nNPAIRS 3\nNUM_INTERP 4\nX1 0 2\nX1 1 0\nX1 2 2\nNODE 2\nELEV 0\n");
    ASSERT_EQ(r.fatal, 0) << r.out;
    const run_state& s = *r.state;
    const double root5 = std::sqrt(5.0);
    struct depth_case {
        double depth, area, perimeter;
    };
    const double shallow = std::pow(0.5, 5.0 / 3.0);
    const depth_case cases[] = {
        {0.25, 0.125 * shallow, 0.5 * root5 * shallow},  // below the first level: (h / dh)^(5/3)
        {1.2, 0.5 + (1.125 - 0.5) * 0.4, 1.2 * root5},   // between levels 2 and 3
        {2.5, 2.0 + (2.0 - 1.125), 2.5 * root5},         // beyond the last level: extrapolated
        {0.0, 0.0, 0.0},
    };
    for (const depth_case& c : cases) {
        double area = -1, perimeter = -1;
        breakpoint_area_perimeter(s, 1, 1, c.depth, area, perimeter);
        EXPECT_NEAR(area, c.area, 1e-12) << c.depth;
        EXPECT_NEAR(perimeter, c.perimeter, 1e-12) << c.depth;  // the wetted perimeter alone
    }
    destroy_run_state(*r.state);
}

}  // namespace
