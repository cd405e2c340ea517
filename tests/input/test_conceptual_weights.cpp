// The channel weights of the lumped models on a small Y network, and the
// hand-over of their booked outflow to the channel nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "input/conceptual_weights.hpp"
#include "simulation/channel_routing_step.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"

namespace {

using namespace zavro;

// Links 1 and 2 join into link 3. A 4 x 3 grid, cells numbered row by row:
// link 1 runs through cells 1 and 4, link 2 (a link of a single input node)
// through cells 3 and 6, link 3 through cells 8 and 11; one entry per cell.
struct y_network : ::testing::Test {
    std::unique_ptr<run_state> owner = init_run_state();
    run_state& s = *owner;
    const int cells[7] = {0, 1, 4, 3, 6, 8, 11};
    const int link_of[7] = {0, 1, 1, 2, 2, 3, 3};
    const int node_of[7] = {0, 1, 2, 1, 1, 1, 2};

    void SetUp() override {
        error_state = error_record{};
        s.map_rows = 4, s.map_cols = 3, s.num_cells = 12, s.gridsize = 10.0, s.chan_explic = 1;
        alloc_int_matrix_named(s.mask, 5, 4, "mask");
        for (int r = 1, n = 0; r <= 4; ++r)
            for (int c = 1; c <= 3; ++c) s.mask[r][c] = ++n;
        s.links = 3;
        alloc_int_vector(s.nx1, 3, "nx1");
        alloc_int_vector(s.ndep, 3, "ndep");
        alloc_int_vector(s.dslink, 3, "dslink");
        alloc_double_vector(s.node_spacing, 3, "node_spacing");
        alloc_int_matrix_named(s.uslinks, 3, 2, "uslinks");
        s.nx1[1] = 3, s.nx1[2] = 1, s.nx1[3] = 3;
        s.dslink[1] = s.dslink[2] = 3;
        s.ndep[3] = 2, s.uslinks[3][1] = 1, s.uslinks[3][2] = 2;
        for (int i = 1; i <= 3; ++i) s.node_spacing[i] = 10.0;
        s.streamcells = 6, s.gst_max_nodes = 1;
        alloc_int_vector(s.gst_ncellsingrid, 6, "gst_ncellsingrid");
        alloc_int_matrix_named(s.gst_link, 6, 1, "gst_link");
        alloc_int_matrix_named(s.gst_node, 6, 1, "gst_node");
        alloc_int_matrix_named(s.gst_gnum, 6, 1, "gst_gnum");
        alloc_double_matrix_named(6, 1, s.gst_pct, "gst_pct");
        for (int r = 1; r <= 6; ++r) {
            s.gst_ncellsingrid[r] = 1;
            s.gst_link[r][1] = link_of[r];
            s.gst_node[r][1] = node_of[r];
            s.gst_gnum[r][1] = cells[r];
            s.gst_pct[r][1] = 1.0;
        }
    }
    void TearDown() override { error_state = error_record{}; }

    double sum_of(const matrix1& w) const {
        double sum = 0;
        for (int r = 1; r <= 6; ++r) sum += w[r][1];
        return sum;
    }
};

TEST_F(y_network, ConceptualWeightsFollowTheAreaEachLinkAddsAndSumToOne) {
    s.conceptual_gw_given = 1;
    alloc_double_vector(s.upslope_area, 12, "upslope_area");
    alloc_int_vector(s.con_link, 12, "con_link");
    const double area[7] = {0, 100, 200, 100, 300, 600, 900};
    for (int r = 1; r <= 6; ++r) s.upslope_area[cells[r]] = area[r], s.con_link[cells[r]] = link_of[r];
    compute_cgw_weights(s);
    ASSERT_FALSE(error_state.fatal);
    // Areas added: link 1 200 - 100 (its sibling's second area), link 2
    // 300 - 100, link 3 900 - 200; per computational node 50, 200 (one node
    // for the single-node link) and 350.
    const double expected[7] = {0, 50, 50, 200, 200, 350, 350};
    for (int r = 1; r <= 6; ++r) EXPECT_NEAR(s.gst_cgw_weight[r][1], expected[r] / 1200.0, 1e-15) << r;
    EXPECT_NEAR(sum_of(s.gst_cgw_weight), 1.0, 1e-15);
    EXPECT_NEAR(s.cgw_weights, 1.0, 1e-15);

    // Without a channel cell in the link map the weights go by channel length.
    for (int c = 1; c <= 12; ++c) s.con_link[c] = 0;
    compute_cgw_weights(s);
    for (int r = 1; r <= 6; ++r) EXPECT_NEAR(s.gst_cgw_weight[r][1], 1.0 / 6.0, 1e-15);
}

TEST_F(y_network, SacramentoWeightsGoByLengthAndTopographicIndex) {
    s.sacramento_given = 1;
    alloc_double_matrix_named(6, 1, s.gst_sac_weight, "gst_sac_weight");
    compute_sacramento_weights(s);  // without the index: by channel length
    ASSERT_FALSE(error_state.fatal);
    for (int r = 1; r <= 6; ++r) EXPECT_NEAR(s.gst_sac_weight[r][1], 1.0 / 6.0, 1e-15);

    s.topo_index = 1;
    alloc_double_vector(s.topo_dex, 12, "topo_dex");
    for (int r = 1; r <= 6; ++r) s.topo_dex[cells[r]] = r;
    s.gst_pct[6][1] = 0.5;
    compute_sacramento_weights(s);
    ASSERT_FALSE(error_state.fatal);
    const double total = 1 + 2 + 3 + 4 + 5 + 6 * 0.5;
    for (int r = 1; r <= 6; ++r) EXPECT_NEAR(s.gst_sac_weight[r][1], r * s.gst_pct[r][1] / total, 1e-15) << r;
    EXPECT_NEAR(s.sac_weights, 1.0, 1e-12);
}

TEST_F(y_network, BookedOutflowEntersTheNodesAtItsRateAndNeverMoreThanBooked) {
    s.conceptual_gw_given = 1;
    alloc_double_matrix_named(6, 1, s.gst_cgw_weight, "gst_cgw_weight");
    for (int r = 1; r <= 6; ++r) s.gst_cgw_weight[r][1] = r / 21.0;
    alloc_double_matrix_named(3, 3, s.qlat, "qlat");
    s.cgw_qlat = 1.0;            // m3/s
    s.cgw_chan_pending = 100.0;  // m3
    const double dt = 60.0;
    const double expected[] = {60.0, 40.0, 0.0};
    double given = 0.0;
    for (const double v : expected) {
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i) s.qlat[j][i] = 0.0;
        EXPECT_DOUBLE_EQ(distribute_lumped_inflow(s, dt), v);
        double entered = 0.0;
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i) entered += s.qlat[j][i] * s.node_spacing[i] * dt;
        EXPECT_NEAR(entered, v, 1e-12);
        given += v;
    }
    EXPECT_NEAR(s.total_flux_from_gw_to_river, given, 1e-12);
    EXPECT_EQ(s.cgw_chan_pending, 0.0);
}

}  // namespace
