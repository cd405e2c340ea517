// The initial constituent state of a run, once, after the set-up and before
// the clock starts: the layer thicknesses of the constituent soil columns,
// the contaminant rates per second, the masses in the overland water, on the
// land surface and in the soil top layer, and the initial totals of the
// constituent budget.
//
// Units: concentrations in the overland water mg/L = g/m3, depths m, cell
// masses and land-surface loads g; the budget totals kg (mass / 1000). A soil
// concentration is mg/kg of dry soil, the grains 2.65 g/cm3 (2650 kg/m3).
#include <algorithm>

#include "core/base/cell_chunks.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "quality/constituent_arrays.hpp"

namespace zavro {

namespace {

constexpr double seconds_per_day = 86400.0;
constexpr double particle_density = 2.65;  // soil grains, g/cm3
constexpr double presence = 1e-16;         // a depth or layer thickness below this is none

bool contaminant(const run_state& s, int c) { return c <= s.constituent_type.count && s.constituent_type[c] == 1; }

// The thickness (m) of the top soil layer that holds the initial soil mass of
// cell j. Multi-layer Green-Ampt: the mixing layer when it lies inside the
// first soil layer of the cell's soil type, else that whole layer; otherwise
// the first constituent layer.
double first_layer_thickness(const run_state& s, int j) {
    if (scheme_of(s).has_layers) {
        const double layer_cm = s.soil_layer_block[static_cast<std::size_t>(s.soiltype[j])].thickness[0];
        const double depth_cm =
            s.mixing_layer_depth > presence && s.mixing_layer_depth < layer_cm ? s.mixing_layer_depth : layer_cm;
        return depth_cm / 100.0;
    }
    return s.constituent_layer_thickness[1];
}

// The porosity of that layer: of the soil type's first layer with
// multi-layer Green-Ampt, else of the cell.
double first_layer_porosity(const run_state& s, int j) {
    if (scheme_of(s).has_layers) return s.soil_layer_block[static_cast<std::size_t>(s.soiltype[j])].THETAS[0];
    return s.porosity[j];
}

// Per chunk of cells, the kg that one constituent's cells add to the three
// initial totals.
struct initial_sums {
    double overland = 0;  // in the overland water, kg
    double land = 0;      // on the land surface (with soil transport: in the soil top layer), kg
    double global = 0;    // both, kg
};

// The initial masses of constituent c in cell j (see `init_krl_nutrient_masses`).
void init_cell(run_state& s, int c, int j, double area, initial_sums& sums) {
    const bool contam = contaminant(s, c);
    double* const conc = s.constituent_conc.rows[c];
    double* const mass = s.constituent_mass.rows[c];
    double* const loads = s.ov_mass_loads.rows[c];
    if (contam) {
        // The table gives rates per day; the steps take them per second.
        s.ov_decay_coefs.rows[c][j] /= seconds_per_day;
        s.ov_uptake_rates.rows[c][j] /= seconds_per_day;
        if (s.soil_con_trans) s.soil_decay_coefs.rows[c][j] = s.ov_decay_coefs.rows[c][j];
    }
    loads[j] *= 1000.0;  // kg -> g

    // The table's concentration stays for the water the run puts on the
    // surface later on (the wetland pools of each event start).
    if (c <= s.ov_initial_conc.count) s.ov_initial_conc.rows[c][j] = conc[j];
    const double depth = s.overland_depth[j];  // m
    if (depth > presence) {
        mass[j] = depth * conc[j] * area;  // m x g/m3 x m2 = g
    } else {
        mass[j] = 0;
        conc[j] = 0;
    }
    // The water of a channel-lake cell is the lake's: its mass is the lake's
    // and is counted there.
    if (s.chan_lakes_on && !s.lake_mask.empty() && s.lake_mask[j] != 0) {
        mass[j] = 0;
        conc[j] = 0;
    } else {
        sums.overland += mass[j] / 1000.0;
    }

    if (contam && s.soil_con_trans) {
        for (int k = 0; k <= s.constituent_soil_layers; ++k) {
            s.soil_mass.planes[c][j][k] = 0;
            s.soil_conc.planes[c][j][k] = 0;
        }
        // With soil transport the load column gives the top layer's soil
        // concentration, mg/kg; its mass is that times the dry soil of the
        // layer: thickness x area x 2650 kg/m3 x (1 - porosity), kg.
        const double soil_conc = loads[j] / 1000.0;  // mg/kg
        const double dry_soil_kg =
            first_layer_thickness(s, j) * area * particle_density * 1000.0 * (1.0 - first_layer_porosity(s, j));
        const double top_mass = soil_conc * dry_soil_kg / 1000.0;  // mg -> g
        s.soil_conc.planes[c][j][1] = soil_conc;
        s.soil_mass.planes[c][j][1] = top_mass;
        loads[j] = top_mass;
    }
    sums.land += loads[j] / 1000.0;
    sums.global += (mass[j] + loads[j]) / 1000.0;
}

// The thicknesses (m) of the constituent soil layers from the depth cards
// (cm): the mixing layer, then down to the top layer's base and to the
// moisture depth, as many as the column has layers.
void set_constituent_layer_thickness(run_state& s) {
    checked_array<double>& t = s.constituent_layer_thickness;
    const int entries = scheme_of(s).feeds_soil_column_constituents ? 3 : 1;
    if (t.count < entries) t.grow(entries - t.count);
    for (int k = 1; k <= t.count; ++k) t[k] = 0;
    if (scheme_of(s).has_layers) return;  // set per cell by the soil-column step
    t[1] = s.mixing_layer_depth / 100.0;
    if (!scheme_of(s).redistributes) return;
    if (s.constituent_soil_layers == 2) {
        t[2] = (s.soil_moist_depth - s.mixing_layer_depth) / 100.0;
    } else if (s.constituent_soil_layers == 3) {
        t[2] = (s.top_layer_depth - s.mixing_layer_depth) / 100.0;
        t[3] = (s.soil_moist_depth - s.top_layer_depth) / 100.0;
    }
}

// A contaminant's initial soil mass needs the soil column of a Green-Ampt
// method: its layers come from the depth cards, the porosity from the cell
// (or, multi-layer, from the cell's soil type).
bool contaminant_soil_columns_usable(const run_state& s) {
    bool contaminants = false;
    for (int c = 1; c <= s.num_constituents; ++c) contaminants = contaminants || contaminant(s, c);
    if (!s.soil_con_trans || !contaminants) return true;
    if (s.constituent_soil_layers < 1 || s.soil_mass.cols < 1 || s.soil_conc.cols < 1) return false;
    if (scheme_of(s).has_layers) return s.soiltype.size() >= s.num_cells;
    return scheme_of(s).cell_soils && s.porosity.size() >= s.num_cells;
}

// The overland lakes' constituent tables and their initial masses: the water
// over each cell of a lake's initial extent (up to the lake's initial level)
// at the initial concentration the table gives the cell. An overland lake's
// water is overland water: its mass counts in the overland totals.
bool set_up_overland_lake_constituents(run_state& s, double area) {
    if (!s.overland_lake_map_given || s.num_overland_lakes < 1 || s.oland_lake_mask.empty() ||
        s.overland_lakes.empty())
        return true;
    const int lakes = s.num_overland_lakes;
    for (array2d<double>* table : {&s.ov_lake_con_mass, &s.ov_lake_con_conc})
        if (table->count < s.num_constituents && !table->add_zeroed_rows(s.num_constituents - table->count, lakes))
            return stop_with_message("Error: the constituent tables of the overland lakes could not be made.\n"),
                   false;
    s.ov_lake_con_inflow = vec1::zeroed(lakes);
    for (int c = 1; c <= s.num_constituents; ++c) {
        double* mass = s.ov_lake_con_mass.row(c);
        double* conc = s.ov_lake_con_conc.row(c);
        const double* initial = c <= s.ov_initial_conc.count ? s.ov_initial_conc.row(c) : nullptr;
        for (int u = 1; u <= lakes; ++u) mass[u] = 0;
        for (int j = 1; j <= s.num_cells && initial != nullptr; ++j) {  // in cell order
            const int u = s.oland_lake_mask[j];
            if (u < 1 || u > lakes) continue;
            const double depth = s.overland_lakes[u].water_surface_elevation - s.elevation[j];  // m
            if (depth > presence) mass[u] += depth * area * initial[j];
        }
        double total = 0;  // kg
        for (int u = 1; u <= lakes; ++u) {
            const double water = s.overland_lakes[u].volume;  // m3
            conc[u] = water > presence ? mass[u] / water : 0.0;
            total += mass[u] / 1000.0;
        }
        s.OV_MASS_INIT[c] += total;
        s.GLOBAL_MASS_INIT[c] += total;
    }
    return true;
}

}  // namespace

void init_krl_nutrient_masses(run_state& s) {
    if (!s.ov_con_trans) return;
    if (!contaminant_soil_columns_usable(s))
        return stop_with_message(
            "Error: soil constituent transport (the SOIL_CON_TRANS card) needs Green-Ampt infiltration (with or "
            "without redistribution, or multi-layer) and the soil porosities: the initial soil masses of the "
            "contaminants cannot be set.\n");
    set_constituent_layer_thickness(s);
    const int n = s.num_cells;
    const double area = s.gridsize * s.gridsize;  // m2
    for (int c = 1; c <= s.num_constituents; ++c) {
        initial_sums chunk_sums[cell_chunk_count] = {};
        // Each cell writes only its own entries; the sums go by fixed chunks,
        // so the totals do not depend on the thread count.
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int k = 0; k < cell_chunk_count; ++k) {
            const cell_chunk chunk = chunk_of_cells(n, k);
            for (int j = chunk.first; j <= chunk.last; ++j) init_cell(s, c, j, area, chunk_sums[k]);
        }
        s.OV_MASS_INIT[c] = 0;
        s.OV_LAND_MASS_INIT[c] = 0;
        // The channels' and lakes' initial masses are in already.
        for (const initial_sums& sums : chunk_sums) {
            s.OV_MASS_INIT[c] += sums.overland;
            s.OV_LAND_MASS_INIT[c] += sums.land;
            s.GLOBAL_MASS_INIT[c] += sums.global;
        }
    }
    if (!set_up_overland_lake_constituents(s, area)) return;
    // A nutrient's row of the land-surface loads holds the soil pool of the
    // soil species of that number, which is not the water species of the
    // row: the whole-watershed books take each water species' own soil pool.
    if (!s.soil_con_trans) return;
    for (int c = 1; c <= s.num_constituents; ++c) {
        const int type = s.constituent_type[c];
        if (type != constituent_krl_water && type != constituent_krl_soil_only) continue;
        const int soil = global_soil_row(s, c);
        s.GLOBAL_MASS_INIT[c] += (soil > 0 ? s.OV_LAND_MASS_INIT[soil] : 0.0) - s.OV_LAND_MASS_INIT[c];
    }
}

}  // namespace zavro
