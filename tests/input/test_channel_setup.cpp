#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "input/channel_input_file.hpp"
#include "input/channel_setup.hpp"
#include "channel/channel_project_support.hpp"

namespace {

using namespace zavro;
using namespace channel_test;

struct ChannelSetUp : ::testing::Test {
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }
};

const std::string bad_thalweg_head =
    "Problem    link    node    thalweg     cell    elev\n"
    "--> problem codes: 0=thalweg>cell elev, 1= difference <0.5, 2= difference<1.0, 3=difference>3.5\n";

TEST_F(ChannelSetUp, BuildsTheNetworkAndWritesTheCheckFiles) {
    // Two runs in one process set up the same network from the same files:
    // nothing of the first may leak into the second.
    for (int run = 1; run <= 2; ++run) {
        zavro_test::temp_dir dir;
        auto s = channel_project(dir, two_link_network(), two_link_streams);
        const std::string console = run_in(dir, *s, set_up_channel_network);
        ASSERT_EQ(error_state.fatal, 0) << console;
        EXPECT_NE(console.find("reading channel input data from file " + s->channel_input_path + "\n"),
                  std::string::npos)
            << console;
        EXPECT_NE(console.find("Setting up the grid-stream data... done.\n"), std::string::npos) << console;

        // The grid-stream file came in with the network.
        ASSERT_EQ(s->streamcells, 2);
        EXPECT_EQ(s->gst_gnum[2][2], 2);
        // Every entry tied to the row and column of its cell.
        EXPECT_EQ(s->gst_row[1][1], 1);
        EXPECT_EQ(s->gst_col[1][1], 1);
        EXPECT_EQ(s->gst_row[2][2], 1);
        EXPECT_EQ(s->gst_col[2][2], 2);
        EXPECT_FALSE(s->gst_qlat.empty());
        EXPECT_TRUE(s->gst_qriv.empty());  // no groundwater, stream loss or constituents
        // Per-node state [MAXNODES + 1][LINKS + 1], zeroed.
        for (const matrix1* m : {&s->yp_max_flood, &s->chan_depth, &s->area, &s->area_old, &s->conv, &s->dconv,
                                 &s->topw, &s->qlat}) {
            ASSERT_FALSE(m->empty());
            EXPECT_EQ(m->rows(), 4);
            EXPECT_EQ(m->cols(), 3);
            EXPECT_EQ((*m)[2][1], 0.0);
        }
        EXPECT_TRUE(s->qriv.empty());

        // Link 2 has a single computational node. Of the entries, only node 2
        // of link 1 (bed 8.5, ground 8.499) lies above its ground; node 1 of
        // link 2 (bed 7.5 on ground 7.5) does not.
        EXPECT_EQ(zavro_test::read_file(dir / "short_links.out"), "Links with 1 node:\n2\n");
        EXPECT_EQ(zavro_test::read_file(dir / "bad_thalweg.out"),
                  bad_thalweg_head + "0        1       2   8.500000   2   8.499000\n");
        destroy_run_state(*s);
    }
}

TEST_F(ChannelSetUp, WithoutExplicitRoutingNothingIsMade) {
    zavro_test::temp_dir dir;
    auto s = channel_project(dir, two_link_network(), two_link_streams);
    s->chan_explic = 0;
    run_in(dir, *s, set_up_channel_network);
    EXPECT_EQ(error_state.fatal, 0);
    EXPECT_EQ(s->links, 0);
    EXPECT_TRUE(s->area.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "short_links.out"));
    EXPECT_FALSE(std::filesystem::exists(dir / "bad_thalweg.out"));
    destroy_run_state(*s);
}

TEST_F(ChannelSetUp, NetworksThatCannotBeRoutedAreRefused) {
    const std::string beds = trapezoid_link(1, "10", {10, 9}) + trapezoid_link(2, "10", {9, 8}) +
                             trapezoid_link(3, "10", {8, 7});
    const std::string three = chan_head + "LINKS 3\nMAXNODES 2\n";
    const std::string one_cell = "GRIDSTREAMFILE\nSTREAMCELLS 1\nCELLIJ 1 1\nNUMNODES 1\nLINKNODE 1 1 1.0\n";
    struct refusal {
        const char* what;
        std::string chn;
        std::string gst;
        std::string message;
    } cases[] = {
        {"outlet not the last link", three + "CONNECT 1 2 0\nCONNECT 2 0 2 1 3\nCONNECT 3 2 0\n" + beds,
         one_cell, "the outlet must be the last link, LINKS 3, but its CONNECT card gives it the "
                           "downstream link 2"},
        {"a second outlet", three + "CONNECT 1 0 0\nCONNECT 2 3 0\nCONNECT 3 0 1 2\n" + beds, one_cell,
         "link 1 has no downstream link"},
        {"a loop", three + "CONNECT 1 2 1 2\nCONNECT 2 1 1 1\nCONNECT 3 0 0\n" + beds, one_cell,
         "link 1 does not drain to the outlet link 3"},
        {"grid-stream header", two_link_network(), "gridstreamfile\nSTREAMCELLS 1\n",
         "does not begin with the word GRIDSTREAMFILE"},
        {"node spacing", two_link_network("0.00009"), two_link_streams,
         "Error: Line 11 of the channel input file gives DX the value \"0.00009\", which is outside its range, "
         "0.0001 to 100000.\n"},
        {"lake losses without the soil conductivity",
         chan_head + "LINKS 2\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 2 0 1 1\n" + trapezoid_link(1, "10", {10, 9, 8}) +
             "LINK 2\nLAKE\nNODES 2\nINITWSE 5\nMLAKE 1.5\n",
         one_cell,
         "Error: Lake 1 of the channel input file has a bed thickness (MLAKE): its seepage through the lake bed "
         "takes the saturated\nhydraulic conductivity of the lake's cells"},
        {"a lake bed without thickness",
         chan_head + "LINKS 2\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 2 0 1 1\n" + trapezoid_link(1, "10", {10, 9, 8}) +
             "LINK 2\nLAKE\nNODES 2\nINITWSE 5\nMLAKE 0\n",
         one_cell,
         "MLAKE of lake 1 gives the bed thickness \"0\"; the lake-bed seepage needs a thickness above 0 m"},
    };
    for (const refusal& c : cases) {
        error_state = error_record{};
        zavro_test::temp_dir dir;
        auto s = channel_project(dir, c.chn, c.gst);
        const std::string console = run_in(dir, *s, set_up_channel_network);
        EXPECT_EQ(error_state.fatal, 1) << c.what << "\n" << console;
        EXPECT_NE(console.find(c.message), std::string::npos) << c.what << "\n" << console;
        EXPECT_FALSE(std::filesystem::exists(dir / "short_links.out")) << c.what;
        destroy_run_state(*s);
    }
}

TEST_F(ChannelSetUp, ProjectSwitchesNotBuiltAndBadOutputNodesStop) {
    struct refusal {
        const char* what;
        void (*set)(run_state&, zavro_test::temp_dir&);
        std::string message;
    } cases[] = {
        {"constituents", [](run_state& s, zavro_test::temp_dir&) { s.chan_con_trans = 1; },
         "CHAN_CON_TRANS asks for the transport of constituents in the channels, but the project has no\nconstituents"},
        {"hydrograph node",
         [](run_state& s, zavro_test::temp_dir& dir) {
             zavro_test::write_file(dir / "hyd.loc", "2\n1 2\n2 2\n");
             s.in_hyd_location_given = 1;
             s.in_hyd_location_path = (dir / "hyd.loc").string();
             s.in_hyd_location_file.open(s.in_hyd_location_path, "r");
         },
         "Error: Line 3 of the output location file of IN_HYD_LOCATION names link 2, node 2 as location 2; link 2 "
         "has computational nodes 1 to 1.\n  (File: "},
        {"sediment-bound contaminants without channel constituents",
         [](run_state& s, zavro_test::temp_dir&) {
             s.chan_sediment_routing_request = 1;
             s.sediment_contam = 1;
         },
         "the \"sediment_contam\" card with channel sediment routing needs channel constituent transport"},
        {"sediment classes carried as constituents",
         [](run_state& s, zavro_test::temp_dir&) {
             s.chan_sediment_routing_request = 1;
             s.sediment_mode = 2;
         },
         "no process gives those constituents any mass"},
    };
    for (const refusal& c : cases) {
        error_state = error_record{};
        zavro_test::temp_dir dir;
        auto s = channel_project(dir, two_link_network(), two_link_streams);
        c.set(*s, dir);
        const std::string console = run_in(dir, *s, set_up_channel_network);
        EXPECT_EQ(error_state.fatal, 1) << c.what << "\n" << console;
        EXPECT_NE(console.find(c.message), std::string::npos) << c.what << "\n" << console;
        destroy_run_state(*s);
    }
}

TEST_F(ChannelSetUp, ChannelSedimentArraysAreMadeWhenSedimentRoutingIsOn) {
    zavro_test::temp_dir dir;
    auto s = channel_project(dir, two_link_network(), two_link_streams);
    s->chan_sediment_routing_request = 1;
    s->sediment_mode = 1;
    s->num_sed = 1;
    s->num_fine_classes = 1;  // wash load only: no sand class to check
    const std::string console = run_in(dir, *s, set_up_channel_network);
    ASSERT_EQ(error_state.fatal, 0) << console;
    EXPECT_EQ(s->chan_sediment_on, 1);
    EXPECT_FALSE(s->ch_sand_vol.empty());
    EXPECT_FALSE(s->qlat_sed.empty());
    EXPECT_EQ(s->outlet_sand_rate.size(), 1);  // the parent bed layer and the sum
    destroy_run_state(*s);
}

TEST_F(ChannelSetUp, CardWordsEndAtACarriageReturn) {
    // A grid-stream file made on Windows whose last line has no line feed.
    zavro_test::temp_dir dir;
    auto s = channel_project(dir, two_link_network(),
                             "GRIDSTREAMFILE\r\nSTREAMCELLS 1\r\nCELLIJ 1 1\r\nNUMNODES\t1\r\nLINKNODE 1 1 1.0\r");
    const std::string console = run_in(dir, *s, set_up_channel_network);
    ASSERT_EQ(error_state.fatal, 0) << console;
    EXPECT_EQ(s->gst_node[1][1], 1);
    destroy_run_state(*s);
}

}  // namespace
