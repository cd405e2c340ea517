// Sediment set-up: the overland sediment record of the run, its size classes
// and their constants, the per-cell soil erosion properties and the
// sediment output files.
#include <cmath>
#include <string>

#include "channel/channel_network.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/run_warning_sink.hpp"
#include "core/state/run_state.hpp"
#include "input/mapping_table.hpp"
#include "input/parameter_tables.hpp"
#include "input/quality_steps.hpp"
#include "input/sediment_setup.hpp"
#include "input/setup_messages.hpp"
#include "quality/transport_capacity.hpp"

namespace zavro {

namespace {

bool stopped() { return error_state.fatal == 1; }

// The water temperature of a project without the WATER_TEMP card, deg C.
constexpr double default_water_temp = 20.0;
constexpr double water_density = 998.2;    // kg/m3

// Copies the sediment cards into the working fields, and the water
// temperature as given (set-up puts its default in place below).
void apply_sediment_cards(run_state& s) {
    const card_values& c = s.project_input;
    copy_card_home(card_home::sediment, s, c);
    s.water_temp = c.water_temp;
    s.water_temp_given = c.water_temp_given;
}

// Opens one output; false (code 4, fatal, not reported) when it cannot be.
bool open_output(file_handle& file, std::string& path, const char* mode, const char* what) {
    if (file.open(path, mode)) return true;
    store_error(4, what, path);
    error_state.fatal = 1;
    return false;
}

// Stops a project that asks for sediment mode 2 or an unknown formula
// number; false when it stopped.
bool sediment_options_supported(run_state& s) {
    // Mode 2 would carry the size classes as transported constituents, with
    // overland erosion off: nothing would ever put sediment into them, and the
    // run would report erosion that never happened.
    if (s.sediment_mode == 2) {
        stop_with_message(sediment_mode_2_refusal());
        return false;
    }
    if (s.soil_erosion < first_capacity_formula || s.soil_erosion > last_capacity_formula) {
        stop_with_message(format_text("Error: the SOIL_EROSION card gives %d, which selects no sediment transport "
                                      "capacity formula; the formula number must be 1 to 6.\n",
                                      s.soil_erosion));
        return false;
    }
    return true;
}

}  // namespace

void alloc_overland_sediment_constituent_arrays(run_state& s) {
    if (!s.sediment_contam || s.num_sed < 1 || s.num_cells < 1) return;
    alloc_double_vector(s.ov_sed_outlet_step, s.num_sed, "ov_sed_outlet_step");
    // Made here as well for a nutrient run, which has no contaminant set-up.
    for (matrix1* m : {&s.ov_sed_vol_qsx, &s.ov_sed_vol_qsy, &s.ov_sed_vol_susp, &s.ov_vol_sed_susp})
        if (m->empty()) alloc_double_matrix_named(s.num_cells, s.num_sed, *m, "overland bound volumes");
    alloc_double_matrix_named(s.num_cells, s.num_sed, s.ov_bound_outflow, "ov_bound_outflow");
    alloc_double_matrix_named(s.num_cells, s.num_sed, s.ov_bound_conc, "ov_bound_conc");
}

void alloc_sediment_constituent_arrays(run_state& s) {
    if (!s.sediment_contam || !s.chan_con_trans || s.num_constituents < 1 || s.num_sed < 1) return;
    const int C = s.num_constituents, n = s.num_sed, slots = s.link_node_slots;
    alloc_double_vector(s.chan_soil_water_partition, C, "chan_soil_water_partition");
    for (int c = 1; c <= C; ++c)
        s.chan_soil_water_partition[c] = c <= s.water_soil_partition_coef.count ? s.water_soil_partition_coef[c] : 0.0;
    for (matrix1* m : {&s.chan_tot_node_mass, &s.chan_node_fraction_dissolved, &s.chan_node_sed_source_mass,
                       &s.attached_chan_flux})
        alloc_double_matrix_named(C, slots, *m, "sediment-bound channel table");
    for (cube1* m : {&s.chan_qlat_sed_mass, &s.chan_sed_contam_node_conc, &s.chan_sed_fract_attached})
        alloc_double_cube_named(C, slots, n, *m, "sediment-bound channel table");
    for (int c = 1; c <= C; ++c)
        for (int x = 0; x <= slots; ++x) s.chan_node_fraction_dissolved[c][x] = 1.0;
    alloc_double_vector(s.chan_attached_out_mass, slots, "chan_attached_out_mass");
    alloc_double_vector(s.bound_lateral, slots, "bound_lateral");
    alloc_double_matrix_named(slots, n, s.chan_wash_vol_partitioned, "chan_wash_vol_partitioned");
    alloc_double_matrix_named(slots, n, s.bound_demand_node, "bound_demand_node");
    if (s.chan_lakes_on && s.num_lakes >= 1) {
        const int L = s.num_lakes, fine_n = std::max(s.num_fine_classes, 1);
        for (matrix1* m : {&s.ov_lake_sed_source, &s.chan_lake_sed_source, &s.lake_tot_mass, &s.lake_settled_sed_mass,
                           &s.lake_sed_contam_source, &s.lake_fraction_dissolved})
            alloc_double_matrix_named(C, L, *m, "sediment-bound lake table");
        for (int c = 1; c <= C; ++c)
            for (int l = 0; l <= L; ++l) s.lake_fraction_dissolved[c][l] = 1.0;
        for (cube1* m : {&s.lake_sed_contam_conc, &s.lake_sed_fract_attached})
            alloc_double_cube_named(C, L, n, *m, "sediment-bound lake table");
        alloc_double_matrix_named(L, n, s.lake_wash_vol_partitioned, "lake_wash_vol_partitioned");
        alloc_double_matrix_named(L, n, s.bound_demand_lake, "bound_demand_lake");
        alloc_double_matrix_named(L, fine_n, s.lake_settled_seen, "lake_settled_seen");
        alloc_double_matrix_named(L, fine_n, s.lake_settled_step, "lake_settled_step");
    }
}

void allocate_overland_sediment_arrays(run_state& s) {
    overland_sediment& ov = *s.ov_sed;
    const int n = s.num_cells;
    const int m = s.num_sed;
    // The sediment maps asked for: their cards are read from the card record.
    const card_values& cards = s.project_input;
    if (cards.max_sed_flux_given) {
        alloc_double_matrix_named(n, m, ov.ov_qsmax, "ov_qsmax");
        alloc_double_vector(ov.ov_qsmax_total, n, "ov_qsmax_total");
    }
    if (cards.net_sed_volume_given) alloc_double_vector(ov.ov_net_sed, n, "ov_net_sed");
    if (cards.vol_sed_susp_given) {
        alloc_double_matrix_named(n, m, ov.ov_qsconc, "ov_qsconc");
        alloc_double_vector(ov.ov_conc, n, "ov_conc");
    }
    alloc_double_vector(ov.qsx, n, "qsx");
    alloc_double_vector(ov.qsy, n, "qsy");
    alloc_double_vector(ov.splash_K, n, "splash_K");
    alloc_double_vector(ov.detach_coef, n, "detach_coef");
    alloc_double_vector(ov.detach_exp, n, "detach_exp");
    alloc_double_vector(ov.detach_crit, n, "detach_crit");
    alloc_double_vector(ov.sed_K, n, "sed_K");
    alloc_double_cube_named(n, m, 4, ov.vol_sed, "vol_sed");
    alloc_double_cube_named(n, m, 4, ov.sed_fract, "sed_fract");
    alloc_double_matrix_named(m, 4, ov.tot_sed, "tot_sed");
    alloc_int_vector(ov.sed_class, m, "sed_class");
    alloc_double_matrix_named(m, 4, s.GLOBAL_MASS_SED, "GLOBAL_MASS_SED");
    alloc_double_matrix_named(m, 4, s.GLOBAL_VOL_SED, "GLOBAL_VOL_SED");
    alloc_int_vector(s.sand, m, "sand");
    alloc_double_matrix_named(n, m, s.ov_sed_conc, "ov_sed_conc");
    alloc_double_matrix_named(n, m, s.ov_sed_vol_deposited, "ov_sed_vol_deposited");
    alloc_double_matrix_named(n, m, s.ov_sed_vol_eroded, "ov_sed_vol_eroded");
    alloc_double_matrix_named(n, m, ov.ov_qsvol, "ov_sed->ov_qsvol");
    // The step's work arrays, made once for the run.
    alloc_double_vector(ov.surface_slope_x, n, "surface_slope_x");
    alloc_double_vector(ov.surface_slope_y, n, "surface_slope_y");
    alloc_double_vector(ov.cell_outflow, n, "cell_outflow");
    // The sediment rides the water the routing moved across each face.
    alloc_double_vector(s.overland_call_volume_x, n, "overland_call_volume_x");
    alloc_double_vector(s.overland_call_volume_y, n, "overland_call_volume_y");
    if (s.channel_cells.empty()) alloc_int_vector(s.channel_cells, n, "channel_cells");
    alloc_double_vector(s.settling_velocity, m, "settling_velocity");
    alloc_double_vector(s.sed_mass_per_volume, m, "sed_mass_per_volume");
    alloc_overland_sediment_constituent_arrays(s);
}

namespace {

bool read_soil_erosion_properties(run_state& s) {
    overland_sediment& ov = *s.ov_sed;
    index_map_grid grid = run_index_map_grid(s);
    cube1& sed_fract = ov.sed_fract;
    const int read = read_soil_erosion_table(
        s.use_plox_maps, s.mapping_table_path, ov.splash_K, ov.detach_coef, ov.detach_exp, ov.detach_crit, ov.sed_K,
        [&sed_fract](int cell, int size_class, double fraction) { sed_fract[cell][size_class][1] = fraction; },
        grid, s.num_sed);
    if (error_state.code != 0 && !stopped()) report_error(error_state);  // 91 is stored, not reported
    if (stopped()) return false;
    if (read == 1) return true;
    raise_error(93);
    return false;
}

// Class constants: settling velocity, mass per volume, and the split into
// fine classes (finer than SAND_SIZE) and sand, fine classes first in `sed_class`.
void set_class_constants(run_state& s) {
    overland_sediment& ov = *s.ov_sed;
    const int m = s.num_sed;
    s.num_fine_classes = s.num_sand_classes = 0;
    for (int c = 1; c <= m; ++c) {
        const double G = ov.spec_grav[c];
        s.sed_mass_per_volume[c] = G * water_density * 1000.0;
        s.settling_velocity[c] = sediment_settling_velocity(ov.part_diam[c] / 1000.0, G, s.kinematic_viscosity);
        s.sand[c] = s.sand_size > ov.part_diam[c] ? 0 : 1;
        if (s.sand[c]) ++s.num_sand_classes;
        else ++s.num_fine_classes;
    }
    // SAND_SIZE defaults to 0: a project that does not give it routes every
    // class as sand, and its silt and clay then settle in the channel bed
    // in place of travelling to the outlet as wash load.
    if (m > 0 && s.num_fine_classes == 0)
        emit_run_warning(format_text(
            "Warning: no size class of the SEDIMENTS table is finer than SAND_SIZE (%g mm): every class is moved "
            "as sand, by the transport capacity of the flow, and none travels as wash load. Give SAND_SIZE (the "
            "finest sand, for example 0.0625 mm) to carry the silt and clay as wash load.\n",
            s.sand_size));
    int position = 0;
    for (int sand = 0; sand <= 1; ++sand)
        for (int c = 1; c <= m; ++c)
            if (s.sand[c] == sand) ov.sed_class[++position] = c;
}

}  // namespace

void open_sediment_output_files(run_state& s) {
    if (!s.soil_erosion_given) return;
    // The suspended-sediment and sediment-flux maps are opened by the map
    // set-up with the other maps (a dataset, or a folder of grid files).
    // A project without the OUTLET_SED_FLUX card names no outlet series: none is written.
    if (!s.outlet_sed_flux_path.empty() &&
        !open_output(s.outlet_sed_flux_file, s.outlet_sed_flux_path, "w", "outlet sediment hydrograph"))
        return;
    if (s.outlet_sed_tss_given &&
        !open_output(s.outlet_sed_tss_file, s.outlet_sed_tss_path, "w", "outlet sediment tss file"))
        return;
    // The channel network is read after this set-up: the option checks have
    // already said whether its sediment will be routed.
    if (!s.in_sed_loc_given || !s.chan_sediment_routing) return;
    if (!open_output(s.in_sed_loc_file, s.in_sed_loc_path, "r", "input sed. hydrograph locations")) return;
    if (!open_output(s.out_sed_loc_file, s.out_sed_loc_path, "w", "output sed. hydrograph locations")) return;
    if (s.out_tss_loc_given)
        open_output(s.out_tss_loc_file, s.out_tss_loc_path, "w", "output sediment tss hydrograph locations");
}

void init_sediments(run_state& s) {
    // Constituents bound to the sediment need both the sediment and the
    // constituents; the card must not be passed over in silence.
    if (s.sediment_contam && !(s.soil_erosion_given && (s.ov_con_trans || s.krl_on)))
        return stop_with_message("Error: the \"sediment_contam\" card binds constituents to the eroded sediment: it "
                                 "needs soil erosion (the \"soil_erosion\" card) and overland constituent transport "
                                 "(the \"ov_con_trans\" card).\n");
    if (!s.soil_erosion_given) return;
    const int v = s.project_input.soil_erosion_option;
    s.sediment_mode = v > 9 ? 2 : 1;
    s.soil_erosion = v > 9 ? v - 10 : v;
    if (!sediment_options_supported(s)) return;
    s.ov_sed = std::make_unique<overland_sediment>();
    s.sed_pool_count = 4;
    apply_sediment_cards(s);

    if (!s.water_temp_given) {
        s.water_temp = default_water_temp;
        s.water_temp_defaulted = 1;
    }
    if (s.water_temp < 0) s.water_temp = 0;
    s.kinematic_viscosity = water_kinematic_viscosity(s.water_temp);
    setup_progress(s, format_text(s.water_temp_defaulted
                                      ? "No WATER_TEMP card: the water is taken at %.1f deg C (kinematic viscosity "
                                        "%.4e m2/s) for the settling velocities\n"
                                      : "Water temperature %.1f deg C (kinematic viscosity %.4e m2/s) for the "
                                        "settling velocities\n",
                                  s.water_temp, s.kinematic_viscosity));

    open_sediment_output_files(s);
    if (stopped()) return;

    overland_sediment& ov = *s.ov_sed;
    setup_progress(s, "Reading sediments table from mapping table file\n");
    if (!s.mapping_table_given || s.maptable_present[maptable_check::sediments] == 0) return raise_error(92);
    read_sediment_table(s.mapping_table_path, s.num_sed, ov.spec_grav, ov.part_diam, ov.output_filename, ov.f_bind);
    if (stopped()) return;
    if (s.num_sed <= 0) return raise_error(92);

    allocate_overland_sediment_arrays(s);
    setup_progress(s, "Reading soil erosion properties table from mapping table file\n");
    if (!s.mapping_table_given || s.maptable_present[maptable_check::sediment_erosion_properties] == 0)
        return raise_error(93);
    if (!read_soil_erosion_properties(s)) return;

    set_class_constants(s);
}

}  // namespace zavro
