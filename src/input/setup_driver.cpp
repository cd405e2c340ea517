// The set-up driver: builds the grid and cell state of one run from the input
// files of the project, calling the set-up steps of every subsystem in one
// fixed order. A step that stops the run sets the fatal flag; the driver then
// returns at once. A code stored without a report (a missing boundary table,
// for example) lets the later steps run; the single-run driver reports it.
#include <algorithm>
#include <memory>

#include "input/channel_steps.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/drain_network.hpp"
#include "input/mapping_table.hpp"
#include "input/quality_steps.hpp"
#include "input/setup_steps.hpp"
#include "input/output_locations.hpp"
#include "input/q5_coupling.hpp"
#include "input/xy_boundary_input.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

namespace {

bool stopped() { return error_state.fatal == 1; }

// The nutrient block; false when the set-up must end here.
bool set_up_nutrients(run_state& s) {
    if (s.krl_model != nullptr) s.krl_model->num_cells = s.num_cells;
    read_aquatic_env_file(s);
    // Any code ends the set-up here, a warning code too.
    if (error_state.code != 0 || stopped()) return false;
    alloc_krl_overland(s);
    alloc_constituent_arrays(s, krl_water_species_count, s.num_cells, 1);
    assign_grid_constituent_ics(s);
    if (stopped()) return false;
    read_krl_gw_tables(s);
    setup_krl_overland_params(s);
    s.ov_con_trans = 1;
    s.constituent_transport_on = 1;
    return true;
}

// An overland lake and a channel lake cannot yet share water as one body:
// the overland routing would pass water, and the lake extents cells, between
// them without their constituents. A run whose overland lake touches a cell a
// channel lake holds or may take (one of its listed points), or stands beside
// one, is refused, naming both lakes and the cells.
void refuse_overland_lakes_beside_channel_lakes(run_state& s) {
    if (!s.overland_lake_map_given || !s.chan_lakes_on || s.num_lakes < 1 || s.oland_lake_mask.empty()) return;
    const int rows = s.map_rows, cols = s.map_cols;
    const int step[5][2] = {{0, 0}, {-1, 0}, {0, 1}, {1, 0}, {0, -1}};
    // A shared cell first, then a cell beside one.
    for (const auto& d : step)
        for (int l = 1; l <= s.num_lakes; ++l)
            for (int p = 1; p <= s.numpts[l]; ++p) {
                const int r = s.lake_search[l][1][p], c = s.lake_search[l][2][p];
                const int rr = r + d[0], cc = c + d[1];
                if (rr < 1 || rr > rows || cc < 1 || cc > cols) continue;
                const int k = s.mask[rr][cc];
                if (k <= 0 || s.oland_lake_mask[k] <= 0) continue;
                const bool shared = rr == r && cc == c;
                return stop_with_message(format_text(
                    "Error: overland lake %d of the OVERLAND_LAKE_MAP %s %s channel lake %d of the CHANNEL_INPUT "
                    "%s: its cell in row %d column %d %s the channel lake's cell in row %d column %d. Water, and "
                    "the constituents it carries, cannot pass between an overland lake and a channel lake as one "
                    "body: keep the overland lake's cells off and away from every cell the channel lake lists, or "
                    "make the water one lake of either kind.  Program terminated.\n",
                    s.oland_lake_mask[k], s.overland_lake_map_path.c_str(), shared ? "shares a cell with" : "lies beside",
                    l, s.channel_input_path.c_str(), rr, cc, shared ? "is" : "borders", r, c));
            }
}

}  // namespace

void read_model_inputs(run_state& s) {
    // A table the readers cannot recognise would be skipped without a word.
    if (s.mapping_table_given) warn_unknown_mapping_tables(s.mapping_table_path);
    if (s.mapping_table_given) warn_unquoted_index_map_files(s.mapping_table_path);

    // The mask carries a ring of zeros around the grid, made by its reader
    // once the map's header matches ROWS and COLS; so does the scratch grid,
    // made by the one reader that needs it (the link map).
    read_watershed_mask(s);
    if (stopped()) return;
    alloc_double_vector(s.elevation, s.num_cells, "elevation");
    // Scratch values of the maps exchanged with the host environment.
    if (s.pexo_given) alloc_double_vector(s.exchange_map_buffer, s.num_cells, "exchange_map_buffer");
    read_elevation_map(s);
    if (stopped()) return;
    alloc_cell_arrays(s);
    if (stopped()) return;

    read_dike_map(s);
    if (stopped()) return;
    init_wetlands(s);
    if (stopped()) return;
    init_overland_boundaries(s);
    if (stopped()) return;
    read_infiltration_parameters(s);
    if (stopped()) return;
    read_groundwater_inputs(s);
    if (stopped()) return;
    open_sacramento_parameters(s);
    if (stopped()) return;
    open_conceptual_gw_parameters(s);
    if (stopped()) return;
    read_link_map(s);  // no stop test: the snow bands still run
    read_snow_elevation_bands(s);
    if (stopped()) return;

    // Both ways of correcting the air temperature for elevation (a second-gage
    // file or a fixed lapse rate) need the gage elevation and the lapse rate.
    // The rate is the change per 1000 m of rise, added as (z - z_gage) / 1000
    // x rate: the default -5.0 deg C makes the air cooler aloft, as it is.
    if (s.hmet_orog_gages_given || s.orogvar_hmet) {
        if (!s.hmet_elev_gage_given) s.hmet_elev_gage = 0.0;
        if (!s.hmet_lapse_rate_given) s.hmet_lapse_rate = default_hmet_lapse_rate;
    }

    read_interception_parameters(s);
    if (stopped()) return;
    read_overland_lake_map(s);
    if (stopped()) return;
    read_retention_depths(s);
    if (stopped()) return;
    read_roughness(s);
    if (stopped()) return;
    setup_snow_flow_roughness(s);
    if (stopped()) return;
    init_sediments(s);
    if (stopped()) return;
    read_contaminant_parameters(s);
    if (stopped()) return;
    read_soil_moisture_output_locations(s);
    if (stopped()) return;

    if (s.chan_sediment_routing == 1) s.chan_sediment_routing_request = 1;
    if (scheme_of(s).solves_columns || s.gw_simulation || s.chan_explic) {
        const int n = std::max({s.num_cells, s.total_chan_nodes, s.soil_nodes_per_column});
        alloc_double_vector(s.PHEADOLD, n, "PHEADOLD");
    }

    read_snow_and_overland_hotstart(s);
    if (stopped()) return;
    read_soil_moisture_hotstart(s);
    if (stopped()) return;

    if (s.krl_on && !set_up_nutrients(s)) return;

    init_channel_network(s, read_output_locations);
    if (stopped()) return;
    refuse_overland_lakes_beside_channel_lakes(s);
    if (stopped()) return;
    tie_xy_stream_points(s);
    // The channel network set-up ends by reading the output location lists.
    // Without channels it does nothing, yet the cell depth/discharge series
    // needs its list: read the lists here, or that series would be written
    // without a single value.
    if (!s.chan_explic) {
        read_output_locations(s);
        if (stopped()) return;
    }
    init_superlink(s);
    if (stopped()) return;
    if (s.chan_explic) connect_superlink_outlets(s);  // no stop test: the single-run driver reports

    if (s.krl_on && s.soil_con_trans) read_krl_soil_tables(s);

    if (s.q5_fluxes) {
        s.q5_coupling = std::make_unique<q5_data>();
        q5_setup(*s.q5_coupling, s);  // codes 97 and 98 are reported by the single-run driver
    }
}

}  // namespace zavro
