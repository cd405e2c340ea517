// The overland parameters of every cell: canopy interception, overland
// lakes, retention depths and Manning roughness (with the roughness kept for
// snow periods).
#include <algorithm>
#include <string>

#include "channel/card_word.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/lake_files.hpp"
#include "input/mapping_table.hpp"
#include "input/parameter_tables.hpp"
#include "input/setup_messages.hpp"
#include "input/setup_steps.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

bool stopped() { return error_state.fatal == 1; }

bool table_present(const run_state& s, maptable_check label) {
    return s.mapping_table_given && s.maptable_present[label] != 0;
}

// Null for a vector that was not made (a grid without cells).
vec1* destination(vec1& values) { return values.empty() ? nullptr : &values; }

// Reads the table of `kind` into up to two per-cell destinations; false after
// a reported failure.
bool read_table(run_state& s, int kind, vec1* first, vec1* second = nullptr) {
    index_map_grid grid = run_index_map_grid(s);
    read_mapping_table(s.use_plox_maps, s.mapping_table_path, kind, {first, second}, grid);
    return !stopped();
}

void fill(vec1& values, double value) {
    for (int k = 1; k <= values.size(); ++k) values[k] = value;
}

}  // namespace

void read_interception_parameters(run_state& s) {
    if (!s.interception_coeff_given) return;
    if (table_present(s, maptable_check::interception) &&
        !read_table(s, maptable_kind::interception, destination(s.icep_stor), destination(s.icep_coef)))
        return;

    if (s.storage_capacity_file.is_open()) {
        setup_progress(s, format_text("reading interception storage from file: %s\n", s.storage_capacity_path.c_str()),
                       console_rule::unless_super_quiet);
        if (!read_cell_map(s, s.storage_capacity_file, s.storage_capacity_path, destination(s.icep_stor))) return;
    } else {
        setup_progress(s, "reading interception storage table and map from master table file\n",
                       console_rule::unless_super_quiet);
    }
    if (s.interception_coeff_file.is_open()) {
        setup_progress(s,
                       format_text("reading interception coeff. from file: %s\n", s.interception_coeff_path.c_str()),
                       console_rule::unless_super_quiet);
        if (!read_cell_map(s, s.interception_coeff_file, s.interception_coeff_path, destination(s.icep_coef))) return;
    } else {
        setup_progress(s, "reading interception coeff. table and map from the master table file\n",
                       console_rule::unless_super_quiet);
    }
    // The coefficient is the fraction of the rain beyond the free store that
    // the canopy keeps: outside 0..1 the canopy would make or take water.
    for (int k = 1; k <= s.icep_coef.size(); ++k)
        if (!(s.icep_coef[k] >= 0.0 && s.icep_coef[k] <= 1.0))
            return stop_with_message(format_text("Error: the interception coefficient of grid cell %d is %f; it is "
                                                 "the fraction of the rain the canopy keeps once its storage is "
                                                 "full and must lie between 0 and 1.  Program terminated.\n",
                                                 k, s.icep_coef[k]));
}

void read_overland_lake_map(run_state& s) {
    if (!s.overland_lake_map_given) return;
    setup_progress(s, format_text("reading overland lake map from file: %s\n", s.overland_lake_map_path.c_str()),
                   console_rule::unless_super_quiet);
    if (!read_cell_index_map(s, s.overland_lake_map_file, s.overland_lake_map_path,
                             s.oland_lake_mask.empty() ? nullptr : &s.oland_lake_mask))
        return;

    // The map reader keeps identifiers within 0..9,999, so the largest one
    // bounds the lake records that follow.
    int largest = 0;
    for (int k = 1; k <= s.num_cells; ++k) {
        s.oland_lake_new[k] = s.oland_lake_mask[k];
        largest = std::max(largest, s.oland_lake_mask[k]);
    }
    s.num_overland_lakes = largest;
    s.overland_lakes = one_based_vector<overland_lake>::zeroed(largest);
    // A lake level stands within the margin of the grid's ground that the
    // channels' lake levels keep: far above the highest ground no lake holds.
    const number_range stages =
        channel_elevation_range(s.elevation.empty() ? nullptr : s.elevation.data(), s.num_cells);
    const bool read = read_overland_lake_file(s.overland_lake_data_file, largest, s.overland_lakes, stages);
    s.overland_lake_data_file.close();
    if (!read) return;

    for (int l = 1; l <= largest; ++l) {
        s.overland_lakes[l].num_cells = 0;
        s.overland_lakes[l].volume = 0.0;
    }
    const double cell_area = s.gridsize * s.gridsize;
    for (int k = 1; k <= s.num_cells; ++k) {
        const int l = s.oland_lake_mask[k];
        if (l <= 0) continue;
        overland_lake& lake = s.overland_lakes[l];
        ++lake.num_cells;
        if (s.elevation[k] > lake.water_surface_elevation)
            return stop_with_message(
                format_text("There is a lake cell in lake %d that is above the initial lake water surface\n"
                            "elevation in that lake, which is specified as %f.  This situation is not\n"
                            "physically realistic.  Check your lake map.  Program terminated.\n",
                            l, lake.water_surface_elevation));
        lake.volume += (lake.water_surface_elevation - s.elevation[k]) * cell_area;
    }
    // The lake file needs a LAKE card for every number up to the largest of
    // the map; a number the map gives no cell is a lake that holds nothing.
    for (int l = 1; l <= largest; ++l)
        if (s.overland_lakes[l].num_cells == 0)
            emit_run_warning(
                format_text("Warning: overland lake %d has a LAKE card in the file %s, but the overland "
                            "lake map %s gives it no cell: it covers no cell of the grid.\n",
                            l, s.overland_lake_file_path.c_str(), s.overland_lake_map_path.c_str()));
}

void read_retention_depths(run_state& s) {
    // RETEN_DEPTH names a map, or (without a readable file) the RETENTION table.
    if (s.reten_depth_map_given) {
        if (s.reten_depth_file.is_open()) {
            setup_progress(s, format_text("reading retention storage map from file: %s\n", s.reten_depth_path.c_str()));
            if (!read_cell_map(s, s.reten_depth_file, s.reten_depth_path, destination(s.retent_dep))) return;
            // A map depth obeys the range of the RETENTION card it stands for
            // (the table's rows are checked as they are read).
            const maptable_value_bound* bound = maptable_bound(maptable_kind::retention, 0);
            for (int k = 1; k <= s.retent_dep.size(); ++k) {
                if (bound->holds(s.retent_dep[k])) continue;
                return stop_with_message(format_text("Error: the retention depth %s at %s of map %s lies outside "
                                                     "the range of the RETENTION card, %s.\n",
                                                     bound->value_text(s.retent_dep[k]).c_str(), cell_text(s, k).c_str(),
                                                     s.reten_depth_path.c_str(), bound->range_text().c_str()));
            }
        } else {
            setup_progress(s, "reading retention storage table and map from master table file\n");
            if (table_present(s, maptable_check::retention) &&
                !read_table(s, maptable_kind::retention, destination(s.retent_dep)))
                return;
        }
        for (int k = 1; k <= s.retent_dep.size(); ++k) s.retent_dep[k] /= 1000.0;  // mm to m
    } else if (s.reten_depth_given) {
        fill(s.retent_dep, s.uniform_retention_depth / 1000.0);
    } else {
        fill(s.retent_dep, 0.0);
    }
}

void read_roughness(run_state& s) {
    if (!s.roughness_given) {
        const double n = s.manning_n;
        if (!(n > 1e-6)) {
            // A ROUGHNESS table whose index map is missing was taken as absent: say so.
            const std::string missing =
                s.mapping_table_given ? missing_index_map_text(s.mapping_table_path, maptable_kind::roughness) : "";
            return stop_with_message(
                format_text("\nInvalid spatially uniform overland flow Manning n value=%lf\nZAVRO exiting.\n", n) +
                (missing.empty() ? "" : "  (No roughness values: " + missing + ".)\n") + card_line_text("manning_n"));
        }
        fill(s.dist_rough, n);
        return;
    }

    const std::string source = s.roughness_file.is_open() ? "map " + s.roughness_path
                                                          : "the ROUGHNESS table of " + s.mapping_table_path;
    if (s.roughness_file.is_open()) {
        setup_progress(s, format_text("reading roughness map from file: %s\n", s.roughness_path.c_str()));
        if (!read_cell_map(s, s.roughness_file, s.roughness_path, destination(s.dist_rough))) return;
    } else {
        setup_progress(s, "reading roughness table and map from master table file\n");
        if (table_present(s, maptable_check::roughness) &&
            !read_table(s, maptable_kind::roughness, destination(s.dist_rough)))
            return;
        if (table_present(s, maptable_check::rough_exp)) {
            setup_progress(s, "reading roughness_exp table and map from master table file\n");
            if (s.roughness_exp.empty()) alloc_double_vector(s.roughness_exp, s.num_cells, "roughness_exp");
            if (!read_table(s, maptable_kind::rough_exp, destination(s.roughness_exp))) return;
        }
    }
    // A roughness that is not positive (or not a number) would stall the
    // flow; one beyond any surface's is a value typed wrong.
    const maptable_value_bound* bound = maptable_bound(maptable_kind::roughness, 0);
    for (int k = 1; k <= s.num_cells; ++k) {
        if (s.dist_rough[k] > 0.0 && bound->holds(s.dist_rough[k])) continue;
        return stop_with_message(format_text("Overland Manning n=%g at %s from %s; it must be above 0 and at most "
                                             "%g, as on the MANNING_N card.  Program terminating.\n",
                                             s.dist_rough[k], cell_text(s, k).c_str(), source.c_str(), bound->high));
    }
}

void setup_snow_flow_roughness(run_state& s) {
    if (!s.snow_roughness_given) return;
    if (!s.snow_darcy_given) {
        alloc_double_vector(s.dist_rough_copy, s.num_cells, "dist_rough_copy");
        for (int k = 1; k <= s.dist_rough_copy.size(); ++k) s.dist_rough_copy[k] = s.dist_rough[k];
        return;
    }
    s.snow_roughness_given = 0;
    setup_progress(s,
                   "Both manning and darcy flow are turned on for when snow is present \n"
                   "Turning off manning flow for when snow is present.  Darcy still turned on. \n",
                   console_rule::always, false);
}

}  // namespace zavro
