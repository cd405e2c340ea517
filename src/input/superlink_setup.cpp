// Set-up of the drain network: reads its input files, creates the tables
// that couple it to the grid and the aquifer, checks its size and places its
// superjunctions and nodes in the grid cells.
#include <string>

#include "channel/card_word.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "groundwater/aquifer.hpp"
#include "input/drain_network.hpp"
#include "groundwater/superlink_input.hpp"
#include "groundwater/superlink_network.hpp"
#include "input/setup_messages.hpp"

namespace zavro {

namespace {

// Stores a set-up refusal with the fatal flag.
void refuse_setup(int code, std::string_view what = {}, std::string_view file = {}, int row = 0, int col = 0) {
    store_error(code, what, file, row, col);
    error_state.fatal = 1;
}

// The cell of a superjunction: its grid position, or for a channel outlet
// the cell of the grid-stream record of its channel link and node (the last
// match; none leaves 0).
int junction_cell(const run_state& s, const superlink_network& net, int j) {
    const int i = net.superjunct_i[j], jj = net.superjunct_j[j];
    if (net.inlet_type[0][j] != superlink_channel_outlet) return s.mask[i][jj];
    int cell = 0;
    if (s.gst_ncellsingrid.empty()) return cell;
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e)
            if (s.gst_link[r][e] == i && s.gst_node[r][e] == jj) cell = s.gst_gnum[r][e];
    return cell;
}

}  // namespace

void init_superlink(run_state& s) {
    if (!s.storm_sewer_given) return;
    superlink_network& net = s.superlink_network;

    file_handle input;
    if (!input.open(std::string_view(s.storm_sewer_path), "r")) {
        refuse_setup(4, "superlink input file", s.storm_sewer_path);
        return;
    }
    file_handle grid_pipe;
    if (!s.grid_pipe_path.empty() && !grid_pipe.open(std::string_view(s.grid_pipe_path), "r"))
        print_out("\n No grid pipe file found");
    // Grounds, bottoms and inverts lie near the ground of the grid, as the
    // channel beds do.
    const number_range elevations =
        channel_elevation_range(s.elevation.empty() ? nullptr : s.elevation.data(), s.num_cells);
    const bool read =
        read_superlink_input(net, input, &grid_pipe, s.grid_pipe_path, s.mask, s.superlink_c_opt, elevations);
    input.close();
    grid_pipe.close();
    if (!read) return;

    net.Q_tile_grid = vec1::zeroed(s.num_cells);
    net.vol_tile_grid = vec1::zeroed(s.num_cells);
    net.tilerecharge_to_gw = vec1::zeroed(s.num_cells);
    setup_progress(s, format_text("read superlink pipe file, %d junctions, %d links\n", net.n_sjunc, net.superlinks),
                   console_rule::unless_super_quiet, false);

    if (net.n_sjunc > superlink_run_limit) return refuse_setup(99);
    if (net.max_superlink_nodes > superlink_run_limit) return refuse_setup(100);
    if (net.superlinks > superlink_run_limit) return refuse_setup(101);

    for (int j = 1; j <= net.n_sjunc; ++j) net.superlink_junc_gnum[j] = junction_cell(s, net, j);
    for (int k = 1; k <= net.superlinks; ++k)
        for (int n = 1; n <= net.superlink_cnodes[k] + 1; ++n)
            net.superlink_node_gnum[n][k] = s.mask[net.superlink_node_i[n][k]][net.superlink_node_j[n][k]];

    // Per-junction exchange with the channels and the surface, used by the drain step.
    for (vec1* v : {&net.sjunc_chan_exchange, &net.sjunc_volume_to_overland, &net.sjunc_outfall_level})
        *v = vec1::zeroed(net.n_sjunc);
    for (ivec1* v : {&net.superlink_chan_con_link, &net.superlink_chan_con_node}) *v = ivec1::zeroed(net.n_sjunc);

    // An outlet to a channel needs routed channels to take its water.
    if (!s.chan_explic)
        for (int j = 1; j <= net.n_sjunc; ++j)
            if (net.inlet_type[0][j] == superlink_channel_outlet) return refuse_setup(341, {}, s.storm_sewer_path, j);

    // An outlet delivers the water of the superlinks that end at it; what
    // would flow through one at a superlink's upstream end, and the tile water
    // of that superlink that enters there, would be booked nowhere.
    for (int k = 1; k <= net.superlinks; ++k) {
        const int u = net.us_sjunc[k];
        const int code = net.inlet_type[0][u];
        if (code == superlink_overland_outlet || code == superlink_channel_outlet)
            return refuse_setup(342, std::to_string(code), s.storm_sewer_path, u, k);
    }

    // Tile drains over the aquifer: the aquifer takes the tile water out of
    // the cells it drains, borrowing the network's per-cell volumes.
    if (s.gw_simulation && net.leaky_pipes) {
        s.aquifer.own.vol_tile_grid.release();
        s.aquifer.vol_tile_grid = {};
        s.aquifer.storm_sewer_given = 1;
        s.aquifer.leaky_pipes = 1;
    }
}

}  // namespace zavro
