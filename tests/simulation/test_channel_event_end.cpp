// The end of an event with channel routing: the outlet discharge stays in
// m3/s, the cut-off rule looks at the channel nodes afresh at every test,
// the peaks at the hydrograph locations, and the event's balance with the
// channel storage and the overland-to-channel exchange.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "channel/channel_file_support.hpp"
#include "channel/channel_section.hpp"
#include "channel/overland_channel_exchange.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "simulation/channel_routing_step.hpp"
#include "simulation/hydromet_step.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

using namespace zavro;

namespace {

constexpr double T = 2451545.0;  // Julian days

// Two trapezoidal links of two computational nodes each (bottom 2 m, side
// slope 1, bank top 1 m above a bed at 10 m, dx 100 m), link 1 draining
// into link 2, the outlet; `cells` dry cells of 20 m on ground 10.5 m.
std::unique_ptr<run_state> channel_run(int cells) {
    const std::string xsec = "ELEV 10\nXSEC\nBOTTOM_WIDTH 2\nBANKFULL_DEPTH 1\nSIDE_SLOPE 1\n";
    const std::string link = "TRAPEZOID\nDX 100\nNODES 3\nMANNINGS_N 0.04\nNODE 1\n" + xsec + "NODE 2\n" + xsec +
                             "NODE 3\n" + xsec;
    channel_test::read_result r = channel_test::read_channel_text(channel_test::header +
                                                    "LINKS 2\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 2 0 1 1\nLINK 1\n" +
                                                    link + "LINK 2\n" + link);
    EXPECT_EQ(r.fatal, 0) << r.out;
    std::unique_ptr<run_state> s = std::move(r.state);
    const int rows = s->maxnodes_plus_one, cols = s->links_plus_one;
    for (matrix1* m : {&s->area, &s->chan_depth, &s->conv, &s->dconv, &s->topw, &s->qlat})
        alloc_double_matrix_named(rows, cols, *m, "test");
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= s->nx[i]; ++j) s->yp[j][i] = s->bel[j][i];
    s->chan_explic = 1;
    s->quiet = s->super_quiet = 1;
    s->num_cells = cells;
    s->gridsize = 20.0;
    for (vec1* v : {&s->overland_depth, &s->overland_depth_work, &s->elevation, &s->dist_rough, &s->roughness_exp})
        alloc_double_vector(*v, cells, "test");
    for (int c = 1; c <= cells; ++c) {
        s->elevation[c] = 10.5;
        s->dist_rough[c] = 0.05;
    }
    error_state = error_record{};
    return s;
}

// A long-term run on its last event, the rain over and the outlet below the
// cut-off of 1 m3/s, which it never exceeded.
void after_the_rain(run_state& s, int event, int events) {
    s.long_term = 1;
    s.event = event;
    s.event_count = events;
    s.event_start_times[static_cast<std::size_t>(event + 1)] = T + 3.0;
    s.event_active = 1;
    s.precip_state = precip_all_over;
    s.run_on = 1;
    s.event_min_q = 1.0;
    s.qout = 0.2;
    s.peak_discharge = 0.5;
    s.current_time = T;
    s.water_input.set_interval(60.0);
    s.channel.set_interval(60.0);
    s.channel.next = T + s.channel.interval_days;
    s.chan_has_water = 1;
}

// While a channel node still carries more than the cut-off the run goes on;
// once none does the event ends at the next test (the flag is not left set
// from an earlier one).
TEST(ChannelEventEnd, CutOffRuleWaitsForTheChannelNodes) {
    auto s = channel_run(1);
    after_the_rain(*s, 1, 1);
    s->qp[2][1] = 1.5;  // m3/s, inside the network
    check_event_end(*s);
    EXPECT_EQ(s->run_on, 1);
    EXPECT_EQ(s->event_ended, 0);
    EXPECT_EQ(s->event_active, 1);

    s->qp[2][1] = 0.9;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    s->super_quiet = 0;
    check_event_end(*s);
    EXPECT_NE(out.finish().find("peak flow after last event fell below cutoff value"), std::string::npos);
    EXPECT_EQ(s->event_ended, 1);
    EXPECT_EQ(s->run_on, 0);
    EXPECT_EQ(s->chan_node_above_cutoff, 0);
    destroy_run_state(*s);
}

// An event that ends before the last: the processes, the channel step with
// them, skip to the next event's start and the channels start it empty.
TEST(ChannelEventEnd, ChannelScheduleSkipsToTheNextEvent) {
    auto s = channel_run(1);
    after_the_rain(*s, 1, 2);
    check_event_end(*s);
    EXPECT_EQ(s->event_ended, 1);
    EXPECT_EQ(s->run_on, 1);
    EXPECT_DOUBLE_EQ(s->water_input.next, T + 3.0);
    EXPECT_DOUBLE_EQ(s->channel.next, T + 3.0);
    EXPECT_EQ(s->chan_has_water, 0);
    destroy_run_state(*s);
}

// Channels fed by the Sacramento stores' outflow: idle channels start when
// the stores release water, the long-term rest does not stop them while the
// outflow waits to be taken, and they keep their schedule when an event ends.
TEST(ChannelEventEnd, ChannelsTakingBaseFlowKeepFlowing) {
    auto s = channel_run(1);
    after_the_rain(*s, 1, 2);
    s->sacramento_given = 1;
    s->chan_has_water = 0;
    s->channel.next = T + 3.0;  // resting until the next event
    start_channels_for_lumped_outflow(*s);
    EXPECT_EQ(s->chan_has_water, 1);
    EXPECT_DOUBLE_EQ(s->channel.last, T);
    EXPECT_DOUBLE_EQ(s->channel.next, T + s->channel.interval_days);

    // A dry, quiet network at its next step: with outflow waiting it is
    // routed again; without, it rests until the next water input.
    s->precip_state = precip_waiting;
    s->event_active = 0;
    s->qout = 0.0;
    s->water_input.next = T + 3.0;
    for (const double waiting : {50.0, 0.0}) {
        SCOPED_TRACE(waiting);
        s->sac_chan_pending = waiting;  // m3
        s->current_time = s->channel.next;
        channel_routing_step(*s);
        ASSERT_EQ(error_state.fatal, 0);
        EXPECT_EQ(s->chan_has_water, waiting > 0 ? 1 : 0);
        EXPECT_DOUBLE_EQ(s->channel.next, waiting > 0 ? s->current_time + s->channel.interval_days : T + 3.0);
    }

    auto ended = channel_run(1);
    after_the_rain(*ended, 1, 2);
    ended->sacramento_given = 1;
    ended->sac_chan_pending = 50.0;
    check_event_end(*ended);
    EXPECT_EQ(ended->event_ended, 1);
    EXPECT_DOUBLE_EQ(ended->water_input.next, T + 3.0);
    EXPECT_DOUBLE_EQ(ended->channel.next, T + ended->channel.interval_days);
    EXPECT_EQ(ended->chan_has_water, 1);
    destroy_run_state(*ended);
    destroy_run_state(*s);
}

// The outlet above the cut-off on the last event: with a water table or the
// Sacramento stores the run ends once the weather data have run out (the
// weather schedule's end-of-data mark), and only then.
TEST(ChannelEventEnd, EndOfWeatherEndsTheLastEventAboveTheCutOff) {
    struct end_case {
        int water_table, sacramento, events;
        bool data_out, ends;
    };
    for (const end_case c : {end_case{1, 0, 1, true, true}, end_case{0, 1, 1, true, true},
                             end_case{0, 0, 1, true, false}, end_case{0, 1, 1, false, false},
                             end_case{0, 1, 2, true, false}}) {
        SCOPED_TRACE(testing::Message() << "water table " << c.water_table << ", Sacramento " << c.sacramento
                                        << ", events " << c.events << ", data out " << c.data_out);
        auto s = channel_run(1);
        after_the_rain(*s, 1, c.events);
        s->qout = 1.5;  // m3/s, above the cut-off
        s->peak_discharge = 4.0;
        s->water_table_given = c.water_table;
        s->sacramento_given = c.sacramento;
        s->hydromet.next = c.data_out ? hmet_data_exhausted : T + 1.0 / 24.0;
        check_event_end(*s);
        EXPECT_EQ(s->event_ended, c.ends ? 1 : 0);
        EXPECT_EQ(s->event_finished, c.ends ? 1 : 0);
        EXPECT_EQ(s->event_active, c.ends ? 0 : 1);
        EXPECT_EQ(s->run_on, c.ends ? 0 : 1);
        destroy_run_state(*s);
    }
}

// With channel routing the overland step leaves the outlet discharge to the
// channel step: peak tracking and the end test see m3/s, never the overland
// step's volume.
TEST(ChannelEventEnd, OverlandStepLeavesTheChannelDischarge) {
    auto s = channel_run(1);
    s->overtype = 1;
    for (vec1* v : {&s->slope_x, &s->slope_y, &s->retent_dep, &s->overland_flux_x, &s->overland_flux_y})
        *v = vec1::zeroed(1);
    for (ivec1* v : {&s->rightcon, &s->leftcon, &s->belowcon, &s->abovecon}) *v = ivec1::zeroed(1);
    s->current_time = T;
    s->water_input.set_interval(10.0);
    s->water_input.last = T - s->water_input.interval_days;
    s->water_input.next = T;
    s->overland_depth[1] = 0.05;
    s->qout = 2.5;  // m3/s at the outlet node, from the channel step
    overland_flow_step(*s);
    ASSERT_EQ(error_state.fatal, 0);
    EXPECT_EQ(s->qout, 2.5);
    track_peak_discharge(*s);
    EXPECT_EQ(s->peak_discharge, 2.5);
    destroy_run_state(*s);
}

// The optimisation peak of each hydrograph location follows the largest
// discharge at its node.
TEST(ChannelEventEnd, LocationPeaksFollowTheirNodes) {
    auto s = channel_run(1);
    s->optimize_given = s->in_hyd_location_given = 1;
    s->num_hyd_locations = 2;
    s->hlink = ivec1::zeroed(2);
    s->hnode = ivec1::zeroed(2);
    s->hlink[1] = 1, s->hnode[1] = 2;
    s->hlink[2] = 2, s->hnode[2] = 1;
    s->optimize_peaks.assign(101, 0.0);
    const double q12[] = {0.5, 1.5, 1.0}, q21[] = {2.0, 0.1, 3.0};
    for (int k = 0; k < 3; ++k) {
        s->qp[2][1] = q12[k];
        s->qp[1][2] = q21[k];
        track_peak_discharge(*s);
    }
    EXPECT_EQ(s->optimize_peaks[1], 1.5);
    EXPECT_EQ(s->optimize_peaks[2], 3.0);
    destroy_run_state(*s);
}

// The event's balance with channels: the water that the exchange moves from
// the cells into the channels (and spills onto a head cell) and the outlet
// volume close it to round-off, starting from water in the channels.
TEST(ChannelEventEnd, EventBalanceClosesWithChannelsAndTheExchange) {
    auto s = channel_run(3);
    run_state& st = *s;
    // Stream cells: cell 1 beside node 1 of link 1, cell 2 (a head cell)
    // beside node 2 of link 1, cell 3 beside node 1 of link 2.
    st.streamcells = 3;
    st.gst_max_nodes = 1;
    alloc_int_vector(st.gst_ncellsingrid, 3, "test");
    for (imatrix1* m : {&st.gst_link, &st.gst_node, &st.gst_gnum}) alloc_int_matrix_named(*m, 3, 1, "test");
    alloc_double_matrix_named(3, 1, st.gst_pct, "test");
    alloc_double_matrix_named(3, 1, st.gst_Vlat, "test");
    const int links[] = {1, 1, 2}, nodes[] = {1, 2, 1};
    for (int k = 1; k <= 3; ++k) {
        st.gst_ncellsingrid[k] = 1;
        st.gst_link[k][1] = links[k - 1];
        st.gst_node[k][1] = nodes[k - 1];
        st.gst_gnum[k][1] = k;
        st.gst_pct[k][1] = 0.25;
    }
    st.ov_boundary = 1;
    st.boundary_type = ivec1::zeroed(3);
    st.boundary_type[2] = 2;
    st.overbank_flow = 1;

    st.yp[2][1] = 11.4;  // over its bank: spills onto the head cell
    st.yp[1][2] = 10.6;
    ASSERT_EQ(ex_section(st, section_surface_to_area, st.area), 0);
    st.overland_depth[1] = 0.3;
    st.overland_depth[3] = 0.2;
    st.event = 1;
    st.event_initialised = 0;
    st.current_time = st.event_start_time = T;
    st.pass_count = 1;
    st.water_input.set_interval(60.0);
    initialize_event_state(st);
    EXPECT_GT(st.initial_volume_in_channels, 0.0);

    const double dt = 60.0;
    for (int step = 0; step < 5; ++step) {
        // As the channel routing step calls it: the spill onto head cells
        // comes back to be booked as lost to the boundary.
        double spilled = 0;
        compute_overland_to_channel_inflow(st, dt, spilled);
        st.volume_lost_to_specified_head_boundary += spilled;
        // What the routing's area update does with the lateral flow, and an
        // outlet that takes a tenth of the water of node 1 of link 2 each step.
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= st.nx[i]; ++j) {
                st.area[j][i] += st.qlat[j][i] * dt;
                st.qlat[j][i] = 0;
            }
        const double out = 0.1 * st.area[1][2];
        st.area[1][2] -= out;
        st.event_discharge_volume += out * st.node_spacing[2];
        ASSERT_GE(ex_section(st, section_area_to_depth, st.area), 0);
    }
    st.event_finished = 1;
    finish_event(st);
    EXPECT_GT(st.volume_to_specified_head_out, 0.0);
    EXPECT_GT(st.volume_of_discharge, 0.0);
    EXPECT_LT(st.overland_depth[1], 0.3);
    EXPECT_NEAR(st.mass_conservation_error, 0.0, 1e-12);
    EXPECT_NEAR(st.mass_balance_input, st.initial_volume_in_channels + st.initial_volume_of_overland_flow, 1e-9);
    destroy_run_state(st);
}

}  // namespace
