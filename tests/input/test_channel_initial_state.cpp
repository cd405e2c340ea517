#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "input/channel_initial_state.hpp"
#include "channel/channel_point_sources.hpp"
#include "input/channel_setup.hpp"
#include "channel/channel_project_support.hpp"
#include "core/base/julian_date.hpp"
#include "core/base/time_series.hpp"
#include "output/end_of_run_files.hpp"
#include "core/base/console.hpp"

namespace {

using namespace zavro;
using namespace channel_test;

// Link 1 (trapezoid, computational beds 9.5 and 8.5) drains through the weir
// link 2 into the outlet link 3 (trapezoid, one computational node at 6.5).
std::string weir_network() {
    return chan_head + "LINKS 3\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 2 3 1 1\nCONNECT 3 0 1 2\n" +
           trapezoid_link(1, "10", {10, 9, 8}) +
           "LINK 2\nNODES 2\nSTRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir\nCREST_LENGTH 4\nCREST_LOW_ELEV 7.5\n"
           "DISCHARGE_COEFF_FORWARD 1.6\nNODE 1\nELEV 8\nNODE 2\nELEV 7\n" +
           trapezoid_link(3, "10", {7, 6});
}

// Wetted area of the test trapezoid (bottom 2 m, side slope 1) at depth y, m2.
double trapezoid_area(double y) { return 2.0 * y + y * y; }

struct InitialChannelState : ::testing::Test {
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override {
        error_state = error_record{};
        time_series_free_all();
    }

    zavro_test::temp_dir dir;
    std::string console;

    // The network set up with the hotstart `dht` (none when empty), then the
    // initial state after `adjust` has set the project's switches.
    template <class Adjust>
    std::unique_ptr<run_state> start(const std::string& chn, const std::string& dht, Adjust adjust) {
        error_state = error_record{};
        auto s = channel_project(dir, chn, "");
        s->stream_cell_given = 0;
        if (!dht.empty()) {
            zavro_test::write_file(dir / "start.dht", dht);
            s->explic_hotstart_on = 1;
            s->explic_hotstart_path = (dir / "start.dht").string();
            s->explic_hotstart_file.open(s->explic_hotstart_path, "r");
        }
        adjust(*s);
        console = run_in(dir, *s, set_up_channel_network);
        if (error_state.fatal) return s;
        console += run_in(dir, *s, initialize_channel_state);
        return s;
    }
    std::unique_ptr<run_state> start(const std::string& chn, const std::string& dht) {
        return start(chn, dht, [](run_state&) {});
    }
};

TEST_F(InitialChannelState, HotstartStagesGiveAreasVolumeAndRoundTrip) {
    // Node 1 of link 1 lies half a millimetre below its bed (9.5), as a
    // rounded stage may: dry at the bed. The weir link has no line. The
    // optional area is replaced by the section's own.
    auto s = start(weir_network(), "1 1 9.4995\n2,1,9.1, 99\n1\t3\t7.0 \n");
    ASSERT_EQ(error_state.fatal, 0) << console;
    EXPECT_DOUBLE_EQ(s->yp[1][1], 9.5);
    EXPECT_DOUBLE_EQ(s->chan_depth[1][1], 0.0);
    EXPECT_NEAR(s->chan_depth[2][1], 0.6, 1e-12);
    EXPECT_NEAR(s->area[2][1], trapezoid_area(0.6), 1e-12);
    EXPECT_NEAR(s->area[1][3], trapezoid_area(0.5), 1e-12);
    EXPECT_NEAR(s->run_initial_volume_in_channels, 10.0 * (trapezoid_area(0.6) + trapezoid_area(0.5)), 1e-10);
    // The hotstart water keeps the network routed after the flag's reset.
    EXPECT_EQ(s->chan_has_water, 1);

    // Written back by the end-of-run channel hotstart (stage and discharge
    // files), the state reads into a fresh run unchanged.
    s->explic_backwater_on = 1;
    s->qp[1][1] = 0.25;
    s->qp[1][3] = 1.5;
    ASSERT_TRUE(s->explic_backwater_file.open((dir / "end.dht").string(), "w"));
    ASSERT_TRUE(s->explic_backwater_q_file.open((dir / "end.qht").string(), "w"));
    write_end_of_run_files(*s);
    ASSERT_EQ(error_state.fatal, 0);
    s->explic_backwater_file.close();
    s->explic_backwater_q_file.close();
    const std::string written = zavro_test::read_file(dir / "end.dht");
    EXPECT_EQ(zavro_test::read_file(dir / "end.qht"), "1 1 0.250000\n2 1 " + format_text("%lf", s->qp[2][1]) +
                                                          "\n1 3 1.500000\n");
    EXPECT_EQ(written, "1 1 9.500000 \n2 1 9.100000 \n1 3 7.000000 \n");
    auto again = start(weir_network(), written);
    ASSERT_EQ(error_state.fatal, 0) << console;
    for (int l : {1, 3})
        for (int j = 1; j <= s->nx[l]; ++j) EXPECT_DOUBLE_EQ(again->yp[j][l], s->yp[j][l]) << j << " " << l;
    destroy_run_state(*again);
    destroy_run_state(*s);
}

TEST_F(InitialChannelState, HotstartsThatDoNotFitTheNetworkAreRefused) {
    struct refusal {
        const char* what;
        std::string dht;
        std::string message;
    } cases[] = {
        {"short", "1 1 9.5\n2 1 9.1\n", "it ends after 2 lines; line 3, for node 1 of link 3, is missing"},
        {"a line for the weir", "1 1 9.5\n2 1 9.1\n1 2 8.0\n1 3 7.0\n",
         "line 3 names node 1 of link 2 where node 1 of link 3 is expected"},
        {"stage not a number", "1 1 9.5\n2 1 high\n1 3 7.0\n",
         "Error: Line 2 of the channel hotstart gives the stage (m) the value \"high\", which is not a number.\n"},
        // A stage well below the bed is the stage of another bed.
        {"stage below the bed", "1 1 9.5\n2 1 7.5\n1 3 7.0\n",
         "line 2 gives node 2 of link 1 the stage 7.5 m, 1 m below its bed at 8.5 m; a stage lies at or above the "
         "bed."},
        // Lines beyond the network: a file of a larger network.
        {"a link beyond the network", "1 1 9.5\n2 1 9.1\n1 3 7.0\n\n1 4 3.0\n",
         "line 5 goes on after the last node of the channel network (line 3); the file was not written for this "
         "channel network."},
    };
    for (const refusal& c : cases) {
        auto s = start(weir_network(), c.dht);
        EXPECT_EQ(error_state.fatal, 1) << c.what << "\n" << console;
        EXPECT_NE(console.find(c.message), std::string::npos) << c.what << "\n" << console;
        destroy_run_state(*s);
    }
}

TEST_F(InitialChannelState, OutletBoundaryDepthFromTheCardOrTheSeries) {
    struct boundary_case {
        const char* what;
        int use_series;
        double card_depth;
    } cases[] = {{"card", 0, 0.4}, {"series by its first letters", 1, 9.0}};
    for (const boundary_case& c : cases) {
        // The series list lives for one run: each run loads its own.
        time_series* series = new_time_series();
        series->name = "outlet_depth_series";
        series->times = {2451000.0, 2451001.0};
        series->values = {0.2, 0.6};
        auto s = start(two_link_network(), "", [&](run_state& r) {
            r.head_bound = 1;
            r.bound_depth = c.card_depth;
            r.bound_ts = c.use_series;
            r.bound_ts_name = "outlet_depth";
            r.current_time = 2451000.5;
        });
        ASSERT_EQ(error_state.fatal, 0) << c.what << "\n" << console;
        // Outlet: the last node of link 2 (bed 7.5); every other node dry.
        EXPECT_NEAR(s->chan_depth[1][2], 0.4, 1e-12) << c.what;
        EXPECT_NEAR(s->yp[1][2], 7.9, 1e-12) << c.what;
        EXPECT_NEAR(s->area[1][2], trapezoid_area(0.4), 1e-12) << c.what;
        EXPECT_NEAR(s->run_initial_volume_in_channels, 10.0 * trapezoid_area(0.4), 1e-12) << c.what;
        EXPECT_EQ(s->chan_has_water, 1) << c.what;
        destroy_run_state(*s);
    }

    // A series name that matches nothing stores code 127 with the name.
    auto s = start(two_link_network(), "", [](run_state& r) {
        r.head_bound = 1;
        r.bound_ts = 1;
        r.bound_ts_name = "stage_at_the_mouth";
    });
    EXPECT_EQ(error_state.code, 127);
    EXPECT_EQ(error_state.what, "stage_at_the_mouth");
    destroy_run_state(*s);

    // A negative depth would put the outlet below its bed.
    s = start(two_link_network(), "", [](run_state& r) {
        r.head_bound = 1;
        r.bound_depth = -0.1;
    });
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_NE(console.find("the outlet boundary depth (BOUND_DEPTH card) is -0.1 m"), std::string::npos) << console;
    destroy_run_state(*s);
}

TEST_F(InitialChannelState, PointSourceChangesFollowTheClock) {
    // One point at node 1 of link 2 (slot 1 + 2 x 4 = 9); three changes.
    zavro_test::write_file(dir / "points.txt",
                           "NUMPT 1\nPOINT 1 2 0.5\nNRPDS 3\n"
                           "INPUT 2000 1 1 0 0\n1.0\nINPUT 2000 1 1 0 30\n2.0\nINPUT 2000 1 1 2 0\n3.0\n");
    auto s = start(two_link_network(), "", [&](run_state& r) { r.chan_point_input_path = (dir / "points.txt").string(); });
    ASSERT_EQ(error_state.fatal, 0) << console;
    EXPECT_EQ(s->chan_point_input_on, 1);
    EXPECT_EQ(s->chan_has_water, 1);
    EXPECT_DOUBLE_EQ(s->chan_point_flow[9], 0.5);
    EXPECT_DOUBLE_EQ(s->chan_point_next_time, julian_date(2000, 1, 1, 0, 0, 0.0));

    const double tolerance = default_time_tolerance;
    // A step at 1:00 finds two changes due (0:00 and 0:30): both are taken.
    take_due_channel_point_changes(*s, julian_date(2000, 1, 1, 1, 0, 0.0), tolerance, 0);
    EXPECT_DOUBLE_EQ(s->chan_point_flow[9], 2.0);
    EXPECT_EQ(s->chan_point_changes_read, 2);
    EXPECT_DOUBLE_EQ(s->chan_point_next_time, julian_date(2000, 1, 1, 2, 0, 0.0));
    take_due_channel_point_changes(*s, julian_date(2000, 1, 1, 1, 30, 0.0), tolerance, 0);
    EXPECT_EQ(s->chan_point_changes_read, 2);
    // The last change stays in force; nothing is due again.
    take_due_channel_point_changes(*s, julian_date(2000, 1, 1, 2, 0, 0.0), tolerance, 0);
    EXPECT_DOUBLE_EQ(s->chan_point_flow[9], 3.0);
    EXPECT_EQ(s->chan_point_changes_read, 3);
    EXPECT_EQ(s->chan_point_next_time, 0.0);
    EXPECT_EQ(error_state.fatal, 0);
    destroy_run_state(*s);

    // A file that ends where the next date is expected stops the run.
    zavro_test::write_file(dir / "short.txt", "NUMPT 1\nPOINT 1 2 0.5\nNRPDS 2\nINPUT 2000 1 1 0 0\n1.0\n");
    s = start(two_link_network(), "", [&](run_state& r) { r.chan_point_input_path = (dir / "short.txt").string(); });
    ASSERT_EQ(error_state.fatal, 0) << console;
    console = run_in(dir, *s, [](run_state& r) {
        take_due_channel_point_changes(r, julian_date(2000, 1, 1, 0, 0, 0.0), default_time_tolerance, 0);
    });
    EXPECT_EQ(error_state.fatal, 1);
    EXPECT_NE(console.find("Unexpected end of file in chan point input data file.\n"), std::string::npos) << console;
    destroy_run_state(*s);

    // A file that cannot be opened leaves the run without point inputs.
    s = start(two_link_network(), "", [&](run_state& r) { r.chan_point_input_path = (dir / "none.txt").string(); });
    EXPECT_EQ(error_state.fatal, 0) << console;
    EXPECT_EQ(s->chan_point_input_on, 0);
    EXPECT_EQ(s->chan_has_water, 0);
    EXPECT_NE(console.find("There will be no point inputs to the channel file \n"), std::string::npos) << console;
    destroy_run_state(*s);
}

}  // namespace
