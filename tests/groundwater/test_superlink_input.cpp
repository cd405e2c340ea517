// The drain network readers and the computational subdivision: the input
// files read into the network record with known values, bad inputs refused
// with their code and line, and the subdivision against hand-cut superlinks
// and the invariants every subdivision keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "input/drain_network.hpp"
#include "groundwater/superlink_input.hpp"
#include "groundwater/superlink_network.hpp"
#include "groundwater/superlink_subdivision.hpp"
#include "groundwater/drain_test_grid.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

const std::string drains = std::string(ZAVRO_FIXTURES) + "/drains/";

using drain_test_grid::full_mask;

// Reads `network` (and `grid_pipe` unless empty) from files; the result of
// the reader, with the console output swallowed.
bool read_files(superlink_network& net, const std::string& network, const std::string& grid_pipe, int c_opt = 0) {
    file_handle input, gpi;
    EXPECT_TRUE(input.open(std::string_view(network), "r")) << network;
    if (!grid_pipe.empty()) {
        EXPECT_TRUE(gpi.open(std::string_view(grid_pipe), "r")) << grid_pipe;
    }
    const imatrix1 mask = full_mask();
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const bool read = read_superlink_input(net, input, &gpi, grid_pipe, mask, c_opt);
    out.finish();
    return read;
}

struct error_reset : ::testing::Test {
    void SetUp() override { error_state = {}; }
    void TearDown() override { error_state = {}; }
};

using superlink_reader = error_reset;

TEST_F(superlink_reader, reads_every_card_of_a_small_field_with_its_values) {
    superlink_network net;
    ASSERT_TRUE(read_files(net, drains + "field.slk", drains + "field.gpi"));
    EXPECT_EQ(error_state.code, 0);
    EXPECT_EQ(net.superlinks, 2);
    EXPECT_EQ(net.n_sjunc, 3);
    EXPECT_EQ(net.max_superlink_nodes, 2);
    EXPECT_EQ(net.superlink_dimension, 5);
    EXPECT_EQ(net.leaky_pipes, 1);

    EXPECT_EQ(net.us_sjunc[1], 1);
    EXPECT_EQ(net.ds_sjunc[1], 2);
    EXPECT_EQ(net.us_sjunc[2], 2);
    EXPECT_EQ(net.ds_sjunc[2], 3);
    EXPECT_EQ(net.nnodes[1], 2);
    EXPECT_EQ(net.superlink_cnodes[2], 1);

    // Superjunctions: an inlet of one grate, a manhole, an overland outlet.
    EXPECT_EQ(net.inlet_type[0][1], 1);
    EXPECT_EQ(net.inlet_type[0][3], 888);
    EXPECT_EQ(net.bound[1], 0);
    EXPECT_EQ(net.bound[3], 1);
    EXPECT_DOUBLE_EQ(net.ground_elev[2], 101.0);
    EXPECT_DOUBLE_EQ(net.junc_bottom[2], 98.0);
    EXPECT_DOUBLE_EQ(net.As_sjunc[2], 1.5);
    EXPECT_DOUBLE_EQ(net.grate_sidelength_sjunc[1], 0.5);
    EXPECT_DOUBLE_EQ(net.grate_dia_sjunc[1], 0.3);
    EXPECT_EQ(net.superjunct_i[3], 4);
    EXPECT_EQ(net.superjunct_j[3], 4);

    // Node 2 of superlink 1 and the pipes around it.
    EXPECT_DOUBLE_EQ(net.node_ground_elev[2][1], 101.5);
    EXPECT_DOUBLE_EQ(net.slink_node_Zinv[2][1], 98.5);
    EXPECT_DOUBLE_EQ(net.As[2][1], 0.5);
    EXPECT_EQ(net.inlet_type[2][1], 2);
    EXPECT_EQ(net.superlink_node_i[2][1], 2);
    EXPECT_EQ(net.superlink_node_j[2][1], 3);
    EXPECT_DOUBLE_EQ(net.grate_sidelength_node[2][1], 0.4);
    EXPECT_DOUBLE_EQ(net.grate_dia_node[2][1], 0.2);
    EXPECT_EQ(net.sec_type[2][1], 3);
    EXPECT_DOUBLE_EQ(net.diameter[2][1], 0.4);
    EXPECT_DOUBLE_EQ(net.width[2][1], 0.6);
    EXPECT_DOUBLE_EQ(net.S0[2][1], 0.01);
    EXPECT_DOUBLE_EQ(net.M_n[2][1], 0.015);
    EXPECT_DOUBLE_EQ(net.dx[2][1], 50.0);
    EXPECT_DOUBLE_EQ(net.dxc[2][1], 50.0);
    EXPECT_DOUBLE_EQ(net.superlink_pipe_conductivity[2][1], 0.5);
    EXPECT_DOUBLE_EQ(net.drain_spacing[2][1], 20.0);
    EXPECT_DOUBLE_EQ(net.S0[1][2], 0.0125);
    EXPECT_DOUBLE_EQ(net.us_Zinv[2], 98.0);
    EXPECT_DOUBLE_EQ(net.ds_Zinv[2], 97.5);
    // Without subdivision every input node and pipe is its own.
    EXPECT_EQ(net.otc_node[3][1], 3);
    EXPECT_EQ(net.otc_pipe[2][1], 2);

    // Grid-pipe records, keywords in any case, NUMPIPES before the records.
    EXPECT_EQ(net.gpi_pipecells, 2);
    EXPECT_EQ(net.gpi_max_pipes, 2);
    EXPECT_EQ(net.gpi_ncellsingrid[1], 1);
    EXPECT_EQ(net.gpi_ncellsingrid[2], 2);
    EXPECT_EQ(net.gpi_gnum[1][1], 7);  // row 2, column 3
    EXPECT_EQ(net.gpi_link[2][2], 2);
    EXPECT_EQ(net.gpi_node[2][2], 1);
    EXPECT_EQ(net.gpi_gnum[2][2], 11);
    EXPECT_DOUBLE_EQ(net.gpi_pct[1][1], 0.6);
    EXPECT_DOUBLE_EQ(net.gpi_pct[2][1], 0.4);

    // Tables sized from what they hold: nodes 1..3, superlinks or junctions.
    EXPECT_EQ(net.slink_node_Zinv.rows(), 3);
    EXPECT_EQ(net.slink_node_Zinv.cols(), 2);
    EXPECT_EQ(net.flow_to_superlink.cols(), 3);
}

// Every refusal names its code and the line at fault.
TEST_F(superlink_reader, refuses_bad_inputs_with_their_code_and_line) {
    const std::string network = zavro_test::read_file(drains + "field.slk");
    const std::string grid_pipe = zavro_test::read_file(drains + "field.gpi");
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string pipe2 = "PIPE 2 3 0.4 0.6 0.01 0.015 50.0 0.5 20.0";  // line 13
    struct bad_case {
        const char* what;
        std::string network, grid_pipe;
        int code, line;
    };
    const std::vector<bad_case> cases = {
        {"section type 4", replace(network, pipe2, "PIPE 2 4 0.4 0.6 0.01 0.015 50.0 0.5 20.0"), grid_pipe, 286, 13},
        {"no roughness", replace(network, pipe2, "PIPE 2 3 0.4 0.6 0.01 0 50.0 0.5 20.0"), grid_pipe, 287, 13},
        {"leaky without spacing", replace(network, pipe2, "PIPE 2 3 0.4 0.6 0.01 0.015 50.0 0.5 0"), grid_pipe, 288,
         13},
        {"zero length", replace(network, pipe2, "PIPE 2 3 0.4 0.6 0.01 0.015 0 0.5 20.0"), grid_pipe, 289, 13},
        {"a value short", replace(network, pipe2, "PIPE 2 3 0.4 0.6 0.01 0.015 50.0 0.5"), grid_pipe, 296, 13},
        {"a word for a number", replace(network, pipe2, "PIPE 2 3 0.4 wide 0.01 0.015 50.0 0.5 20.0"), grid_pipe,
         296, 13},
        {"unknown superjunction", replace(network, "CONNECT 2 2 3", "CONNECT 2 2 7"), grid_pipe, 297, 7},
        {"node outside the grid", replace(network, "NODE 2 101.5 98.5 0.5 2 2 3", "NODE 2 101.5 98.5 0.5 2 9 3"),
         grid_pipe, 297, 10},
        {"pipe number past the count", replace(network, "PIPE 1 1 0.3 0.0 0.0125", "PIPE 2 1 0.3 0.0 0.0125"),
         grid_pipe, 297, 17},
        {"superjunction twice", replace(network, "SJUNC 3 100.5", "SJUNC 2 100.5"), grid_pipe, 298, 5},
        {"superlink without its last pipe", replace(network, pipe2 + "\n", ""), grid_pipe, 299, 8},
        {"leaky pipe without grid-pipe file", network, "", 4, 0},
        {"grid-pipe header", network, replace(grid_pipe, "GRIDPIPEFILE", "GRIDFILE"), 290, 1},
        {"second card", network, replace(grid_pipe, "PipeCells 2", "CELLS 2"), 291, 2},
        {"no pipe cells", network, replace(grid_pipe, "PipeCells 2", "PipeCells 0"), 292, 2},
        {"more NUMPIPES than cells", network, grid_pipe + "NUMPIPES 1\n", 293, 10},
        {"more cells than declared", network, grid_pipe + "CELLIJ 4 4\n", 293, 10},
        {"SPIPE before its cell", network, replace(grid_pipe, "CELLIJ 2 3\n", ""), 294, 5},
        {"too many pipes in a cell", network, grid_pipe + "SPIPE 1 1 0.1\n", 295, 10},
        {"a cell short of its pipes", network, replace(grid_pipe, "SPIPE 2 1 1.0\n", ""), 299, 7},
        {"pipe of an unknown superlink", network, replace(grid_pipe, "SPIPE 2 1", "SPIPE 5 1"), 297, 9},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        zavro_test::write_file(dir / "net.slk", c.network);
        if (!c.grid_pipe.empty()) zavro_test::write_file(dir / "net.gpi", c.grid_pipe);
        error_state = {};
        superlink_network net;
        EXPECT_FALSE(read_files(net, (dir / "net.slk").string(), c.grid_pipe.empty() ? "" : (dir / "net.gpi").string()));
        EXPECT_EQ(error_state.code, c.code);
        EXPECT_EQ(error_state.fatal, 1);
        if (c.code == 4) {
            EXPECT_EQ(error_state.what, "tile drain grid pipe");
        } else {
            EXPECT_EQ(error_state.row, c.line);
        }
    }
}

TEST_F(superlink_reader, refuses_a_network_past_the_largest_it_reads) {
    std::string text;
    for (int j = 1; j <= 2001; ++j) text += "SJUNC " + std::to_string(j) + " 10 5 1 0 1 1 0 0\n";
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "big.slk", text);
    superlink_network net;
    EXPECT_FALSE(read_files(net, (dir / "big.slk").string(), ""));
    EXPECT_EQ(error_state.code, 285);
    EXPECT_EQ(error_state.row, 2001);
}

TEST_F(superlink_reader, a_network_without_leaky_pipes_never_reads_the_grid_pipe_file) {
    zavro_test::temp_dir dir;
    std::string network = zavro_test::read_file(drains + "field.slk");
    network.replace(network.find("50.0 0.5 20.0"), 13, "50.0 0.0 0.0");
    zavro_test::write_file(dir / "net.slk", network);
    zavro_test::write_file(dir / "bad.gpi", "not a grid-pipe file\n");
    superlink_network net;
    EXPECT_TRUE(read_files(net, (dir / "net.slk").string(), (dir / "bad.gpi").string()));
    EXPECT_EQ(net.leaky_pipes, 0);
    EXPECT_EQ(net.gpi_pipecells, 0);
}

// Two records read one after the other in one process: the second is sized
// from its own network and holds nothing of the first.
TEST_F(superlink_reader, two_networks_read_in_one_process_share_nothing) {
    superlink_network first, second;
    ASSERT_TRUE(read_files(first, drains + "field.slk", drains + "field.gpi"));
    ASSERT_TRUE(read_files(second, drains + "long_pipe.slk", ""));
    EXPECT_EQ(second.superlinks, 1);
    EXPECT_EQ(second.n_sjunc, 2);
    EXPECT_EQ(second.leaky_pipes, 0);
    EXPECT_EQ(second.gpi_pipecells, 0);
    EXPECT_TRUE(second.gpi_link.empty());
    EXPECT_EQ(second.flow_to_superlink.cols(), 2);
    EXPECT_EQ(second.inlet_type[0][2], 999);
    EXPECT_EQ(first.inlet_type[0][2], 0);
    EXPECT_DOUBLE_EQ(first.dx[1][1], 50.0);
    EXPECT_DOUBLE_EQ(second.dx[1][1], 100.0);
}

// ---- subdivision -------------------------------------------------------------

std::vector<double> lengths_of(const std::vector<computational_pipe>& pipes) {
    std::vector<double> out;
    for (const computational_pipe& p : pipes) out.push_back(p.length);
    return out;
}

TEST(superlink_subdivision, cuts_superlinks_into_the_expected_computational_pipes) {
    struct cut_case {
        std::vector<double> input, expected;
    };
    const std::vector<cut_case> cases = {
        {{10}, {10}},
        {{25}, {12.5, 12.5}},
        {{30}, {10, 10, 10}},
        {{70}, {10, 25, 25, 10}},
        {{100}, {10, 20, 40, 20, 10}},
        {{200}, {10, 20, 70, 70, 20, 10}},
        {{300}, {10, 20, 50, 140, 50, 20, 10}},
        {{360}, {10, 20, 50, 100, 100, 50, 20, 10}},
        {{575}, {10, 20, 50, 100, 100, 115, 100, 50, 20, 10}},
        {{4, 5}, {4, 5}},                                     // no longer than 10 m: kept
        {{12, 30}, {12, 15, 15}},                             // the first pipe stays whole
        {{100, 5}, {10, 20, 35, 35, 5}},
        {{35, 40}, {10, 25, 40}},                             // a short rest joins the pipe cut before it
        {{100, 200, 100}, {10, 20, 35, 35, 200, 35, 35, 20, 10}},
        {{180, 5, 180}, {10, 20, 50, 50, 50, 5, 100, 50, 20, 10}},  // 100 m: halved upstream, whole downstream
    };
    for (const cut_case& c : cases) {
        std::string name;
        for (double l : c.input) name += std::to_string(l) + " ";
        SCOPED_TRACE(name);
        const std::vector<double> got = lengths_of(subdivide_superlink(c.input));
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t m = 0; m < got.size(); ++m) EXPECT_NEAR(got[m], c.expected[m], 1e-9) << m;
    }
}

// Whatever the lengths, the computational pipes fill each input pipe exactly
// and every input pipe holds at least one.
TEST(superlink_subdivision, computational_pipes_fill_every_input_pipe_exactly) {
    const double samples[] = {0.5, 3, 9.9, 10, 12, 17, 24, 31, 47, 63, 99, 100, 150, 210, 380, 1234.5};
    for (double a : samples)
        for (double b : samples)
            for (int n = 1; n <= 4; ++n) {
                std::vector<double> input;
                for (int p = 0; p < n; ++p) input.push_back(p % 2 ? b : a);
                const std::vector<computational_pipe> pipes = subdivide_superlink(input);
                std::vector<double> filled(input.size(), 0.0);
                int previous = 1;
                for (const computational_pipe& c : pipes) {
                    ASSERT_GT(c.length, 0.0);
                    ASSERT_GE(c.input_pipe, previous);  // upstream to downstream
                    ASSERT_LE(c.input_pipe, n);
                    filled[c.input_pipe - 1] += c.length;
                    previous = c.input_pipe;
                }
                for (int p = 0; p < n; ++p) EXPECT_NEAR(filled[p], input[p], 1e-9) << a << " " << b << " " << n;
            }
}

using superlink_subdivided = error_reset;

// A 100 m and a 5 m pipe: nodes between the input nodes lie on the line
// between them and have no inlet; the input nodes keep all their values.
TEST_F(superlink_subdivided, interior_nodes_are_interpolated_and_input_nodes_kept) {
    superlink_network net;
    ASSERT_TRUE(read_files(net, drains + "long_pipe.slk", "", 1));
    ASSERT_EQ(net.superlink_cnodes[1], 5);
    EXPECT_EQ(net.nnodes[1], 2);
    EXPECT_EQ(net.max_superlink_nodes, 5);
    EXPECT_EQ(net.superlink_dimension, 9);
    const double expected_dxc[] = {10, 20, 35, 35, 5};
    double total = 0;
    for (int m = 1; m <= 5; ++m) {
        EXPECT_DOUBLE_EQ(net.dxc[m][1], expected_dxc[m - 1]);
        total += net.dxc[m][1];
    }
    EXPECT_DOUBLE_EQ(total, net.dx[1][1] + net.dx[2][1]);

    // Invert 100 -> 99 and ground 104 -> 103.2 along the 100 m pipe.
    const double along[] = {0, 10, 30, 65};
    for (int m = 1; m <= 4; ++m) {
        EXPECT_NEAR(net.slink_node_Zinv[m][1], 100.0 - along[m - 1] / 100.0, 1e-12) << m;
        EXPECT_NEAR(net.node_ground_elev[m][1], 104.0 - 0.8 * along[m - 1] / 100.0, 1e-12) << m;
    }
    for (int m = 2; m <= 4; ++m) {
        EXPECT_EQ(net.inlet_type[m][1], 0);
        EXPECT_EQ(net.As[m][1], 0.0);
        EXPECT_EQ(net.superlink_node_i[m][1], 0);
        EXPECT_EQ(net.grate_sidelength_node[m][1], 0.0);
    }
    EXPECT_EQ(net.inlet_type[1][1], 3);
    EXPECT_DOUBLE_EQ(net.grate_dia_node[1][1], 0.3);
    // Input node 2 is computational node 5, input node 3 node 6.
    EXPECT_EQ(net.otc_node[2][1], 5);
    EXPECT_EQ(net.otc_node[3][1], 6);
    EXPECT_EQ(net.otc_pipe[2][1], 5);
    EXPECT_EQ(net.inlet_type[5][1], 2);
    EXPECT_DOUBLE_EQ(net.As[5][1], 0.7);
    EXPECT_EQ(net.superlink_node_i[5][1], 2);
    EXPECT_DOUBLE_EQ(net.slink_node_Zinv[5][1], 99.0);
    EXPECT_DOUBLE_EQ(net.slink_node_Zinv[6][1], 98.95);
    EXPECT_DOUBLE_EQ(net.us_Zinv[1], 100.0);
    EXPECT_DOUBLE_EQ(net.ds_Zinv[1], 98.95);
    // Pipe values come from the input pipe that holds the computational pipe.
    for (int m = 1; m <= 4; ++m) EXPECT_DOUBLE_EQ(net.diameter[m][1], 0.5) << m;
    EXPECT_EQ(net.sec_type[5][1], 3);
    EXPECT_DOUBLE_EQ(net.width[5][1], 0.8);
    EXPECT_DOUBLE_EQ(net.M_n[5][1], 0.02);
}

// A single pipe of 2 km becomes 24 computational pipes, more than ten times
// its input count: the node tables are sized from the computational pipes.
TEST_F(superlink_subdivided, node_tables_hold_a_long_single_pipe) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "long.slk",
                           "SJUNC 1 110 105 1 0 1 1 0 0\nSJUNC 2 100 95 1 11 1 4 0 0\nCONNECT 1 1 2\nSLINK 1 1\n"
                           "NODE 1 110 105 0 0 1 1 0 0\nNODE 2 100 95 0 0 1 4 0 0\n"
                           "PIPE 1 1 0.6 0 0.005 0.013 2000 0 0\n");
    superlink_network net;
    ASSERT_TRUE(read_files(net, (dir / "long.slk").string(), "", 1));
    ASSERT_EQ(net.superlink_cnodes[1], 24);
    EXPECT_GE(net.slink_node_Zinv.rows(), 25);
    double total = 0;
    for (int m = 1; m <= 24; ++m) total += net.dxc[m][1];
    EXPECT_NEAR(total, 2000.0, 1e-9);
    EXPECT_DOUBLE_EQ(net.slink_node_Zinv[25][1], 95.0);
    EXPECT_NEAR(net.slink_node_Zinv[4][1], 105.0 - 10.0 * 80.0 / 2000.0, 1e-12);  // 80 m along
}

// The set-up places each superjunction and node in its cell; a channel
// outlet takes the cell of the last grid-stream record of its link and node.
TEST_F(superlink_reader, the_set_up_places_junctions_and_nodes_in_their_cells) {
    auto s = init_run_state();
    s->storm_sewer_given = 1;
    s->storm_sewer_path = drains + "long_pipe.slk";
    s->mask = full_mask();
    s->num_cells = 16;
    s->streamcells = 2;
    s->gst_ncellsingrid = ivec1::zeroed(2);
    s->gst_ncellsingrid[1] = s->gst_ncellsingrid[2] = 1;
    s->gst_link = imatrix1::uninitialised(2, 1);
    s->gst_node = imatrix1::uninitialised(2, 1);
    s->gst_gnum = imatrix1::uninitialised(2, 1);
    for (int r = 1; r <= 2; ++r) {
        s->gst_link[r][1] = 1;  // link 1, node 3: the outlet's channel node
        s->gst_node[r][1] = 3;
        s->gst_gnum[r][1] = 8 + r;
    }
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    init_superlink(*s);
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("read superlink pipe file, 2 junctions, 1 links\n"), std::string::npos) << printed;
    const superlink_network& net = s->superlink_network;
    EXPECT_EQ(net.superlink_junc_gnum[1], 1);   // row 1, column 1
    EXPECT_EQ(net.superlink_junc_gnum[2], 10);  // the second record of link 1, node 3
    EXPECT_EQ(net.superlink_node_gnum[2][1], 6);  // row 2, column 2
    EXPECT_EQ(net.superlink_node_gnum[3][1], 7);
    EXPECT_EQ(net.Q_tile_grid.size(), 16);
    destroy_run_state(*s);
}

// ---- through the executable -----------------------------------------------------

// A project with a drain network: a good network is read and reported before
// the run stops at the network step, which this version lacks; a bad one
// stops the set-up with its coded message naming the line.
TEST(superlink_setup, the_executable_reads_the_network_and_runs_it_or_stops_with_the_reader_code) {
    namespace fs = std::filesystem;
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    fs::copy(drains + "field.slk", dir / "field.slk");
    fs::copy(drains + "field.gpi", dir / "field.gpi");
    const std::string project = zavro_test::read_file(dir / "tilted_plane.prj");
    zavro_test::write_file(dir / "drained.prj", project + "STORM_SEWER field.slk\nGRID_PIPE field.gpi\n");
    auto r = zavro_test::run_command("cd " + dir.str() + " && " + std::string(ZAVRO_EXE) + " drained.prj");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("read superlink pipe file, 3 junctions, 2 links\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Finished reading gridpipe file.\n"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "superlink_flows.out"));

    std::string network = zavro_test::read_file(dir / "field.slk");
    network.replace(network.find("0.015 50.0"), 10, "0.0 50.0");
    zavro_test::write_file(dir / "field.slk", network);
    r = zavro_test::run_command("cd " + dir.str() + " && " + std::string(ZAVRO_EXE) + " drained.prj");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("Error: pipe roughness value not valid: node 2 link 1.\n  (Line 13.  File: "),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("read superlink pipe file"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not available yet"), std::string::npos) << r.output;
}

// A superjunction or node whose elevation lies far from the ground of the
// grid, or whose area or grate no manhole has, is refused at set-up naming
// the file, the line and the value: an invert of 1e11 m ran to a balance
// error of -3.3e8 % with exit 0.
TEST(superlink_setup, elevations_and_sizes_out_of_their_range_stop_the_run_naming_file_line_and_value) {
    namespace fs = std::filesystem;
    struct range_case {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"SJUNC 2 101.0 98.0", "SJUNC 2 101.0 1e11",
         "Error: Line 4 of the drain network file gives the bottom elevation of SJUNC the value \"1e11\", which is "
         "outside its range, -900 to 1100.09."},
        {"NODE 2 101.5 98.5", "NODE 2 -1e308 98.5",
         "Error: Line 10 of the drain network file gives the ground elevation of NODE the value \"-1e308\""},
        {"SJUNC 3 100.5 97.5 2.0", "SJUNC 3 100.5 97.5 2e9",
         "Line 5 of the drain network file gives the plan area of SJUNC the value \"2e9\", which is outside its "
         "range, 0 to 1000000."},
        {"0.5 2 2 3 0.4 0.2", "0.5 2 2 3 400 0.2",
         "Line 10 of the drain network file gives the grate side length of NODE the value \"400\", which is "
         "outside its range, 0 to 100."},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.to);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        std::string network = zavro_test::read_file(drains + "field.slk");
        const std::size_t at = network.find(c.from);
        ASSERT_NE(at, std::string::npos);
        network.replace(at, std::string(c.from).size(), c.to);
        zavro_test::write_file(dir / "field.slk", network);
        fs::copy(drains + "field.gpi", dir / "field.gpi");
        const std::string project = zavro_test::read_file(dir / "tilted_plane.prj");
        zavro_test::write_file(dir / "drained.prj", project + "STORM_SEWER field.slk\nGRID_PIPE field.gpi\n");
        const auto r = zavro_test::run_command("cd " + dir.str() + " && " + std::string(ZAVRO_EXE) + " drained.prj");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("(File: field.slk)"), std::string::npos) << r.output;
    }
}

}  // namespace
