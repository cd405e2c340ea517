// The drain network step around its solution: grate inlets against the weir
// and orifice formulas (in feet, as the inlet ratings are given), capture
// capped by the water on the cell, releases only with high_head_release,
// outlets onto the surface and into channels, the network's volume against
// the section areas, and the log line byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "groundwater/pipe_sections.hpp"
#include "groundwater/superlink_input.hpp"
#include "groundwater/superlink_network.hpp"
#include "groundwater/superlink_solution.hpp"
#include "groundwater/superlink_step.hpp"
#include "groundwater/drain_test_grid.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

const std::string drains = std::string(ZAVRO_FIXTURES) + "/drains/";

using drain_test_grid::full_mask;

int cell(int row, int col) { return (row - 1) * 4 + col; }

// The small field of the fixture: junction 1 an inlet of one grate (side
// 0.5 m, diameter 0.3 m) on cell (2,2), junction 2 a manhole, junction 3 an
// outlet onto cell (4,4); node 2 of superlink 1 an inlet of two grates on
// cell (2,3). Placed in the grid and set to its starting state.
struct field_network : ::testing::Test {
    superlink_network net;
    vec1 depth = vec1::zeroed(16);  // m
    superlink_step_volumes v;
    superlink_step_options options;
    static constexpr double dt = 10.0;        // s
    static constexpr double gridsize = 30.0;  // m

    void SetUp() override {
        error_state = {};
        file_handle input, gpi;
        ASSERT_TRUE(input.open(std::string_view(drains + "field.slk"), "r"));
        ASSERT_TRUE(gpi.open(std::string_view(drains + "field.gpi"), "r"));
        const imatrix1 mask = full_mask();
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        ASSERT_TRUE(read_superlink_input(net, input, &gpi, "field.gpi", mask, 0));
        out.finish();
        for (int j = 1; j <= net.n_sjunc; ++j) net.superlink_junc_gnum[j] = mask[net.superjunct_i[j]][net.superjunct_j[j]];
        for (int k = 1; k <= net.superlinks; ++k)
            for (int n = 1; n <= net.superlink_cnodes[k] + 1; ++n)
                net.superlink_node_gnum[n][k] = mask[net.superlink_node_i[n][k]][net.superlink_node_j[n][k]];
        net.sjunc_chan_exchange = vec1::zeroed(net.n_sjunc);
        net.sjunc_volume_to_overland = vec1::zeroed(net.n_sjunc);
        make_superlink_solution_tables(net);
        superlink_initial_state(net);
        // No tile water in these cases: the inlets alone.
        net.leaky_pipes = 0;
    }
    void TearDown() override { error_state = {}; }
};

// One grate's capture at depth h (m), m3/s: weir 3.0 (3 x perimeter side)
// h^1.5 below 0.4 ft, orifice 0.67 A sqrt(2 g h) from 1 ft, the smaller
// between; ft3/s x 0.02832.
double single_grate(double h, double side, double dia) {
    const double h_ft = 3.28 * h;
    const double weir = 3.0 * (3 * 3.28 * side) * std::pow(h_ft, 1.5);
    const double orifice = 0.67 * (0.785 * dia * dia * 10.764) * std::sqrt(64.4 * h_ft);
    const double q = h_ft <= 0.4 ? weir : h_ft >= 1 ? orifice : std::min(weir, orifice);
    return q * 0.02832;
}

TEST_F(field_network, junction_inlet_captures_by_the_grate_formulas_and_never_more_than_the_cell_holds) {
    struct grate_case {
        const char* what;
        double depth;     // m on the inlet cell
        int code;         // grates
        double gridsize;  // m
        double expected;  // m3/s
    };
    const double weir_at_0_1 = 3.0 * (3 * 3.28 * 0.5) * std::pow(3.28 * 0.1, 1.5) * 0.02832;
    const grate_case cases[] = {
        {"dry cell", 0.0, 1, 30.0, 0.0},
        {"film at the dryness limit", 1e-8, 1, 30.0, 0.0},
        {"weir at 0.1 m under a 0.5 m grate", 0.1, 1, 30.0, weir_at_0_1},
        {"three grates take three times one", 0.1, 3, 30.0, 3 * weir_at_0_1},
        {"orifice when deep", 0.5, 1, 30.0, single_grate(0.5, 0.5, 0.3)},
        // 3 grates would take 0.084 m3/s; a 1 m cell 0.05 m deep holds 0.005 m3/s over 10 s.
        {"three grates capped by the water on a small cell", 0.05, 3, 1.0, 1.0 * 0.05 / dt},
    };
    for (const grate_case& c : cases) {
        SCOPED_TRACE(c.what);
        net.inlet_type[0][1] = c.code;
        depth = vec1::zeroed(16);
        depth[cell(2, 2)] = c.depth;
        v = {};
        superlink_inlets(net, depth, c.gridsize, dt, options, v);
        EXPECT_NEAR(net.Q_junc[1], c.expected, 1e-12);
        EXPECT_NEAR(v.captured, c.expected * dt, 1e-10);
        EXPECT_NEAR(depth[cell(2, 2)], c.depth - c.expected * dt / (c.gridsize * c.gridsize), 1e-14);
        EXPECT_GE(depth[cell(2, 2)], 0.0);
    }
    EXPECT_LT(3.28 * 0.1, 0.4);  // the 0.1 m case is on the weir branch
}

TEST_F(field_network, node_inlet_captures_only_where_overland_flow_is_offered) {
    depth[cell(2, 3)] = 0.1;
    superlink_inlets(net, depth, gridsize, dt, options, v);
    EXPECT_EQ(net.Q_node[2][1], 0.0) << "no overland flow offered at the node";

    net.flow_to_superlink[2][1] = 0.5;
    v = {};
    superlink_inlets(net, depth, gridsize, dt, options, v);
    const double expected = 2 * single_grate(0.1, 0.4, 0.2);
    EXPECT_NEAR(net.Q_node[2][1], expected, 1e-12);
    EXPECT_NEAR(v.sent_in, expected * dt, 1e-10);
    EXPECT_NEAR(v.captured, expected * dt, 1e-10);

    // A cell that has gone below zero captures nothing (no power of a negative depth).
    depth[cell(2, 3)] = -1e-6;
    superlink_inlets(net, depth, gridsize, dt, options, v);
    EXPECT_EQ(net.Q_node[2][1], 0.0);
}

TEST_F(field_network, a_surcharged_inlet_spills_only_with_high_head_release) {
    // Junction 1: ground 102 m, plan area 1 m2; head 102.5 m.
    net.sjunc_head[1] = 102.5;
    superlink_inlets(net, depth, gridsize, dt, options, v);
    EXPECT_EQ(net.Q_junc[1], 0.0);
    EXPECT_EQ(depth[cell(2, 2)], 0.0);
    EXPECT_EQ(v.to_overland, 0.0);

    options.high_head_release = 1;
    v = {};
    superlink_inlets(net, depth, gridsize, dt, options, v);
    EXPECT_NEAR(net.Q_junc[1], -0.5 * 1.0 / dt, 1e-12);
    EXPECT_NEAR(depth[cell(2, 2)], 0.5 / (gridsize * gridsize), 1e-15);
    EXPECT_NEAR(v.to_overland, 0.5, 1e-12);
    EXPECT_NEAR(v.sent_out, 0.5, 1e-12);
    EXPECT_NEAR(net.sjunc_volume_to_overland[1], 0.5, 1e-12);
}

TEST_F(field_network, an_outlet_onto_the_surface_puts_its_flow_on_the_cell_and_leaves_the_channel_flag_clear) {
    net.Qd_step[2] = 0.02;  // the step's mean flow of superlink 2, which ends at junction 3 (888)
    superlink_outlets(net, depth, gridsize, dt, v);
    EXPECT_EQ(net.superlink_to_channel_flag, 0);
    EXPECT_EQ(net.superlink_to_overland_flag, 1);
    EXPECT_NEAR(depth[cell(4, 4)], 0.02 * dt / (gridsize * gridsize), 1e-15);
    EXPECT_NEAR(v.to_overland, 0.2, 1e-12);
    EXPECT_EQ(v.to_channels, 0.0);
    EXPECT_NEAR(net.Q_junc[3], -0.02, 1e-15);

    // The same junction as a channel outlet: the volume waits for the channel.
    net.inlet_type[0][3] = superlink_channel_outlet;
    v = {};
    superlink_outlets(net, depth, gridsize, dt, v);
    EXPECT_EQ(net.superlink_to_channel_flag, 1);
    EXPECT_EQ(net.superlink_to_overland_flag, 0);
    EXPECT_NEAR(net.sjunc_chan_exchange[3], 0.2, 1e-12);
    EXPECT_NEAR(v.to_channels, 0.2, 1e-12);
}

TEST_F(field_network, backflow_through_an_outlet_onto_the_surface_takes_at_most_the_water_on_the_cell) {
    // Superlink 2 (circular 0.3 m, 40 m) ends at junction 3 (888) on cell
    // (4,4); it draws 0.05 m3/s over 10 s (0.5 m3) from the outlet.
    struct backflow_case {
        double cell_depth;  // m
        double taken;       // m3 the cell gives
    };
    const double cell_area = gridsize * gridsize;
    for (const backflow_case& bc : {backflow_case{0.0, 0.0}, backflow_case{1e-4, 0.09}, backflow_case{1e-3, 0.5}}) {
        SCOPED_TRACE(bc.cell_depth);
        net.slink_node_depth[1][2] = net.slink_node_depth[2][2] = 0.2;
        const double held = superlink_network_volume(net);  // with the backflow the solution put in
        depth[cell(4, 4)] = bc.cell_depth;
        net.Qd[2] = net.Qd_step[2] = -0.05;
        v = {};
        superlink_outlets(net, depth, gridsize, dt, v);

        EXPECT_GE(depth[cell(4, 4)], 0.0);
        EXPECT_NEAR(depth[cell(4, 4)] * cell_area, bc.cell_depth * cell_area - bc.taken, 1e-12);
        EXPECT_NEAR(v.to_overland, -bc.taken, 1e-12);
        EXPECT_NEAR(net.sjunc_volume_to_overland[3], -bc.taken, 1e-12);
        EXPECT_NEAR(net.Qd_step[2], -bc.taken / dt, 1e-12);
        EXPECT_NEAR(net.Qd[2], -bc.taken / dt, 1e-12);
        EXPECT_NEAR(net.Q_junc[3], bc.taken / dt, 1e-12);
        // What the cell could not give leaves the pipes again: no water is made.
        EXPECT_NEAR(superlink_network_volume(net), held - (0.5 - bc.taken), 1e-9);
        EXPECT_GE(net.slink_node_depth[1][2], 0.0);
        net.sjunc_volume_to_overland[3] = 0;
    }
}

TEST_F(field_network, the_starting_state_holds_a_film_whose_volume_the_sections_give) {
    // Depth 1e-4 m at every node: each pipe holds its section at that depth
    // over its length (half at each node), each node its surface area times
    // the depth; the junctions stand at their bottoms and hold nothing.
    double expected = 0;
    const double y = 1e-4;
    // Superlink 1: circular 0.3 m, 50 m; rectangular 0.4 x 0.6 m, 50 m with a 0.5 m2 node.
    const double r = 0.15, theta = std::acos((r - y) / r);
    const double circle = r * r * theta - (r - y) * r * std::sin(theta);
    expected += 50 * circle + 50 * 0.6 * y + 0.5 * y;
    // Superlink 2: circular 0.3 m, 40 m.
    expected += 40 * circle;
    // (The segment of a film is the small difference of two large terms.)
    EXPECT_NEAR(superlink_network_volume(net), expected, 1e-11 * expected);
    for (int j = 1; j <= net.n_sjunc; ++j) EXPECT_EQ(net.sjunc_head[j], net.junc_bottom[j]);

    // Node 1 of superlink 2 under 0.2 m of head above its crown: its half
    // pipe (20 m) runs full and holds 0.2 m in its slot of 0.01 D.
    net.slink_node_depth[1][2] = 0.5;
    EXPECT_NEAR(superlink_network_volume(net) - expected, 20 * (std::acos(-1.0) * r * r + 0.003 * 0.2 - circle), 1e-12);
    // A junction above its bottom holds its plan area times the head (junction 2: 1.5 m2).
    net.sjunc_head[2] += 0.4;
    EXPECT_NEAR(superlink_network_volume(net) - expected, 20 * (std::acos(-1.0) * r * r + 0.003 * 0.2 - circle) + 0.6,
                1e-12);
}

// Runs the step in a folder of its own, where it writes its log.
struct in_folder {
    zavro_test::temp_dir dir;
    std::filesystem::path before = std::filesystem::current_path();
    in_folder() { std::filesystem::current_path(dir.path()); }
    ~in_folder() { std::filesystem::current_path(before); }
};

// The network's water over a storm of 40 minutes: rain ponds on the two
// inlet cells for the first 15, the tile pipes take groundwater for the
// first 25, and the outlet empties onto its cell (or holds the water for its
// channel). Each step the water the network holds by its depths and heads
// changes by what came in less what went out, to round-off; the water on
// the cells and in the network is, at every step, the rain, the tile water
// and the network's starting film. The outlet's bottom 0.4 m above the end
// of its pipe (crown 0.3 m) keeps that pipe surcharged and drives water back
// up the network. Before the storage was taken at the step's end, these
// small junctions' swinging heads made 1.5 % of what passed, and the end
// pipes' storage 3 to 6 %, which the network's own books hid.
TEST_F(field_network, the_network_holds_what_came_in_less_what_went_out) {
    struct books_case {
        const char* what;
        double outlet_bottom;  // m (the pipe ends at 97.5 m)
        int outlet_code;
        int held_junction = 0;  // a junction given code 11: its head held at its bottom, no outlet
    };
    const double cell_area = gridsize * gridsize;
    for (const books_case& bc : {books_case{"outlet at its pipe's end", 97.5, superlink_overland_outlet},
                                 books_case{"outlet above its pipe's end", 97.9, superlink_overland_outlet},
                                 books_case{"outlet to a channel above its pipe's end", 97.9,
                                            superlink_channel_outlet},
                                 // Superlink 2's water leaves at the held head of junction 3.
                                 books_case{"held head downstream", 97.5, superlink_boundary_code, 3},
                                 // Junction 2 takes superlink 1's flow, feeds superlink 2 and
                                 // takes superlink 2's tile water, which enters no continuity.
                                 books_case{"held head upstream of a tile drain", 97.5, superlink_overland_outlet,
                                            2}}) {
        SCOPED_TRACE(bc.what);
        in_folder folder;
        error_state = {};
        for (int c = 1; c <= 16; ++c) depth[c] = 0;
        net.junc_bottom[3] = bc.outlet_bottom;
        net.inlet_type[0][3] = bc.outlet_code;
        net.bound[3] = 1;
        net.inlet_type[0][2] = 0;
        net.bound[2] = 0;
        if (bc.held_junction > 0) {
            net.inlet_type[0][bc.held_junction] = superlink_boundary_code;
            net.bound[bc.held_junction] = 1;
        }
        net.leaky_pipes = 1;
        net.flow_to_superlink[2][1] = 0.5;  // overland flow offered at the node inlet

        double rain = 0, tiles = 0, through = 0, worst_step_error = 0, to_boundaries = 0;  // m3
        double final_volume = 0;                                                           // m3
        for (int call = 0; call < 240; ++call) {
            if (call < 90)
                for (int c : {cell(2, 2), cell(2, 3)}) {
                    depth[c] += 0.0005;  // m per 10 s step
                    rain += 0.0005 * cell_area;
                }
            const double tile = call < 150 ? 0.003 : 0.0;  // m3/s into each leaky pipe
            net.superlink_tile_flow[2][1] = net.superlink_tile_flow[1][2] = tile;
            const double held_before = call == 0 ? 0.0 : superlink_held_volume(net);
            ASSERT_EQ(superlink_step(net, call, gridsize, depth, dt, options, final_volume, v), 0);
            tiles += 2 * tile * dt;
            EXPECT_EQ(net.solution.made, 0.0) << "call " << call;
            through += v.captured + 2 * tile * dt + std::fabs(v.to_overland) + std::fabs(v.to_channels) +
                       std::fabs(v.to_boundaries);
            to_boundaries += v.to_boundaries;
            EXPECT_EQ(final_volume, superlink_held_volume(net));
            if (call > 0) {
                // Water delivered to the channel stays in the network's books until routing takes it.
                const double came_in = v.captured + 2 * tile * dt, went_out = v.to_overland + v.to_boundaries;
                worst_step_error =
                    std::max(worst_step_error, std::fabs(final_volume - held_before - (came_in - went_out)));
            }
            double on_cells = 0;
            for (int c = 1; c <= 16; ++c) on_cells += depth[c] * cell_area;
            ASSERT_NEAR(on_cells + final_volume + to_boundaries, rain + tiles + net.superlink_start_volume,
                        1e-12 * (rain + tiles + 1))
                << "call " << call;
        }
        if (bc.held_junction == 0) EXPECT_EQ(to_boundaries, 0.0);
        // Most of the rain and the tile water leaves through the held head.
        else EXPECT_GT(to_boundaries, 0.5 * (rain + tiles));
        EXPECT_LT(worst_step_error, 1e-12);
        EXPECT_GT(rain, 10.0);
        EXPECT_GT(through, rain);
    }
}

TEST(superlink_flows_log, the_line_has_the_call_the_volumes_and_their_rates) {
    superlink_step_volumes v;
    v.sent_in = 1.5;
    v.sent_out = 0.25;
    EXPECT_EQ(superlink_flows_line(3, v, 10.0), "3    1.500    0.250    0.150    0.025 \n");
    v.sent_in = 12345.6789;
    v.sent_out = -0.5;
    EXPECT_EQ(superlink_flows_line(0, v, 60.0), "0 12345.679   -0.500  205.761   -0.008 \n");
}

}  // namespace
