// The channel network set-up: the channel input file, its grid-stream file and lake data, and the per-node state.
#include "input/channel_setup.hpp"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "input/channel_initial_state.hpp"
#include "input/channel_sediment_setup.hpp"
#include "input/channel_input_file.hpp"
#include "channel/channel_lake_data.hpp"
#include "channel/grid_stream_file.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "input/conceptual_weights.hpp"
#include "core/base/process_context.hpp"
#include "core/base/run_warning_sink.hpp"
#include "core/state/run_state.hpp"
#include "input/setup_messages.hpp"
#include "input/output_locations.hpp"
#include "core/state/run_warnings.hpp"
#include "input/quality_steps.hpp"
#include "input/sediment_setup.hpp"

namespace zavro {

namespace {

// Node spacing below which a link cannot be routed, m.
constexpr double min_node_spacing = 1e-4;

bool stopped() { return error_state.code != 0 || error_state.fatal != 0; }

bool refuse(const std::string& text) {
    stop_with_message(text);
    return false;
}

// The output lists that name channel nodes must name nodes of this network:
// a writer would otherwise read outside the per-node matrices.
bool check_node_list(const run_state& s, const char* card, int count, const ivec1& link_of, const ivec1& node_of) {
    for (int i = 1; i <= count; ++i) {
        const int l = link_of[i], j = node_of[i];
        if (l < 1 || l > s.links)
            return refuse(format_text("Error: entry %d of the \"%s\" list names link %d; the channel network has "
                                      "links 1 to %d.\n",
                                      i, card, l, s.links));
        if (j < 1 || j > s.nx[l])
            return refuse(format_text("Error: entry %d of the \"%s\" list names node %d of link %d; that link has "
                                      "computational nodes 1 to %d.\n",
                                      i, card, j, l, s.nx[l]));
    }
    return true;
}

}  // namespace

// The last step of the channel input reader: the grid-stream file (the
// project's "stream_cell" card, needed with explicit channel routing) and
// the lake data of the lake links.
int read_chan_grid_stream_and_lakes(run_state& s) {
    const channel_network_view network = make_channel_network_view(s);
    const bool progress = !s.super_quiet && process_context.rank == 0 && s.optimizer_quiet != 1;
    if (s.stream_cell_given) {
        if (!s.stream_cell_file.is_open()) {
            stop_with_message(format_text("Error: the grid-stream file \"%s\" (STREAM_CELL card) is not open; the "
                                          "channel network needs it to take water from the cells.\n",
                                          s.stream_cell_path.c_str()));
            return -1;
        }
        if (!read_grid_stream_file(s.stream_cell_file, network, s.mask, s.rows, s.cols, progress, s)) return -1;
    }
    if (s.chan_lakes_on) {
        channel_lake_inputs in;
        in.mlake_on = s.mlake_on;
        in.gw_simulation = s.gw_simulation;
        in.rows = s.rows;
        in.cols = s.cols;
        in.mask = &s.mask;
        in.num_cells = s.num_cells;
        in.elevation = s.elevation.data();
        in.gridsize = s.gridsize;
        if (!read_channel_lake_data(s.channel_input_file, network, in, s.lake_mask, s.gwbound, s)) return -1;
    }
    return 0;
}

bool map_channel_nodes_to_cells(run_state& s) {
    if (!s.stream_cell_given) return true;
    for (int l = 1; l <= s.links; ++l) {
        if (s.ltype[l] & (link_lake | link_structure)) continue;
        if (s.node_spacing[l] < min_node_spacing) {
            stop_with_message(format_text("\nYour channel node spacing is %f in link %d\n", s.node_spacing[l], l) +
                              "You must specify a realistic value.  Program terminated.\n");
            return false;
        }
    }
    const int records = s.streamcells, entries = s.gst_max_nodes;
    if (records < 1 || entries < 1) return true;
    alloc_int_matrix_named(s.gst_row, records, entries, "gst_row");
    alloc_int_matrix_named(s.gst_col, records, entries, "gst_col");
    alloc_double_matrix_named(records, entries, s.gst_qlat, "gst_qlat");
    if (s.gw_simulation || s.stream_loss || s.chan_con_trans == 1) {
        alloc_double_matrix_named(records, entries, s.gst_qriv, "gst_qriv");
        alloc_double_matrix_named(s.maxnodes_plus_one, s.links_plus_one, s.gst_Vp, "gst_Vp");
        alloc_double_matrix_named(records, entries, s.gst_qriv_vol, "gst_qriv_vol");
    }
    // Row and column of every cell number, found in one walk over the mask.
    std::vector<std::pair<int, int>> place(static_cast<std::size_t>(s.num_cells) + 1, {0, 0});
    for (int r = 1; r <= s.rows; ++r)
        for (int c = 1; c <= s.cols; ++c) {
            const int cell = s.mask[r][c];
            if (cell >= 1 && cell <= s.num_cells) place[static_cast<std::size_t>(cell)] = {r, c};
        }
    for (int i = 1; i <= records; ++i)
        for (int k = 1; k <= s.gst_ncellsingrid[i]; ++k) {
            const int cell = s.gst_gnum[i][k];
            if (cell < 1 || cell > s.num_cells) continue;
            s.gst_row[i][k] = place[static_cast<std::size_t>(cell)].first;
            s.gst_col[i][k] = place[static_cast<std::size_t>(cell)].second;
        }
    return true;
}

void write_short_links(const run_state& s) {
    file_handle f;
    if (!f.open(std::string_view("short_links.out"), "w")) return;
    std::fputs("Links with 1 node:\n", f.file);
    for (int l = 1; l <= s.links; ++l)
        if (s.nx[l] == 1) std::fprintf(f.file, "%d\n", l);
    f.close();
}

// A bed a little above its cell's ground is a coarse grid's mean over a
// valley; one this far above it (m) is a mistyped elevation (1020.2 for
// 102.2): no channel runs so high above the ground it crosses, and a dam of
// that height is a lake or structure link, which the grid-stream file does
// not place in cells.
constexpr double max_bed_above_ground = 100.0;

// False after refusing the first stream-cell node whose bed lies more than
// `max_bed_above_ground` above its cell.
bool beds_near_ground(const run_state& s) {
    for (int i = 1; i <= s.streamcells; ++i)
        for (int k = 1; k <= s.gst_ncellsingrid[i]; ++k) {
            const int l = s.gst_link[i][k], j = s.gst_node[i][k], cell = s.gst_gnum[i][k];
            if (cell < 1 || cell > s.num_cells) continue;
            const double above = s.bel[j][l] - s.elevation[cell];
            if (!(above > max_bed_above_ground)) continue;
            const int row = s.gst_row.empty() ? 0 : s.gst_row[i][k];
            const int col = s.gst_col.empty() ? 0 : s.gst_col[i][k];
            refuse(format_text("Error: the ELEV cards of link %d in the channel input file %s put the bed of its "
                               "node %d at %.3f m, %.3f m above the ground of its cell %d (row %d, column %d, %.3f m) "
                               "in the grid-stream file %s; a bed lies no more than %.0f m above the ground it runs "
                               "through.\n",
                               l, s.channel_input_file.name.c_str(), j, s.bel[j][l], above, cell, row, col,
                               s.elevation[cell], s.stream_cell_path.c_str(), max_bed_above_ground));
            return false;
        }
    return true;
}

void write_bad_thalweg(run_state& s) {
    file_handle f;
    if (f.open(std::string_view("bad_thalweg.out"), "w")) {
        std::fputs("Problem    link    node    thalweg     cell    elev\n", f.file);
        std::fputs("--> problem codes: 0=thalweg>cell elev, 1= difference <0.5, 2= difference<1.0, 3=difference>3.5\n",
                   f.file);
    }
    for (int i = 1; i <= s.streamcells; ++i)
        for (int k = 1; k <= s.gst_ncellsingrid[i]; ++k) {
            const int l = s.gst_link[i][k], j = s.gst_node[i][k], cell = s.gst_gnum[i][k];
            if (cell < 1 || cell > s.num_cells) continue;
            if (!(s.bel[j][l] > s.elevation[cell])) continue;
            if (f.is_open())
                std::fprintf(f.file, "0     %4d    %4d   %lf   %d   %lf\n", l, j, s.bel[j][l], cell, s.elevation[cell]);
            // The cell's water must climb to reach a bed above its ground:
            // the user must hear of it, not only the side file.
            const int row = s.gst_row.empty() ? 0 : s.gst_row[i][k];
            const int col = s.gst_col.empty() ? 0 : s.gst_col[i][k];
            const std::string text =
                format_text("Warning: the channel bed of link %d, node %d (%.3f m) lies %.3f m above the ground of "
                            "its cell %d (row %d, column %d, %.3f m).\n",
                            l, j, s.bel[j][l], s.bel[j][l] - s.elevation[cell], cell, row, col, s.elevation[cell]);
            emit_warning_text(error_log_file, text);
            keep_run_warning(text);
        }
}

// Lakes with a bed thickness (MLAKE) exchange water through their beds at
// the saturated conductivity of their cells: the per-cell rates and volumes
// of the exchange. A project without that conductivity is refused, naming
// the first such lake.
namespace {
bool set_up_lake_bed_seepage(run_state& s) {
    if (s.num_lakes < 1 || !s.mlake_on || s.calc_loss.empty()) return true;
    // Only the Green-Ampt forms read the conductivity of the cells.
    if (s.conductivity.empty() || !scheme_of(s).cell_soils) {
        for (int j = 1; j <= s.num_lakes; ++j)
            if (s.calc_loss[j] == 1) {
                raise_error(370, {}, s.channel_input_path, j);
                return false;
            }
    }
    alloc_double_vector(s.lake_gw_flux, s.num_cells, "lake_gw_flux");
    alloc_double_vector(s.lake_source, s.num_cells, "lake_source");
    alloc_double_vector(s.lake_bed_loss, s.num_lakes + 1, "lake_bed_loss");
    return true;
}
}  // namespace

void init_channel_network(run_state& s, channel_location_reader read_locations) {
    if (!s.chan_explic) return;
    setup_progress(s, format_text("reading channel input data from file %s\n", s.channel_input_path.c_str()));
    // The constituents come from the overland set-ups (contaminants, nutrients):
    // channel transport alone would carry nothing.
    if (s.chan_con_trans && s.num_constituents < 1) {
        // A code the contaminant set-up left (no contaminant count) says why.
        if (error_state.code == 0) raise_error(380);
        return;
    }
    s.mlake_on = read_chan_input(s);
    if (stopped()) return;
    if (!check_channel_outlet(s, s.channel_input_file.name.c_str())) return;
    // The reader clears the switch; the set-up keeps what the card checks decided.
    s.chan_sediment_on = s.chan_sediment_routing_request;
    if (s.chan_sediment_on == 1 && s.sediment_mode == 2) {
        // Refused with the sediment set-up's reason (reached here only when
        // that set-up was not run).
        return stop_with_message(sediment_mode_2_refusal());
    }
    if (s.chan_sediment_on == 1) {
        // The bound constituents follow the sediment into the channels: they
        // need the channel constituents to go on from there.
        if (s.sediment_contam && !s.chan_con_trans)
            return stop_with_message("Error: the \"sediment_contam\" card with channel sediment routing needs channel "
                                     "constituent transport (the \"chan_con_trans\" card): the constituents bound "
                                     "to the sediment that enters the channels would have nowhere to go.\n");
        alloc_channel_lake_sediment_arrays(s);
        if (stopped()) return;
        alloc_sediment_constituent_arrays(s);
    }
    if (!set_up_lake_bed_seepage(s)) return;

    const int rows = s.maxnodes_plus_one, cols = s.links_plus_one;
    alloc_double_matrix_named(rows, cols, s.yp_max_flood, "yp_max_flood");
    alloc_double_matrix_named(rows, cols, s.chan_depth, "chan_depth");
    alloc_double_matrix_named(rows, cols, s.area, "area");
    alloc_double_matrix_named(rows, cols, s.area_old, "area_old");
    alloc_double_matrix_named(rows, cols, s.conv, "conv");
    alloc_double_matrix_named(rows, cols, s.dconv, "dconv");
    alloc_double_matrix_named(rows, cols, s.topw, "topw");
    if (s.topw.empty()) return stop_with_message("Error: the channel state could not be allocated.\n");

    read_channel_initial_state(s);
    if (stopped()) return;
    set_up_krl_streams(s);
    if (stopped()) return;
    alloc_channel_lake_contaminant_arrays(s);
    if (stopped()) return;

    if (s.stream_loss || s.chan_con_trans) {
        alloc_double_matrix_named(rows, cols, s.qriv, "qriv");
        alloc_double_matrix_named(rows, cols, s.av_qriv, "av_qriv");
    }

    read_locations(s);
    if (stopped()) return;
    if (!check_node_list(s, "in_hyd_location", s.num_hyd_locations, s.hlink, s.hnode) ||
        !check_node_list(s, "in_gwflux_location", s.num_gwflux_locations, s.gwflink, s.gwfnode))
        return;

    alloc_double_matrix_named(rows, cols, s.qlat, "qlat");

    // This line ignores "super_quiet"; its closing "done." does not.
    if (s.optimizer_quiet != 1) {
        std::fputs("Setting up the grid-stream data... ", stdout);
        std::fflush(stdout);
    }
    if (!map_channel_nodes_to_cells(s)) return;
    if (!s.super_quiet && s.optimizer_quiet != 1) std::fputs("done.\n", stdout);

    compute_sacramento_weights(s);
    if (stopped()) return;
    compute_cgw_weights(s);
    if (stopped()) return;

    if (!beds_near_ground(s)) return;
    write_short_links(s);
    write_bad_thalweg(s);
}

}  // namespace zavro
