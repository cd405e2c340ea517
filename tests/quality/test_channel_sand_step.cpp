// The sediment part of the channel routing step: sediment of the stream
// cells into the nodes, the sand moved, and the channel and lake books.
//
// Network: two erodible trapezoid links in series (2 computational nodes
// each). Stream cells: cell 1 holds node 1 of link 1 (share 1), cell 2
// holds nodes 1 and 2 of link 2 (shares 0.5 each). Class 1 fine, class 2 sand.
// Each entry gave its node 0.1 m3/s of water in the step (`gst_qlat`).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quality/channel_sand_support.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using namespace sand_test;

void add_stream_cells(run_state& s) {
    s.num_cells = 2;
    s.streamcells = 2;
    alloc_int_vector(s.gst_ncellsingrid, 2, "gst_ncellsingrid");
    alloc_int_matrix_named(s.gst_link, 2, 2, "gst_link");
    alloc_int_matrix_named(s.gst_node, 2, 2, "gst_node");
    alloc_int_matrix_named(s.gst_gnum, 2, 2, "gst_gnum");
    alloc_double_matrix_named(2, 2, s.gst_pct, "gst_pct");
    s.gst_ncellsingrid[1] = 1;
    s.gst_link[1][1] = 1, s.gst_node[1][1] = 1, s.gst_gnum[1][1] = 1, s.gst_pct[1][1] = 1.0;
    s.gst_ncellsingrid[2] = 2;
    for (int e = 1; e <= 2; ++e) s.gst_link[2][e] = 2, s.gst_node[2][e] = e, s.gst_gnum[2][e] = 2, s.gst_pct[2][e] = 0.5;
    alloc_double_matrix_named(2, 2, s.gst_qlat, "gst_qlat");
    for (int r = 1; r <= 2; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) s.gst_qlat[r][e] = 0.1;
    alloc_double_vector(s.overland_depth, 2, "overland_depth");
    alloc_double_cube_named(2, 2, 4, s.ov_sed->vol_sed, "vol_sed");
}

// Sand of the cells (suspended and deposited), m3.
double cell_sand(const run_state& s) {
    return s.ov_sed->vol_sed[1][2][2] + s.ov_sed->vol_sed[1][2][3] + s.ov_sed->vol_sed[2][2][2] +
           s.ov_sed->vol_sed[2][2][3];
}

struct ChannelSedimentStep : ::testing::Test {
    std::unique_ptr<run_state> s = sand_state(two_reaches());
    void SetUp() override {
        add_stream_cells(*s);
        overland_sediment& ov = *s->ov_sed;
        ov.vol_sed[1][2][2] = 0.3;  // suspended sand
        ov.vol_sed[1][2][3] = 0.2;  // deposited sand
        ov.vol_sed[1][1][2] = 0.1;  // suspended fine
        ov.vol_sed[2][2][2] = 0.4;
        s->overland_depth[1] = 0.01;
        s->overland_depth[2] = 0.01;
    }
    void TearDown() override {
        destroy_run_state(*s);
        error_state = error_record{};
    }
};

TEST_F(ChannelSedimentStep, CellSedimentEntersTheNodesAndIsBookedOnce) {
    set_flow(*s, 0.5, 0.0);  // still water: the sand stays where it arrives
    const double before = cell_sand(*s) + channel_sand(*s);
    channel_sediment_step(*s, 60.0);
    // Cell 1 gave all it held; cell 2 gave half to node 1, then half of the rest to node 2.
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][1][1], 0.5);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][2][1], 0.2);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[2][2][1], 0.1);
    EXPECT_DOUBLE_EQ(s->ov_sed->vol_sed[2][2][2], 0.1);
    EXPECT_EQ(s->ov_sed->vol_sed[1][2][3], 0.0);
    EXPECT_NEAR(cell_sand(*s) + channel_sand(*s), before, 1e-12);
    // Books: sand and wash load by class, wash load in slot 0; the step's
    // sand per class is booked into the totals and cleared.
    EXPECT_DOUBLE_EQ(s->sed_vol_overland_to_channel[2], 0.8);
    EXPECT_DOUBLE_EQ(s->sed_vol_overland_to_channel[1], 0.1);
    EXPECT_DOUBLE_EQ(s->sed_vol_overland_to_channel[0], 0.1);
    EXPECT_DOUBLE_EQ(s->event_sed_vol_overland_to_channel[2], 0.8);
    EXPECT_DOUBLE_EQ(s->total_sand_to_chan_from_overland, 0.8);
    EXPECT_DOUBLE_EQ(s->event_sand_to_chan_from_overland, 0.8);
    EXPECT_EQ(s->sand_to_chan_by_class[1], 0.0);
    EXPECT_DOUBLE_EQ(s->qlat_sed[1][1][1], 0.1);  // the wash load, for the wash-load routing
    EXPECT_DOUBLE_EQ(s->qlat_tot_sed[1][1][2], 0.5);

    // The next step clears the step's lateral sediment first: nothing twice.
    s->overland_depth[2] = 0.0;  // cell 2 keeps its rest: it gives no water
    s->gst_qlat[2][1] = s->gst_qlat[2][2] = 0.0;
    channel_sediment_step(*s, 60.0);
    EXPECT_EQ(s->qlat_sed[1][1][1], 0.0);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][1][1], 0.5);
    EXPECT_DOUBLE_EQ(s->total_sand_to_chan_from_overland, 0.8);
}

// The sediment enters with the water that carries it: at most 0.2 m3 a m3
// of the water each entry gave its node; the rest stays on the cell for
// the water of later steps, and an entry that gave no water takes none.
TEST_F(ChannelSedimentStep, TheWaterBoundsTheSedimentThatEntersANode) {
    set_flow(*s, 0.5, 0.0);
    s->gst_qlat[1][1] = 0.1 / 60.0;  // 0.1 m3 of water: 0.02 m3 of cell 1's 0.6 m3
    s->gst_qlat[2][1] = 0.0;         // node 1 of link 2 got no water from cell 2
    channel_sediment_step(*s, 60.0);
    const overland_sediment& ov = *s->ov_sed;
    const double share = 0.02 / 0.6;
    EXPECT_NEAR(s->qlat_tot_sed[1][1][2], 0.5 * share, 1e-15);
    EXPECT_NEAR(s->qlat_tot_sed[1][1][1], 0.1 * share, 1e-15);
    EXPECT_NEAR(ov.vol_sed[1][2][2], 0.3 * (1.0 - share), 1e-15);
    EXPECT_NEAR(ov.vol_sed[1][2][3], 0.2 * (1.0 - share), 1e-15);
    EXPECT_EQ(s->qlat_tot_sed[1][2][2], 0.0);
    // Node 2 takes its share of what the cell still holds: half of the 0.4.
    EXPECT_NEAR(s->qlat_tot_sed[2][2][2], 0.2, 1e-15);
    EXPECT_NEAR(ov.vol_sed[2][2][2], 0.2, 1e-15);
}

TEST_F(ChannelSedimentStep, DryCellsAndTakenNodesGiveNothing) {
    set_flow(*s, 0.5, 0.0);
    s->overland_depth[1] = 0.0;
    s->gst_qlat[1][1] = 0.0;  // a dry cell gives the channel no water
    s->nx[2] = 1;  // a lake has taken node 2 of link 2
    channel_sediment_step(*s, 60.0);
    EXPECT_DOUBLE_EQ(s->ov_sed->vol_sed[1][2][2], 0.3);
    EXPECT_EQ(s->ch_sand_vol[1][1][1], 0.0);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][2][1], 0.2);
    EXPECT_EQ(s->ch_sand_vol[2][2][1], 0.0);
    EXPECT_DOUBLE_EQ(s->ov_sed->vol_sed[2][2][2], 0.2);  // the taken node's share stays with its cell
}

TEST_F(ChannelSedimentStep, OutletSandIsBookedAndConserved) {
    set_flow(*s, 0.5, 1.25);
    const double before = cell_sand(*s) + channel_sand(*s);
    double out = 0;
    for (int step = 0; step < 20; ++step) {
        channel_sediment_step(*s, 60.0);
        out += s->outlet_sand_rate[0] * 60.0;
    }
    EXPECT_GT(out, 0.0);
    EXPECT_NEAR(s->total_sand_outlet_discharge, out, 1e-12);
    EXPECT_NEAR(cell_sand(*s) + channel_sand(*s) + s->total_sand_outlet_discharge, before, 1e-9);
}

TEST_F(ChannelSedimentStep, LateralSedimentThatIsNotANumberStopsTheStep) {
    s->ov_sed->vol_sed[1][2][2] = std::numeric_limits<double>::quiet_NaN();
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    channel_sediment_step(*s, 60.0);
    EXPECT_NE(out.finish().find("qlat_sed is not a number, exiting.\n"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][1][0], 60.0);  // nothing was moved
}

TEST(ChannelSedimentStepLakes, LakeSandIsBookedAndTheStepEntriesCleared) {
    auto s = lake_state();
    alloc_double_vector(s->overland_depth, 1, "overland_depth");
    set_flow(*s, 0.5, 1.25);
    s->sed_vol_overland_to_lake[1][2] = 0.7;  // sand washed into the lake from its cells
    s->sed_vol_overland_to_lake[1][1] = 0.2;  // wash load
    channel_sediment_step(*s, 60.0);
    const double settled = s->tot_lake_sand_in[1];
    EXPECT_GT(settled, 0.0);
    EXPECT_EQ(s->tot_lake_sand_in[0], settled);
    EXPECT_EQ(s->event_lake_sand_in[1], settled);
    EXPECT_EQ(s->lake_depo_vol[1][2], 0.0);
    EXPECT_DOUBLE_EQ(s->tot_lake_depo_in[1], 0.7);
    EXPECT_DOUBLE_EQ(s->net_wash_load_into_lakes_from_overland, 0.2);
    EXPECT_DOUBLE_EQ(s->GLOBAL_sed_vol_overland_to_lake[1][0], 0.9);
    EXPECT_DOUBLE_EQ(s->sed_vol_overland_to_lake[0][0], 0.9);
    EXPECT_EQ(s->sed_vol_overland_to_lake[1][2], 0.0);
    destroy_run_state(*s);
}

// An event start takes the sediment the routed nodes hold (not the lake
// link's) and each lake's suspended volume as the event's initial volumes,
// and clears the event totals; the lake entries the next channel step has
// still to book stay.
TEST(ChannelSedimentStepLakes, AnEventStartTakesTheHeldSedimentAndClearsTheEventTotals) {
    auto s = lake_state();
    s->chan_sediment_routing = 1;
    double wash = 0, sand = 0;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= s->nx[i]; ++j) {
            s->ch_wash_vol[j][i][1] = 0.01 * (i + j);
            s->ch_sand_vol[j][i][1] = 0.1 * j;
            s->ch_sand_vol[j][i][2] += 1.0;  // parent bed
            if (i == 2) continue;
            wash += s->ch_wash_vol[j][i][1];
            sand += s->ch_sand_vol[j][i][1] + s->ch_sand_vol[j][i][2];
        }
    s->SS_vol_lake[1][1] = 0.25;
    s->event_sand_outlet_discharge = s->event_wash_load_outlet_discharge = 1.0;
    s->maximum_rate_of_wash_load_discharge = s->event_sand_to_chan_from_overland = 1.0;
    s->event_net_wash_into_lakes = s->event_wash_settled_in_lakes = 1.0;
    s->event_sed_vol_overland_to_channel[0] = s->event_sed_vol_overland_to_channel[2] = 1.0;
    s->event_lake_sand_in[0] = s->event_lake_sand_in[1] = s->event_lake_depo_in[1] = 1.0;
    s->SS_vol_lake_settled[1][0] = s->SS_vol_lake_settled[0][0] = 1.0;
    s->SS_vol_lake_to_overland[1][1] = 0.125;  // a step's entry not yet booked

    start_channel_sediment_event(*s);
    EXPECT_DOUBLE_EQ(s->initial_wash_load_in_suspension, wash);
    EXPECT_DOUBLE_EQ(s->event_initial_sand_in_channels, sand);
    EXPECT_EQ(s->init_sed_vol_lake[1], 0.25);
    EXPECT_EQ(s->init_sed_vol_lake[0], 0.25);
    for (double v : {s->event_sand_outlet_discharge, s->event_wash_load_outlet_discharge,
                     s->maximum_rate_of_wash_load_discharge, s->event_sand_to_chan_from_overland,
                     s->event_net_wash_into_lakes, s->event_wash_settled_in_lakes,
                     s->event_sed_vol_overland_to_channel[0], s->event_sed_vol_overland_to_channel[2],
                     s->event_lake_sand_in[0], s->event_lake_sand_in[1], s->event_lake_depo_in[1],
                     s->SS_vol_lake_settled[1][0], s->SS_vol_lake_settled[0][0]})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(s->SS_vol_lake_to_overland[1][1], 0.125);
    destroy_run_state(*s);
}

}  // namespace
