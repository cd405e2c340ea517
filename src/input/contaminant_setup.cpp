// The contaminant set-up: the contaminants of the mapping table's
// CONTAMINANT_TRANSPORT table (or one uniform set of values), the soil layers
// of the constituent columns, the load map of the first contaminant and the
// sediment-bound work matrices.
#include <array>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/mapping_table.hpp"
#include "input/parameter_tables.hpp"
#include "input/quality_steps.hpp"
#include "input/setup_messages.hpp"
#include "quality/constituent_arrays.hpp"

namespace zavro {

namespace {

// The contaminants of the mapping table's contaminant table; false when the
// table could not be read (the reader has reported why).
bool read_contaminant_values(run_state& s) {
    s.contam_from_mapping_table = 1;
    setup_progress(s, "reading contaminant transport table and map from master table file\n",
                   console_rule::unless_super_quiet);
    const std::array<array2d<double>*, 8> values = {&s.ov_disp_coefs,       &s.ov_decay_coefs,
                                                    &s.ov_uptake_rates,     &s.ov_mass_loads,
                                                    &s.gw_constituent_conc, &s.constituent_conc,
                                                    &s.soil_partition_coefs, &s.constituent_max_conc};
    index_map_grid grid = run_index_map_grid(s);
    int count = s.num_contaminants;
    const int read = read_contaminant_table(s.mapping_table_path, values, s.precip_conc, s.water_soil_partition_coef,
                                            grid, s.num_cells, count, s.contam_descriptions,
                                            s.contam_output_names);
    if (read == 0) return false;
    s.num_contaminants = count;
    return true;
}

// No contaminant count: the run has no contaminants to carry. The uniform
// cards give values but no contaminant (no count, no rain concentration, no
// initial concentration), so overland transport without a contaminant table
// would carry nothing: the run is refused, saying what is missing.
void refuse_missing_count(run_state& s) {
    s.num_contaminants = 0;
    emit_error_text(error_log_file,
                    "Overland constituent transport (OV_CON_TRANS) needs the CONTAMINANT_TRANSPORT table of the "
                    "mapping-table file (MAPPING_TABLE card): the uniform values (OV_DECAY_COEF, OV_DISP_COEF, "
                    "OV_UPTAKE_RATE, OV_MASS_LOAD) define no contaminant to carry.\n");
    store_error(125);
}

}  // namespace

void read_contaminant_parameters(run_state& s) {
    if (!s.ov_con_trans) return;

    const bool table_given = s.mapping_table_given && s.maptable_present[maptable_check::contaminants] != 0;
    // Soil erosion takes the table path without a contaminant table as well.
    const bool table_path = table_given || s.soil_erosion_given;
    if (!table_path)
        setup_progress(s, "using uniform contaminant transport values\n", console_rule::unless_super_quiet);
    else if (s.ov_con_trans == 1 && table_given && !read_contaminant_values(s) && error_state.fatal != 0)
        return;
    // No table gave the count: the run must not go on with -1 contaminants.
    if (s.num_contaminants < 0) return refuse_missing_count(s);

    set_up_constituent_soil_columns(s);
    alloc_constituent_arrays(s, s.num_contaminants, s.num_cells, 0);
    if (error_state.fatal != 0) return;
    if (!table_path) {
        const int first = s.num_constituents - s.num_contaminants + 1;
        for (int c = first; c <= s.num_constituents; ++c) {
            double* disp = s.ov_disp_coefs.row(c);
            double* decay = s.ov_decay_coefs.row(c);
            double* uptake = s.ov_uptake_rates.row(c);
            double* load = s.ov_mass_loads.row(c);
            // The cards' uniform values, from the card record: a run without the
            // contaminant table is refused above for want of a contaminant
            // count, so they take no effect.
            const card_values& cards = s.project_input;
            for (int cell = 1; cell <= s.num_cells; ++cell) {
                disp[cell] = cards.ov_disp_coef;
                decay[cell] = cards.ov_decay_coef;
                uptake[cell] = cards.ov_uptake_rate;
                load[cell] = cards.ov_mass_load;
            }
        }
    }

    if (s.contam_map_given) {
        setup_progress(s, format_text("reading contamimant load map from file: %s\n", s.contam_map_path.c_str()),
                       console_rule::unless_super_quiet, false);
        setup_progress(s, format_text("reading contaminant load map from file: %s\n", s.contam_map_path.c_str()),
                       console_rule::never);
        if (!read_cell_map(s, s.contam_map_file, s.contam_map_path, &s.contam_map)) return;
        // A mass on the land is never negative: it would make mass from nothing.
        for (int cell = 1; cell <= s.num_cells; ++cell)
            if (s.contam_map[cell] < 0.0) {
                fail_with_message(format_text("Error: the contaminant load map %s (CONTAM_MAP card) gives cell %d the "
                                              "mass %g; a mass on the land is 0 or more.\n",
                                              s.contam_map_path.c_str(), cell, s.contam_map[cell]));
                return;
            }
        // The map is the land-surface mass of the first contaminant only.
        if (double* load = s.ov_mass_loads.row(1))
            for (int cell = 1; cell <= s.num_cells; ++cell) load[cell] = s.contam_map[cell];
    }

    if (s.sediment_contam && s.num_sed > 0) {
        alloc_double_matrix_named(s.num_cells, s.num_sed, s.ov_sed_vol_qsx, "ov_sed_vol_qsx");
        alloc_double_matrix_named(s.num_cells, s.num_sed, s.ov_sed_vol_qsy, "ov_sed_vol_qsy");
        alloc_double_matrix_named(s.num_cells, s.num_sed, s.ov_sed_vol_susp, "ov_sed_vol_susp");
        alloc_double_matrix_named(s.num_cells, s.num_sed, s.ov_vol_sed_susp, "ov_vol_sed_susp");
    }
}

}  // namespace zavro
