// Constituents in the channel network and its lake: the pools of the source
// step, their release by the node and lake balances, and the two channel
// constituent steps driven on a network read by the channel reader and
// routed by the explicit channel routing.
//
// The network (as in the lake-node tests): links 1 and 2 drain into link 3,
// which drains into the lake link 4; the lake drains into the outlet link 5.
// One contaminant; masses g, concentrations g/m3, totals kg.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "input/channel_input_file.hpp"
#include "channel/channel_routing.hpp"
#include "simulation/channel_flow_route.hpp"
#include "channel/channel_section.hpp"
#include "channel/channel_project_support.hpp"
#include "input/quality_steps.hpp"
#include "channel/lake_link_network.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "quality/channel_constituents.hpp"
#include "quality/constituent_arrays.hpp"
#include "simulation/channel_constituent_steps.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

const std::string network_file = channel_test::lake_link_network({14, 13, 12});

struct ChannelConstituents : ::testing::Test {
    std::unique_ptr<run_state> s;
    zavro_test::temp_dir dir;
    double t0 = 2451545.0;  // Julian days

    void SetUp() override {
        error_state = error_record{};
        s = init_run_state();
        channel_test::eight_cell_strip(*s, 25.0);
        zavro_test::write_file(dir / "net.chn", network_file);
        s->channel_input_file.open((dir / "net.chn").string(), "r");
        {
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            read_chan_input(*s);
            out.finish();
        }
        ASSERT_EQ(error_state.fatal, 0);
        ASSERT_EQ(s->chan_lakes_on, 1);
        channel_test::size_routing_matrices(*s);
        s->lake_elev[1] = 14.0;
        s->lake_volume[1] = s->lake_volume_last_chan[1] = 1000.0;
        s->max_courant_number = 0.04;

        // One contaminant with channel transport: 1 /day decay, 2 g/m3 at the start.
        s->chan_con_trans = 1;
        s->num_contaminants = 1;
        alloc_constituent_arrays(*s, 1, s->num_cells, 0);
        s->contam_from_mapping_table = 1;
        s->chan_decay_coef = 1.0;
        s->init_chan_conc = 2.0;
        channel_test::run_in(dir, *s, alloc_channel_lake_contaminant_arrays);
        ASSERT_EQ(error_state.fatal, 0);
        s->current_time = s->channel.last = t0;
        s->channel.set_interval(60.0);
    }
    void TearDown() override {
        destroy_run_state(*s);
        error_state = error_record{};
    }

    void set_depths(double depth) {
        channel_test::set_channel_depths(*s, depth);
        for (int i = 1; i <= s->links; ++i)
            for (int j = 1; j <= s->maxnodes; ++j) s->area_old[j][i] = s->area[j][i];
    }
    int x(int node, int link) const { return link * s->maxnodes_plus_one + node; }
    double& conc(int node, int link) { return s->chan_node_conc.row(1)[x(node, link)]; }
    double& mass(int node, int link) { return s->chan_node_mass.row(1)[x(node, link)]; }
    double node_mass() const {
        double m = 0;
        for (int i = 1; i <= s->links; ++i)
            if (link_is_routed(s->ltype[i], s->nx[i]))
                for (int j = 1; j <= s->nx[i]; ++j) m += s->chan_node_mass.row(1)[x(j, i)];
        return m;
    }
    // One channel step of `dt` seconds: the routing (unless `still`), then
    // the two constituent steps as the main loop calls them.
    void step(double dt, bool still) {
        s->current_time += dt / 86400.0;
        s->channel.set_interval(dt);
        for (int i = 1; i <= s->links; ++i)
            for (int j = 1; j <= s->maxnodes; ++j) s->area_old[j][i] = s->area[j][i];
        if (!still) {
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            ex_flow_route_volumes v;
            ASSERT_GE(ex_flow_route(*s, dt, v), 0);
            out.finish();
            book_channel_point_mass(*s, *s, s->num_constituents);
        }
        s->channel.last = s->current_time;
        s->channel.next = s->current_time + dt / 86400.0;
        channel_constituent_sources_step(*s);
        channel_constituent_routing_step(*s);
    }
};

// The initial concentration reaches every node of a carrying link even when
// the set-up ran before the flow areas were known (no area on the hotstart
// lines); the masses follow from the areas derived afterwards, and a dry node
// holds nothing.
TEST_F(ChannelConstituents, InitialMassesFollowTheAreasDerivedAfterTheSetUp) {
    EXPECT_EQ(conc(2, 1), 2.0);  // the areas were all 0 at the set-up
    EXPECT_EQ(s->lake_mass.row(1)[1], 2000.0);
    EXPECT_DOUBLE_EQ(s->lake_con_init[1], 2.0);
    set_depths(0.5);
    s->yp[1][2] = s->bel[1][2];  // link 2 dry
    ex_section(*s, section_surface_to_area, s->area);
    initialize_channel_constituent_masses(*s);
    EXPECT_DOUBLE_EQ(mass(2, 1), s->area[2][1] * 10.0 * 2.0);
    EXPECT_GT(mass(2, 1), 0.0);
    EXPECT_EQ(conc(1, 2), 0.0);
    EXPECT_EQ(mass(1, 2), 0.0);
    EXPECT_NEAR(s->initial_chan_mass[1] * 1000.0, node_mass(), 1e-9);
    EXPECT_NEAR(s->GLOBAL_MASS_INIT[1], s->initial_chan_mass[1] + 2.0, 1e-12);
}

// First-order decay in still water, against the closed form M(t) = M0 exp(-k t),
// k = 1 /day, over half a day: the pools decay explicitly per step, so the error
// is first order in the step (it halves with the step) and the booked decay is
// exactly what left the node and the lake.
TEST_F(ChannelConstituents, DecayInStillWaterFollowsExpMinusKT) {
    set_depths(0.5);
    initialize_channel_constituent_masses(*s);
    const double k = 1.0 / 86400.0, t_end = 43200.0;
    const double node0 = mass(2, 1), lake0 = s->lake_mass.row(1)[1], total0 = node_mass() + lake0;
    double error[2] = {0, 0};
    const double steps[2] = {120.0, 60.0};
    for (int r = 0; r < 2; ++r) {
        if (r == 1) {
            // Start again from the same state.
            for (int i = 1; i <= s->links; ++i)
                if (link_is_routed(s->ltype[i], s->nx[i]))
                    for (int j = 1; j <= s->nx[i]; ++j) {
                        conc(j, i) = 2.0;
                        mass(j, i) = s->area[j][i] * 10.0 * 2.0;
                    }
            s->lake_mass.row(1)[1] = lake0;
            s->lake_conc.row(1)[1] = 2.0;
            s->chan_con_decay[1] = s->lake_con_decay[1] = 0.0;
            s->current_time = s->channel.last = t0;
            s->chan_con_clocks_set = 0;
        }
        for (double t = 0; t < t_end - 1e-6; t += steps[r]) step(steps[r], true);
        const double closed = std::exp(-k * t_end);
        error[r] = std::abs(mass(2, 1) / node0 - closed);
        EXPECT_NEAR(mass(2, 1) / node0, closed, 3e-4) << steps[r];
        EXPECT_NEAR(s->lake_mass.row(1)[1] / lake0, closed, 3e-4) << steps[r];
        EXPECT_NEAR(total0 - (s->chan_con_decay[1] + s->lake_con_decay[1]) * 1000.0,
                    node_mass() + s->lake_mass.row(1)[1], 1e-9 * total0);
    }
    EXPECT_NEAR(error[0] / error[1], 2.0, 0.05);
}

// The release of a pool: all of it, or the share dt / interval of what it
// holds when the step is shorter than the interval that filled it by more
// than the tolerance.
TEST(ChannelConstituentPools, ShorterStepsReleaseTheirShare) {
    double pool = 90.0;
    const double first = pool_release(pool, 20.0, 60.0);
    pool -= first;
    const double second = pool_release(pool, 20.0, 60.0);
    EXPECT_DOUBLE_EQ(first, 30.0);  // a third of the content per release
    EXPECT_DOUBLE_EQ(second, 20.0);
    EXPECT_EQ(pool_release(90.0, 60.0, 60.0), 90.0);
    EXPECT_EQ(pool_release(90.0, 60.0, 60.0 + 1e-7), 90.0);  // within the tolerance
    EXPECT_EQ(pool_release(90.0, 120.0, 60.0), 90.0);        // a longer step takes all
}

// Sinks never take more than the node or the lake holds.
TEST_F(ChannelConstituents, SinksAreCappedByWhatTheNodeOrLakeHolds) {
    set_depths(0.5);
    initialize_channel_constituent_masses(*s);
    const int outlet = x(s->nx[5], 5);
    const double held = s->chan_node_mass.row(1)[outlet];
    pool_intervals iv;
    iv.decay = iv.lateral = iv.gw = iv.precip = 60.0;
    struct pool_case {
        const char* what;
        double decay_pool, qlat_pool;
        double rate;        // expected net rate, g/s
        double decay_left;  // expected pending decay pool after the release
    } cases[] = {
        // Decay larger than the node: both empty.
        {"decay", held + 5.0, 0.0, -held / 60.0, 0.0},
        // An outflow onto the cells of twice the node: the node empties, half waits.
        {"lateral", 0.0, -2.0 * held, -held / 60.0, 0.0},
        // Sources and sinks together within the node's mass.
        {"mixed", 0.25 * held, 3.0, (3.0 - 0.25 * held) / 60.0, 0.0},
    };
    for (const pool_case& c : cases) {
        s->chan_mass.row(1)[outlet] = c.decay_pool;
        s->chan_qlat_mass.row(1)[outlet] = c.qlat_pool;
        channel_release_pools r;
        const double rate =
            channel_node_constituent_balance(*s, *s, channel_balance_pools(*s, 1), 1, outlet, 60.0, iv, r);
        EXPECT_NEAR(rate, c.rate, 1e-12 * held) << c.what;
        EXPECT_NEAR(rate * 60.0 + held, std::max(0.0, rate * 60.0 + held), 1e-12) << c.what;
        EXPECT_NEAR(s->chan_mass.row(1)[outlet], c.decay_left, 1e-9) << c.what;
        // What the pools released is what the rate carries.
        EXPECT_NEAR(r.point + r.qlat + r.gw - r.decay, rate * 60.0, 1e-9) << c.what;
    }
    // The lake: an outflow to the cells and decay beyond its mass take the
    // lake's mass once; the lake balance lines agree with what it released.
    const double lake = s->lake_mass.row(1)[1];
    s->lake_ov_inflow_mass.row(1)[1] = -0.75 * lake;
    s->lake_decay_mass.row(1)[1] = 0.75 * lake;
    s->lake_precip_mass.row(1)[1] = 10.0;
    channel_release_pools r;
    const double rate = lake_constituent_balance(*s, *s, channel_balance_pools(*s, 1), 1, 1, 60.0, iv, r);
    EXPECT_NEAR(rate * 60.0, -lake + 10.0, 1e-9);
    EXPECT_NEAR(r.lake_precip + r.lake_ov - r.lake_decay, rate * 60.0, 1e-9);
    // In the order of the pools: the decay takes its three quarters, the
    // outflow to the cells the quarter left, and the rest of it waits.
    EXPECT_NEAR(r.lake_decay, 0.75 * lake, 1e-9);
    EXPECT_NEAR(r.lake_ov, -0.25 * lake, 1e-9);
    EXPECT_NEAR(s->lake_ov_inflow_mass.row(1)[1], -0.5 * lake, 1e-9);
}

// Stream-aquifer exchange: the water of each grid-stream entry (its volume
// includes the node's length) carries the aquifer's concentration of its cell
// into a gaining node and the node's concentration out of a losing one.
TEST_F(ChannelConstituents, StreamAquiferMassMovesWithTheExchangedWater) {
    set_depths(0.5);
    initialize_channel_constituent_masses(*s);
    s->streamcells = 2;
    s->gst_max_nodes = 1;
    alloc_int_vector(s->gst_ncellsingrid, 2, "n");
    alloc_int_matrix_named(s->gst_link, 2, 1, "l");
    alloc_int_matrix_named(s->gst_node, 2, 1, "n");
    alloc_int_matrix_named(s->gst_gnum, 2, 1, "g");
    alloc_double_matrix_named(2, 1, s->gst_qriv_vol, "v");
    s->gst_ncellsingrid[1] = s->gst_ncellsingrid[2] = 1;
    s->gst_link[1][1] = 1, s->gst_node[1][1] = 1, s->gst_gnum[1][1] = 3;
    s->gst_link[2][1] = 3, s->gst_node[2][1] = 2, s->gst_gnum[2][1] = 4;
    s->gst_qriv_vol[1][1] = 2.0;   // m3 from the aquifer
    s->gst_qriv_vol[2][1] = -3.0;  // m3 into the aquifer
    s->gw_constituent_conc.row(1)[3] = 5.0;
    s->gw_constituent_conc.row(1)[4] = 7.0;
    conc(2, 3) = 4.0;
    channel_lateral_constituent_inflow(*s, *s, *s, *s, s->num_cells, 1);
    EXPECT_DOUBLE_EQ(s->chan_gw_mass.row(1)[x(1, 1)], 10.0);
    EXPECT_DOUBLE_EQ(s->chan_gw_mass.row(1)[x(2, 3)], -12.0);
}

// A network balance over many routed steps with water and mass entering by a
// lateral inflow, a point source and rain on the lake, and decay at the nodes
// and in the lake: initial + in = outlet + decay + final, where the final
// masses are those the nodes and the lake hold.
TEST_F(ChannelConstituents, NetworkBalanceClosesOverRoutedSteps) {
    set_depths(0.3);
    initialize_channel_constituent_masses(*s);
    const int slots = (s->links + 1) * s->maxnodes_plus_one;
    alloc_double_vector(s->chan_point_flow, slots + 1, "chan_point_flow");
    alloc_double_matrix_named(1, slots, s->chan_point_conc, "chan_point_conc");
    s->chan_point_input_on = 1;
    s->chan_point_flow[x(1, 2)] = 0.05;  // m3/s at the head of link 2
    s->chan_point_conc[1][x(1, 2)] = 40.0;
    s->precip_conc[1] = 3.0;
    const double dt = 60.0;
    for (int n = 0; n < 30; ++n) {
        s->qlat[1][1] = 0.002;  // m2/s into the head of link 1
        s->chan_qlat_mass.row(1)[x(1, 1)] += 0.002 * 10.0 * dt * 25.0;  // the cells' water at 25 g/m3
        s->lake_volume[1] += 4.0;  // rain on the lake, m3
        s->lake_precip_volume[1] += 4.0;
        s->lake_volume_last_chan[1] = s->lake_volume[1];
        step(dt, false);
        for (int i = 1; i <= s->links; ++i)
            for (int j = 1; j <= s->maxnodes; ++j) s->qlat[j][i] = 0.0;
    }
    const double in = s->initial_chan_mass[1] + s->lake_con_init[1] + s->chan_con_point[1] + s->chan_con_ov[1] +
                      s->lake_con_precip[1] + s->chan_con_clip_gain[1];
    const double out = s->chan_con_outlet[1] + s->chan_con_decay[1] + s->lake_con_decay[1] + s->chan_con_dry_loss[1];
    const double held = (node_mass() + s->lake_mass.row(1)[1]) / 1000.0;
    EXPECT_GT(s->chan_con_point[1], 0.0);
    EXPECT_GT(s->chan_con_ov[1], 0.0);
    EXPECT_GT(s->chan_con_outlet[1], 0.0);
    EXPECT_GT(s->chan_to_lake_mass[1], 0.0);
    EXPECT_GT(s->lake_con_precip[1], 0.0);
    EXPECT_NEAR(in - out, held, 1e-12 * in);
    // The channel side alone: what the channels gave the lake is in the lake's books.
    const double lake_in = s->lake_con_init[1] + s->lake_con_precip[1] + s->chan_to_lake_mass[1] -
                           s->lake_to_chan_mass[1] - s->lake_con_decay[1];
    EXPECT_NEAR(lake_in, s->lake_mass.row(1)[1] / 1000.0, 1e-12 * in);
    // The routing left nothing of the step's volumes.
    EXPECT_EQ(s->qp_vol[1][1], 0.0);
}

}  // namespace

namespace {

// A node the lake takes hands its mass to the lake's exchange pool, a node it
// gives back takes the lake's concentration, and a cell it takes hands over
// its overland mass: each move is booked once where it leaves, and the lake
// books what it receives when its balance releases the pools.
TEST_F(ChannelConstituents, LakesTakingNodesAndCellsMoveTheirMassOnce) {
    set_depths(0.5);
    initialize_channel_constituent_masses(*s);
    const double node = mass(2, 3), lake0 = s->lake_mass.row(1)[1];
    s->chan_qlat_mass.row(1)[x(2, 3)] = 4.0;  // sent by the cells, not yet received
    move_node_constituents_to_lake(*s, *s, s->num_constituents, x(2, 3), 1);
    EXPECT_EQ(s->chan_qlat_mass.row(1)[x(2, 3)], 0.0);
    EXPECT_EQ(mass(2, 3), 0.0);
    EXPECT_EQ(conc(2, 3), 0.0);
    EXPECT_DOUBLE_EQ(s->chan_lake_capture_mass[1], node / 1000.0);

    s->constituent_mass.row(1)[8] = 7.0;
    s->constituent_conc.row(1)[8] = 1.0;
    move_cell_constituents_to_lake(*s, *s, *s, 8, 1);
    EXPECT_EQ(s->constituent_mass.row(1)[8], 0.0);
    EXPECT_DOUBLE_EQ(s->ov_lake_capture_mass[1], 0.007);

    // A node given back with 3 m3 of the lake's water at its 2 g/m3.
    move_lake_constituents_to_node(*s, *s, s->num_constituents, x(1, 3), 1, 3.0);
    EXPECT_DOUBLE_EQ(mass(1, 3), 6.0);
    EXPECT_DOUBLE_EQ(s->chan_lake_capture_mass[1], (node - 6.0) / 1000.0);

    // The still step releases the pools into the lake, booked on the lake's side.
    s->chan_decay_coef = 0.0;
    for (int c = 1; c <= 1; ++c)
        for (int i = 1; i <= s->links; ++i)
            for (int j = 1; j <= s->maxnodes; ++j) s->chan_decay_coefs.row(c)[x(j, i)] = 0.0;
    s->lake_decay_coef.row(1)[1] = 0.0;
    step(60.0, true);
    EXPECT_NEAR(s->lake_mass.row(1)[1], lake0 + node - 6.0 + 7.0 + 4.0, 1e-9);
    EXPECT_NEAR(s->chan_lake_exchange_mass[1], s->chan_lake_capture_mass[1], 1e-15);
    EXPECT_NEAR(s->ov_to_lake_mass[1], s->ov_lake_capture_mass[1] + 0.004, 1e-15);
}

}  // namespace
