// Channel nodes taken over and given back by a lake of the channel network.
//
// The network: headwater links 1 (three computational nodes, beds 19.5,
// 18.5, 17.5) and 2 (one node, bed 17.5) join link 3 (beds 16.5, 15.5),
// which drains into the lake link 4; the lake drains into the outlet link 5
// (bed 13.5). Trapezoids of bottom 2 m and side slope 1, DX 10 m. Each
// computational node lies wholly in one cell of a 1 x 8 grid of 10 m cells:
// cells 1-3 link 1, cell 4 link 2, cells 5-6 link 3, cell 7 link 5; cell 8
// is the lake's. The tests flood cells by setting `lake_mask` by hand, as
// the lake extent update would.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "input/channel_input_file.hpp"
#include "channel/channel_routing.hpp"
#include "simulation/channel_flow_route.hpp"
#include "channel/channel_section.hpp"
#include "channel/channel_storage.hpp"
#include "simulation/lake_nodes.hpp"
#include "channel/lake_link_network.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

const std::string network_file = channel_test::lake_link_network({14, 13});

const std::string streams_file =
    "GRIDSTREAMFILE\nSTREAMCELLS 7\n"
    "CELLIJ 1 1\nNUMNODES 1\nLINKNODE 1 1 1.0\n"
    "CELLIJ 1 2\nNUMNODES 1\nLINKNODE 1 2 1.0\n"
    "CELLIJ 1 3\nNUMNODES 1\nLINKNODE 1 3 1.0\n"
    "CELLIJ 1 4\nNUMNODES 1\nLINKNODE 2 1 1.0\n"
    "CELLIJ 1 5\nNUMNODES 1\nLINKNODE 3 1 1.0\n"
    "CELLIJ 1 6\nNUMNODES 1\nLINKNODE 3 2 1.0\n"
    "CELLIJ 1 7\nNUMNODES 1\nLINKNODE 5 1 1.0\n";

struct LakeNodes : ::testing::Test {
    std::unique_ptr<run_state> s;
    zavro_test::temp_dir dir;
    std::string console;

    void SetUp() override {
        error_state = error_record{};
        s = init_run_state();
        channel_test::eight_cell_strip(*s, 10.0);
        s->stream_cell_given = 1;
        zavro_test::write_file(dir / "net.chn", network_file);
        zavro_test::write_file(dir / "net.gst", streams_file);
        s->channel_input_file.open((dir / "net.chn").string(), "r");
        s->stream_cell_file.open((dir / "net.gst").string(), "r");
        {
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            read_chan_input(*s);
            out.finish();
        }
        ASSERT_EQ(error_state.fatal, 0);
        ASSERT_EQ(s->chan_lakes_on, 1);
        ASSERT_EQ(s->lake2link[4], 1);
        channel_test::size_routing_matrices(*s);
        set_depths(0.5);
        s->lake_elev[1] = 14.0;
        s->lake_volume[1] = 1000.0;
        s->max_courant_number = 0.04;
        route(0.0);  // sizes the routing memory; nothing is flooded yet
        EXPECT_EQ(s->nx[1] + s->nx[2] + s->nx[3] + s->nx[5], 3 + 1 + 2 + 1);
    }
    void TearDown() override {
        destroy_run_state(*s);
        error_state = error_record{};
    }

    void set_depths(double depth) {
        channel_test::set_channel_depths(*s, depth);
    }
    void flood(std::initializer_list<int> cells, int lake = 1) {
        for (int c : cells) s->lake_mask[c] = lake;
    }
    int route(double dt) {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        ex_flow_route_volumes v;
        const int r = ex_flow_route(*s, dt, v);
        console = out.finish();
        return r;
    }
    // Water of the channel nodes and the lake, m3.
    double water() const { return channel_storage_volume(*s, true) + s->lake_volume[1]; }
    double node_volume(int j, int i) const { return s->area[j][i] * s->node_spacing[i]; }
    int status(int j, int i) const { return s->routing_memory.status_node[j][i]; }
};

TEST_F(LakeNodes, FloodedLinksAreTakenFromTheLakeUpwardsAndOvertaken) {
    // Link 3 (both nodes) and link 2 flooded, and the outlet link's cell:
    // link 3 loses node 2, then node 1, in one call; link 2, draining into
    // the now overtaken link 3, follows in the same call. The outlet link is
    // never taken, and link 1 (not flooded) keeps its nodes.
    flood({4, 5, 6, 7});
    const double taken = node_volume(1, 2) + node_volume(1, 3) + node_volume(2, 3);
    const double before = water();
    ASSERT_EQ(route(0.0), 0);
    EXPECT_EQ(console,
              "node taken: [2][3] lake_elev:   14.00, dslink:4 nx: 1\n"
              "node taken: [1][3] lake_elev:   14.00, dslink:4 nx: 0\n"
              "***ZAVRO  has overtaken link: 3***\n"
              "node taken: [1][2] lake_elev:   14.00, dslink:3 nx: 0\n"
              "***ZAVRO  has overtaken link: 2***\n");
    EXPECT_EQ(s->nx[3], 0);
    EXPECT_EQ(s->nx[2], 0);
    EXPECT_EQ(s->nx[1], 3);
    EXPECT_EQ(s->nx[5], 1);
    EXPECT_EQ(s->ltype[3], link_trapezoid | link_overtaken);
    EXPECT_EQ(s->ltype[2], link_trapezoid | link_overtaken);
    EXPECT_EQ(s->lake2link[3], 1);
    EXPECT_EQ(s->lake2link[2], 1);
    EXPECT_EQ(status(1, 3) + status(2, 3) + status(1, 2), 3);
    EXPECT_EQ(s->area[2][3], 0.0);
    EXPECT_EQ(s->yp[1][3], 0.0);
    EXPECT_EQ(s->pct_flooded[1][3], 1.0);
    EXPECT_EQ(s->pct_flooded[1][1], 0.0);
    // The nodes' water went to the lake, all of it.
    EXPECT_DOUBLE_EQ(s->lake_in_dv[1], taken);
    EXPECT_DOUBLE_EQ(s->lake_volume[1], 1000.0 + taken);
    EXPECT_EQ(s->lake_out_dv[1], 0.0);
    EXPECT_NEAR(water(), before, 1e-12 * before);

    // A further call takes nothing more: link 1 drains into an overtaken
    // link but is not flooded.
    ASSERT_EQ(route(0.0), 0);
    EXPECT_EQ(console, "");
    EXPECT_DOUBLE_EQ(s->lake_in_dv[1], taken);

    // Routing goes on over the shortened network: link 1 now drains into
    // the lake that holds link 3, at a level (14 m) below its last node, and
    // the taken nodes stay empty.
    ASSERT_EQ(route(60.0), 0);
    EXPECT_GT(s->qp[3][1], 0.0);
    EXPECT_EQ(s->area[1][3] + s->area[2][3] + s->area[1][2], 0.0);
    EXPECT_EQ(s->nx[3] + s->nx[2], 0);
}

TEST_F(LakeNodes, ALinkIsTakenOnlyBelowLakeWater) {
    // Link 1 is wholly flooded, but node 1 of link 3, below it, is not: only
    // node 2 of link 3 (next to the lake link) goes.
    flood({1, 2, 3, 6});
    ASSERT_EQ(route(0.0), 0);
    EXPECT_EQ(s->nx[1], 3);
    EXPECT_EQ(s->nx[3], 1);
    EXPECT_EQ(status(2, 3), 1);
    EXPECT_EQ(status(1, 3) + status(1, 1) + status(2, 1) + status(3, 1), 0);
    EXPECT_EQ(s->ltype[3] & link_overtaken, 0);
    EXPECT_EQ(s->lake2link[3], 0);

    // A flooded middle node whose lower neighbour is not taken stays: flood
    // node 1 of link 3 only, after giving node 2 back.
    s->lake_mask[6] = 0;
    ASSERT_EQ(route(0.0), 0);
    EXPECT_EQ(s->nx[3], 2);
    s->lake_mask[5] = 1;
    ASSERT_EQ(route(0.0), 0);
    EXPECT_EQ(s->nx[3], 2);
    EXPECT_EQ(status(1, 3), 0);
}

TEST_F(LakeNodes, OnlyAFullyFloodedNodeIsTaken) {
    // Node 2 of link 3 with the flooded share of its length; above 1.001 the
    // grid-stream entries overlap, which is reported.
    struct share_case {
        double share;
        bool taken;
        bool reported;
    } cases[] = {
        {0.998, false, false}, {0.999, false, false}, {0.9995, true, false},
        {1.0, true, false},    {1.0005, true, false}, {1.001, false, false},
        {1.2, false, true},
    };
    for (const share_case& c : cases) {
        SetUp();
        s->gst_pct[6][1] = c.share;
        flood({6});
        ASSERT_EQ(route(0.0), 0);
        EXPECT_EQ(status(2, 3), c.taken ? 1 : 0) << c.share;
        EXPECT_EQ(s->nx[3], c.taken ? 1 : 2) << c.share;
        EXPECT_EQ(console.find("Problem with the stream capturing routine, verify channel setup [2][3]:1.2000000000\n") !=
                      std::string::npos,
                  c.reported)
            << c.share << "\n" << console;
        TearDown();
    }
    SetUp();
}

TEST_F(LakeNodes, ARecedingLakeGivesNodesBackAtItsLevel) {
    flood({4, 5, 6});
    ASSERT_EQ(route(0.0), 0);
    ASSERT_EQ(s->nx[3], 0);
    const double before = water();
    const double in_before = s->lake_in_dv[1];

    // While node 1 of the overtaken link 3 stays flooded nothing comes back,
    // not even its dry node 2.
    s->lake_mask[6] = 0;
    ASSERT_EQ(route(0.0), 0);
    EXPECT_EQ(s->nx[3], 0);
    EXPECT_EQ(status(2, 3), 1);

    // The lake leaves link 3 while it still stands 0.3 m above the bed of
    // node 1 (16.5) and 1.3 m above node 2 (15.5): both come back at the lake
    // level, their water taken from the lake. Link 2, still flooded, stays.
    s->lake_elev[1] = 16.8;
    s->lake_mask[5] = 0;
    ASSERT_EQ(route(0.0), 0);
    EXPECT_EQ(s->nx[3], 2);
    EXPECT_EQ(s->ltype[3], link_trapezoid);
    EXPECT_EQ(s->lake2link[3], 0);
    EXPECT_EQ(status(1, 3) + status(2, 3), 0);
    EXPECT_EQ(s->nx[2], 0);
    EXPECT_DOUBLE_EQ(s->yp[1][3], 16.8);
    EXPECT_DOUBLE_EQ(s->yp[2][3], 16.8);
    EXPECT_NEAR(s->chan_depth[1][3], 0.3, 1e-12);
    // Trapezoid, bottom 2 m, side slope 1: A = (2 + y) y.
    EXPECT_NEAR(s->area[1][3], (2 + 0.3) * 0.3, 1e-12);
    EXPECT_NEAR(s->area[2][3], (2 + 1.3) * 1.3, 1e-12);
    EXPECT_DOUBLE_EQ(s->lake_out_dv[1], node_volume(1, 3) + node_volume(2, 3));
    EXPECT_DOUBLE_EQ(s->volume_from_lakes_to_channels, node_volume(1, 3) + node_volume(2, 3));
    EXPECT_EQ(s->lake_in_dv[1], in_before);
    EXPECT_NEAR(water(), before, 1e-12 * before);
    EXPECT_NE(console.find("node released:[1][3], elev:16.5, depth:0.300, lakeelev:16.8, dslink:4,nx: 1, nx1_og: 2\n"),
              std::string::npos)
        << console;

    // Link 2 comes back later: link 3 is no longer the lake's, so its water
    // comes from the lake further down, never from a lake that is not there.
    s->lake_mask[4] = 0;
    s->lake_elev[1] = 17.7;
    const double lake_before = s->lake_volume[1];
    ASSERT_EQ(route(0.0), 0);
    EXPECT_EQ(s->nx[2], 1);
    EXPECT_NEAR(s->chan_depth[1][2], 0.2, 1e-12);
    EXPECT_GT(node_volume(1, 2), 0.0);
    EXPECT_EQ(s->lake_volume[0], 0.0);
    EXPECT_NEAR(s->lake_volume[1], lake_before - node_volume(1, 2), 1e-12);
    EXPECT_NEAR(water(), before, 1e-12 * before);
}

TEST_F(LakeNodes, AFirstNodeBelowTheLakeLevelTakesHalfTheMeanUpstreamDepth) {
    // Link 3 has two upstream links, surfaces 17.9 (link 1) and 18.1 (link
    // 2): mean 18.0, so node 1 (bed 16.5) gets (18.0 - 16.5) / 2 = 0.75 m;
    // node 2 (bed 15.5) half the depth under node 1's surface:
    // (17.25 - 15.5) / 2 = 0.875 m. The lake (15.0) lies below both beds.
    flood({5, 6});
    ASSERT_EQ(route(0.0), 0);
    ASSERT_EQ(s->nx[3], 0);
    s->yp[3][1] = 17.9;
    s->yp[1][2] = 18.1;
    s->lake_elev[1] = 15.0;
    flood({5, 6}, 0);
    const double before = water();
    ASSERT_EQ(route(0.0), 0);
    ASSERT_EQ(s->nx[3], 2);
    EXPECT_NEAR(s->chan_depth[1][3], 0.75, 1e-12);
    EXPECT_NEAR(s->chan_depth[2][3], 0.875, 1e-12);
    EXPECT_NEAR(s->area[1][3], (2 + 0.75) * 0.75, 1e-12);
    EXPECT_DOUBLE_EQ(s->lake_out_dv[1], node_volume(1, 3) + node_volume(2, 3));
    EXPECT_NEAR(water(), before, 1e-12 * before);
}

TEST_F(LakeNodes, AHeadwaterLinkBelowTheLakeComesBackDry) {
    // Link 1 has no upstream link: a released node 1 above the lake level
    // has no water surface above it and comes back dry, and so does the node
    // below it.
    flood({1, 2, 3, 5, 6});
    ASSERT_EQ(route(0.0), 0);
    ASSERT_EQ(s->nx[1], 0);
    s->lake_elev[1] = 15.0;
    flood({1, 2, 3}, 0);
    ASSERT_EQ(route(0.0), 0);
    EXPECT_EQ(error_state.fatal, 0);
    EXPECT_EQ(s->nx[1], 3);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(s->chan_depth[j][1], 0.0) << j;
        EXPECT_EQ(s->yp[j][1], s->bel[j][1]) << j;
        EXPECT_EQ(s->area[j][1], 0.0) << j;
    }
}

TEST_F(LakeNodes, ADepthThatIsNotANumberStopsTheRouting) {
    flood({5, 6});
    ASSERT_EQ(route(0.0), 0);
    s->lake_elev[1] = 15.0;
    s->yp[3][1] = std::nan("");
    flood({5, 6}, 0);
    zavro_test::capture_output err(2);
    EXPECT_EQ(route(60.0), -1);
    err.finish();
    EXPECT_NE(console.find("In ex_flow_route A:  Channel depth is not a number at link 3 node 1\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(error_state.fatal, 1);
}

TEST_F(LakeNodes, TheLateralInflowOfATakenNodeReachesTheLake) {
    // The exchange gave node 2 of link 3 0.01 m2/s and node 1 a spill of
    // -0.002 m2/s for a 60 s step before the lake took them: 6 m3 into the
    // lake and 1.2 m3 out of it, both counted as channel lateral flow.
    s->qlat[2][3] = 0.01;
    s->qlat[1][3] = -0.002;
    flood({5, 6});
    const double nodes = node_volume(1, 3) + node_volume(2, 3);
    lake_node_volumes v;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(lake_nodes_before_routing(*s, 60.0, v), 0);
    out.finish();
    EXPECT_DOUBLE_EQ(v.lateral_in, 6.0);
    EXPECT_DOUBLE_EQ(v.lateral_out, -1.2);
    EXPECT_DOUBLE_EQ(s->lake_in_dv[1], nodes + 6.0);
    EXPECT_DOUBLE_EQ(s->lake_out_dv[1], 1.2);
    EXPECT_DOUBLE_EQ(s->lake_volume[1], 1000.0 + nodes + 6.0 - 1.2);
    // The links' books: the nodes and the inflow booked for them went to
    // the lake; the spill they booked, the lake gave.
    EXPECT_DOUBLE_EQ(s->volume_from_channels_to_lakes, nodes + 6.0);
    EXPECT_DOUBLE_EQ(s->volume_from_lakes_to_channels, 1.2);
    EXPECT_EQ(s->qlat[2][3], 0.0);
    EXPECT_EQ(s->qlat[1][3], 0.0);
}

TEST_F(LakeNodes, WashLoadOfATakenNodeJoinsTheLakeAndComesBackAtItsConcentration) {
    // One fine sediment class: the node's suspended sediment goes with its
    // water; the sand store (its bed) stays with the node.
    s->chan_sediment_on = 1;
    s->num_fine_classes = 1;
    alloc_double_cube_named(s->maxnodes_plus_one, s->links_plus_one, 1, s->ch_wash_vol, "ch_wash_vol");
    for (matrix1* m : {&s->SS_vol_lake, &s->SS_vol_chan_to_lake, &s->SS_vol_lake_to_chan})
        alloc_double_matrix_named(1, 1, *m, "lake suspended sediment");
    s->ch_wash_vol[2][3][1] = 0.3;
    flood({6});
    ASSERT_EQ(route(0.0), 0);
    ASSERT_EQ(s->nx[3], 1);
    EXPECT_EQ(s->ch_wash_vol[2][3][1], 0.0);
    EXPECT_DOUBLE_EQ(s->SS_vol_lake[1][1], 0.3);
    EXPECT_DOUBLE_EQ(s->SS_vol_chan_to_lake[1][1], 0.3);

    s->lake_mask[6] = 0;
    const double lake_water = s->lake_volume[1];
    ASSERT_EQ(route(0.0), 0);
    ASSERT_EQ(s->nx[3], 2);
    const double taken = node_volume(2, 3);
    ASSERT_GT(taken, 0.0);
    EXPECT_NEAR(s->ch_wash_vol[2][3][1], 0.3 * taken / lake_water, 1e-15);
    EXPECT_DOUBLE_EQ(s->SS_vol_lake_to_chan[1][1], s->ch_wash_vol[2][3][1]);
    EXPECT_DOUBLE_EQ(s->SS_vol_lake[1][1] + s->ch_wash_vol[2][3][1], 0.3);
}

}  // namespace
