// The soil-column constituent step: at the passes where the soil water moves
// (the soil evapotranspiration step of long-term runs, else the infiltration
// step) it refreshes the moisture of the constituent soil layers, splits each
// layer's mass into its dissolved part, lets contaminants decay, moves
// dissolved mass through the columns and books every exchange into the
// per-constituent totals (kg).
//
// Interface with the overland constituent steps, per constituent and cell
// (g): `soil_infil_mass` (infiltrated into the top layer) and
// `soil_exchange_mass` (out of the top layer into the overland water) are
// filled there and taken here; what exfiltrating water carries up is handed
// back in `ov_exfil_mass` (of the partner water species for a nutrient soil
// species that has one). The soil water comes from the soil
// evapotranspiration step (`soil_drainage_total`, `layer1_drainage_total`,
// cm) and the infiltration step (`soil_exfil_volume`, m3), each taken and
// cleared here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "overland/soil_layer_moisture.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/krl_state.hpp"
#include "quality/overland_constituent_sources.hpp"
#include "quality/soil_column_constituents.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;
constexpr int code_content_above_one = 182;
constexpr int code_layer_depth = 184;

// The schedule whose passes carry this step: the soil evapotranspiration
// step moves the soil water of long-term runs with moisture redistribution;
// in other runs only infiltration moves it.
const schedule& driving_schedule(const run_state& s) {
    return s.long_term && scheme_of(s).accounts_soil_moisture ? s.soil_et : s.infiltration;
}

soil_layer_moisture_cells moisture_cells(const run_state& s) {
    soil_layer_moisture_cells m;
    m.num_cells = s.num_cells;
    m.soil_layer_count = s.constituent_soil_layers;
    m.infiltration_scheme = s.infiltration_scheme;
    m.water_table_given = s.water_table_given;
    m.top_layer_water = s.top_layer_water.data();
    m.lower_layer_water = s.second_layer_water.data();
    m.porosity = s.porosity.data();
    m.surface_moisture = single_soil_moisture(s.infiltration_scheme, s.moisture, s.surface_moisture);
    m.elevation = s.elevation.data();
    m.elevgw = s.elevgw.data();
    m.soil_layer_dz = s.constituent_layer_thickness.data;
    m.top_layer_depth = s.top_layer_depth;
    m.soil_moist_depth = s.soil_moist_depth;
    m.mixing_layer_depth = s.mixing_layer_depth;
    return m;
}

soil_column_cells column_cells(run_state& s) {
    soil_column_cells c;
    c.num_cells = s.num_cells;
    c.gridsize = s.gridsize;
    c.layers = s.constituent_soil_layers;
    c.infiltration_scheme = s.infiltration_scheme;
    c.soil_moist_depth = s.soil_moist_depth;
    c.mixing_layer_depth = s.mixing_layer_depth;
    c.layer_thickness = s.constituent_layer_thickness.data;
    c.soil_layer_block = s.soil_layer_block.data();
    c.soiltype = s.soiltype.data();
    // The sorption and the soil concentrations take the cell's porosity with
    // the Green-Ampt soils; other soils have none here.
    if (scheme_of(s).cell_soils) c.porosity = s.porosity.data();
    c.surface_moisture = single_soil_moisture(s.infiltration_scheme, s.moisture, s.surface_moisture);
    c.drainage = s.soil_drainage_total.data();
    c.percolation = s.layer1_drainage_total.data();
    c.water_table_given = s.water_table_given;
    c.yes_exfil = s.yes_exfil.data();
    c.exfil_volume = s.soil_exfil_volume.data();
    if (s.overland_lake_map_given) c.oland_lake_new = s.oland_lake_new.data();
    if (s.chan_lakes_on) {
        c.lake_mask = s.lake_mask.data();
        c.new_flooded_grid = s.new_flooded_grid.data();
    }
    c.static_conc = s.soil_static_conc;
    c.sediment_contam = s.sediment_contam;
    c.moisture = s.soil_column.moisture.rows;
    return c;
}

// Depths the layer moistures divide by; empty when they are usable.
std::string unusable_depth(const run_state& s) {
    char text[80] = {};
    if (scheme_of(s).redistributes && !(s.top_layer_depth > 0.0))
        std::snprintf(text, sizeof text, "top_layer_depth = %g", s.top_layer_depth);
    else if (scheme_of(s).redistributes && s.water_table_given && !(s.mixing_layer_depth > 0.0))
        std::snprintf(text, sizeof text, "mixing_layer_depth = %g", s.mixing_layer_depth);
    return text;
}

// THETA (and with layered soil THETAS) of every cell; returns the largest
// layer count of any cell, 0 after an error. A content above 1 is kept and,
// when `report` is set, warned of once.
int refresh_layer_moisture(run_state& s, bool report) {
    if (const std::string bad = unusable_depth(s); !bad.empty()) {
        raise_error(code_layer_depth, bad);
        return 0;
    }
    soil_layer_moisture_cells m = moisture_cells(s);
    const soil_column_cells cells = column_cells(s);
    int largest = scheme_of(s).has_layers ? 0 : std::clamp(s.constituent_soil_layers, 1, max_soil_constituent_layers);
    int above_one = 0, above_one_layer = 0;  // first cell and layer with a content above 1
    for (int i = 1; i <= s.num_cells; ++i) {
        int cell_layers = 1;
        if (scheme_of(s).redistributes) {
            cell_layers = largest;
            for (int j = 1; j <= cell_layers; ++j) s.THETA[i][j] = layer_moisture_from_water_table(m, i, j);
        } else if (scheme_of(s).has_layers) {
            const soil_column_layers g = soil_layers_of_cell(cells, i);
            cell_layers = g.layers;
            m.soil_layer_count = g.layers;
            m.soil_layer_dz = g.thickness;
            distribute_moisture_to_soil_layers(m, i, s.soil_layer_block.data(), s.soiltype.data(), s.THETA, s.THETAS);
            largest = std::max(largest, g.layers);
        } else {
            s.THETA[i][1] = m.surface_moisture == nullptr ? 0.0 : m.surface_moisture[i];
        }
        for (int j = 1; j <= cell_layers && above_one == 0; ++j)
            if (s.THETA[i][j] > 1.0) {
                above_one = i;
                above_one_layer = j;
            }
    }
    if (report && above_one > 0) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", s.THETA[above_one][above_one_layer]);
        raise_error(code_content_above_one, value, {}, above_one, above_one_layer);
    }
    return largest;
}

// The layers of the moisture table hold the largest count of any cell; each
// cell fills as many as it has.
void copy_moisture(run_state& s) {
    soil_constituent_column& column = s.soil_column;
    const soil_column_cells cells = column_cells(s);
    for (int i = 1; i <= s.num_cells; ++i) {
        const int layers = std::min(soil_layers_of_cell(cells, i).layers, column.layer_count);
        for (int j = 1; j <= layers; ++j) column.moisture.rows[i][j] = s.THETA[i][j];
    }
}

// Dissolved fractions of constituent c, and the decay of a contaminant's
// dissolved part; returns the mass decayed, g.
double sorb_and_decay(run_state& s, const soil_column_cells& cells, int c, double dt) {
    const int type = s.constituent_type[c];
    double* const* const mass = s.soil_mass.planes[c];
    double* const* const conc = s.soil_conc.planes[c];
    double* const* const frac = s.soil_frac_diss.planes[c];
    const bool layered = scheme_of(s).has_layers;
    double decayed = 0;
    for (int i = 1; i <= s.num_cells; ++i) {
        const soil_column_layers g = soil_layers_of_cell(cells, i);
        const int layers = std::min(g.layers, s.soil_mass.cols);
        for (int k = 1; k <= layers; ++k) {
            if (type != constituent_contaminant) {
                frac[i][k] = 1.0;
                continue;
            }
            const double porosity = layered ? s.THETAS[i][k] : cells.porosity != nullptr ? cells.porosity[i] : 0.0;
            frac[i][k] = soil_dissolved_fraction(s.THETA[i][k], porosity, s.soil_partition_coefs.rows[c][i]);
            decayed += soil_layer_constituent_uptake(mass[i][k], conc[i][k], frac[i][k], s.soil_decay_coefs.rows[c][i],
                                                     dt, s.soil_static_conc, g.porosity[k], g.thickness[k], s.gridsize);
        }
    }
    return decayed;
}

// Moves the exchanges of constituent c's columns into the totals (kg) and
// clears them; exfiltrated mass goes to the overland water of its species.
// Cells under a lake keep their pending exchanges.
void book_cell_exchanges(run_state& s, const soil_column_cells& cells, int c) {
    const bool nutrient = s.constituent_type[c] != constituent_contaminant;
    int partner = nutrient ? krl_partner_species(s.first_krl_constituent, c, 0) : c;
    if (partner < 1) partner = c;
    double* const exfil = s.soil_exfil_mass.rows[c];
    double* const infil = s.soil_infil_mass.rows[c];
    double* const exchange = s.soil_exchange_mass.rows[c];
    double* const to_surface = s.ov_exfil_mass.rows[partner];
    double* const sediment =
        s.sediment_contam && c <= s.sed_soil_exchange_mass.count ? s.sed_soil_exchange_mass.rows[c] : nullptr;
    for (int i = 1; i <= s.num_cells; ++i) {
        if (soil_column_under_lake(cells, i)) continue;
        to_surface[i] += exfil[i];
        s.soil_exfiltration_mass_loss[c] += exfil[i] / 1000.0;
        exfil[i] = 0;

        s.soil_mass_added_by_infiltration[c] += infil[i] / 1000.0;
        s.event_soil_infil_mass[c] += infil[i] / 1000.0;
        infil[i] = 0;

        const double q = exchange[i];  // positive: out of the soil
        if (q > 0)
            s.event_soil_to_surface_mass[c] += q / 1000.0;
        else
            s.event_surface_to_soil_mass[c] -= q / 1000.0;
        s.soil_surface_exchange_mass[c] += q / 1000.0;
        if (nutrient) s.krl_soil_uptake_mass[c] += q / 1000.0;  // released into the overland water
        exchange[i] = 0;

        if (sediment != nullptr) {
            s.soil_sed_mass[c] += sediment[i] / 1000.0;
            s.event_soil_sed_mass[c] += sediment[i] / 1000.0;
            sediment[i] = 0;
        }
    }
}

// The soil water the step has carried: taken, so it is not carried again.
void clear_soil_water_moved(run_state& s) {
    for (vec1* v : {&s.soil_drainage_total, &s.layer1_drainage_total, &s.soil_exfil_volume})
        if (!v->empty()) std::fill(v->data() + 1, v->data() + s.num_cells + 1, 0.0);
}

}  // namespace

void krl_soil_release_step(run_state& s) {
    if (!s.soil_con_trans || !s.krl_on || s.krl_model == nullptr) return;
    // The release takes the layers' water as it is now; the soil-column step
    // says when a content is above 1.
    if (s.THETA.empty()) set_up_constituent_soil_columns(s);
    if (refresh_layer_moisture(s, false) < 1) return;
    const int first = s.first_krl_constituent;
    // The soil species with a water partner, and the partner.
    constexpr int paired[][2] = {{krl_soil_nh4, krl_nh4},
                                 {krl_soil_no3, krl_no3},
                                 {krl_soil_org_active_n, krl_on},
                                 {krl_soil_min_solution_p, krl_dp},
                                 {krl_soil_org_active_p, krl_op}};
    static_assert(std::size(paired) == krl_paired_soil_species);
    krl_release_pair pairs[std::size(paired)];
    int count = 0;
    int netted_row = 0;
    for (const auto& [soil, water] : paired) {
        ++netted_row;
        const int soil_row = first + soil;
        const int water_row = first + water;
        if (soil_row > s.soil_mass.count || soil_row > s.soil_infil_mass.count ||
            soil_row > s.soil_exchange_mass.count)
            continue;
        krl_release_pair& p = pairs[count];
        p.soil_mass = s.soil_mass.planes[soil_row];
        p.soil_pending_in = s.soil_infil_mass.rows[soil_row];
        p.soil_exchange = s.soil_exchange_mass.rows[soil_row];
        p.water_conc = s.constituent_conc.row(water_row);
        p.water_exchange = s.ov_soil_exchange_mass.row(water_row);
        p.water_infil = s.ov_infil_mass.row(water_row);
        p.water_netted = s.krl_model->release_netted.row(netted_row);
        if (p.water_conc != nullptr && p.water_exchange != nullptr) ++count;
    }
    krl_release_cells cells;
    cells.columns = column_cells(s);
    cells.theta = s.THETA.row_table();
    cells.depth = s.overland_depth.data();
    if (s.chan_lakes_on && !s.lake_mask.empty()) cells.lake_mask = s.lake_mask.data();
    accumulate_krl_overland_parallel(cells, pairs, count);
}

void soil_column_constituent_step(run_state& s) {
    if (!s.soil_con_trans) return;
    const schedule& driver = driving_schedule(s);
    if (std::abs(driver.last - s.current_time) >= s.time_tolerance) return;
    // The first run covers one interval of the step that carries it.
    if (s.soil_column_constituent_last <= 0) s.soil_column_constituent_last = s.current_time - driver.interval_days;
    const double dt = elapsed_seconds(s, s.soil_column_constituent_last);

    // A run without constituents from the set-up still keeps the layer moistures.
    if (s.THETA.empty()) set_up_constituent_soil_columns(s);
    const int layers = refresh_layer_moisture(s, true);
    if (layers < 1) return;
    if (!s.soil_column.size_once(s.num_cells, layers, scheme_of(s).redistributes))
        return stop_with_message("Error: the soil-column moisture table could not be made.\n");
    copy_moisture(s);

    if (s.krl_model != nullptr && due_now(s, s.krl_soil_next)) {
        s.krl_soil_dt = dt;
        s.krl_soil_last = s.current_time;
        s.krl_soil_next = s.current_time + driver.interval_days * s.soil_kinetics_timestep_factor;
    }

    if (s.soil_mass.count < s.num_constituents || s.soil_conc.count < s.num_constituents ||
        s.soil_frac_diss.count < s.num_constituents || s.soil_exfil_mass.count < s.num_constituents)
        return stop_with_message("Error: the soil layers of the constituents were not made: soil constituent "
                                 "transport cannot carry them.\n");
    const soil_column_cells cells = column_cells(s);
    for (int c = 1; c <= s.num_constituents; ++c) {
        const int type = s.constituent_type[c];
        const double decayed = sorb_and_decay(s, cells, c, dt);

        soil_constituent_tables t;
        t.mass = s.soil_mass.planes[c];
        t.conc = s.soil_conc.planes[c];
        t.frac_diss = s.soil_frac_diss.planes[c];
        t.infil = s.soil_infil_mass.rows[c];
        t.exchange = s.soil_exchange_mass.rows[c];
        t.exfil = s.soil_exfil_mass.rows[c];
        if (s.sediment_contam && c <= s.sed_soil_exchange_mass.count) t.sed_exchange = s.sed_soil_exchange_mass.rows[c];
        t.gw_conc = s.gw_constituent_conc.row(c);
        t.krl_species = type == constituent_krl_water || type == constituent_krl_soil_only;
        setup_soil_constituent_layers(s.soil_column, cells, t);

        book_cell_exchanges(s, cells, c);
        s.soil_seep_down_mass[c] += t.bottom_out / 1000.0;
        s.event_soil_seep_down_mass[c] += t.bottom_out / 1000.0;
        s.GLOBAL_MASS_OUT[c] += t.bottom_out / 1000.0;
        s.soil_seep_up_mass[c] += t.bottom_in / 1000.0;
        s.event_soil_seep_up_mass[c] += t.bottom_in / 1000.0;
        s.soil_decay_mass[c] += decayed / 1000.0;
        s.event_soil_decay_mass[c] += decayed / 1000.0;
        s.GLOBAL_MASS_DECAY[c] += decayed / 1000.0;
        s.soil_neg_mass[c] += t.clipped / 1000.0;
        s.event_soil_neg_mass[c] += t.clipped / 1000.0;
    }
    clear_soil_water_moved(s);

    s.soil_column_constituent_last = s.current_time;
    s.soil_column_constituent_next = driver.next;
}

}  // namespace zavro
