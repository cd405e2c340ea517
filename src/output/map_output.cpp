// Set-up and ending of the gridded map outputs, and the map stream record.
#include "output/map_output.hpp"

#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "output/grid_writers.hpp"
#include "output/krl_outputs.hpp"
#include "output/map_step.hpp"
#include "output/output_steps.hpp"
#include "core/state/run_warnings.hpp"

namespace zavro {

bool map_output::open(int code, std::string_view prefix, std::string_view dataset_ext, std::string_view grid_ext,
                      int id, std::string_view name, bool) {
    format_code = code;
    path_prefix = prefix;
    dataset_extension = dataset_ext;
    grid_extension = grid_ext;
    dataset_name = name;
    frame_counter = 1;
    frames_written = 0;
    ended = false;
    if (code != map_format_ascii_dataset && code != map_format_binary_dataset) return true;
    std::string path = path_prefix + dataset_extension;
    const bool opened = code == map_format_binary_dataset
                            ? write_binary_dataset_header(path, file, id, name, grid.rows, grid.cols)
                            : write_ascii_dataset_header(path, file, id, name, grid.rows, grid.cols);
    if (opened) return true;
    store_error(59, {}, path_prefix + dataset_extension);
    error_state.fatal = 1;
    return false;
}

namespace {

// The values of a map as the writers take them, looked up at every frame:
// the arrays may be made after the map.
cell_values current_values(const map_output& m) {
    if (m.checked_values != nullptr) {
        const checked_array<double>& a = *m.checked_values;
        if (a.data == nullptr) return {};
        return {a.data + a.zero_based, a.count - a.zero_based};
    }
    if (m.table_values != nullptr) {
        const array2d<double>& table = *m.table_values;
        const double* row = table.row(m.table_row);
        if (row == nullptr) return {};
        return {row, table.row_length};
    }
    if (m.values != nullptr) return *m.values;
    return {};
}

}  // namespace

bool map_output::write_frame(double time, bool quiet) {
    if ((values == nullptr && checked_values == nullptr && table_values == nullptr) || grid.mask == nullptr)
        return true;
    const cell_values cells = current_values(*this);
    if (format_code == map_format_grid_files) {
        std::string path = map_folder_prefix(path_prefix) + dataset_name + dataset_extension + "." +
                           format_text("%04d", frame_counter) + grid_extension;
        if (!write_grid_file(path, grid, cells, quiet)) {
            stop_with_message(format_text("Can't open map for writing: %s\n", path.c_str()));
            return false;
        }
        ++frame_counter;
        ++frames_written;
        return true;
    }
    if ((format_code == map_format_ascii_dataset || format_code == map_format_binary_dataset) && file.is_open() &&
        !ended) {
        write_dataset_step(file.file, time, grid.rows, grid.cols, *grid.mask, cells,
                           format_code == map_format_binary_dataset);
        ++frames_written;
    }
    return true;
}

int map_format_code(const run_state& s) {
    if (s.map_ascii_frames) return map_format_grid_files;
    if (s.map_binary_datasets) return map_format_binary_dataset;
    if (s.use_plox_maps) return map_format_plox;
    if (s.map_datasets) return map_format_ascii_dataset;
    return map_format_none;
}

bool map_form_known(const run_state& s) {
    if (map_format_code(s) != map_format_none) return true;
    fail_with_message(format_text("Error: MAP_TYPE %d is not a map form of this version (0 grid files, "
                                  "1 ASCII datasets, 2 binary datasets)\n",
                                  s.run_parameters.map_type));
    return false;
}

map_grid run_map_grid(const run_state& s) {
    map_grid g;
    g.mask = &s.mask;
    g.north = s.north;
    g.south = s.south;
    g.east = s.east;
    g.west = s.west;
    g.rows = s.map_rows;
    g.cols = s.map_cols;
    g.cell_size = map_gridsize(s);  // the header is in the maps' own units
    return g;
}


void setup_map_outputs(run_state& s) {
    // The contaminant dataset of OV_CON_MAP holds its header and end card and
    // no frame: the contaminants' maps are their own concentration and mass
    // maps. The user hears so rather than find an empty dataset.
    if (map_kind_on(s, map_kind_contaminant_conc))
        give_run_warning(s, format_text("Warning: the OV_CON_MAP dataset %s holds no frames: the concentration and "
                                        "mass maps of each contaminant are written with the ALL_CONTAM_OUTPUT card, "
                                        "under the contaminant's output name (.conc and .mass).\n",
                                        s.ov_con_map_path.c_str()));

    bool any = krl_maps_wanted(s) || s.project_input.snow_temp_given;
    for (int k = 0; k < map_kind_count; ++k) any = any || map_kind_on(s, k);
    const int code = map_format_code(s);
    if (any && !map_form_known(s)) return;
    // The suspended sediment map exists only as a dataset.
    if (map_kind_on(s, map_kind_suspended_sediment) && code == map_format_grid_files)
        return fail_with_message("Error: the suspended sediment map (VOL_SED_SUSP card) is written only as a "
                                 "dataset (MAP_TYPE 1 or 2), not as grid files (MAP_TYPE 0)\n");

    // Work arrays of the maps and of the cell series, made once for the run.
    if (s.num_cells > 0) {
        if ((s.depth_given || s.in_celldepdis_location_given) && s.output_depth.empty())
            s.output_depth = vec1::zeroed(s.num_cells);
        if (s.discharge_given && s.flow_magnitude.empty()) s.flow_magnitude = vec1::zeroed(s.num_cells);
        if (s.gw_recharge_cum_given && s.gw_recharge_cum_map.empty())
            s.gw_recharge_cum_map = vec1::zeroed(s.num_cells);
        if (s.gw_recharge_inc_given && s.gw_recharge_inc_map.empty()) {
            s.gw_recharge_inc_map = vec1::zeroed(s.num_cells);
            s.gw_recharge_prev = vec1::zeroed(s.num_cells);  // the first increment is the whole recharge
        }
        make_sediment_map_arrays(s);
    }

    for (int kind : map_kinds_in_setup_order()) {
        const map_kind_row& row = map_kind_row_of(kind);
        if (!row.given(s)) continue;
        map_output& m = s.map_kind_outputs[static_cast<std::size_t>(kind)];
        m.grid = run_map_grid(s);
        m.values = row.values(s);
        if (!m.open(code, row.path(s), "", ".asc", map_kind_first_id + kind, row.dataset_name, s.super_quiet))
            return;
    }
    if (s.project_input.snow_temp_given) {
        if (s.num_cells > 0 && s.snow_temperature.empty()) s.snow_temperature = vec1::zeroed(s.num_cells);
        map_output& m = s.snow_temperature_map;
        m.grid = run_map_grid(s);
        m.values = &s.snow_temperature;
        if (!m.open(code, s.project_input.snow_temp_path, "", ".asc", snow_temperature_map_id, "Snow_Temperature",
                    s.super_quiet))
            return;
    }
    if (s.krl_on && s.krl_model != nullptr) setup_krl_outputs(*s.krl_model, s);
}

void finish_map_outputs(run_state& s) {
    // The maps end with the state at the end of the run (one writing process).
    if (process_context.rank == 0 && s.last_map_step != s.step_count) write_map_frames(s);
    if (error_state.fatal) return;

    // The flood grid: the largest depth of every cell over the run, one frame.
    if (s.flood_grid_given) write_flood_grid(s);
    if (error_state.fatal) return;

    for (map_output& m : s.map_kind_outputs) m.end();
    for (map_output& m : s.contaminant_map_outputs) m.end();
    s.snow_temperature_map.end();
}

}  // namespace zavro
