#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "channel/channel_file_support.hpp"
#include "channel/channel_section.hpp"
#include "channel/overland_channel_exchange.hpp"
#include "simulation/channel_routing_step.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "overland/dike_low_spots.hpp"

namespace {

using namespace zavro;
using channel_test::header;
using channel_test::read_channel_text;

constexpr double g = 9.81;
// Broad-crested weir over both banks of length L: Q = 2 (2/3)^1.5 sqrt(g) L H^1.5.
double weir_closed_form(double L, double H) { return 2.0 * std::pow(2.0 / 3.0, 1.5) * std::sqrt(g) * L * std::pow(H, 1.5); }

// A trapezoid of bottom b and side slope z: A(y) = (b + z y) y.
double trapezoid_area(double b, double z, double y) { return (b + z * y) * y; }

constexpr double bed = 10.0;       // bed of every node, m
constexpr double bankfull = 1.0;   // bank top 11 m
constexpr double dx = 100.0;       // node spacing, m
constexpr double cell_side = 50.0; // m

// One grid-stream entry: node of link 1, cell, share of the node's length.
struct entry {
    int node, cell;
    double pct;
};

// A trapezoidal link of two computational nodes (bottom 2 m, side slope 1,
// bed 10 m, bank top 11 m, dx 100 m) beside `cells` grid cells of 50 m, each
// grid-stream record holding one entry. Cells start dry on ground 10.5 m
// with Manning n `n`; the channel starts dry.
struct exchange_setup {
    std::unique_ptr<run_state> s;

    exchange_setup(int cells, const std::vector<entry>& entries, double n = 0.03) {
        const double b = 2.0, z = 1.0;
        char xsec[160];
        std::snprintf(xsec, sizeof xsec, "XSEC\nBOTTOM_WIDTH %g\nBANKFULL_DEPTH %g\nSIDE_SLOPE %g\n", b, bankfull, z);
        channel_test::read_result r = read_channel_text(
            header + "LINKS 1\nMAXNODES 3\nCONNECT 1 0 0\nLINK 1\nTRAPEZOID\nDX 100\nNODES 3\nMANNINGS_N 0.04\n" +
            "NODE 1\nELEV 10\n" + xsec + "NODE 2\nELEV 10\n" + xsec + "NODE 3\nELEV 10\n" + xsec);
        EXPECT_EQ(r.fatal, 0) << r.out;
        s = std::move(r.state);
        run_state& st = *s;
        EXPECT_EQ(st.nx[1], 2);
        const int rows = st.maxnodes_plus_one, cols = st.links_plus_one;
        for (matrix1* m : {&st.area, &st.chan_depth, &st.conv, &st.dconv, &st.topw, &st.qlat})
            alloc_double_matrix_named(rows, cols, *m, "test");
        for (int j = 1; j <= st.nx[1]; ++j) st.yp[j][1] = st.bel[j][1];

        st.num_cells = cells;
        st.gridsize = cell_side;
        for (vec1* v : {&st.overland_depth, &st.elevation, &st.dist_rough, &st.roughness_exp})
            alloc_double_vector(*v, cells, "test");
        for (int c = 1; c <= cells; ++c) {
            st.elevation[c] = 10.5;
            st.dist_rough[c] = n;
        }
        const int records = static_cast<int>(entries.size());
        st.streamcells = records;
        st.gst_max_nodes = 1;
        alloc_int_vector(st.gst_ncellsingrid, records, "test");
        alloc_int_matrix_named(st.gst_link, records, 1, "test");
        alloc_int_matrix_named(st.gst_node, records, 1, "test");
        alloc_int_matrix_named(st.gst_gnum, records, 1, "test");
        alloc_double_matrix_named(records, 1, st.gst_pct, "test");
        alloc_double_matrix_named(records, 1, st.gst_Vlat, "test");
        for (int k = 1; k <= records; ++k) {
            const entry& e = entries[static_cast<std::size_t>(k - 1)];
            st.gst_ncellsingrid[k] = 1;
            st.gst_link[k][1] = 1;
            st.gst_node[k][1] = e.node;
            st.gst_gnum[k][1] = e.cell;
            st.gst_pct[k][1] = e.pct;
        }
    }

    run_state& operator*() { return *s; }
    run_state* operator->() { return s.get(); }

    // Sets the channel water surface of `node` and its area from it.
    void channel_at(int node, double surface) {
        s->yp[node][1] = surface;
        ASSERT_EQ(ex_section(*s, section_surface_to_area, s->area), 0);
    }
    void cell(int c, double ground, double depth) {
        s->elevation[c] = ground;
        s->overland_depth[c] = depth;
    }
    // Specified-head cells of type 2.
    void head_cell(int c) {
        if (s->boundary_type.empty()) alloc_int_vector(s->boundary_type, s->num_cells, "test");
        s->ov_boundary = 1;
        s->boundary_type[c] = 2;
    }
    double exchange(double dt, head_boundary_volumes& head) {
        return compute_overland_to_channel_inflow(*s, dt, head);
    }
};

// The area and top width of one node at a given depth are those that mode
// 2 gives the network at that depth, for trapezoids and for the V
// break-point section (0, 2), (1, 0), (2, 2) below, within and above its
// table.
TEST(SectionAreaAtDepth, AgreesWithTheNetworkConversion) {
    const std::string v_link = header + "LINKS 1\nMAXNODES 3\nCONNECT 1 0 0\nLINK 1\nBREAKPOINT\nNODES 3\n"
                                        "MANNINGS_N 0.05\nNODE 1\nELEV 10\nNODE 2\nNPAIRS 3\nNUM_INTERP 4\n"
                                        "X1 0 2\nX1 1 0\nX1 2 2\nELEV 10\nNODE 3\nELEV 10\n";
    channel_test::read_result r = read_channel_text(v_link);
    ASSERT_EQ(r.fatal, 0) << r.out;
    run_state& v = *r.state;
    for (matrix1* m : {&v.area, &v.chan_depth, &v.conv, &v.dconv, &v.topw})
        alloc_double_matrix_named(v.maxnodes_plus_one, v.links_plus_one, *m, "test");
    exchange_setup t(1, {{1, 1, 1.0}});
    for (double y : {0.0, 0.3, 0.5, 1.2, 2.0, 2.25}) {
        v.yp[1][1] = 10.0 + y;
        ASSERT_EQ(ex_section(v, section_surface_to_area, v.area), 0);
        EXPECT_NEAR(section_area_at_depth(v, 1, 1, y), v.area[1][1], 1e-14) << "V at " << y;
        EXPECT_NEAR(section_area_at_depth(*t, 1, 1, y), trapezoid_area(2.0, 1.0, y), 1e-14) << "trapezoid at " << y;
        EXPECT_NEAR(section_top_width_at_depth(v, 1, 1, y), v.topw[1][1], 1e-14) << "V at " << y;
        EXPECT_EQ(section_top_width_at_depth(*t, 1, 1, y), 2.0 + 2.0 * y) << "trapezoid at " << y;
    }
    EXPECT_EQ(section_area_at_depth(v, 1, 1, -0.1), -1.0);
    EXPECT_EQ(section_top_width_at_depth(v, 1, 1, -0.1), -1.0);
    destroy_run_state(v);
}

struct OverlandChannelExchange : ::testing::Test {
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }
};

TEST(SubmergenceFactor, TablePointsInterpolationAndEnds) {
    const double r09 = std::pow(0.9, 1.5);  // between the points 0.8 and 0.95
    struct {
        double r, factor;
    } cases[] = {{0.0, 1.0},           {0.5, 1.0},    {0.76, 1.0},    {0.8, 0.947},         {0.80005, 0.947},
                 {0.95, 0.75},         {1.0, 0.0},    {1.0 - 5e-8, 0.0}, {-0.1, 0.0},
                 {0.875, (0.947 + 0.75) / 2}, {r09, 0.947 + (r09 - 0.8) / 0.15 * (0.75 - 0.947)},
                 {0.78, (0.947 + 1.0) / 2}};
    for (const auto& c : cases) EXPECT_NEAR(submergence_factor(c.r), c.factor, 1e-12) << "r = " << c.r;
}

// Free inflow over the bank without backwater or overbank, taken implicitly
// over the step: the cell ends at the depth h1 whose weir flow over both
// banks is the flow it gave, Q(h1) dt / A = h - h1, so that even a step far
// longer than the cell takes to drain leaves it a little water.
TEST_F(OverlandChannelExchange, FreeInflowIsTheWeirFlowAtTheDepthTheCellEndsWith) {
    const double A = cell_side * cell_side;
    struct {
        double h, dt, pct;
        const char* what;
    } cases[] = {{0.2, 10.0, 0.5, "weir inflow"},
                 {1e-17, 10.0, 0.5, "dry cell"},
                 {0.05, 3600.0, 1.0, "a step the explicit weir would empty the cell in"}};
    for (const auto& c : cases) {
        exchange_setup x(1, {{1, 1, c.pct}});
        x.cell(1, 10.5, c.h);
        head_boundary_volumes head;
        EXPECT_EQ(x.exchange(c.dt, head), 0.0);
        const double h1 = x->overland_depth[1], q = x->gst_qlat[1][1];
        const double weir_end = c.h > 1e-16 ? weir_closed_form(c.pct * dx, h1) : 0.0;
        EXPECT_NEAR(q, weir_end, 1e-9 * weir_end) << c.what;
        EXPECT_NEAR(q * c.dt / A, c.h - h1, 1e-12 * c.h) << c.what;
        EXPECT_NEAR(x->qlat[1][1], q / dx, 1e-12 * q) << c.what;
        if (c.h > 1e-16) {
            EXPECT_GT(h1, 0.0) << c.what;
            EXPECT_LT(q, weir_closed_form(c.pct * dx, c.h)) << c.what;
        }
        EXPECT_EQ(head.into_head_cells + head.out_of_head_cells, 0.0);
    }
}

// A cell fed at a steady rate I ends every step at the free weir's
// equilibrium depth (I / (C L))^(2/3), C L = 2 (2/3)^1.5 sqrt(g) L, whatever
// the step, also under overbank flow with the channel below the ground.
// (The whole step's weir flow on the depth at its start left it lower by
// I dt / A: water passed on a step early.)
TEST_F(OverlandChannelExchange, SteadyInflowHoldsTheWeirEquilibriumDepthAtEveryStep) {
    const double A = cell_side * cell_side, L = 0.5 * dx, I = 0.5;  // m3/s
    const double equilibrium = std::pow(I / weir_closed_form(L, 1.0), 2.0 / 3.0);
    for (int overbank = 0; overbank <= 1; ++overbank)
        for (double dt : {5.0, 60.0, 600.0}) {
            exchange_setup x(1, {{1, 1, 0.5}});
            x->overbank_flow = overbank;
            head_boundary_volumes head;
            for (int step = 0; step < 400; ++step) {
                x->overland_depth[1] += I * dt / A;
                x->qlat[1][1] = 0.0;
                x.exchange(dt, head);
            }
            EXPECT_NEAR(x->overland_depth[1], equilibrium, 1e-9 * equilibrium) << "dt " << dt << " overbank " << overbank;
            EXPECT_NEAR(x->gst_qlat[1][1], I, 1e-9 * I) << "dt " << dt << " overbank " << overbank;
        }
}

// Backwater: cell water 1 m above the bank top (ground 10.5 m below it).
// With the channel 0.5 m above the bank top, r = 0.5^1.5 < 0.76 and d/H = 0.5
// <= 0.66: the free weir on H = 1 m. With the channel 0.9 m above it the
// factor is interpolated and the flow is the smaller of the reduced weir and
// the Manning flow across half a cell, whichever roughness makes the smaller;
// a depth-dependent roughness n exp(-a h) takes the cell's depth before the
// exchange.
TEST_F(OverlandChannelExchange, BackwaterReducesInflowBySubmergence) {
    const double L = 0.5 * dx, H = 1.0, h = 1.5;
    const double r = std::pow(0.9, 1.5);
    const double reduced = weir_closed_form(L, H) * submergence_factor(r);
    // Manning across half a cell: sqrt(|dW| / (dx_cell / 2)) ym^(5/3) / n x 2 L, ym = mean depth.
    auto manning = [&](double n) {
        const double ym = (h + (11.9 - 10.5)) / 2;
        return std::sqrt(0.1 / (cell_side / 2)) * std::pow(ym, 5.0 / 3.0) / n * 2 * L;
    };
    const double smoothing = 0.4;  // 1/m: the rough cell's n at its depth is 0.2 exp(-0.4 h)
    struct {
        double channel, n, a, q;
        const char* what;
    } cases[] = {{11.5, 0.03, 0.0, weir_closed_form(L, H), "free weir"},
                 {11.9, 0.03, 0.0, std::min(reduced, manning(0.03)), "submerged, smooth cell"},
                 {11.9, 0.1, 0.0, std::min(reduced, manning(0.1)), "submerged, rough cell"},
                 {11.9, 0.2, smoothing, std::min(reduced, manning(0.2 * std::exp(-smoothing * h))),
                  "submerged, roughness falling with depth"},
                 {12.1, 0.03, 0.0, 0.0, "channel above the cell"}};
    EXPECT_LT(manning(0.1), reduced);  // the rough cell takes the Manning branch
    EXPECT_LT(manning(0.2 * std::exp(-smoothing * h)), reduced);
    EXPECT_GT(manning(0.03), reduced);
    for (const auto& c : cases) {
        exchange_setup x(1, {{1, 1, 0.5}}, c.n);
        x->overland_backwater = 1;
        x->roughness_exp[1] = c.a;
        x.cell(1, 10.5, h);
        x.channel_at(1, c.channel);
        head_boundary_volumes head;
        x.exchange(1.0, head);
        EXPECT_NEAR(x->gst_qlat[1][1], c.q, 1e-9 * (c.q + 1)) << c.what;
        EXPECT_NEAR(x->overland_depth[1], h - c.q / (cell_side * cell_side), 1e-12) << c.what;
    }
}

// A link's own BACKWATER bit selects the same law as the project switch.
TEST_F(OverlandChannelExchange, LinkBackwaterBitActsLikeTheSwitch) {
    exchange_setup x(1, {{1, 1, 0.5}});
    x->ltype[1] |= link_backwater;
    x.cell(1, 10.5, 1.5);
    x.channel_at(1, 12.1);  // channel above the cell: no inflow under backwater
    head_boundary_volumes head;
    x.exchange(1.0, head);
    EXPECT_EQ(x->gst_qlat[1][1], 0.0);
    EXPECT_EQ(x->overland_depth[1], 1.5);
}

// The level of a trapezoidal node (bottom 2 m, side slope 1, bed 10 m) whose
// area is `a`, m.
double trapezoid_level(double a) { return bed + (-2.0 + std::sqrt(4.0 + 4.0 * a)) / 2.0; }

// Overbank spill onto a cell of 50 m from a node 0.4 m over its bank top
// along L = 50 m. A short step spills the weir flow, at most critical flow
// over the head; a long one at most the water that brings node and cell to
// their common level, or, for a cell far below the bank top, the node to its
// crest: the node's level once it has given the spilled water along the
// entry (the trapezoid's closed form) is then the cell's new level, or the
// bank top, never below them.
TEST_F(OverlandChannelExchange, SpillNeverCarriesTheCellPastTheChannel) {
    const double b = 2.0, z = 1.0, pct = 0.5, L = pct * dx, A = cell_side * cell_side;
    const double y = 1.4, H = y - bankfull;  // channel 0.4 m above the bank top
    const double a_now = trapezoid_area(b, z, y);
    struct {
        double depth, dt;
        bool head;
        double node_after;  // closed form of the node's level after a long step, m (0: not limited)
        const char* what;
    } cases[] = {{0.0, 0.01, false, 0.0, "short step"},
                 {0.0, 600.0, false, bed + bankfull, "cell below the crest: the node falls to its bank top"},
                 {0.55, 600.0, false, -1.0, "cell near the bank top: the common level"},
                 {0.7, 600.0, true, 10.5 + 0.7, "head cell: the node falls to the cell's level"}};
    for (const auto& c : cases) {
        exchange_setup x(1, {{1, 1, pct}});
        x->overbank_flow = 1;
        x.cell(1, 10.5, c.depth);
        if (c.head) x.head_cell(1);
        x.channel_at(1, bed + y);
        head_boundary_volumes head;
        x.exchange(c.dt, head);
        const double spilled = -x->gst_qlat[1][1] * c.dt;  // m3
        EXPECT_GT(spilled, 0.0) << c.what;
        const double yc = 2.0 / 3.0 * H;
        EXPECT_LE(-x->gst_qlat[1][1], 0.8944 * yc * std::sqrt(g * yc) * 2 * L * (1 + 1e-12)) << c.what;
        EXPECT_NEAR(x->qlat[1][1] * dx * c.dt, -spilled, 1e-9 * spilled) << c.what;
        const double node_after = trapezoid_level(a_now - spilled / L);
        const double cell_after = 10.5 + x->overland_depth[1];
        if (c.head) {
            EXPECT_EQ(x->overland_depth[1], c.depth);
            EXPECT_NEAR(head.into_head_cells, spilled, 1e-12 * spilled);
        } else {
            EXPECT_NEAR(x->overland_depth[1], c.depth + spilled / A, 1e-12) << c.what;
            EXPECT_GE(node_after, cell_after - 1e-9) << c.what;
        }
        if (c.node_after > 0.0) {
            EXPECT_NEAR(node_after, c.node_after, 1e-6) << c.what;
        } else if (c.node_after < 0.0) {
            EXPECT_NEAR(node_after, cell_after, 1e-6) << c.what;
        } else {
            EXPECT_LT(spilled, 0.01 * (a_now - trapezoid_area(b, z, bankfull)) * L) << c.what;
        }
    }
}

// A node whose section holds no water above the crest spills nothing (it
// used to divide by that zero volume).
TEST_F(OverlandChannelExchange, NodeWithoutVolumeSpillsNothing) {
    exchange_setup x(1, {{1, 1, 0.5}});
    x->bottom[1][1] = 0.0;  // a section of no width: no area at any level
    x->sslope[1][1] = 0.0;
    x->overbank_flow = 1;
    x.cell(1, 10.5, 0.0);
    x.channel_at(1, 11.5);
    head_boundary_volumes head;
    x.exchange(10.0, head);
    EXPECT_EQ(x->gst_qlat[1][1], 0.0);
    EXPECT_EQ(x->qlat[1][1], 0.0);
    EXPECT_EQ(x->overland_depth[1], 0.0);
}

// Specified-head cells keep their depth: a spill onto one is lost to the
// boundary, an inflow from one is gained from it.
TEST_F(OverlandChannelExchange, HeadCellsKeepTheirDepthAndBookTheBoundary) {
    exchange_setup x(2, {{1, 1, 0.5}, {2, 2, 0.5}});
    x->overbank_flow = 1;
    x.head_cell(1);
    x.head_cell(2);
    x.cell(1, 10.5, 0.0);
    x.channel_at(1, 11.4);  // spills onto cell 1
    x.cell(2, 10.5, 0.8);   // cell 2 above its dry node
    head_boundary_volumes head;
    const double dt = 5.0;
    x.exchange(dt, head);
    EXPECT_LT(x->gst_qlat[1][1], 0.0);
    EXPECT_GT(x->gst_qlat[2][1], 0.0);
    EXPECT_EQ(x->overland_depth[1], 0.0);
    EXPECT_EQ(x->overland_depth[2], 0.8);
    EXPECT_NEAR(head.into_head_cells, -x->gst_qlat[1][1] * dt, 1e-12);
    EXPECT_NEAR(head.out_of_head_cells, x->gst_qlat[2][1] * dt, 1e-12);

    // The routing step's form returns the spill and books the gain itself.
    exchange_setup y(2, {{1, 1, 0.5}, {2, 2, 0.5}});
    y->overbank_flow = 1;
    y.head_cell(1);
    y.head_cell(2);
    y.channel_at(1, 11.4);
    y.cell(2, 10.5, 0.8);
    double spilled = 0;
    compute_overland_to_channel_inflow(*y, dt, spilled);
    EXPECT_NEAR(spilled, head.into_head_cells, 1e-12);
    EXPECT_NEAR(y->volume_gained_from_specified_head_boundary, head.out_of_head_cells, 1e-12);
}

// Entries of channel-lake cells, of nodes beyond the link's nodes and of
// structure links exchange nothing.
TEST_F(OverlandChannelExchange, SkippedEntriesExchangeNothing) {
    exchange_setup x(2, {{1, 1, 0.5}, {3, 2, 0.5}});
    x->chan_lakes_on = 1;
    alloc_int_vector(x->lake_mask, 2, "test");
    x->lake_mask[1] = 1;
    x.cell(1, 10.5, 0.5);
    x.cell(2, 10.5, 0.5);
    head_boundary_volumes head;
    x.exchange(10.0, head);
    EXPECT_EQ(x->gst_qlat[1][1], 0.0);
    EXPECT_EQ(x->gst_qlat[2][1], 0.0);
    EXPECT_EQ(x->overland_depth[1], 0.5);
    EXPECT_EQ(x->overland_depth[2], 0.5);

    x->chan_lakes_on = 0;
    x->ltype[1] = link_structure;
    x.exchange(10.0, head);
    EXPECT_EQ(x->overland_depth[1], 0.5);
}

// Every rule at once: free and limited inflow, backwater, spill over the
// bank and over the ground, spills and inflows large enough to meet the
// common level of node and cell, head cells both ways. What the cells lose
// plus what the head boundaries give minus what they take is what the
// channels gain, to round-off; no cell ends below 0, and no exchange carries
// a cell past its node's share or the node past the cell.
TEST_F(OverlandChannelExchange, WhatTheCellsLoseTheChannelsGain) {
    for (int backwater = 0; backwater <= 1; ++backwater) {
        exchange_setup x(7, {{1, 1, 0.3}, {1, 2, 0.7}, {2, 3, 0.4}, {2, 4, 0.6}, {1, 5, 0.2}, {2, 6, 0.5},
                             {1, 7, 0.1}});
        x->overbank_flow = 1;
        x->overland_backwater = backwater;
        x->gridsize = 5.0;  // small cells: the spills bring them to the channel's level
        x.channel_at(1, 11.3);
        x.channel_at(2, 11.8);
        x.cell(1, 10.5, 1.2);    // above node 1: inflow
        x.cell(2, 10.5, 0.0);    // below node 1: spill over the bank
        x.cell(3, 11.2, 0.001);  // ground above the bank top, below node 2: spill over the ground
        x.cell(4, 10.5, 0.03);
        x.cell(5, 10.5, 2.0);
        x.cell(6, 10.5, 0.0);
        x.cell(7, 10.5, 0.0);
        x.head_cell(6);  // spill lost to the boundary
        x.head_cell(5);  // inflow gained from it
        std::vector<double> before(8);
        for (int c = 1; c <= 7; ++c) before[static_cast<std::size_t>(c)] = x->overland_depth[c];
        head_boundary_volumes head;
        const double dt = 300.0, A = 5.0 * 5.0;
        x.exchange(dt, head);
        double cells_lost = 0, channel_gain = 0, entries = 0;
        for (int c = 1; c <= 7; ++c) {
            cells_lost += (before[static_cast<std::size_t>(c)] - x->overland_depth[c]) * A;
            EXPECT_GE(x->overland_depth[c], 0.0) << c;
        }
        for (int j = 1; j <= 2; ++j) channel_gain += x->qlat[j][1] * dx * dt;
        for (int k = 1; k <= 7; ++k) entries += x->gst_qlat[k][1] * dt;
        EXPECT_NEAR(channel_gain, entries, 1e-9 * std::fabs(entries) + 1e-9);
        EXPECT_NEAR(cells_lost + head.out_of_head_cells - head.into_head_cells, channel_gain,
                    1e-10 * (std::fabs(cells_lost) + head.out_of_head_cells + head.into_head_cells));
        EXPECT_GT(head.into_head_cells, 0.0);
        EXPECT_GT(head.out_of_head_cells, 0.0);
        EXPECT_LT(x->gst_qlat[2][1], 0.0) << "spill over the bank";
        EXPECT_LT(x->gst_qlat[3][1], 0.0) << "spill over the ground";
        // Each node's share along an entry, with the entry's volume given or
        // taken, stays on its side of the cell: the spill meets the cell at
        // their common level at the most, the inflow likewise.
        auto node_after = [&](int k, double surface) {
            const double L = x->gst_pct[k][1] * dx;
            return trapezoid_level(trapezoid_area(2.0, 1.0, surface - bed) + x->gst_qlat[k][1] * dt / L);
        };
        EXPECT_LT(10.5 + x->overland_depth[2], 11.3) << "spill over the bank";
        EXPECT_GE(node_after(2, 11.3), 10.5 + x->overland_depth[2] - 1e-9);
        EXPECT_GE(node_after(3, 11.8), 11.2 + x->overland_depth[3] - 1e-9) << "spill over the ground";
        EXPECT_GT(x->gst_qlat[1][1], 0.0);
        EXPECT_GT(x->overland_depth[1], 0.0) << "inflow up to the common level";
        EXPECT_LE(node_after(1, 11.3), 10.5 + x->overland_depth[1] + 1e-9);
    }
}

}  // namespace
