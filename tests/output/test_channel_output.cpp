// Channel outputs: the link/node files byte for byte (headers, blocks, the
// per-file block numbers), the constituent streams, the series at the
// hydrograph locations, and the channel lines and balance of the summaries.
#include <gtest/gtest.h>

#include <string>

#include "core/base/julian_date.hpp"
#include "input/channel_input_file.hpp"
#include "channel/channel_state.hpp"
#include "output/channel_output.hpp"
#include "output/output_steps.hpp"
#include "output_test_grid.hpp"

namespace {

using namespace output_test;

// The three-link network of output_test_grid.hpp: link 1 a trapezoid of 2
// computational nodes, link 2 a weir, link 3 a trapezoid of 3 nodes.
class ChannelOutput : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        read_three_link_network();
        ASSERT_EQ(error_state.code, 0);
        ASSERT_EQ(s.links, 3);
        ASSERT_EQ(s.nx[1], 2);
        ASSERT_EQ(s.nx[3], 3);
        s.chan_explic = 1;
        s.tot_time = 120;
        s.start_time_days = julian_date(2000, 1, 2, 3, 4, 0.0);  // the run's start, as the clock holds it
        s.elapsed_time = 5.0;
        // The state the routing would leave: set-up allocates these two.
        alloc_double_matrix_named(s.maxnodes_plus_one, s.links_plus_one, s.area, "area");
        alloc_double_matrix_named(s.maxnodes_plus_one, s.links_plus_one, s.chan_depth, "chan_depth");
        set_link(1, {0.1, 0.2}, {0.5, 0.6}, {0.25, 0.3});
        s.qp[1][2] = 0.7;
        s.area[1][2] = 5.0;  // a structure link holds no channel storage
        // (its stage is the bed as the reader left it: 7.25 m at node 1)
        set_link(3, {0.3, 0.4, 0.5}, {0.8, 0.9, 1.25}, {0.4, 0.0, 0.5});
    }

    // Depth, discharge and area of the nodes of link l.
    void set_link(int l, std::initializer_list<double> depth, std::initializer_list<double> q,
                  std::initializer_list<double> a) {
        int j = 1;
        for (double d : depth) {
            s.chan_depth[j][l] = d;
            s.yp[j][l] = s.bel[j][l] + d;
            ++j;
        }
        j = 1;
        for (double v : q) s.qp[j++][l] = v;
        j = 1;
        for (double v : a) s.area[j++][l] = v;
    }

    void open_linknode_files() {
        s.chan_depth_given = s.chan_discharge_given = s.chan_stage_given = s.chan_velocity_given = 1;
        open(s.chan_depth_file, "run.dep");
        open(s.chan_discharge_file, "run.dis");
        open(s.chan_stage_file, "run.stg");
        open(s.chan_velocity_file, "run.vel");
    }

    void set_hydrograph_locations(std::initializer_list<std::pair<int, int>> places) {
        s.in_hyd_location_given = 1;
        s.in_hyd_location_path = "hyd.loc";
        s.num_hyd_locations = static_cast<int>(places.size());
        alloc_int_vector(s.hlink, s.num_hyd_locations, "hlink");
        alloc_int_vector(s.hnode, s.num_hyd_locations, "hnode");
        int i = 1;
        for (const auto& [link, node] : places) {
            s.hlink[i] = link;
            s.hnode[i] = node;
            ++i;
        }
    }
};

// Interval 30 steps of 10 s: 5 minutes; 120 minutes give 25 blocks (minute 0 and 24 more).
const std::string header_rest = "NUM_LINKS     3\nTIME_STEP     5\nNUM_TS        25\nSTART_TIME     2  1 2000  3  4  0\n";

TEST_F(ChannelOutput, link_node_files_headers_blocks_and_their_own_block_numbers) {
    open_linknode_files();
    set_up_stream_linknode_outputs(s);
    write_stream_linknode_headers(s);
    ASSERT_EQ(error_state.code, 0);
    write_time_series_outputs(s);  // step 0: a block in every file
    s.chan_discharge_given = 0;
    s.step_count = 30;
    write_time_series_outputs(s);  // no discharge block at this output time
    s.chan_discharge_given = 1;
    s.step_count = 45;
    write_time_series_outputs(s);  // not an output time
    s.step_count = 60;
    write_time_series_outputs(s);

    // Depth is the water surface minus the bed; the weir link carries no depth.
    const std::string depth_block = "2   1  0.10000   1  0.20000   \n"
                                    "0  -999.999   \n"
                                    "3   1  0.30000   1  0.40000   1  0.50000   \n\n";
    EXPECT_EQ(written(s.chan_depth_file, "run.dep"), "ZAVRO_LINKNODE_STREAM_DEPTH\n" + header_rest + "TS    0\n" +
                                                         depth_block + "TS    1\n" + depth_block + "TS    2\n" +
                                                         depth_block);
    // The weir link's discharge is its value at node 1.
    const std::string flow_block = "2   1  0.50000   1  0.60000   \n"
                                   "-2  0.70000   \n"
                                   "3   1  0.80000   1  0.90000   1  1.25000   \n\n";
    EXPECT_EQ(written(s.chan_discharge_file, "run.dis"),
              "ZAVRO_LINKNODE_STREAM_FLOW\n" + header_rest + "TS    0\n" + flow_block + "TS    1\n" + flow_block);
    const std::string stage = written(s.chan_stage_file, "run.stg");
    EXPECT_EQ(stage.substr(0, stage.find("TS    1")),
              "ZAVRO_LINKNODE_STREAM_STAGE\n" + header_rest +
                  "TS    0\n2   1  9.60000   1  8.70000   \n-2  7.25000   \n"
                  "3   1  7.05000   1  6.65000   1  6.25000   \n\n");
    // Velocity is discharge over area, 0 where the area is not above 1e-7.
    const std::string velocity = written(s.chan_velocity_file, "run.vel");
    EXPECT_EQ(velocity.substr(0, velocity.find("TS    1")),
              "ZAVRO_LINKNODE_STREAM_VELOCITY\n" + header_rest +
                  "TS    0\n2   1  2.00000   1  2.00000   \n0  -999.999   \n"
                  "3   1  2.00000   1  0.00000   1  2.50000   \n\n");
    EXPECT_EQ(s.linknode_ts_counters[0], 3);  // depth
    EXPECT_EQ(s.linknode_ts_counters[1], 2);  // discharge
}

TEST_F(ChannelOutput, header_block_count_of_an_interval_under_a_minute) {
    s.ascii_output_interval = 3;  // 30 s: TIME_STEP truncates to 0; 241 blocks in 120 minutes (step 0 and 240 more)
    s.chan_stage_given = 1;
    open(s.chan_stage_file, "run.stg");
    write_stream_linknode_headers(s);
    EXPECT_EQ(written(s.chan_stage_file, "run.stg"),
              "ZAVRO_LINKNODE_STREAM_STAGE\nNUM_LINKS     3\nTIME_STEP     0\nNUM_TS        241\n"
              "START_TIME     2  1 2000  3  4  0\n");
}

TEST_F(ChannelOutput, files_without_channel_routing_or_without_their_process) {
    open_linknode_files();
    s.chan_explic = 0;
    set_up_stream_linknode_outputs(s);
    write_stream_linknode_headers(s);
    write_time_series_outputs(s);
    EXPECT_EQ(error_state.code, 0);
    EXPECT_EQ(written(s.chan_depth_file, "run.dep"), "");
}

// The flood stream: its header at set-up (written with any routing method,
// NUM_TS 1 for its one block), and at the end one block numbered 1 of the highest water surface of every
// node. The maxima start from the initial water surface, so a bed below sea
// level keeps its negative stage rather than 0.
TEST_F(ChannelOutput, flood_stream_header_and_its_one_block_of_node_maxima) {
    s.chan_explic = 0;
    s.flood_stream_given = 1;
    alloc_double_matrix_named(s.maxnodes_plus_one, s.links_plus_one, s.yp_max_flood, "yp_max_flood");
    open(s.flood_stream_file, "run.fld");
    for (int j = 1; j <= s.nx1[3]; ++j) s.yp[j][3] -= 10.0;  // link 3 below sea level
    set_up_stream_linknode_outputs(s);
    write_stream_linknode_headers(s);
    ASSERT_EQ(error_state.code, 0);
    s.yp_max_flood[2][1] = 11.5;  // node 2 of link 1 (bed 8.5 m) stood 3 m deep, over its 1 m bank
    write_flood_stream_block(s);
    EXPECT_EQ(written(s.flood_stream_file, "run.fld"),
              "ZAVRO_LINKNODE_FLOOD_STREAM_DEPTH\nNUM_LINKS     3\nTIME_STEP     5\nNUM_TS        1\n"
              "START_TIME     2  1 2000  3  4  0\n"
                  "TS    1\n2   1  9.60000   1  11.50000   \n-2  7.25000   \n"
                  "3   1  -2.95000   1  -3.35000   1  -3.75000   \n\n");
}

TEST(LinkNodeBlock, parts_of_a_line_by_link_flags_and_value_type) {
    // Link 1 is a lake link and a structure link, link 2 neither, link 3 a
    // channel link that prints 3 nodes but has values at 2.
    const int ltype[] = {0, link_lake | link_structure, 0, link_trapezoid};
    const int nx[] = {0, 1, 0, 2}, printed[] = {0, 0, 0, 3}, lake2link[] = {0, 1, 0, 0};
    const double lake_elev[] = {0, 101.25};
    double row1[] = {0, 4.0, 0, 1.0}, row2[] = {0, 0, 0, 3.0};
    double area1[] = {0, 2.0, 0, 0.5}, area2[] = {0, 0, 0, 1e-8};
    const double* first[] = {nullptr, row1, row2};
    const double* second[] = {nullptr, area1, area2};
    linknode_links links;
    links.num_links = 3;
    links.node_count = nx;
    links.printed_count = printed;
    links.ltype = ltype;
    links.lake2link = lake2link;
    links.lake_elev = lake_elev;

    struct block_case {
        int value_type;
        const char* text;
    };
    const block_case cases[] = {
        {linknode_first_table,
         "TS    7\n0  -999.999   -2  4.00000   \n\n3   1  1.00000   1  3.00000   0  -999.999   \n\n"},
        {linknode_ratio,
         "TS    7\n-1 101.25000   0  -999.999   \n\n3   1  2.00000   1  0.00000   0  -999.999   \n\n"},
    };
    zavro_test::temp_dir dir;
    for (const block_case& c : cases) {
        file_handle file;
        ASSERT_TRUE(file.open((dir / "block.txt").string(), "w"));
        write_linknode_step(file.file, links, 7, first, second, c.value_type);
        file.close();
        EXPECT_EQ(zavro_test::read_file(dir / "block.txt"), c.text) << c.value_type;
    }
}

TEST(LinkNodeHeader, every_kind_has_its_keyword_and_others_none) {
    EXPECT_STREQ(linknode_keyword(0), "ZAVRO_LINKNODE_STREAM_DEPTH");
    EXPECT_STREQ(linknode_keyword(linknode_first_nutrient_mass + 8), "ZAVRO_LINKNODE_DO_MASS");
    EXPECT_STREQ(linknode_keyword(linknode_first_nutrient_conc + 6), "ZAVRO_LINKNODE_ALG_CONC");
    EXPECT_STREQ(linknode_keyword(31), "ZAVRO_LINKNODE_STREAM_SED_FLUX");
    EXPECT_EQ(linknode_keyword(32), nullptr);
    EXPECT_EQ(linknode_keyword(-1), nullptr);
    for (int kind = 0; kind < linknode_kind_count; ++kind)
        EXPECT_EQ(std::string(linknode_keyword(kind)).rfind("ZAVRO_LINKNODE_", 0), 0u) << kind;
}

// Two links over a node stride of 4: link 1 a channel link of 3 nodes printing
// 3, link 2 a structure link.
struct stream_network {
    int ltype[3] = {0, link_other_section, link_structure};
    int nx1[3] = {0, 3, 2};
    int og_nx1[3] = {0, 3, 2};
    double per_node[12] = {};  // link l, node j at l x 4 + j
};

TEST(ChanOutputStream, header_of_the_run_scaled_values_and_the_last_node_at_0) {
    zavro_test::temp_dir dir;
    stream_network net;
    net.per_node[5] = 2.0, net.per_node[6] = 3.0, net.per_node[7] = 9.0, net.per_node[9] = 8.0;
    chan_output stream;
    stream.setup_constituent(linknode_concentration, net.per_node, net.nx1, net.og_nx1, net.ltype, nullptr, nullptr,
                             2, 4);
    stream.open((dir / "tracer").string(), ".chan", ".conc", 4.0, "g/m3");
    linknode_timing timing;  // 10-minute blocks, 7 of them, from 1 June 2000 12:30
    timing.time_step = 10, timing.num_ts = 7;
    timing.day = 1, timing.month = 6, timing.year = 2000, timing.hour = 12, timing.minute = 30;
    stream.write_header(timing);
    stream.write_step();
    stream.write_step();
    stream.file.close();
    // Values divided by the scale; node 3 (the link's node count) holds 0;
    // the structure link's value at node 1 is 0.
    const std::string block = "3   1  0.50000   1  0.75000   1  0.00000   \n-2  0.00000   \n\n";
    EXPECT_EQ(zavro_test::read_file(dir / "tracer.chan.conc"),
              "ZAVRO_LINKNODE_CONCENTRATION\nNUM_LINKS     2\nTIME_STEP     10\nNUM_TS        7\n"
              "START_TIME     1  6 2000 12 30  0\nUNITS         g/m3\nTS    0\n" +
                  block + "TS    1\n" + block);
    EXPECT_EQ(stream.kind, 1);
    EXPECT_EQ(stream.step_counter, 2);

    // A table source is multiplied by the scale.
    matrix1 table;
    alloc_double_matrix_named(4, 3, table, "table");
    table[1][1] = 0.5, table[2][1] = 0.25;
    chan_output nutrient;
    nutrient.setup_krl(linknode_first_nutrient_conc, table.row_table(), net.nx1, net.og_nx1, net.ltype, nullptr,
                       nullptr, 2, 4);
    nutrient.open((dir / "no2").string(), ".chan", ".conc", 2.0);
    nutrient.write_header(timing);
    nutrient.write_step();
    nutrient.file.close();
    const std::string text = zavro_test::read_file(dir / "no2.chan.conc");
    EXPECT_NE(text.find("TS    0\n3   1  1.00000   1  0.50000   1  0.00000   \n"), std::string::npos) << text;
}

TEST(ChanOutputStream, a_file_that_does_not_open_keeps_counting_its_blocks) {
    stream_network net;
    chan_output stream;
    stream.setup_constituent(linknode_mass, net.per_node, net.nx1, net.og_nx1, net.ltype, nullptr, nullptr, 2, 4);
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    stream.open("/no/such/folder/tracer", ".chan", ".mass", 1.0);
    stream.write_step();
    stream.write_step();
    const std::string text = out.finish();
    EXPECT_NE(text.find("Error: unable to open file /no/such/folder/tracer.chan.mass\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Error writing to link/node file...\nError writing to link/node file...\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(stream.step_counter, 2);
}

TEST_F(ChannelOutput, discharge_and_depth_at_the_hydrograph_locations) {
    set_hydrograph_locations({{1, 2}, {3, 3}});
    s.out_dep_location_given = 1;
    open(s.out_hyd_location_file, "run.hyd");
    open(s.out_dep_location_file, "run.hdp");
    set_up_stream_linknode_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    write_time_series_outputs(s);
    s.qout_cfs = 1;  // discharges in ft3/s; depths stay in m
    s.step_count = 30;
    s.elapsed_time = 10.0;
    write_time_series_outputs(s);
    EXPECT_EQ(written(s.out_hyd_location_file, "run.hyd"),
              "    5.00000000     0.600000     1.250000 \n"
              "   10.00000000    21.188800    44.143334 \n");
    EXPECT_EQ(written(s.out_dep_location_file, "run.hdp"),
              "    5.00000000     0.200000     0.500000 \n"
              "   10.00000000     0.200000     0.500000 \n");
}

TEST_F(ChannelOutput, hydrograph_locations_outside_the_network_are_refused) {
    struct place_case {
        int link, node;
        const char* text;
    };
    const place_case cases[] = {
        {2, 3, "location 2 of the hydrograph location file hyd.loc is link 2, node 3; link 2 has nodes 1 to 2\n"},
        {3, 0, "location 2 of the hydrograph location file hyd.loc is link 3, node 0; link 3 has nodes 1 to 3\n"},
        {4, 1, "location 2 of the hydrograph location file hyd.loc is link 4, node 1; the channel network has "
               "links 1 to 3\n"},
    };
    for (const place_case& c : cases) {
        error_state = error_record{};
        set_hydrograph_locations({{1, 1}, {c.link, c.node}});
        zavro_test::capture_output out(1);
        zavro_test::capture_output err(2);
        set_up_stream_linknode_outputs(s);
        const std::string text = out.finish() + err.finish();
        EXPECT_EQ(error_state.fatal, 1) << c.text;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

// The channel lines of the event summary, each with its value.
TEST_F(ChannelOutput, event_summary_channel_lines) {
    open(s.summary_file, "run.sum");
    s.initial_volume_in_channels = 123.4;
    s.total_lateral_inflow_into_channels = 100.0, s.event_start_lateral_inflow = 40.0;
    s.total_lateral_flow_into_channels = 130.0, s.event_start_lateral_flow_in = 50.0;
    s.total_lateral_flow_out_of_channels = -30.0, s.event_start_lateral_flow_out = -10.0;
    s.volume_of_stream_point_sources = 7.0;
    s.volume_of_stream_point_sinks = 2.0;
    s.final_volume_in_channels = 117.5;
    s.xsec_table_exceeded = 1;
    write_event_summary(s);
    const std::string text = written(s.summary_file, "run.sum");
    const char* blocks[] = {
        "initial volume of overland flow:                   0.0\n"
        "initial volume in channels:                      123.4\n"
        "initial liquid-equiv. volume of snow:              0.0\n",
        "volume of discharge:                              0.0\n"
        "net volume of lateral inflow:                    60.0\n"
        "lateral flow into channel                        80.0\n"
        "lateral flow out of channel                      20.0\n"
        "volume of stream point sources:                   7.0\n"
        "volume of stream point sinks:                     2.0\n"
        "volume of lake point sources:                     0.0\n"
        "volume of lake point sinks:                       0.0\n"
        "volume of lake evaporation:                       0.0\n"
        "volume from overland point sources:               0.0\n",
        "volume remaining on surface:                      0.0\n"
        "final volume in channels (cu. m):               117.5\n",
        "THE FOLLOWING WARNINGS ARE GIVEN:\n"
        "-Depths exceeded the range of look-up table X-section data.\n"
        " This is usually a source of error, particularly near hydrograph peaks.\n"
        "\n THE FOLLOWING INPUTS WERE READ:\n",
        "Explicit diffusive-wave channel routing.\n",
    };
    for (const char* block : blocks) EXPECT_NE(text.find(block), std::string::npos) << block << "\nin:\n" << text;
}

// Storage in the routed links: link 1 holds (0.25 + 0.3) x 50 = 27.5 m3, link 3
// (0.4 + 0 + 0.5) x 100 = 90 m3; the weir link's area does not count.
TEST_F(ChannelOutput, run_balance_takes_the_channel_storage_change_and_the_outlet_once) {
    open(s.summary_file, "run.sum");
    s.infiltration_scheme = infiltration_kind::green_ampt;
    s.run_initial_volume_in_channels = 40.0;
    s.total_amount_of_precip = 200.0;
    s.total_amount_of_infiltration = 20.0;
    s.total_amount_of_discharge = 102.5;  // 40 + 200 in = 20 + 102.5 out + 117.5 stored
    write_run_summaries(s);
    EXPECT_DOUBLE_EQ(s.final_volume_in_channels, 117.5);
    EXPECT_EQ(s.overall_mass_balance_error, 0.0);
    EXPECT_EQ(s.mass_balance_error_of_surface_components, 0.0);
    const std::string text = written(s.summary_file, "run.sum");
    EXPECT_NE(text.find("Initial volume in channels=                              40.00 \n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Final volume in channels=                               117.50\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Overall mass balance error =                              0.000000 percent\n"),
              std::string::npos)
        << text;

    // 10 m3 more out of the outlet than the storage gave up: 10 of 240 in.
    s.total_amount_of_discharge = 112.5;
    write_run_summaries(s);
    EXPECT_NEAR(s.overall_mass_balance_error, -10.0 * 100 / 240, 1e-9);
}

TEST_F(ChannelOutput, links_and_nodes_that_hold_no_channel_storage) {
    struct storage_case {
        const char* name;
        int link3_type, chan_lakes_on, link3_printed;
        double volume;
    };
    const storage_case cases[] = {
        {"routed", link_trapezoid, 0, 3, 117.5},
        {"overtaken by an overland lake", link_trapezoid | link_overtaken, 0, 3, 27.5},
        {"lake link", link_lake, 0, 3, 27.5},
        {"with channel lakes only nodes up to the printed count", link_trapezoid, 1, 2, 27.5 + 40.0},
    };
    for (const storage_case& c : cases) {
        s.ltype[3] = c.link3_type;
        s.chan_lakes_on = c.chan_lakes_on;
        s.og_nx1[3] = c.link3_printed;
        write_run_summaries(s);
        EXPECT_DOUBLE_EQ(s.final_volume_in_channels, c.volume) << c.name;
    }
    s.chan_explic = 0;
    write_run_summaries(s);
    EXPECT_EQ(s.final_volume_in_channels, 0.0);
}

}  // namespace
