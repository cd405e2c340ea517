// The infiltration set-up of a run: the Green-Ampt parameters of every cell
// (from their maps or the GREEN_AMPT_INFILTRATION table), the layered soil
// types of the three-layer form, the area reduction, the initial soil
// moisture and the water table.
//
// The set-up stores the parameters in the units of the time loop:
// conductivities m/s (the inputs give cm/h), capillary heads m (the inputs
// give cm), area-reduction values v as 1 - v, the share of a cell that
// infiltrates. The soil records of the layered form keep cm and cm/h.
//
// Richards infiltration builds a soil column under every cell from the
// layered soil table (node spacings and water contents in cm and fractions).
// Long-term runs also read the surface and vegetation parameters of their
// evapotranspiration (albedo; with Penman-Monteith vegetation height,
// transmission coefficient, canopy resistance and wilting point).
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include <omp.h>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/layered_soil.hpp"
#include "input/lake_files.hpp"
#include "input/mapping_table.hpp"
#include "input/parameter_tables.hpp"
#include "input/setup_messages.hpp"
#include "input/setup_steps.hpp"
#include "core/state/run_warnings.hpp"
#include "overland/richards_setup.hpp"

namespace zavro {

namespace {

bool stopped() { return error_state.fatal == 1; }


bool table_present(const run_state& s, maptable_check label) {
    return s.mapping_table_given && s.maptable_present[label] != 0;
}

// Null for a vector that was not made.
vec1* destination(vec1& values) { return values.empty() ? nullptr : &values; }
ivec1* destination(ivec1& values) { return values.empty() ? nullptr : &values; }

// Where the values of one parameter came from, for messages: the map file,
// or the table of the mapping table file.
std::string value_source(const run_state& s, const file_handle& file, const std::string& path, int kind) {
    if (file.is_open()) return "map " + path;
    std::string keyword;
    maptable_card_from_kind(kind, keyword);
    return "the " + keyword + " table of " + s.mapping_table_path;
}

// Every cell's value of column `column` of the table of `kind` (or of the
// map that replaces it), in the units of the map or table, must lie within
// the column's physical range. False after a reported refusal.
bool cells_within_range(const run_state& s, const vec1& values, int kind, int column, const std::string& source) {
    const maptable_value_bound* bound = maptable_bound(kind, column);
    if (bound == nullptr) return true;
    for (int k = 1; k <= s.num_cells && k <= values.size(); ++k) {
        if (bound->holds(values[k])) continue;
        stop_with_message("Error: " + source + " gives " + cell_text(s, k) + " the " + std::string(bound->what) +
                          " " + bound->value_text(values[k]) + "; it must lie " + bound->range_text() +
                          ".\nProgram stopped.\n");
        return false;
    }
    return true;
}

void scale(vec1& values, double factor) {
    for (int k = 1; k <= values.size(); ++k) values[k] *= factor;
}

// Reads the map open on `file` when there is one, with the progress line
// `from_file` followed by the file name, or notes with `from_table` that the
// mapping table gave the values. False after a reported failure.
// Both forms are then held to the physical range of column `column` of the
// GREEN_AMPT_INFILTRATION table.
bool read_map_or_note_table(run_state& s, file_handle& file, const std::string& path, vec1& values,
                            std::string_view from_file, std::string_view from_table, int column) {
    const std::string source = value_source(s, file, path, maptable_kind::green_ampt_infiltration);
    if (file.is_open()) {
        std::string line(from_file);
        line += path;
        line += '\n';
        setup_progress(s, line);
        if (!read_cell_map(s, file, path, destination(values))) return false;
    } else {
        setup_progress(s, from_table);
    }
    return cells_within_range(s, values, maptable_kind::green_ampt_infiltration, column, source);
}

// Prints the message of a missing redistribution parameter on the error
// stream and stops the run.
void stop_redistribution_without(const char* message) {
    std::fputs(message, stderr);
    std::fputs("Program stopped.\n", stderr);
    raise_error(code_message_printed);
}

// The parameters that plain Green-Ampt and the redistribution form read per
// cell have no other source: a project that gives neither a map nor the
// table is refused before anything is read.
bool green_ampt_sources_given(const run_state& s) {
    struct source {
        int given;
        const char* what;
        const char* card;
    };
    const source sources[] = {
        {s.conductivity_given, "saturated hydraulic conductivity", "CONDUCTIVITY"},
        {s.capillary_given, "capillary head", "CAPILLARY"},
        {s.porosity_given, "porosity", "POROSITY"},
    };
    for (const source& p : sources) {
        if (p.given == 1) continue;
        // A table whose index map is missing was taken as absent: name the map.
        std::string table_note;
        if (s.mapping_table_given) {
            const std::string missing =
                missing_index_map_text(s.mapping_table_path, maptable_kind::green_ampt_infiltration);
            table_note = missing.empty() ? " (mapping table file " + s.mapping_table_path + " holds no such table)"
                                         : " (" + missing + ")";
        }
        stop_with_message(format_text("Error: Green-Ampt infiltration needs the %s of every cell: give its map "
                                      "(card %s) or the GREEN_AMPT_INFILTRATION table of the mapping table file"
                                      "%s.\nProgram stopped.\n",
                                      p.what, p.card, table_note.c_str()));
        return false;
    }
    return true;
}

// The Brooks-Corey relations of the redistribution form need a positive
// pore-size distribution index and pore space above the residual content.
bool redistribution_parameters_usable(run_state& s) {
    for (int k = 1; k <= s.num_cells; ++k) {
        if (!(s.pore_index[k] > 0)) {
            stop_with_message(format_text("Error: cell %d has the pore distribution index %g; Green-Ampt with "
                                          "redistribution needs a positive index in every cell.\nProgram stopped.\n",
                                          k, s.pore_index[k]));
            return false;
        }
        if (!(s.residual_sat[k] < s.porosity[k])) {
            stop_with_message(format_text("Error: cell %d has the residual saturation %g and the porosity %g; "
                                          "Green-Ampt with redistribution needs a residual saturation below the "
                                          "porosity.\n"
                                          "Program stopped.\n",
                                          k, s.residual_sat[k], s.porosity[k]));
            return false;
        }
    }
    return true;
}

void read_green_ampt_parameters(run_state& s) {
    if (!green_ampt_sources_given(s)) return;
    if (table_present(s, maptable_check::ga_infiltration)) {
        index_map_grid grid = run_index_map_grid(s);
        const maptable_destinations columns = {destination(s.conductivity), destination(s.capillary),
                                               destination(s.porosity),     destination(s.pore_index),
                                               destination(s.residual_sat), destination(s.field_capacity),
                                               destination(s.wilting_point)};
        if (read_mapping_table(s.use_plox_maps, s.mapping_table_path, maptable_kind::green_ampt_infiltration, columns,
                               grid) == 0 ||
            stopped())
            return;
    }

    if (!read_map_or_note_table(s, s.conductivity_file, s.conductivity_path, s.conductivity,
                                "reading saturated hydraulic conductivity map from file: ",
                                "reading saturated hydraulic conductivity table and map from the master table file\n", 0))
        return;
    scale(s.conductivity, 1.0 / 360000.0);  // cm/h to m/s

    if (!read_map_or_note_table(s, s.capillary_file, s.capillary_path, s.capillary,
                                "reading capillary drive map from file: ",
                                "reading capillary drive map from the master table file\n", 1))
        return;
    scale(s.capillary, 1.0 / 100.0);  // cm to m

    if (!read_map_or_note_table(s, s.porosity_file, s.porosity_path, s.porosity,
                                "reading porosity map from file: ",
                                "reading porosity table and map from the master table file\n", 2))
        return;

    if (!scheme_of(s).redistributes) return;
    // The given flags stand for the map card or the Green-Ampt table.
    if (s.pore_index_given != 1)
        return stop_redistribution_without("For infiltration redistribution, pore index map must be specified\n");
    if (!read_map_or_note_table(s, s.pore_index_file, s.pore_index_path, s.pore_index,
                                "reading pore distribution index map from file: ",
                                "reading pore distribution index map from master table file\n", 3))
        return;
    if (s.residual_sat_given != 1)
        return stop_redistribution_without(
            "For infiltration redistribution, residual saturation map must be specified\n");
    if (!read_map_or_note_table(s, s.residual_sat_file, s.residual_sat_path, s.residual_sat,
                                "reading residual saturation map from file: ",
                                "reading residual saturation map from the master table file\n", 4))
        return;
    redistribution_parameters_usable(s);
}

// A soil layer deeper than 1 km is no soil layer, cm.
constexpr double max_layer_thickness_cm = 1e5;

// Every soil type that a cell of the layered form uses must let water through
// each of its three layers and hold some, and its two upper layers must have
// a thickness: the infiltration and the exfiltration divide by all of them.
bool layered_soils_usable(run_state& s) {
    const std::string source = table_present(s, maptable_check::multi_layer_ga_infiltration)
                                   ? "the MULTI_LAYER_SOIL table of " + s.mapping_table_path
                                   : "the soil layer file " + s.soil_layer_input_file_path;
    for (int k = 1; k <= s.num_cells; ++k) {
        const int type = s.soiltype[k];
        const soil_layer_record& soil = s.soil_layer_block[static_cast<std::size_t>(type)];
        for (int layer = 0; layer < 3; ++layer) {
            if (!(soil.KS[layer] > 0 && soil.THETAS[layer] > 0 && (layer == 2 || soil.thickness[layer] > 0))) {
                stop_with_message(format_text(
                    "Error: soil type %d of cell %d has, in layer %d, the saturated hydraulic conductivity %g cm/h, "
                    "the porosity %g and the thickness %g cm.\nThe layered Green-Ampt infiltration needs a positive "
                    "conductivity and porosity in every layer, and a positive thickness in layers 1 and 2; is the "
                    "soil type missing from the soil table?\nProgram stopped.\n",
                    type, k, layer + 1, soil.KS[layer], soil.THETAS[layer], layer < 2 ? soil.thickness[layer] : 0.0));
                return false;
            }
            // The ranges of the single-layer table hold for every layer.
            struct layer_value {
                double value;
                int column;  // of the GREEN_AMPT_INFILTRATION table
            };
            const layer_value values[] = {{soil.KS[layer], 0}, {soil.mlga_hc[layer], 1}, {soil.THETAS[layer], 2}};
            for (const layer_value& v : values) {
                const maptable_value_bound* bound = maptable_bound(maptable_kind::green_ampt_infiltration, v.column);
                if (bound->holds(v.value)) continue;
                stop_with_message(format_text("Error: %s gives soil type %d (%s) in layer %d the %s %s; it must lie "
                                              "%s.\nProgram stopped.\n",
                                              source.c_str(), type, cell_text(s, k).c_str(), layer + 1,
                                              std::string(bound->what).c_str(), bound->value_text(v.value).c_str(),
                                              bound->range_text().c_str()));
                return false;
            }
            if (!(soil.THETA[layer] >= 0 && soil.THETA[layer] <= soil.THETAS[layer])) {
                stop_with_message(format_text("Error: %s gives soil type %d (%s) in layer %d the initial moisture %g "
                                              "with the porosity %g; the initial moisture must lie from 0 to the "
                                              "porosity.\nProgram stopped.\n",
                                              source.c_str(), type, cell_text(s, k).c_str(), layer + 1,
                                              soil.THETA[layer], soil.THETAS[layer]));
                return false;
            }
            if (layer < 2 && !(soil.thickness[layer] <= max_layer_thickness_cm)) {
                stop_with_message(format_text("Error: %s gives soil type %d (%s) in layer %d the thickness %g cm; it "
                                              "must be a positive number of at most %g cm.\nProgram stopped.\n",
                                              source.c_str(), type, cell_text(s, k).c_str(), layer + 1,
                                              soil.thickness[layer], max_layer_thickness_cm));
                return false;
            }
        }
    }
    return true;
}

void read_layered_soils(run_state& s) {
    if (table_present(s, maptable_check::multi_layer_ga_infiltration)) {
        if (read_multi_layer_soil_parameters(s.mapping_table_path, s.soiltype, s.soil_layer_block, s.north, s.south,
                                             s.east, s.west, s.map_rows, s.map_cols, s.mask, s.rows, s.cols) < 0 ||
            stopped())
            return;
    } else {
        setup_progress(s, format_text("reading soil map from file: %s\n", s.soil_type_map_path.c_str()));
        // An index map: every active cell's soil type lies within the block of records.
        if (!read_cell_index_map(s, s.soil_type_map_file, s.soil_type_map_path, destination(s.soiltype))) return;
        const bool read = read_soil_layer_file(s.soil_layer_file, s.soil_layer_block);
        s.soil_layer_file.close();
        if (!read) return;
    }
    if (!layered_soils_usable(s)) return;

    for (int k = 1; k <= s.num_cells; ++k) {
        const soil_layer_record& soil = s.soil_layer_block[static_cast<std::size_t>(s.soiltype[k])];
        s.surface_moisture[k] = soil.THETA[0];
        for (int layer = 1; layer <= 3; ++layer) s.THETA_ML[k][layer] = soil.THETA[layer - 1];
    }
}

// The initial soil moisture of the Green-Ampt forms: the moisture map, or
// the GREEN_AMPT_INITIAL_SOIL_MOISTURE table.
void read_initial_moisture(run_state& s) {
    if (s.moisture_given != 1) {
        if (scheme_of(s).cell_soils)
            stop_with_message("Error: Green-Ampt infiltration needs the initial soil moisture of every cell: give "
                              "its map (card MOISTURE) or the GREEN_AMPT_INITIAL_SOIL_MOISTURE table of the mapping "
                              "table file.\nProgram stopped.\n");
        return;
    }
    const std::string source =
        value_source(s, s.moisture_file, s.moisture_path, maptable_kind::green_ampt_initial_soil_moisture);
    if (s.moisture_file.is_open()) {
        setup_progress(s, format_text("reading soil moisture map from file: %s\n", s.moisture_path.c_str()));
        if (!read_cell_map(s, s.moisture_file, s.moisture_path, destination(s.moisture))) return;
    } else {
        const bool table = table_present(s, maptable_check::ga_soil_moisture);
        if (!table && scheme_of(s).cell_soils)
            return stop_with_message("Error: Green-Ampt infiltration needs the initial soil moisture of every cell, "
                                     "but the mapping table file " + s.mapping_table_path +
                                     " holds no GREEN_AMPT_INITIAL_SOIL_MOISTURE table and no MOISTURE map is "
                                     "given.\nProgram stopped.\n");
        setup_progress(s, "reading soil moisture table and map from the master table file\n");
        if (!table) return;
        index_map_grid grid = run_index_map_grid(s);
        if (read_mapping_table(s.use_plox_maps, s.mapping_table_path, maptable_kind::green_ampt_initial_soil_moisture,
                               {destination(s.moisture)}, grid) == 0 ||
            stopped())
            return;
    }
    if (!scheme_of(s).cell_soils) return;
    if (!cells_within_range(s, s.moisture, maptable_kind::green_ampt_initial_soil_moisture, 0, source)) return;
    // The soil cannot start wetter than its pore space: the storage deficit
    // that drives the front would be negative.
    for (int k = 1; k <= s.num_cells && k <= s.moisture.size() && k <= s.porosity.size(); ++k) {
        if (s.moisture[k] <= s.porosity[k]) continue;
        return stop_with_message(format_text("Error: %s gives %s the initial soil moisture %g, above its porosity "
                                             "%g; the initial moisture must not exceed the porosity.\n"
                                             "Program stopped.\n",
                                             source.c_str(), cell_text(s, k).c_str(), s.moisture[k],
                                             s.porosity[k]));
    }
    // Below the residual content the effective saturation of the
    // redistribution form would be negative.
    if (!scheme_of(s).redistributes) return;
    for (int k = 1; k <= s.num_cells && k <= s.moisture.size() && k <= s.residual_sat.size(); ++k) {
        if (s.moisture[k] >= s.residual_sat[k]) continue;
        return stop_with_message(format_text("Error: %s gives %s the initial soil moisture %g, below its residual "
                                             "saturation %g; Green-Ampt with redistribution needs an initial "
                                             "moisture at or above the residual saturation.\nProgram stopped.\n",
                                             source.c_str(), cell_text(s, k).c_str(), s.moisture[k],
                                             s.residual_sat[k]));
    }
}

// The share of every cell that infiltrates: 1 - the value of the area
// reduction map or table; 1 where neither gives a value.
void read_area_reduction(run_state& s) {
    if (!s.area_reduction_given) return;
    if (!s.area_reduction_path.empty()) {
        file_handle file;
        std::string name = s.area_reduction_path;
        if (!file.open(name, "r"))
            return stop_with_message(
                format_text("Can't open area reduction file named: %s\n", s.area_reduction_path.c_str()) +
                card_line_text("area_reduction"));
        setup_progress(s, format_text("reading area reduction map from file: %s\n", s.area_reduction_path.c_str()));
        if (!read_cell_map(s, file, s.area_reduction_path, destination(s.area_reduction))) return;
        if (!cells_within_range(s, s.area_reduction, maptable_kind::area_reduction, 0, "map " + s.area_reduction_path))
            return;
    } else if (table_present(s, maptable_check::area_reduction)) {
        setup_progress(s, "reading area reduction map from the mapping table file.\n");
        index_map_grid grid = run_index_map_grid(s);
        if (read_mapping_table(s.use_plox_maps, s.mapping_table_path, maptable_kind::area_reduction,
                               {destination(s.area_reduction)}, grid) == 0 ||
            stopped())
            return;
    }
    for (int k = 1; k <= s.area_reduction.size(); ++k) s.area_reduction[k] = 1.0 - s.area_reduction[k];
}

// The water table (m) and, with saturated groundwater, the aquifer bottom,
// which may not lie above the ground.
void read_water_table_and_aquifer_bottom(run_state& s) {
    if (!s.water_table_given) return;
    if (scheme_of(s).redistributes && !(s.soil_moist_depth > 0))
        return stop_with_message(format_text("Error: the soil moisture depth (card SOIL_MOIST_DEPTH) is %g m; "
                                             "groundwater exfiltrates through that depth of soil and it must be "
                                             "positive.\n"
                                             "Program stopped.\n",
                                             s.soil_moist_depth / 100.0));
    setup_progress(s, format_text("reading water table map from file: %s\n", s.water_table_path.c_str()));
    if (!read_cell_map(s, s.water_table_file, s.water_table_path, destination(s.elevgw))) return;
    alloc_double_vector(s.exfil_depth_cell, s.num_cells, "exfil_depth_cell");
    if (s.gw_simulation) {
        setup_progress(s, format_text("reading aquifer bottom map from file: %s\n", s.aquifer_bottom_path.c_str()));
        if (!read_cell_map(s, s.aquifer_bottom_file, s.aquifer_bottom_path, destination(s.bottom_elev))) return;
        // Aquifers reach a few km below the ground at most: a deeper bottom is a
        // typing error or a no-data mark, and would fill the cell with a column
        // of water beyond any aquifer's.
        constexpr double deepest_aquifer_bottom = 10000.0;  // m below the ground
        for (int k = 1; k <= s.num_cells && k <= s.bottom_elev.size(); ++k)
            if (s.elevation[k] - s.bottom_elev[k] > deepest_aquifer_bottom)
                return stop_with_message(format_text(
                    "Error: map %s gives %s the aquifer bottom %.10g m, %.10g m below its ground elevation %.10g m; an "
                    "aquifer bottom lies at most %g m below the ground.\n",
                    s.aquifer_bottom_path.c_str(), cell_text(s, k).c_str(), s.bottom_elev[k],
                    s.elevation[k] - s.bottom_elev[k], s.elevation[k], deepest_aquifer_bottom));
    } else if (scheme_of(s).solves_columns) {
        // Without an aquifer model the column ends one aquifer node below the water table.
        s.aquifer_delta_z = 0.1;
        for (int k = 1; k <= s.num_cells && k <= s.bottom_elev.size(); ++k) s.bottom_elev[k] = s.elevgw[k] - 0.1;
    } else {
        return;
    }
    for (int k = 1; k <= s.num_cells && k <= s.bottom_elev.size(); ++k) {
        if (s.bottom_elev[k] < s.elevation[k]) continue;
        setup_progress(s, format_text("Aquifer bottom elevation %lf for cell %d is at or above ground surface "
                                      "elevation %lf \n",
                                      s.bottom_elev[k], k, s.elevation[k]));
        setup_progress(s, "Aquifer bottom elevation set to ground elevation \n");
        s.bottom_elev[k] = s.elevation[k];
    }
}

// The Richards soil columns: the soil table (from the soil layer file when
// it is open, else from the mapping table file) gives the soil types and the
// node count of every cell; the columns are made with room for the largest,
// then filled from the soil records and, with a water table, laid out down
// to it.
void read_richards_soil_table(run_state& s) {
    if (!scheme_of(s).solves_columns) return;
    setup_progress(s, "Reading Soil Table", console_rule::unless_super_quiet, false);
    ivec1 node_counts = ivec1::zeroed(s.num_cells);
    vec1 no_long_term_values;
    int nodes = 0;
    if (s.soil_layer_file.is_open()) {
        // The soil layer file gives the soil types; the soil map says which
        // cell has which.
        setup_progress(s, format_text("reading soil map from file: %s\n", s.soil_type_map_path.c_str()));
        if (!read_cell_index_map(s, s.soil_type_map_file, s.soil_type_map_path, destination(s.soiltype))) return;
        nodes = read_richards_soil_layers(s.soil_layer_file, s.num1, s.num2, s.num3, s.richards_c_option, s.num_cells,
                                          node_counts, s.elevation, s.bottom_elev, s.aquifer_delta_z,
                                          s.water_table_given, s.soiltype, s.long_term,
                                          s.long_term ? s.albedo : no_long_term_values,
                                          s.long_term ? s.vheight : no_long_term_values,
                                          s.long_term ? s.tcoeff : no_long_term_values,
                                          s.long_term ? s.canopy : no_long_term_values, 0, s.numtot,
                                          s.soil_layer_block);
        s.soil_layer_file.close();
    } else {
        nodes = read_richards_mapping_table(s.mapping_table_path, s.num1, s.num2, s.num3, s.richards_c_option,
                                            s.num_cells, node_counts, s.elevation, s.bottom_elev, s.aquifer_delta_z,
                                            s.water_table_given, s.soiltype, s.long_term, s.north, s.south, s.east,
                                            s.west, s.map_rows, s.map_cols, s.mask, s.rows, s.cols, s.numtot,
                                            s.soil_layer_block);
    }
    setup_progress(s, "   Done\n", console_rule::unless_super_quiet, false);
    if (nodes < 0 || stopped()) return;
    if (nodes == 0)
        return stop_with_message(format_text("Error: no Richards soil table was found for the retention option %d "
                                             "(card RICHARDS_C_OPTION).\nProgram stopped.\n",
                                             s.richards_c_option));
    s.soil_nodes_per_column = nodes;

    richards_columns& c = s.richards;
    c.richards_k_option = s.richards_k_option;
    c.richards_weight = s.richards_weight;
    c.richards_c_option = s.richards_c_option;
    c.richards_upper_option = s.richards_upper_option;
    c.richards_iter_max = s.richards_iter_max;
    c.richards_dtheta_max = s.richards_dtheta_max;
    c.water_table_given = s.water_table_given;
    if (!check_richards_settings(c)) return report_error(error_state);
    const std::string face_warning = richards_surface_face_warning(c);
    if (!face_warning.empty()) {
        setup_progress(s, face_warning);
        keep_run_warning(s, face_warning);
    }
    if (!allocate_richards_columns(c, s.num_cells, nodes, std::max(1, omp_get_max_threads())))
        return stop_with_message("Error allocating memory for variable PHEAD\n");
    for (int k = 1; k <= s.num_cells; ++k) c.numcells[k] = node_counts[k];

    if (s.root_depth.empty()) alloc_double_vector(s.root_depth, s.num_cells, "root_depth");
    for (int k = 1; k <= s.num_cells; ++k) {
        const double soil_depth = s.soil_moist_depth / 100.0;  // m
        s.root_depth[k] = s.long_term && s.et_calc_penman && !s.vheight.empty() ? std::min(s.vheight[k], soil_depth)
                                                                                 : soil_depth;
    }

    setup_progress(s, "Initialize Richards Params", console_rule::unless_super_quiet, false);
    richards_setup_cells cells;
    cells.num_cells = s.num_cells;
    cells.gridsize = s.gridsize;
    cells.soil_layer_block = s.soil_layer_block.data();
    cells.soiltype = s.soiltype.data();
    cells.num1 = s.num1.data();
    cells.num2 = s.num2.data();
    cells.num3 = s.num3.data();
    cells.elevation = s.elevation.data();
    cells.elevgw = s.elevgw.data();
    cells.bottom_elev = s.bottom_elev.data();
    cells.aquifer_delta_z = s.aquifer_delta_z;
    cells.gw_simulation = s.gw_simulation;
    cells.gw_assign_theta = s.gw_assign_theta;
    cells.long_term = s.long_term;
    cells.root_depth = s.root_depth.data();
    cells.moisture = s.moisture.data();
    cells.yes_exfil = s.yes_exfil.data();
    cells.totaldz = s.totaldz.data();
    cells.avgks = s.avgks.data();
    if (!init_richards_soil_columns(c, cells, &s.summary_file)) return report_error(error_state);

    const double step_hours = s.timestep / 3600.0;
    for (int k = 1; k <= s.num_cells; ++k) {
        c.dtr[k] = step_hours;
        if (s.water_table_given && s.yes_exfil[k] == 1) s.exfil_present = 1;
        s.surface_moisture[k] = c.THETA[k][1];
    }
    setup_progress(s, "   Done\n", console_rule::unless_super_quiet, false);
}

// The evapotranspiration parameters of a long-term run: the EVAPOTRANSPIRATION
// table first, then the maps that replace its columns. Event runs read none.
void read_et_parameters(run_state& s) {
    if (!s.long_term) return;
    const bool table = table_present(s, maptable_check::evapotranspiration);
    if (table) {
        index_map_grid grid = run_index_map_grid(s);
        const maptable_destinations columns = {destination(s.albedo), destination(s.vheight), destination(s.tcoeff),
                                               destination(s.canopy), nullptr, nullptr, nullptr};
        if (read_mapping_table(s.use_plox_maps, s.mapping_table_path, maptable_kind::evapotranspiration, columns,
                               grid) == 0 ||
            stopped())
            return;
    }
    struct et_map {
        int given;
        file_handle& file;
        const std::string& path;
        vec1& values;
        const char* from_file;
        const char* from_table;
        int column;  // of the EVAPOTRANSPIRATION table, -1 for none
    };
    const et_map albedo = {s.albedo_given, s.albedo_file, s.albedo_path, s.albedo,
                           "reading albedo map from file: %s\n",
                           "reading albedo table and map from the master table file\n", 0};
    const et_map penman[] = {
        {s.vheight_given, s.vheight_file, s.vheight_path, s.vheight, "reading vegetation-height map from file: %s\n",
         "reading vegetation-height table and map from the master table file\n", 1},
        {s.tcoeff_given, s.tcoeff_file, s.tcoeff_path, s.tcoeff, "reading transmission-coefficient map from file: %s\n",
         "reading transmission-coefficient table and map from the master table file\n", 2},
        {s.canopy_given, s.canopy_file, s.canopy_path, s.canopy, "reading canopy resistance map from file: %s\n",
         "reading canopy resistance table and map from the master table file\n", 3},
        {s.wilting_point_given, s.wilting_point_file, s.wilting_point_path, s.wilting_point,
         "reading wilting point map from file: %s\n",
         "reading wilting point table and map from the master table file\n", -1},
    };
    const auto read_one = [&s](const et_map& m) {
        if (!m.given) return true;
        if (m.file.is_open()) {
            setup_progress(s, format_text(m.from_file, m.path.c_str()));
            if (!read_cell_map(s, m.file, m.path, destination(m.values))) return false;
            if (m.column >= 0 &&
                !cells_within_range(s, m.values, maptable_kind::evapotranspiration, m.column, "map " + m.path))
                return false;
        } else {
            setup_progress(s, m.from_table);
        }
        return !stopped();
    };
    if (!read_one(albedo)) return;
    if (!s.et_calc_penman) return;
    for (const et_map& m : penman)
        if (!read_one(m)) return;
}

}  // namespace

void read_infiltration_parameters(run_state& s) {
    // Without infiltration only an aquifer needs the water table.
    if (!scheme_of(s).infiltrates)
        return read_water_table_and_aquifer_bottom(s);

    read_area_reduction(s);
    if (stopped()) return;
    if (scheme_of(s).cell_soils) {
        read_green_ampt_parameters(s);
        if (stopped()) return;
    }
    if (scheme_of(s).has_layers) {
        read_layered_soils(s);
        if (stopped()) return;
    }

    read_et_parameters(s);
    if (stopped()) return;
    read_initial_moisture(s);
    if (stopped()) return;
    read_water_table_and_aquifer_bottom(s);
    if (stopped()) return;
    read_richards_soil_table(s);
}

}  // namespace zavro
