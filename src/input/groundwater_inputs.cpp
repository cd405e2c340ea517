// The inputs of the saturated groundwater model: the boundary code of every
// cell, the wells or the static flux cells, the aquifer conductivity and
// porosity, and the aquifer record the solver works on.
//
// Units as read: conductivity cm/h (stored m/s), static fluxes m3/day per
// cell (stored m/s over the cell area), porosity as a fraction.
#include <cmath>
#include <string>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/state/run_state.hpp"
#include "core/base/word_stream.hpp"
#include "input/groundwater_coupling.hpp"
#include "input/project_card_table.hpp"
#include "groundwater/wells.hpp"
#include "input/mapping_table.hpp"
#include "input/parameter_tables.hpp"
#include "input/setup_messages.hpp"
#include "input/setup_steps.hpp"
#include "input/output_locations.hpp"
#include "input/xy_boundary_input.hpp"

namespace zavro {

namespace {

bool failed() { return error_state.fatal == 1 || error_state.code != 0; }

bool table_given(const run_state& s, maptable_check label) {
    return s.mapping_table_given && s.maptable_present[label] != 0;
}

// A progress line on the console and its twin in the summary file.
void progress(const run_state& s, const std::string& console_text, const std::string& summary_text) {
    setup_progress(s, console_text, console_rule::unless_quiet, false);
    setup_progress(s, summary_text, console_rule::never, true);
}

// Step 2: the heads a parent model sets. Code-8 cells take heads
// interpolated from the parent's points and become specified heads: without
// points their heads would be 0/0. The cells named by number must be cells
// of this watershed.
bool set_up_parent_model_heads(run_state& s) {
    xy_input* xy = xy_boundary_input(s);
    const bool points = xy != nullptr && xy->gw_interp_point_count > 0;
    for (int k = 1; k <= s.num_cells; ++k) {
        if (s.gwbound[k] == 8 && !points) {
            raise_error(217, {}, {}, k);
            return false;
        }
    }
    if (xy == nullptr) return true;
    if (!check_xy_groundwater_cells(*xy, s.num_cells)) return false;
    std::vector<double> cell_x, cell_y;  // map units
    cell_centres(s, cell_x, cell_y);
    setup_gw_xy_interpolation(*xy, s.gwbound.data(), s.num_cells, cell_x.data(), cell_y.data());
    return true;
}

// Step 1: the boundary code of every cell, from the GROUNDWATER_BOUNDARY
// table or the boundary map; every code must be one the model knows.
bool read_boundary_codes(run_state& s) {
    const int n = s.num_cells;
    std::string source;
    if (table_given(s, maptable_check::groundwater_boundary) && !s.gw_boundfile_given) {
        progress(s, "reading the groundwater boundary file from the mapping table\n",
                 "reading groundwater boundary file from the mapping table\n");
        index_map_grid grid = run_index_map_grid(s);
        // The porosity vector is free until step 5 and takes the table's values.
        if (read_mapping_table(s.use_plox_maps, s.mapping_table_path, maptable_kind::groundwater_boundary,
                               {&s.gw_porosity}, grid) == 0 ||
            failed())
            return false;
        for (int k = 1; k <= n; ++k) {
            const double value = s.gw_porosity[k];
            s.gwbound[k] = std::isfinite(value) && std::fabs(value) < 1e6 ? static_cast<int>(value) : -1;
            s.gw_porosity[k] = 0;
        }
        source = "the GROUNDWATER_BOUNDARY table of " + s.mapping_table_path;
    } else if (s.gw_bound_file.is_open()) {
        progress(s, "reading the groundwater boundary file: " + s.gw_boundfile_path + "\n",
                 "reading groundwater boundary file: " + s.gw_boundfile_path + "\n");
        if (!read_cell_index_map(s, s.gw_bound_file, s.gw_boundfile_path, &s.gwbound)) return false;
        source = s.gw_boundfile_path;
    } else {
        raise_error(215);
        return false;
    }
    for (int k = 1; k <= n; ++k) {
        const int code = s.gwbound[k];
        if (code < 0 || code > 8) {
            raise_error(216, {}, source, k, code);
            return false;
        }
    }
    return set_up_parent_model_heads(s);
}

// The static flux file: "m", then m lines "row column flux(m3/day)".
bool read_static_flux_file(run_state& s) {
    file_handle file;
    std::string path = s.gw_fluxboundtable_path;
    if (path.empty() || !file.open(path, "r")) {
        raise_error(218, {}, s.gw_fluxboundtable_path);
        return false;
    }
    std::string line, word;
    int line_number = 0;
    int count = 0;
    ++line_number;
    if (!read_line(file, line) || !next_token(line, word) || !word_stream::parse_int(word, count) || count < 0) {
        raise_error(219, "the number of entries", path, line_number);
        return false;
    }
    s.num_static_flux_cells = count;
    const double area = s.gridsize * s.gridsize;
    for (int e = 1; e <= count; ++e) {
        ++line_number;
        int row = 0, col = 0;
        double flux = 0;
        std::string r, c, q;
        if (!read_line(file, line) || !next_token(line, r) || !next_token(line, c) || !next_token(line, q) ||
            !word_stream::parse_int(r, row) || !word_stream::parse_int(c, col) ||
            !word_stream::parse_double(q, flux)) {
            raise_error(219, "a row, a column and a flux in m3/day", path, line_number);
            return false;
        }
        const int cell = row >= 1 && row <= s.grid_rows && col >= 1 && col <= s.grid_cols ? s.mask[row][col] : 0;
        if (cell == 0) {
            raise_error(220, std::to_string(row) + ", column " + std::to_string(col), path, line_number);
            return false;
        }
        s.gw_static_flux[cell] = flux / 86400.0 / area;
    }
    return true;
}

// Step 3: the wells of the WELL_TABLE, or the static flux cells.
bool read_wells_or_static_fluxes(run_state& s) {
    const int n = s.num_cells;
    if (s.use_wells) {
        s.wells_used = 1;
        progress(s, "reading well map from the master table file\n", "reading well map from the master table file\n");
        index_map_grid grid = run_index_map_grid(s);
        imatrix1 well_index_map;
        if (read_well_table(s.use_plox_maps, s.mapping_table_path, grid, well_index_map) == 0 || failed())
            return false;
        if (!well_index_map.empty())
            build_well_list(s.aquifer, well_table_list, well_index_map, s.mask, s.grid_rows, s.grid_cols);
        return !failed();
    }
    s.num_static_flux_cells = s.num_dynamic_well_cells = 0;
    for (int k = 1; k <= n; ++k) {
        if (s.gwbound[k] == 6) ++s.num_static_flux_cells;
        if (s.gwbound[k] == 3) ++s.num_dynamic_well_cells;
    }
    if (s.num_static_flux_cells >= 1 || s.gw_fluxboundtable_given) {
        if (!read_static_flux_file(s)) return false;
        if (s.num_dynamic_well_cells > 0)
            setup_progress(s,
                           "You can't have a dynamic wells in the groundwater boundary map. You must use the\n"
                           "WELL_TABLE table in the mapping table file\n",
                           console_rule::always);
    }
    return true;
}

// Steps 4 and 5: conductivity (cm/h) and porosity, first source that applies.
bool read_conductivity_and_porosity(run_state& s) {
    const int n = s.num_cells;
    const bool table = table_given(s, maptable_check::groundwater);
    std::string conductivity_source, porosity_source;
    if (s.gw_hycond_map_file.is_open()) {
        progress(s, "reading ground water hydraulic conductivity map from file: " + s.gw_hycond_map_path + "\n",
                 "reading hyd. cond. map from file: " + s.gw_hycond_map_path + "\n");
        if (!read_cell_map(s, s.gw_hycond_map_file, s.gw_hycond_map_path, &s.gw_hycond)) return false;
        conductivity_source = s.gw_hycond_map_path;
    } else if (table) {
        progress(s, "reading ground water hydraulic conductivity map from the master table file\n",
                 "reading hyd. cond. map from the master table file\n");
        index_map_grid grid = run_index_map_grid(s);
        if (read_mapping_table(s.use_plox_maps, s.mapping_table_path, maptable_kind::groundwater,
                               {&s.gw_hycond, &s.gw_porosity}, grid) == 0 ||
            failed())
            return false;
        conductivity_source = "the GROUNDWATER table of " + s.mapping_table_path;
    } else if (s.gw_unif_hycond_given) {
        for (int k = 1; k <= n; ++k) s.gw_hycond[k] = s.gw_unif_hycond;
        conductivity_source = "the gw_unif_hycond card";
    } else {
        raise_error(126);
        return false;
    }

    if (s.gw_porosity_map_file.is_open()) {
        progress(s, "reading ground water porosity map from file: " + s.gw_porosity_map_path + "\n",
                 "reading porosity map from file: " + s.gw_porosity_map_path + "\n");
        if (!read_cell_map(s, s.gw_porosity_map_file, s.gw_porosity_map_path, &s.gw_porosity)) return false;
        porosity_source = s.gw_porosity_map_path;
    } else if (table) {
        progress(s, "reading ground water porosity map from the master table file\n",
                 "reading porosity map from the master table file\n");
        porosity_source = "the GROUNDWATER table of " + s.mapping_table_path;
    } else if (s.gw_unif_porosity_given) {
        for (int k = 1; k <= n; ++k) s.gw_porosity[k] = s.gw_unif_porosity;
        porosity_source = "the gw_unif_porosity card";
    } else {
        raise_error(221);
        return false;
    }

    // A map or table holds what the uniform card may: its range, from the card table.
    const card_descriptor* uniform_card = find_project_card("GW_UNIF_HYCOND");
    const double most_conductive = uniform_card != nullptr ? card_value_limits(uniform_card->code, 1).high : 1e6;
    for (int k = 1; k <= n; ++k) {
        if (!(s.gw_hycond[k] >= 0 && s.gw_hycond[k] <= most_conductive)) {
            raise_error(222, format_text("%g cm/h; it must lie from 0 to %g", s.gw_hycond[k], most_conductive),
                        conductivity_source, k);
            return false;
        }
        if (!(s.gw_porosity[k] > 0 && s.gw_porosity[k] <= 1)) {
            raise_error(226, format_text("%g", s.gw_porosity[k]), porosity_source, k);
            return false;
        }
    }
    // Step 6: units and the solver's working copies.
    for (int k = 1; k <= n; ++k) {
        s.gw_hycond[k] = s.gw_hycond[k] / 100.0 / 3600.0;
        s.gw_hycond_copy[k] = s.gw_hycond[k];
        s.gw_cell_dx[k] = s.gw_cell_dy[k] = s.gridsize;
        s.gw_storage_coef[k] = s.gw_porosity[k];
    }
    return true;
}

// The settings of the groundwater interval and the start heads.
bool check_settings_and_heads(run_state& s) {
    if (!(s.gw_timestep > 0 && std::isfinite(s.gw_timestep))) {
        raise_error(223, format_text("%g", s.gw_timestep));
        return false;
    }
    if (!(s.gw_leakage_rate >= 0 && std::isfinite(s.gw_leakage_rate))) {
        raise_error(225, format_text("%g", s.gw_leakage_rate));
        return false;
    }
    for (int k = 1; k <= s.num_cells; ++k) {
        if (s.elevgw[k] >= s.bottom_elev[k]) continue;
        raise_error(224, format_text("%.3f m, bottom %.3f m", s.elevgw[k], s.bottom_elev[k]), s.water_table_path, k);
        return false;
    }
    return true;
}

}  // namespace

void read_groundwater_inputs(run_state& s) {
    if (s.gw_simulation != 1) {
        // Heads of a parent model without the aquifer would be read and never set.
        const xy_input* xy = xy_boundary_input(s);
        if (xy != nullptr && (xy->gw_count > 0 || xy->gw_interp_point_count > 0))
            raise_error(392, xy->gw_count > 0 ? "xybdyinput_gwhead" : "xybdyinput_gwheadinterp");
        return;
    }
    if (!check_settings_and_heads(s)) return;
    if (!read_boundary_codes(s)) return;
    if (!set_up_aquifer(s)) return;
    if (!read_wells_or_static_fluxes(s)) return;
    if (!read_conductivity_and_porosity(s)) return;
    read_well_locations(s);
}

}  // namespace zavro
