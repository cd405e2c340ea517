// Set-up of the lumped conceptual models of long-term runs: the Sacramento
// and conceptual groundwater parameter files, and the channel link of every
// cell through which the conceptual groundwater reaches the channels.
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/conceptual_models.hpp"
#include "input/ascii_map.hpp"
#include "input/setup_messages.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

void open_sacramento_parameters(run_state& s) {
    if (!s.sacramento_given) return;
    file_handle file;
    std::string path = s.sacramento_path;
    if (!file.open(path, "r"))
        return stop_with_message(format_text("Cannot open Sacramento input parameter file: %s\n",
                                             s.sacramento_path.c_str()) +
                                 card_line_text("sacramento"));
    // The topographic index is made with the infiltration arrays; a run
    // without infiltration still needs somewhere to put it.
    if (s.topo_index && s.topo_dex.empty()) alloc_double_vector(s.topo_dex, s.num_cells, "topo_dex");
    read_sacramento_input(file, s.num_basins, s.sacramento_basin, s.topo_index, s.topo_dex, s.mask, s.elevation,
                          s.map_rows, s.map_cols, s.gridsize);
    file.close();
    if (error_state.fatal) return;
    s.uztwc_initial = s.sacramento_basin.uztwc;
    s.uzfwc_initial = s.sacramento_basin.uzfwc;
    s.lztwc_initial = s.sacramento_basin.lztwc;
    s.lzfpc_initial = s.sacramento_basin.lzfpc;
    s.lzfsc_initial = s.sacramento_basin.lzfsc;
    s.sacramento_simulation_total_residual_water_balance = 0.0;
}

void open_conceptual_gw_parameters(run_state& s) {
    if (!s.conceptual_gw_given) return;
    file_handle file;
    std::string path = s.conceptual_gw_path;
    if (!file.open(path, "r"))
        return stop_with_message(
            format_text("Cannot open Conceptual GW input parameter file: %s\n", s.conceptual_gw_path.c_str()) +
            card_line_text("conceptual_gw"));
    alloc_double_vector(s.upslope_area, s.num_cells, "upslope_area");
    read_conceptual_gw(file, s.num_basins, s.conceptual_gw_stores, s.project_input.topo_index_cgs, s.upslope_area,
                       s.mask, s.elevation, s.map_rows, s.map_cols, s.gridsize);
    file.close();
}

void read_link_map(run_state& s) {
    if (!s.chan_explic || !s.conceptual_gw_given) return;
    alloc_int_vector(s.con_node, s.num_cells, "con_node");
    alloc_int_vector(s.con_link, s.num_cells, "con_link");

    file_handle file;
    std::string path = s.links_path;
    if (!file.open(path, "r"))
        return stop_with_message(format_text("Cannot open link file: %s\n", s.links_path.c_str()) +
                                 card_line_text("links"));
    setup_progress(s, format_text("reading link map from file: %s\n", s.links_path.c_str()), console_rule::always,
                   false);
    if (s.data.empty()) alloc_int_matrix_named(s.data, s.grid_rows + 1, s.grid_cols + 1, "data");
    const bool read = read_ascii_map(file, s.links_path, ascii_map_int_grid, s.north, s.south, s.east, s.west,
                                     s.map_rows, s.map_cols, &s.data, nullptr, nullptr, nullptr, s.rows, s.cols,
                                     s.optimizer_quiet);
    file.close();
    if (!read) return;

    for (int r = 1; r <= s.map_rows; ++r)
        for (int c = 1; c <= s.map_cols; ++c) {
            const int k = s.mask[r][c];
            if (k == 0) continue;
            const int link = s.data[r][c];
            // A link number indexes the channel arrays later; 0 means no link.
            if (link < 0)
                return stop_with_message(format_text("Error: the link map %s gives the cell at row %d, column %d the "
                                                     "link %d; links are numbered from 1 (0 for none)\n",
                                                     s.links_path.c_str(), r, c, link));
            s.con_link[k] = link;
            if (link > 0) setup_progress(s, format_text("%d  conlink  %d \n", k, link), console_rule::always, false);
        }
}

}  // namespace zavro
