// Three-layer Green-Ampt infiltration over a layered soil. Lengths in cm,
// conductivities in cm/h and time in hours, as the soil records hold them;
// the cell arrays stay in m.
#include <cmath>

#include "overland/green_ampt.hpp"

namespace zavro {

namespace {

// Starting guess of the layered form's Newton passes, cm.
constexpr double layered_start_offset_cm = 0.1;

// Conductivity of wetted thicknesses lying one above the other (the harmonic
// mean weighted by thickness), cm/h; `front_conductivity` when the wetted
// thickness is nil.
double series_conductivity(const double* thickness, const double* conductivity, int layers,
                           double front_conductivity) {
    double total = 0, resistance = 0;
    for (int k = 0; k < layers; ++k) {
        total += thickness[k];
        resistance += thickness[k] / conductivity[k];
    }
    return resistance > 0 ? total / resistance : front_conductivity;
}

}  // namespace

void infiltrate_green_ampt_multilayer(const layered_soil_cells& cells, double dt_s, double& head_boundary_gain) {
    if (!(dt_s > 0)) return;
    const double dt_h = dt_s / 3600.0;
    const int n = cells.num_cells;
    const double area = cells.gridsize * cells.gridsize;
    double* const depth = cells.overland_depth;
    double* const infiltrated = cells.infiltration_depth;
    double* const rate = cells.infiltration_rate;
    double* const wetdep = cells.wetdep;
    double* const* const theta = cells.THETA_ML;
    const int* const soiltype = cells.soiltype;
    const soil_layer_record* const soils = cells.soil_layer_block;
    const double* const area_reduction = cells.area_reduction;
    const int* const lake_mask = cells.lake_mask;
    const int* const boundary_type = cells.boundary_type;

    double gain = 0;
#pragma omp parallel for schedule(static) reduction(+ : gain) if (n >= min_parallel_cells)
    for (int i = 1; i <= n; ++i) {
        if (depth[i] < 1e-16) {
            rate[i] = 0.0;
            continue;
        }
        if (lake_mask != nullptr && lake_mask[i] > 0) continue;

        const double h = 100.0 * depth[i];  // cm
        const soil_layer_record& soil = soils[soiltype[i]];
        const double d1 = soil.thickness[0], d2 = soil.thickness[1];
        double deficit[3];
        for (int k = 0; k < 3; ++k) {
            const double d = soil.THETAS[k] - theta[i][k + 1];
            deficit[k] = d > 0 ? d : 0.01 * soil.THETAS[k];
        }

        // The wetting front's layer gives the head and the deficit; the
        // wetted thickness of each layer above it, the conductivity.
        const double f = 100.0 * infiltrated[i];  // cm
        const double front = wetdep[i];           // cm
        double keff = 0, psi = 0, dtheta = 0;
        if (front > d1 + d2) {
            const double l3 = std::fmax(0.0, (f - d1 * deficit[0] - d2 * deficit[1]) / deficit[2]);
            const double thickness[3] = {d1, d2, l3};
            keff = series_conductivity(thickness, soil.KS, 3, soil.KS[2]);
            psi = soil.mlga_hc[2];
            dtheta = deficit[2];
        } else if (front > d1) {
            const double l2 = std::fmax(0.0, (f - d1 * deficit[0]) / deficit[1]);
            const double thickness[2] = {d1, l2};
            keff = series_conductivity(thickness, soil.KS, 2, soil.KS[1]);
            psi = soil.mlga_hc[1];
            dtheta = deficit[1];
        } else {
            keff = soil.KS[0];
            psi = soil.mlga_hc[0];
            dtheta = deficit[0];
        }

        const double s = dtheta * psi;  // cm
        const double f_end = green_ampt_depth(f, s, keff * dt_h, layered_start_offset_cm);
        double capacity = f_end > 1e-16 ? keff * (1.0 + s / f_end) : keff;  // cm/h

        // Where the front would stand with the interval's full infiltration.
        double new_front = f_end / deficit[0];
        if (new_front > d1) new_front = d1 + (f_end - d1 * deficit[0]) / deficit[1];
        if (new_front > d1 + d2) new_front = d1 + d2 + (f_end - d1 * deficit[0] - d2 * deficit[1]) / deficit[2];

        if (area_reduction != nullptr && area_reduction[i] < 1.0) capacity *= area_reduction[i];
        if (!(capacity > 0)) capacity = 0.0;  // the soil never gives water back through the surface

        const bool held = holds_specified_head(boundary_type, i);
        double entering = 0;  // m
        if (capacity * dt_h > h) {
            // All the surface water enters; the front moves by what entered.
            capacity = h / dt_h;
            entering = depth[i];
            wetdep[i] += h / dtheta;
        } else {
            entering = capacity * dt_h / 100.0;
            wetdep[i] = new_front;
        }
        if (held)
            gain += entering * area;
        else
            depth[i] -= entering;
        infiltrated[i] += entering;
        rate[i] = capacity;
    }
    head_boundary_gain += gain;
}

}  // namespace zavro
