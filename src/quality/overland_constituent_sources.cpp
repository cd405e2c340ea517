// Sources and sinks of the overland constituents: the kernels that fill the
// pools the overland transport releases.
#include "quality/overland_constituent_sources.hpp"

#include <algorithm>
#include <cstddef>

#include "quality/constituent_arrays.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;

bool contaminant_row(const overland_constituent_view& s, int row) {
    return row <= s.constituent_type.count && s.constituent_type[row] == constituent_contaminant;
}

}  // namespace

bool constituent_lake_cell(const overland_constituent_view& s, int i) {
    if (!s.chan_lakes_on || s.lake_mask.empty()) return false;
    const int flooded = s.new_flooded_grid.empty() ? 0 : s.new_flooded_grid[i];
    return (s.lake_mask[i] > 0 && flooded == 0) || flooded == -1;
}

bool constituent_lake_masked(const overland_constituent_view& s, int i) {
    return s.chan_lakes_on && !s.lake_mask.empty() && s.lake_mask[i] > 0;
}

void constituent_precip_mass_ov(const overland_constituent_view& s, int row, double dt,
                                const double* cell_air_temperature) {
    double* mass = s.constituent_mass.row(row);
    double* conc = s.constituent_conc.row(row);
    double* pool = s.ov_precip_mass.row(row);
    if (mass == nullptr || conc == nullptr || pool == nullptr || row > s.precip_conc.count) return;
    const double area = s.gridsize * s.gridsize;
    const bool canopy = s.interception_coeff_given && !s.ri_eff.empty();
    const double c_rain = s.precip_conc[row];
    // Snowfall takes its mass into the pack; the melt brings it to the surface.
    const bool snow = s.long_term && !s.snow_swe.empty();
    const double* cell_t = snow ? cell_air_temperature : nullptr;
    for (int i = 1; i <= s.num_cells; ++i) {
        // The rain on a cell of a channel lake is the lake's, its water and
        // its mass, whenever the lake took the cell.
        if (constituent_lake_masked(s, i)) continue;
        if (snow && (cell_t != nullptr ? cell_t[i] : s.air_temperature) <= s.snow_temp_base) continue;
        const double r = canopy ? s.ri_eff[i] : s.rain_rate[i];  // mm/h
        const double rain = r / 3600000.0 * dt;                  // m
        const double m = rain * c_rain * area;
        mass[i] += m;
        const double w = rain + s.overland_depth_prev[i];
        if (w > tiny) conc[i] = mass[i] / (w * area);
        pool[i] += m;
    }
}

void update_constituent_cell_masses(const overland_constituent_view& s, int row) {
    double* mass = s.constituent_mass.row(row);
    const double* conc = s.constituent_conc.row(row);
    double* pool = s.ov_infil_mass.row(row);
    if (mass == nullptr || conc == nullptr || pool == nullptr || s.ov_infil_volume.empty()) return;
    const bool soil = s.soil_con_trans != 0;
    const bool contaminant = contaminant_row(s, row);
    const int type = row <= s.constituent_type.count ? s.constituent_type[row] : 0;
    const bool krl = s.krl_on && (type == constituent_krl_water || type == constituent_krl_soil_only);
    const int first = s.first_krl_constituent;
    const int partner = krl && soil ? krl_partner_species(first, row, 1) : -1;
    double* soil_own = soil && contaminant ? s.soil_infil_mass.row(row) : nullptr;
    double* soil_partner = partner > 0 ? s.soil_infil_mass.row(partner) : nullptr;
    double unpaired = 0;
    for (int i = 1; i <= s.num_cells; ++i) {
        const double V = s.ov_infil_volume[i];
        double sent = 0;
        if (constituent_lake_cell(s, i)) {
            pool[i] = 0;
        } else {
            sent = mass[i];
            if (sent <= tiny || s.overland_depth[i] >= tiny || V <= tiny) {
                sent = conc[i] * V;
                pool[i] += sent;
            } else {
                // Dried with mass left while water infiltrated: the mass went
                // with the water. It is booked as infiltrated now; without
                // soil columns it leaves the model there.
                mass[i] = 0;
                s.ov_infil_dmt[row] += sent;
                if (soil_own != nullptr) soil_own[i] += sent;
            }
        }
        if (krl && soil) {
            if (soil_partner != nullptr)
                soil_partner[i] += sent;
            else if (row - first <= 8)
                unpaired += sent;
        }
    }
    if (unpaired != 0 && row <= s.krl_unpaired_total.count) s.krl_unpaired_total[row] += unpaired / 1000.0;
    if (row == s.num_constituents)
        for (int i = 1; i <= s.num_cells; ++i) s.ov_infil_volume[i] = 0;
}

const double* single_soil_moisture(infiltration_kind scheme, const vec1& moisture, const vec1& surface_moisture) {
    if (traits_of(scheme).fixed_soil_moisture && !moisture.empty()) return moisture.data();
    return surface_moisture.empty() ? nullptr : surface_moisture.data();
}

void constituent_infiltration_ov(const overland_constituent_view& s, int row, double dt) {
    double* exchange = s.ov_soil_exchange_mass.row(row);
    double* loads = s.ov_mass_loads.row(row);
    const double* rate = s.ov_uptake_rates.row(row);
    const double* conc = s.constituent_conc.row(row);
    const double* ceiling = s.constituent_max_conc.row(row);
    const double* mass = s.constituent_mass.row(row);
    if (exchange == nullptr || loads == nullptr || rate == nullptr || conc == nullptr) return;
    const bool soil = s.soil_con_trans != 0;
    if (soil && (row > s.soil_mass.count || row > s.soil_frac_diss.count)) return;
    if (!soil && ceiling == nullptr) return;
    const double area = s.gridsize * s.gridsize;
    const double m = area * dt;
    const double* single_moisture = single_soil_moisture(s.infiltration_scheme, s.moisture, s.surface_moisture);
    const infiltration_traits scheme = traits_of(s.infiltration_scheme);
    for (int i = 1; i <= s.num_cells; ++i) {
        if (constituent_lake_masked(s, i)) continue;
        const double h = s.overland_depth[i];
        const double L = loads[i];
        if (h < tiny || L < tiny) continue;
        const double k = rate[i];
        const double Cw = conc[i];
        const double G = h * area;
        double o = 0;
        if (!soil) {
            const double Cmax = ceiling[i];
            if (Cmax - Cw > 0) o = std::min((Cmax - Cw) * k * m, L);
            const double excess = (Cw * G + o) / G - Cmax;
            if (excess > tiny) o -= excess * G;
        } else {
            // Depth of the water in the soil mixing layer, m.
            double t = 0;
            if (scheme.redistributes) {
                t = s.THETA[i][1] * s.constituent_layer_thickness[1];
            } else if (scheme.has_layers) {
                const auto type = static_cast<std::size_t>(s.soiltype[i]);
                const double first = s.soil_layer_block[type].thickness[0];  // cm
                const double mix = s.mixing_layer_depth;
                const double d = (mix > tiny && mix < first) ? mix / 100.0 : first / 100.0;
                s.constituent_layer_thickness[1] = d;
                t = s.THETA[i][1] * d;
            } else {
                t = single_moisture == nullptr ? 0.0 : s.mixing_layer_depth / 100.0 * single_moisture[i];
            }
            // A mixing layer without water holds nothing in solution to exchange.
            if (!(t > tiny)) continue;
            const double u = s.soil_mass.planes[row][i][1];
            const double Cs = u * s.soil_frac_diss.planes[row][i][1] / (t * area);
            o = (Cs - Cw) * k * m;
            if (o > 0) {
                o = std::min(o, u);
                const double excess = ((Cw * G + o) / G - Cs) * G;
                if (excess > tiny) o -= excess;
            } else {
                o = std::max(o, -mass[i]);
            }
        }
        exchange[i] += o;
        loads[i] -= o;
    }
}

void constituent_uptake_ov(const overland_constituent_view& s, int row, double dt) {
    double* decay = s.ov_decay_mass.row(row);
    const double* coef = s.ov_decay_coefs.row(row);
    const double* conc = s.constituent_conc.row(row);
    if (decay == nullptr || coef == nullptr || conc == nullptr) return;
    const double area = s.gridsize * s.gridsize;
    for (int i = 1; i <= s.num_cells; ++i) {
        if (constituent_lake_masked(s, i)) continue;
        const double h = s.overland_depth[i];
        const double Cw = conc[i];
        if (h < tiny || Cw < tiny) continue;
        const double h0 = s.overland_depth_prev[i];
        decay[i] = std::min(decay[i] + Cw * coef[i] * 0.5 * (h0 + h) * area * dt, std::min(h, h0) * area * Cw);
    }
}

void route_constituent_mass_ov(const overland_constituent_view& s, int row) {
    double* lateral = s.ov_lateral_mass.row(row);
    const double* conc = s.constituent_conc.row(row);
    if (lateral == nullptr || conc == nullptr || s.gst_Vlat.empty()) return;
    double* channel_mass = s.chan_qlat_mass.row(row);
    const double* channel_conc = s.chan_node_conc.row(row);
    const int stride = s.maxnodes_plus_one;
    for (int k = 1; k <= s.streamcells; ++k) {
        for (int en = 1; en <= s.gst_ncellsingrid[k]; ++en) {
            const int g = s.gst_gnum[k][en];
            const int l = s.gst_link[k][en];
            const int n = s.gst_node[k][en];
            const int type = s.ltype[l];
            if ((type & 0x40) || (type & 0x20) || ((type & 0x80) && (type & (0x4 | 0x8 | 0x10)))) continue;
            if (s.chan_lakes_on && !s.lake_mask.empty() && s.lake_mask[g] >= 1) continue;
            const int e = n + l * stride;
            const double v = s.gst_Vlat[k][en];
            const double c = v >= 0 ? conc[g] : (channel_conc != nullptr ? channel_conc[e] : 0.0);
            if (channel_mass != nullptr) channel_mass[e] += c * v;
            lateral[g] += c * v;
        }
    }
}

void accumulate_krl_overland_parallel(const krl_release_cells& cells, const krl_release_pair* pairs, int count) {
    const soil_column_cells& columns = cells.columns;
    const double area = columns.gridsize * columns.gridsize;  // m2
    const int n = columns.num_cells;
    // Each cell writes only its own entries.
#pragma omp parallel for schedule(static)
    for (int i = 1; i <= n; ++i) {
        if (soil_column_under_lake(columns, i)) continue;
        if (cells.lake_mask != nullptr && cells.lake_mask[i] > 0) continue;  // the lake's water, not the cell's
        const double h = cells.depth[i];                                     // overland water, m
        if (!(h > tiny)) continue;
        // Water of the mixing layer, m: a dry layer holds nothing in solution.
        const double T = cells.theta[i][1] * soil_layers_of_cell(columns, i).thickness[1];
        if (!(T > tiny)) continue;
        for (int k = 0; k < count; ++k) {
            const krl_release_pair& p = pairs[k];
            // What the layer holds once the exchanges still pending are done, g
            // (a nutrient pool is all dissolved).
            const double u = p.soil_mass[i][1] + p.soil_pending_in[i] - p.soil_exchange[i];
            if (!(u > tiny)) continue;
            // The overland water's concentration with the release still pending, g/m3.
            const double held = p.water_exchange[i] + (p.water_netted != nullptr ? p.water_netted[i] : 0.0);
            const double Cw = std::max(p.water_conc[i], 0.0) + held / (h * area);
            // Mixing the two waters to one concentration C = (Cw h A + u) / ((h + T) A)
            // moves u - C T A out of the layer: less than it holds.
            const double r = std::min(h * (u - Cw * T * area) / (h + T), u);
            if (!(r > tiny)) continue;
            // What returns infiltration still pending on both sides never left the water.
            double back = 0;
            if (p.water_infil != nullptr && p.water_netted != nullptr) {
                back = std::max(std::min({r, p.soil_pending_in[i], p.water_infil[i]}), 0.0);
                p.soil_pending_in[i] -= back;
                p.water_infil[i] -= back;
                p.water_netted[i] += back;
            }
            p.soil_exchange[i] += r - back;
            p.water_exchange[i] += r - back;
        }
    }
}

}  // namespace zavro
