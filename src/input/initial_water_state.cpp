// The initial water state of every cell and the initial storage totals of the
// mass balances, set once before the time loop.
//
// Soil depths are in cm (`soil_moist_depth`, `top_layer_depth`, the layer
// thicknesses and `unsat_depth`), elevations in m, volumes in m3.
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

namespace {

// The soil-type record of cell k; null (after a reported stop) for a soil
// type outside the table.
const soil_layer_record* soil_record(const run_state& s, int k) {
    const int type = s.soiltype[k];
    if (type < 0 || type >= soil_layer_block_size) {
        stop_with_message(format_text("Error: cell %d has the soil type %d; soil types run from 0 to %d\n", k, type,
                                      soil_layer_block_size - 1));
        return nullptr;
    }
    return &s.soil_layer_block[static_cast<std::size_t>(type)];
}

// The long-term soil-moisture state of cell k; false after a reported stop.
bool set_soil_water(run_state& s, int k) {
    const bool layered = scheme_of(s).has_layers;  // else the simple layers of the redistribution
    const soil_layer_record* soil = nullptr;
    if (layered && (soil = soil_record(s, k)) == nullptr) return false;

    s.yes_exfil[k] = 0;
    // The depth of this cell's soil column, cm: a local, so that no cell
    // changes the project's soil depth seen by the cells after it.
    const double column_depth = layered ? soil->thickness[0] + soil->thickness[1] : s.soil_moist_depth;
    s.unsat_depth[k] = column_depth;

    if (s.water_table_given) {
        if (!s.exfil_depth_cell.empty()) s.exfil_depth_cell[k] = 0.0;
        if (s.elevgw[k] >= s.elevation[k]) {
            if (layered) {
                for (int layer = 1; layer <= 3; ++layer) s.THETA_ML[k][layer] = soil->THETAS[layer - 1];
            } else if (!s.porosity.empty()) {
                s.moisture[k] = s.porosity[k];
            } else {
                stop_with_message(format_text("Error: cell %d lies below its water table, but no porosity was given "
                                              "(a porosity map or the GREEN_AMPT_INFILTRATION table)\n",
                                              k));
                return false;
            }
            s.unsat_depth[k] = 0.0;
            const bool channel_lake_cell = s.chan_lakes_on && !s.lake_mask.empty() && s.lake_mask[k] != 0;
            if (!channel_lake_cell) {
                s.yes_exfil[k] = 1;
                s.exfil_present = 1;
            }
        } else {
            const double to_water_table = s.elevation[k] - s.elevgw[k];  // m
            if (column_depth / 100.0 > to_water_table) s.unsat_depth[k] = 100.0 * to_water_table;
        }
    }

    if (s.gw_simulation) s.gw_inf_redist_theta[k] = s.gw_porosity[k] * s.single_unsat_sat;

    const double u = s.unsat_depth[k];
    if (!layered) {
        const double m = s.moisture[k];
        s.soil_water_cell[k] = m * u;
        if (u > s.top_layer_depth) {
            s.top_layer_water[k] = s.top_layer_depth * m;
            s.second_layer_water[k] = (u - s.top_layer_depth) * m;
        } else {
            s.top_layer_water[k] = u * m;
            s.second_layer_water[k] = 0.0;
        }
    } else {
        const double t1 = soil->thickness[0], t2 = soil->thickness[1];
        const double theta1 = s.THETA_ML[k][1], theta2 = s.THETA_ML[k][2];
        double top = 0, second = 0;
        if (u <= t1) {
            top = u * theta1;
        } else if (u < t1 + t2) {
            top = t1 * theta1;
            second = (u - t1) * theta2;
        } else {
            top = t1 * theta1;
            second = t2 * theta2;
        }
        s.top_layer_water[k] = top;
        s.second_layer_water[k] = second;
        s.soil_water_cell[k] = top + second;
    }
    s.initial_soil_water_volume += s.soil_water_cell[k] / 100.0 * s.gridsize * s.gridsize;
    return true;
}

// The snow state of cell k at the start of a long-term run.
void reset_snow(run_state& s, int k) {
    for (int slot = 0; slot <= s.melt_history_length; ++slot) s.Melt_Vol[k][slot] = 0.0;
    for (int v = 1; v <= 20; ++v) s.sn_stat[k][v] = 0.0;
    s.sn_stat[k][10] = s.sn_stat_default_10;
    s.sn_stat[k][16] = s.sn_stat_default_16;
    for (int w = 1; w <= 50; ++w)
        for (int v = 1; v <= 5; ++v) s.wave[k][w][v] = 0.0;
    s.cfgi[k] = 0.0;
    if (!(s.project_input.init_swe_depth_mode > 0)) {
        s.snow_swe[k] = 0.0;
        s.snow_swe_x10[k] = 0.0;
    }
}

}  // namespace

void initialize_cell_water_state(run_state& s) {
    const int n = s.num_cells;
    const double cell_area = s.gridsize * s.gridsize;
    const bool infiltration = scheme_of(s).infiltrates;

    if (scheme_of(s).cell_soils) {
        if (s.top_layer_depth < 1e-16) s.top_layer_depth = s.soil_moist_depth;
        if (s.mixing_layer_depth < 1e-16) s.mixing_layer_depth = s.top_layer_depth;
    }
    if (s.long_term) {
        s.melt_history_length = 1000;
        s.sn_stat_default_16 = 3.0;
        s.sn_stat_default_10 = 0.67;
        s.snow_interval_s = 3600;
    }

    // Without snow or infiltration no cell has a store to start.
    const bool per_cell = s.long_term || infiltration;
    for (int k = 1; per_cell && k <= n; ++k) {
        // Every cell's snowpack starts from its defaults, with or without infiltration.
        if (s.long_term) reset_snow(s, k);
        if (!infiltration) continue;
        s.infil_flux_cell[k] = 0.0;
        s.cum_infiltration[k] = 0.0;
        s.cum_infiltration_prev[k] = 0.0;
        s.downward_flux_cm[k] = 0.0;
        s.infiltrated_depth_cell[k] = 0.0;
        if (scheme_of(s).solves_columns) {
            if (!s.richards.bound_type.empty()) s.richards.bound_type[k] = 1;
            s.inf_rich[k] = 0.0;
        }
        if (scheme_of(s).redistributes) {
            s.iter_pond_1[k] = s.iter_n[k] = s.no_wat_prof[k] = s.iter_i_less_k[k] = 0;
            s.redist_surface_moisture[k] = s.moisture[k];
            s.redist_initial_moisture[k] = s.moisture[k];
            s.redist_front_work[k] = 0.0;
        }
        if (scheme_of(s).accounts_soil_moisture && !set_soil_water(s, k)) return;
        // The hourly soil-water lines report the surface moisture from the
        // first hour on, before the soil evapotranspiration step first
        // refreshes it: it starts as the set-up moisture of the top layer
        // (layered soils and the Richards columns set theirs with the soil).
        if (s.long_term && scheme_of(s).redistributes && !scheme_of(s).has_layers && !s.surface_moisture.empty())
            s.surface_moisture[k] = s.moisture[k];
        if (scheme_of(s).has_layers) s.wetdep[k] = 0.0;
    }

    s.column_water_sum = 0.0;
    s.aquifer_water_sum = 0.0;
    s.subsurface_water_sum = 0.0;
    s.gw_volume_start = 0.0;

    const bool stores = s.gw_simulation || s.overland_lake_map_given || scheme_of(s).accounts_soil_moisture ||
                        (scheme_of(s).solves_columns && !s.richards.DZ.empty());
    for (int k = 1; stores && k <= n; ++k) {
        if (s.gw_simulation) {
            const double h = s.elevgw[k] - s.bottom_elev[k];  // saturated thickness, m
            s.gw_volume_start += h * s.gw_porosity[k] * cell_area;
            s.aquifer_water_sum += 100.0 * h * s.gw_porosity[k];
        }
        if (s.overland_lake_map_given && s.oland_lake_mask[k] > 0) {
            const int l = s.oland_lake_mask[k];
            const double surface = s.overland_lakes[l].water_surface_elevation;
            const double depth = surface - s.elevation[k];
            if (depth < 0.0)
                return stop_with_message(
                    format_text("\nWARNING: initial water surface elevation in lake %d is %f which is\n"
                                "less than the land surface elevation in grid cell %d, %f.\n"
                                "You should either raise your initial lake elevation or lower that grid\n"
                                "cell elevation.  Program stopped.\n",
                                l, surface, k, s.elevation[k]));
            s.initial_overland_lake_volume += depth * cell_area;
        }
        if (scheme_of(s).accounts_soil_moisture) {
            const double to_water_table = s.gw_simulation ? s.elevation[k] - s.elevgw[k] : 0.0;  // m
            const double u = s.unsat_depth[k] / 100.0;                                            // m
            if (s.gw_simulation && to_water_table >= u)
                s.column_water_sum +=
                    ((to_water_table - u) * s.gw_inf_redist_theta[k] + s.soil_water_cell[k] / 100.0) * cell_area;
            else
                s.column_water_sum += s.soil_water_cell[k] / 100.0 * cell_area;
        }
        if (scheme_of(s).solves_columns && !s.richards.DZ.empty()) {
            // The last node of the column is left out (it holds the bottom
            // boundary's head).
            const richards_columns& c = s.richards;
            for (int j = 1; j <= c.numcells[k] - 1; ++j) {
                const double water = c.DZ[k][j] * c.THETA[k][j] / 100.0 * cell_area;  // m3, from cm
                s.initial_volume_in_soils += water;
                s.column_water_sum += water;
            }
        }
    }

    if (scheme_of(s).accounts_soil_moisture) s.initial_volume_in_soils = s.column_water_sum;
    s.subsurface_water_sum = s.column_water_sum + s.aquifer_water_sum;
}

void compute_initial_overland_volume(run_state& s) {
    double volume = 0.0;
    const bool channel_lakes = s.chan_lakes_on && !s.lake_mask.empty();
    for (int k = 1; k <= s.num_cells; ++k) {
        // A lake's level sets the water over its cells: a depth an overland
        // hotstart or an initial level gave them is the lake's water, not
        // the cell's (no book counts it, and the faces of a channel lake
        // carried part of it into the lake without its constituents; an
        // overland lake would take it in as water it never had).
        const bool overland_lake_cell = s.overland_lake_map_given && s.oland_lake_mask[k] > 0;
        if ((channel_lakes && s.lake_mask[k] != 0) || overland_lake_cell) {
            s.overland_depth[k] = 0.0;
            if (!s.overland_depth_prev.empty()) s.overland_depth_prev[k] = 0.0;
        }
        if (s.overland_lake_map_given) {
            if (s.oland_lake_mask[k] > 0) continue;
        } else if (channel_lakes && s.lake_mask[k] != 0) {
            continue;
        }
        volume += s.gridsize * s.overland_depth[k] * s.gridsize;
    }
    s.initial_volume_on_surface = volume;

    // The snow the run starts with (INIT_SWE_DEPTH, a hotstart) is a store
    // like the surface water: counted over the cells the final snow is
    // counted over (a channel lake's cells hold none of it), m3.
    double swe = 0.0;  // m summed over the cells
    if (s.snow_swe.size() >= s.num_cells) {
        const bool lakes = s.chan_lakes_on && s.lake_mask.size() >= s.num_cells;
        for (int k = 1; k <= s.num_cells; ++k)
            if (!lakes || s.lake_mask[k] <= 0) swe += s.snow_swe[k];
    }
    s.initial_volume_of_snow = swe * s.gridsize * s.gridsize;
}

}  // namespace zavro
