// The per-cell arrays of the processes that the project switches on, and the
// overland output location lists.
#include <cstdio>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/snow.hpp"
#include "input/mapping_table.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

namespace {

void make(vec1& v, int n, const char* name) { alloc_double_vector(v, n, name); }
void make(ivec1& v, int n, const char* name) { alloc_int_vector(v, n, name); }

void fill(vec1& v, double value) {
    for (int k = 1; k <= v.size(); ++k) v[k] = value;
}

// Reads a location list: the count n, then n pairs row column, each inside
// the grid. False after a reported failure.
bool read_location_list(file_handle& file, const std::string& path, int rows, int cols, ivec1& row_of,
                        const char* row_name, ivec1& col_of, const char* col_name, int& count) {
    const auto refuse = [&path](const std::string& what) {
        stop_with_message(format_text("Error in the output location file %s: %s\n", path.c_str(), what.c_str()));
        return false;
    };
    if (file.file == nullptr) return refuse("the file is not open");
    int n = 0;
    if (scan_map_int(file.file, n) != scan_status::ok) return refuse("the first value is not the number of locations");
    if (n < 0) return refuse(format_text("the number of locations is %d", n));
    alloc_int_vector(row_of, n, row_name);
    alloc_int_vector(col_of, n, col_name);
    count = n;
    for (int i = 1; i <= n; ++i) {
        int row = 0, col = 0;
        if (scan_map_int(file.file, row) != scan_status::ok || scan_map_int(file.file, col) != scan_status::ok)
            return refuse(format_text("location %d of %d has no row and column", i, n));
        if (row < 1 || row > rows || col < 1 || col > cols)
            return refuse(format_text("location %d at row %d, column %d lies outside the grid of %d rows and %d "
                                      "columns",
                                      i, row, col, rows, cols));
        row_of[i] = row;
        col_of[i] = col;
    }
    return true;
}

}  // namespace

void alloc_cell_arrays(run_state& s) {
    const int n = s.num_cells;
    // The grids made here are mapped together, by every thread, on return.
    detail::block_batch batch;

    // Surface.
    make(s.overland_depth, n, "overland_depth");
    if (s.flood_grid_given) make(s.flood_max_depth, n, "flood_max_depth");
    // The depth of the previous transport step is read by the overland constituents only.
    if (s.ov_con_trans_on || s.krl_on) make(s.overland_depth_prev, n, "overland_depth_prev");
    make(s.rain_rate, n, "rain_rate");
    // The alternating-direction schemes gather their depth changes here; the
    // explicit scheme changes the depths in place.
    if (s.overtype != 1) make(s.overland_depth_work, n, "overland_depth_work");
    make(s.slope_x, n, "slope_x");
    make(s.slope_y, n, "slope_y");
    make(s.overland_flux_x, n, "overland_flux_x");
    make(s.overland_flux_y, n, "overland_flux_y");
    // The alternating-direction scheme sums its face volumes in its own
    // per-run memory (ade_overland_memory), so the grid holds none.

    // Cell neighbours.
    make(s.belowcon, n, "belowcon");
    make(s.rightcon, n, "rightcon");
    make(s.abovecon, n, "abovecon");
    make(s.leftcon, n, "leftcon");
    // Exfiltration needs a soil or a water table under the cell.
    if (scheme_of(s).infiltrates || s.water_table_given ||
        s.gw_simulation || scheme_of(s).accounts_soil_moisture)
        make(s.yes_exfil, n, "yes_exfil");

    // Green-Ampt parameters.
    if (s.conductivity_given) make(s.conductivity, n, "conductivity");
    if (s.capillary_given) make(s.capillary, n, "capillary");
    if (s.porosity_given) make(s.porosity, n, "porosity");
    if (s.pore_index_given) make(s.pore_index, n, "pore_index");
    if (s.residual_sat_given) make(s.residual_sat, n, "residual_sat");
    if (s.area_reduction_given) make(s.area_reduction, n, "area_reduction");

    // Infiltration state and its sub-groups.
    if (scheme_of(s).infiltrates) {
        make(s.moisture, n, "moisture");
        make(s.redist_initial_moisture, n, "redist_initial_moisture");
        make(s.cum_infiltration, n, "cum_infiltration");
        make(s.cum_infiltration_prev, n, "cum_infiltration_prev");
        make(s.infil_flux_cell, n, "infil_flux_cell");
        make(s.surface_moisture, n, "surface_moisture");
        make(s.downward_flux_cm, n, "downward_flux_cm");
        make(s.gw_recharge_cm, n, "gw_recharge_cm");
        make(s.infiltrated_depth_cell, n, "infiltrated_depth_cell");

        if (scheme_of(s).redistributes) {
            make(s.redist_surface_moisture, n, "redist_surface_moisture");
            make(s.iter_pond_1, n, "iter_pond_1");
            make(s.iter_n, n, "iter_n");
            make(s.no_wat_prof, n, "no_wat_prof");
            make(s.iter_i_less_k, n, "iter_i_less_k");
            make(s.redist_front_work, n, "redist_front_work");
            make(s.field_capacity, n, "field_capacity");
            make(s.wilting_point, n, "wilting_point");
        }
        if (scheme_of(s).accounts_soil_moisture) {
            make(s.unsat_depth, n, "unsat_depth");
            make(s.soil_water_cell, n, "soil_water_cell");
            make(s.top_layer_water, n, "top_layer_water");
            make(s.second_layer_water, n, "second_layer_water");
            make(s.infil_since_et, n, "infil_since_et");
            if (s.long_term) {
                make(s.soil_drainage_total, n, "soil_drainage_total");
                make(s.layer1_drainage_total, n, "layer1_drainage_total");
            }
            if (s.gw_simulation) {
                make(s.gw_inf_redist_theta, n, "gw_inf_redist_theta");
                make(s.sm_bottom_loss, n, "sm_bottom_loss");
            }
        }
        if (s.sacramento_given && s.topo_index) make(s.topo_dex, n, "topo_dex");
        if (scheme_of(s).has_layers || scheme_of(s).solves_columns) {
            make(s.soiltype, n, "soiltype");
            if (scheme_of(s).has_layers) {
                make(s.wetdep, n, "wetdep");
                if (n > 0) alloc_double_matrix_named(n, layered_moisture_columns, s.THETA_ML, "THETA_ML");
            }
            if (scheme_of(s).solves_columns) {
                make(s.VOLCHANGE, n, "VOLCHANGE");
                make(s.MASSERROR, n, "MASSERROR");
                make(s.avgks, n, "avgks");
                make(s.totaldz, n, "totaldz");
                s.soil_node_table_length = default_soil_node_table_length;
                make(s.num1, s.soil_node_table_length, "num1");
                make(s.num2, s.soil_node_table_length, "num2");
                make(s.num3, s.soil_node_table_length, "num3");
                make(s.numtot, n, "numtot");
                make(s.elevgw, n, "elevgw");
                make(s.gw_flux, n, "gw_flux");
                make(s.bottom_elev, n, "bottom_elev");
                make(s.inf_rich, n, "inf_rich");
            }
        }
    }

    // Groundwater boundary.
    if (s.water_table_given || s.stream_loss || s.chan_con_trans || s.chan_sediment_routing) {
        make(s.gwbound, n, "gwbound");
        if (s.chan_explic) make(s.cell_river_exchange, n, "cell_river_exchange");
        if (!scheme_of(s).solves_columns) {
            make(s.elevgw, n, "elevgw");
            make(s.gw_flux, n, "gw_flux");
        }
    }

    // Saturated groundwater.
    if (s.gw_simulation == 1) {
        make(s.sat_unsat_cell, n, "sat_unsat_cell");
        make(s.num_unsat_cells, n, "num_unsat_cells");
        make(s.well_rate, n, "well_rate");
        make(s.gw_static_flux, n, "gw_static_flux");
        make(s.gw_leakage_cell, n, "gw_leakage_cell");
        make(s.old_elevgw, n, "old_elevgw");
        make(s.gw_cell_dx, n, "gw_cell_dx");
        make(s.gw_cell_dy, n, "gw_cell_dy");
        make(s.gw_storage_coef, n, "gw_storage_coef");
        make(s.gw_porosity, n, "gw_porosity");
        make(s.gw_hycond, n, "gw_hycond");
        make(s.gw_hycond_copy, n, "gw_hycond_copy");
        if (!scheme_of(s).solves_columns) {
            make(s.bottom_elev, n, "bottom_elev");
            make(s.A, n, "A");
            make(s.B, n, "B");
            make(s.C, n, "C");
            make(s.D, n, "D");
        }
    }

    // Long-term hydrometeorology and snow.
    if (s.long_term == 1) {
        make(s.albedo, n, "albedo");
        make(s.snow_swe, n, "snow_swe");
        make(s.snow_swe_x10, n, "snow_swe_x10");
        if (n > 0) {
            alloc_double_matrix_named(n, s.melt_history_length + melt_history_extra_columns, s.Melt_Vol, "Melt_Vol");
            alloc_double_matrix_named(n, snowpack_state_values, s.sn_stat, "sn_stat");
            alloc_double_cube_named(n, snow_wave_count, snow_wave_values, s.wave, "wave");
        }
        make(s.SCF, n, "SCF");
        fill(s.SCF, 1.0);
        make(s.cfgi, n, "cfgi");
        make(s.root_depth, n, "root_depth");
        make(s.direct_evap_cm, n, "direct_evap_cm");
        make(s.pet_rate, n, "pet_rate");
        make(s.aet_rate, n, "aet_rate");
        make(s.ground_temperature, n, "ground_temperature");
        make(s.surface_energy_residual, n, "surface_energy_residual");
        if (s.et_calc_penman) {
            make(s.vheight, n, "vheight");
            make(s.tcoeff, n, "tcoeff");
            make(s.canopy, n, "canopy");
            if (s.wilting_point.empty()) make(s.wilting_point, n, "wilting_point");
        }
        make(s.St_Event, n, "St_Event");
        make(s.Wq, n, "Wq");
        make(s.Wi, n, "Wi");
        make_snow_cells(s.snow, n);
    }

    // Interception.
    if (s.interception_coeff_given) {
        make(s.icep_stor, n, "icep_stor");
        make(s.icep_coef, n, "icep_coef");
        make(s.icep_dep, n, "icep_dep");
        make(s.ri_eff, n, "ri_eff");
    }

    // Retention and roughness.
    make(s.retent_dep, n, "retent_dep");
    make(s.dist_rough, n, "dist_rough");
    // The depth coefficient of the roughness exists only where the mapping
    // table gives one (the roughness set-up makes it); without it every
    // reader takes the roughness as it is.

    // Lakes.
    if (s.chan_lakes_on == 1) make(s.lake_num, n, "lake_num");
    if (s.overland_lake_map_given) {
        make(s.oland_lake_mask, n, "oland_lake_mask");
        make(s.oland_lake_new, n, "oland_lake_new");
    }

    // Overland output locations.
    if (s.overland_depths_given &&
        !read_location_list(s.overland_depth_location_file, s.overland_depth_location_path, s.rows, s.cols,
                            s.overland_depth_row, "overland_depth_row", s.overland_depth_col, "overland_depth_col",
                            s.num_overland_depth_locations))
        return;
    if (s.overland_wse_given)
        read_location_list(s.overland_wse_location_file, s.overland_wse_location_path, s.rows, s.cols,
                           s.overland_wse_row, "overland_wse_row", s.overland_wse_col, "overland_wse_col",
                           s.num_overland_wse_locations);
}

}  // namespace zavro
