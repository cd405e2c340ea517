// Constituents in the soil columns under the cells.
#include "quality/soil_column_constituents.hpp"

#include <algorithm>
#include <cmath>

namespace zavro {

namespace {

constexpr double tiny = 1e-16;  // a depth, water or mass below this is none

}  // namespace

soil_constituent_column::soil_constituent_column() {
    layer_water.set_name("soil_column_layer_water");
    interface_flux.set_name("soil_column_interface_flux");
}

bool soil_constituent_column::size_once(int cells, int layers, int redist) {
    if (cell_count >= 0) return true;
    if (cells < 1 || layers < 1) return false;
    if (!moisture.add_zeroed_rows(cells, layers) || !layer_water.grow(layers) || !interface_flux.grow(layers))
        return false;
    cell_count = cells;
    layer_count = layers;
    redistribution = redist;
    return true;
}

double soil_dissolved_fraction(double theta, double porosity, double kd) {
    const double sorbing = (1.0 - porosity) * kd * soil_grain_density;  // L of water per L of soil that sorbs
    theta = std::max(theta, 0.0);
    if (!(sorbing > 0.0)) return 1.0;  // nothing sorbs: all of it is dissolved, also in a dry layer
    return theta / (sorbing + theta);
}

double soil_layer_concentration(double mass, double porosity, double thickness, double dx) {
    const double dry_soil_kg = (1.0 - porosity) * thickness * soil_grain_density * 1000.0 * dx * dx;
    return dry_soil_kg > tiny ? mass / dry_soil_kg * 1000.0 : 0.0;
}

double soil_layer_constituent_uptake(double& mass, double& conc, double frac_diss, double rate, double dt,
                                     int static_conc, double porosity, double thickness, double dx) {
    const double dissolved = frac_diss * mass;
    const double lost = std::min(dissolved, dissolved * rate * dt);
    if (!static_conc) {
        mass -= lost;
        conc = soil_layer_concentration(mass, porosity, thickness, dx);
    }
    return lost;
}

soil_column_layers soil_layers_of_cell(const soil_column_cells& c, int i) {
    soil_column_layers g;
    if (traits_of(c.infiltration_scheme).has_layers) {
        const soil_layer_record& r = c.soil_layer_block[c.soiltype[i]];
        const double d1 = r.thickness[0];  // cm
        const double m = c.mixing_layer_depth;
        if (m > tiny && m < d1) {
            g.layers = 3;
            g.thickness[1] = m / 100.0;
            g.thickness[2] = d1 / 100.0 - g.thickness[1];
            g.porosity[1] = g.porosity[2] = r.THETAS[0];
        } else {
            g.layers = 2;
            g.thickness[1] = d1 / 100.0;
            g.porosity[1] = r.THETAS[0];
        }
        g.thickness[g.layers] = r.thickness[1] / 100.0;
        g.porosity[g.layers] = r.THETAS[1];
        return g;
    }
    g.layers = std::clamp(c.layers, 1, max_soil_constituent_layers);
    const double p = c.porosity != nullptr ? c.porosity[i] : 0.0;
    for (int k = 1; k <= g.layers; ++k) {
        g.thickness[k] = c.layer_thickness != nullptr ? c.layer_thickness[k] : 0.0;
        g.porosity[k] = p;
    }
    return g;
}

bool soil_column_under_lake(const soil_column_cells& c, int i) {
    if (c.oland_lake_new != nullptr && c.oland_lake_new[i] >= 1) return true;
    if (c.lake_mask == nullptr) return false;
    const int flooded = c.new_flooded_grid != nullptr ? c.new_flooded_grid[i] : 0;
    return (c.lake_mask[i] >= 1 && flooded == 0) || flooded == -1;
}

void setup_soil_constituent_layers(soil_constituent_column& column, const soil_column_cells& c,
                                   soil_constituent_tables& t) {
    const double dx = c.gridsize;
    const double area = dx * dx;
    checked_array<double>& water = column.layer_water;
    checked_array<double>& flux = column.interface_flux;
    for (int i = 1; i <= c.num_cells; ++i) {
        if (soil_column_under_lake(c, i)) continue;
        double* const mass = t.mass[i];
        double* const conc = t.conc[i];
        const double* const frac = t.frac_diss[i];
        const soil_column_layers g = soil_layers_of_cell(c, i);
        const int L = std::min(g.layers, column.layer_count);

        // Sediment deposited on (+) or eroded from (-) the top layer.
        if (c.sediment_contam && t.sed_exchange != nullptr && !c.static_conc) {
            const double x = t.sed_exchange[i];
            if (std::abs(x) > tiny) {
                mass[1] += x;
                if (mass[1] < 0.0) {
                    t.clipped -= mass[1];
                    mass[1] = 0.0;
                }
            }
        }

        // Water held by each layer (m) and water across each interface (m,
        // or m3 for exfiltration).
        const bool exfiltrating =
            c.water_table_given && c.yes_exfil != nullptr && c.yes_exfil[i] == 1 && c.exfil_volume != nullptr;
        for (int k = 0; k <= L; ++k) flux[k] = 0.0;
        water[0] = 0.0;
        if (traits_of(c.infiltration_scheme).feeds_soil_column_constituents) {
            for (int k = 1; k <= L; ++k) water[k] = c.moisture[i][k] * g.thickness[k];
            if (t.krl_species) {
                // nothing moves
            } else if (exfiltrating) {
                for (int k = 0; k <= L; ++k) flux[k] = -c.exfil_volume[i];
            } else {
                const double drained = c.drainage != nullptr ? c.drainage[i] / 100.0 : 0.0;
                const double percolated = c.percolation != nullptr ? c.percolation[i] / 100.0 : 0.0;
                if (L == 1) {
                    flux[1] = drained;
                } else {
                    const bool below_mixing =
                        traits_of(c.infiltration_scheme).has_layers || c.soil_moist_depth - c.mixing_layer_depth > tiny;
                    flux[1] = below_mixing ? percolated : 0.0;
                    if (L == 3) flux[2] = percolated;
                    flux[L] = drained;
                }
            }
        } else {
            water[1] = c.mixing_layer_depth * (c.surface_moisture != nullptr ? c.surface_moisture[i] : 0.0) / 100.0;
        }

        // Mass across the interfaces, g: each carries the dissolved
        // concentration of the layer the water leaves (upward: the layer
        // below it; the bottom one brings groundwater's).
        auto dissolved_conc = [&](int k) {  // g/m3
            return water[k] > tiny && mass[k] > 0.0 ? mass[k] * frac[k] / (area * water[k]) : 0.0;
        };
        if (exfiltrating && !t.krl_species && (traits_of(c.infiltration_scheme).feeds_soil_column_constituents)) {
            for (int k = 1; k <= L; ++k) flux[k - 1] = dissolved_conc(k) * flux[k - 1];
            flux[L] = (t.gw_conc != nullptr ? t.gw_conc[i] : 0.0) * flux[L];
        } else {
            for (int k = 1; k <= L; ++k) flux[k] = dissolved_conc(k) * flux[k] * area;
        }
        // A layer gives at most the dissolved mass it holds: water that passes
        // more than once through a layer in a step cannot take more.
        for (int k = 1; k <= L; ++k) {
            const double down = std::max(flux[k], 0.0);
            const double up = std::max(-flux[k - 1], 0.0);
            const double held = std::max(frac[k] * mass[k], 0.0);
            if (down + up > held) {
                const double share = held / (down + up);
                if (down > 0.0) flux[k] *= share;
                if (up > 0.0) flux[k - 1] *= share;
            }
        }
        if (exfiltrating) t.exfil[i] -= flux[0];
        if (flux[L] >= 0.0)
            t.bottom_out += flux[L];
        else
            t.bottom_in -= flux[L];

        if (c.static_conc) continue;
        mass[1] += t.infil[i] - t.exchange[i];
        for (int k = 1; k <= L; ++k) {
            mass[k] += flux[k - 1] - flux[k];
            if (mass[k] < 0.0) {
                t.clipped -= mass[k];
                mass[k] = 0.0;
            }
            conc[k] = soil_layer_concentration(mass[k], g.porosity[k], g.thickness[k], dx);
        }
    }
}

}  // namespace zavro
