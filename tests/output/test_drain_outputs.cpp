// The drain network's outputs: the pipe link/node blocks and headers byte for
// byte over a network built in code, the superjunction and node flow series,
// the refusal of listed places the network does not have, and the drain
// lines of the summaries with balances that close.
#include <gtest/gtest.h>

#include <string>

#include "groundwater/superlink_network.hpp"
#include "output/drain_outputs.hpp"
#include "output/output_steps.hpp"
#include "output_test_grid.hpp"

namespace {

using namespace output_test;
using zavro_test::capture_output;

class DrainOutputs : public OutputTest {
protected:
    // Two superlinks: 1 of two input pipes (nodes 1..3), 2 of one (nodes 1..2),
    // between three superjunctions.
    void SetUp() override {
        OutputTest::SetUp();
        superlink_network& net = s.superlink_network;
        s.storm_sewer_given = 1;
        net.superlinks = 2;
        net.n_sjunc = 3;
        net.nnodes = ivec1::zeroed(2);
        net.nnodes[1] = 2;
        net.nnodes[2] = 1;
        net.superlink_cnodes = ivec1::zeroed(2);
        for (int k = 1; k <= 2; ++k) net.superlink_cnodes[k] = net.nnodes[k];
        net.Q_junc = vec1::zeroed(3);
        for (matrix1* m : {&net.pipe_flow, &net.slink_node_depth, &net.superlink_tile_flow, &net.Q_node})
            *m = alloc_double_matrix(4, 2);
        for (int k = 1; k <= 2; ++k)
            for (int n = 1; n <= 4; ++n) {
                net.pipe_flow[n][k] = 0.1 * n + k;                // m3/s
                net.slink_node_depth[n][k] = 0.01 * n + 0.1 * k;  // m
                net.superlink_tile_flow[n][k] = 0.001 * n * k;    // m3/s
                net.Q_node[n][k] = -0.5 * n - k;
            }
    }
    std::string block(pipe_series series, bool computational = false) {
        open(s.pipe_flow_file, "block.out");
        write_pipe_block(s.pipe_flow_file.file, s.superlink_network, series, 4, computational);
        const std::string text = written(s.pipe_flow_file, "block.out");
        s.pipe_flow_file.close();
        return text;
    }
};

TEST_F(DrainOutputs, pipe_blocks_count_the_values_they_carry) {
    // Flows and tile inflows per pipe, depths per node.
    EXPECT_EQ(block(pipe_series::flow),
              "TS    4\n"
              "2   1  1.10000   1  1.20000   \n"
              "1   1  2.10000   \n"
              "\n");
    EXPECT_EQ(block(pipe_series::depth),
              "TS    4\n"
              "3   1  0.11000   1  0.12000   1  0.13000   \n"
              "2   1  0.21000   1  0.22000   \n"
              "\n");
    EXPECT_EQ(block(pipe_series::tile_flow),
              "TS    4\n"
              "2   1  0.00100   1  0.00200   \n"
              "1   1  0.00200   \n"
              "\n");
}

TEST_F(DrainOutputs, subdivided_pipes_are_read_where_the_input_pipes_and_nodes_lie) {
    superlink_network& net = s.superlink_network;
    // Superlink 1: input pipe 1 -> computational pipes 1..2, pipe 2 -> 3; nodes 1, 3, 4.
    // Superlink 2 is not subdivided.
    net.otc_pipe = alloc_int_matrix(3, 2);
    net.otc_node = alloc_int_matrix(3, 2);
    net.otc_pipe[1][1] = 1, net.otc_pipe[2][1] = 3;
    net.otc_node[1][1] = 1, net.otc_node[2][1] = 3, net.otc_node[3][1] = 4;
    net.otc_pipe[1][2] = 1;
    net.otc_node[1][2] = 1, net.otc_node[2][2] = 2;
    EXPECT_EQ(block(pipe_series::flow, true),
              "TS    4\n"
              "2   1  1.10000   1  1.30000   \n"
              "1   1  2.10000   \n"
              "\n");
    EXPECT_EQ(block(pipe_series::depth, true),
              "TS    4\n"
              "3   1  0.11000   1  0.13000   1  0.14000   \n"
              "2   1  0.21000   1  0.22000   \n"
              "\n");
    // The tile inflow is kept per input pipe: no mapping.
    EXPECT_EQ(block(pipe_series::tile_flow, true),
              "TS    4\n"
              "2   1  0.00100   1  0.00200   \n"
              "1   1  0.00200   \n"
              "\n");
}

TEST_F(DrainOutputs, headers_and_blocks_of_the_pipe_files_number_their_own_blocks) {
    s.project_input.pipe_flow_given = s.project_input.pipe_head_given = s.project_input.pipe_tile_given = 1;
    open(s.pipe_flow_file, "flow.out");
    open(s.pipe_head_file, "head.out");
    open(s.pipe_tile_file, "tile.out");
    ASSERT_TRUE(setup_drain_outputs(s));
    linknode_timing timing;
    timing.time_step = 5, timing.num_ts = 24;
    timing.day = 2, timing.month = 1, timing.year = 2000, timing.hour = 3, timing.minute = 4;
    write_drain_linknode_headers(s, timing);
    write_pipe_linknode_steps(s);
    write_pipe_linknode_steps(s);
    const std::string flow = written(s.pipe_flow_file, "flow.out");
    EXPECT_EQ(flow.substr(0, flow.find("\nTS") + 1),
              "ZAVRO_LINKNODE_SUPERLINK_FLOW\n"
              "NUM_LINKS     2\n"
              "TIME_STEP     5\n"
              "NUM_TS        24\n"
              "START_TIME     2  1 2000  3  4  0\n");
    EXPECT_NE(flow.find("\n\nTS    1\n2   1  1.10000"), std::string::npos) << flow;
    const std::string head = written(s.pipe_head_file, "head.out");
    EXPECT_EQ(head.rfind("ZAVRO_LINKNODE_SUPERLINK_HEAD\nNUM_LINKS     2\n", 0), 0u) << head;
    EXPECT_NE(head.find("TS    1\n3   1  0.11000"), std::string::npos) << head;
    // Tile inflow exists only where pipes take groundwater: the header alone.
    const std::string tile = written(s.pipe_tile_file, "tile.out");
    EXPECT_EQ(tile.rfind("ZAVRO_LINKNODE_SUPERLINK_TILE_FLOW\n", 0), 0u);
    EXPECT_EQ(tile.find("\nTS"), std::string::npos);
    s.superlink_network.leaky_pipes = 1;
    write_pipe_linknode_steps(s);
    EXPECT_NE(written(s.pipe_tile_file, "tile.out").find("TS    0\n2   1  0.00100"), std::string::npos);
    EXPECT_EQ(s.pipe_ts_counters[0], 3);
    EXPECT_EQ(s.pipe_ts_counters[2], 1);
}

TEST_F(DrainOutputs, flow_series_at_listed_superjunctions_and_nodes) {
    superlink_network& net = s.superlink_network;
    net.Q_junc[1] = 2.0, net.Q_junc[3] = -1.0;
    s.num_superlink_junc_locations = 2;
    s.sjunc = ivec1::zeroed(2);
    s.sjunc[1] = 3, s.sjunc[2] = 1;
    s.num_superlink_node_locations = 2;
    s.sl_link = ivec1::zeroed(2), s.sl_node = ivec1::zeroed(2);
    s.sl_link[1] = 2, s.sl_node[1] = 2;
    s.sl_link[2] = 1, s.sl_node[2] = 3;
    s.elapsed_time = 12.5;
    open(s.superlink_junc_flow_file, "junc.out");
    open(s.superlink_node_flow_file, "node.out");
    write_superjunction_flow_series(s);
    write_superlink_node_flow_series(s);
    s.qout_cfs = 1;  // flows in ft3/s
    write_superjunction_flow_series(s);
    EXPECT_EQ(written(s.superlink_junc_flow_file, "junc.out"),
              "   12.50000000    -1.000000     2.000000 \n"
              "   12.50000000   -35.314667    70.629334 \n");
    EXPECT_EQ(written(s.superlink_node_flow_file, "node.out"), "   12.50000000    -3.000000    -2.500000 \n");
}

TEST_F(DrainOutputs, listed_places_the_network_does_not_have_are_refused) {
    struct refusal {
        const char* name;
        bool junction_listed;
        int junction;         // the listed superjunction
        int superlink, node;  // the listed node (superlink 0: none listed)
        int storm_sewer;      // the network is given
        const char* message;
    };
    const refusal cases[] = {
        {"junction 0", true, 0, 0, 0, 1, "is superjunction 0; the drain network has superjunctions 1 to 3"},
        {"junction past the last", true, 4, 0, 0, 1, "is superjunction 4; the drain network has superjunctions 1 to 3"},
        {"unknown superlink", false, 0, 3, 1, 1, "names superlink 3; the drain network has superlinks 1 to 2"},
        {"negative superlink", false, 0, -1, 1, 1, "names superlink -1; the drain network has superlinks 1 to 2"},
        {"node past the last", false, 0, 2, 3, 1, "names node 3 of superlink 2, which has nodes 1 to 2"},
        {"node 0", false, 0, 1, 0, 1, "names node 0 of superlink 1, which has nodes 1 to 3"},
        {"series without network", true, 2, 0, 0, 0, "SUPERLINK_JUNC_FLOW card asks for flows of the drain network"},
    };
    for (const refusal& c : cases) {
        error_state = error_record{};
        s.storm_sewer_given = c.storm_sewer;
        s.superlink_junc_flow_given = c.junction_listed;
        s.num_superlink_junc_locations = c.junction_listed ? 1 : 0;
        s.sjunc = ivec1::zeroed(1);
        s.sjunc[1] = c.junction;
        s.num_superlink_node_locations = c.superlink != 0 ? 1 : 0;
        s.sl_link = ivec1::zeroed(1), s.sl_node = ivec1::zeroed(1);
        s.sl_link[1] = c.superlink, s.sl_node[1] = c.node;
        capture_output out(capture_output::both_streams);
        const bool accepted = setup_drain_outputs(s);
        const std::string console = out.finish();
        EXPECT_FALSE(accepted) << c.name;
        EXPECT_EQ(error_state.fatal, 1) << c.name;
        EXPECT_NE(console.find(c.message), std::string::npos) << c.name << "\n" << console;
    }
    // Places inside the network pass.
    error_state = error_record{};
    s.storm_sewer_given = 1;
    s.sjunc[1] = 3;
    s.num_superlink_junc_locations = 1;
    s.sl_link[1] = 1, s.sl_node[1] = 3;
    s.num_superlink_node_locations = 1;
    EXPECT_TRUE(setup_drain_outputs(s));
    EXPECT_EQ(error_state.fatal, 0);
}

// A run whose water passes through the drains: 100 m3 of rain; 30 m3 taken
// in by inlets, 5 m3 released back onto the surface and 10 m3 into the
// channels; the drains hold 50 m3 at the start and 65 m3 at the end; 20 m3
// infiltrate, 0.9 m3 stay on cell 1 and 64.1 m3 leave through the outlet.
class DrainSummaries : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        open(s.summary_file, "run.sum");
        s.storm_sewer_given = 1;
        s.infiltration_scheme = infiltration_kind::green_ampt;
        s.chan_explic = 0;
        s.total_amount_of_precip = 100.0;
        s.total_amount_of_infiltration = 20.0;
        s.total_amount_of_discharge = 64.1;
        s.overland_depth[1] = 0.001;  // 0.9 m3 on 900 m2
        s.initial_volume_in_drains = 50.0;
        s.final_volume_in_drains = 65.0;
        s.volume_of_overland_to_subsurface_drains = 30.0;
        s.volume_of_subsurface_drains_to_overland = 5.0;
        s.volume_of_subsurface_drains_to_channels = 10.0;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(DrainSummaries, run_balances_close_with_the_drain_storage_at_both_ends) {
    write_run_summaries(s);
    const std::string text = written(s.summary_file, "run.sum");
    EXPECT_NEAR(s.total_initial_storage, 50.0, 1e-12);
    EXPECT_NEAR(s.overall_mass_balance_error, 0.0, 1e-12);
    EXPECT_NEAR(s.mass_balance_error_of_surface_components, 0.0, 1e-12);
    EXPECT_TRUE(has(text, "Final volume in drains=                                  65.00\n")) << text;
    EXPECT_TRUE(has(text, "\n\n"
                          "Volume of overland to subsurface drains                  30.00\n"
                          "Volume of subsurface drains to overland                   5.00\n"
                          "Volume of subsurface drains to channels                  10.00\n"
                          "Volume of groundwater to tile drains                      0.00\n"
                          "\n"
                          "Mass balance error of surface components"))
        << text;
    EXPECT_TRUE(has(text, "Subsurface drain mass bal error m^3=                      0.00\n\n")) << text;

    // Tile drains bring 7 m3 from the aquifer into the drains' books.
    s.to_tile_drains = 7.0;
    s.final_volume_in_drains = 72.0;
    s.total_amount_of_discharge = 64.1;
    s.summary_file.close();
    open(s.summary_file, "run2.sum");
    write_run_summaries(s);
    EXPECT_TRUE(has(written(s.summary_file, "run2.sum"), "Subsurface drain mass bal error m^3=                      0.00\n\n"));
}

// Water that came into the drains through held heads (a net outflow of
// -40 m3 there) is water the run took in: the overall error weighs what the
// drains made (0.04 m3 here) against it, not against the rain alone.
TEST_F(DrainSummaries, water_in_through_held_heads_counts_among_the_inputs) {
    s.total_amount_of_precip = 1.0;
    s.total_amount_of_discharge = 0.0;
    s.total_amount_of_infiltration = 0.1;
    s.overland_depth[1] = 0.0;
    s.initial_volume_in_drains = 0.0;
    s.volume_of_overland_to_subsurface_drains = 0.9;
    s.volume_of_subsurface_drains_to_overland = s.volume_of_subsurface_drains_to_channels = 0.0;
    s.volume_of_subsurface_drains_to_boundaries = -40.0;
    s.final_volume_in_drains = 40.94;
    write_run_summaries(s);
    EXPECT_NEAR(s.overall_mass_balance_error, -0.04 * 100 / 41.0, 1e-9);
}

// The step control of the network, where it acted: how many drain steps it
// divided, the most sub-steps of one, and the steps it held at its limit.
TEST_F(DrainSummaries, the_drain_sub_steps_follow_the_drain_balance_where_they_acted) {
    write_run_summaries(s);
    EXPECT_FALSE(has(written(s.summary_file, "run.sum"), "sub-steps")) << "no step was divided";
    s.summary_file.close();
    open(s.summary_file, "run2.sum");
    s.superlink_network.divided_steps = 12;
    s.superlink_network.most_sub_steps = 5;
    s.superlink_network.limited_steps = 2;
    write_run_summaries(s);
    EXPECT_TRUE(has(written(s.summary_file, "run2.sum"),
                    "Subsurface drain mass bal error m^3=                      0.00\n\n"
                    "Drain steps divided into sub-steps=                         12\n"
                    "Most sub-steps in one drain step=                            5\n"
                    "Drain steps held at the most sub-steps=                      2\n\n"));
}

TEST_F(DrainSummaries, run_without_drains_has_no_drain_lines) {
    s.storm_sewer_given = 0;
    s.initial_volume_in_drains = s.final_volume_in_drains = 0;
    s.volume_of_overland_to_subsurface_drains = s.volume_of_subsurface_drains_to_overland = 0;
    s.volume_of_subsurface_drains_to_channels = 0;
    s.total_amount_of_discharge = 79.1;
    write_run_summaries(s);
    const std::string text = written(s.summary_file, "run.sum");
    EXPECT_FALSE(has(text, "drains")) << text;
    EXPECT_NEAR(s.overall_mass_balance_error, 0.0, 1e-12);
}

TEST_F(DrainSummaries, event_summary_lines_of_the_drains) {
    s.chan_explic = 1;
    s.initial_volume_in_sub_surface_drains = 50.0;
    s.overland_inputs_to_superlink = 30.0;
    s.volume_of_superlink_to_overland = 5.0;
    s.volume_of_superlink_to_channels = 10.0;
    s.volume_of_gw_to_tile_drains = 7.0;
    s.gw_simulation = 1;
    s.superlink_network.leaky_pipes = 1;
    write_event_summary(s);
    const std::string text = written(s.summary_file, "run.sum");
    EXPECT_TRUE(has(text, "initial volume in channels:                        0.0\n"
                          "initial volume in sub-surface drains:             50.0\n \n"
                          "initial liquid-equiv. volume of snow:"))
        << text;
    EXPECT_TRUE(has(text, "volume from overland point sources:               0.0\n"
                          "overland inputs to superlink:                    30.0\n"
                          "volume of superlink to overland:                  5.0\n"
                          "volume of superlink to channels:                 10.0\n"
                          "volume of gw to tile drains:                      7.0\n"
                          "\n"))
        << text;
    EXPECT_TRUE(has(text, "final volume in channels (cu. m):                 0.0\n"
                          "volume remaining in drains:                      65.0\n"
                          "final volume of snow"))
        << text;
    EXPECT_TRUE(has(text, "vol gw to tile dtrains (cu. m):                                     7.0\n")) << text;
}

}  // namespace
