// Evapotranspiration and drainage of the soil-moisture zone between storms.
#include "simulation/soil_et.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/cell_chunks.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/soil_moisture_zone.hpp"
#include "simulation/passed_cells.hpp"

namespace zavro {

namespace {

using namespace soil_moisture_zone;

struct cell_sums {
    double et = 0;         // m
    double applied = 0;    // infiltration moved into the soil, m
    double from_gw = 0;    // evapotranspiration from groundwater, m
};

// One cell's step; all depths cm.
cell_sums step_cell(run_state& s, int j, double dt, const zone_law& z) {
    cell_sums out;
    const double depth = s.unsat_depth[j];
    const double infiltrated = s.infil_since_et[j] * 100.0;
    const bool two_layers = depth > z.top_thickness;
    const double d1 = two_layers ? z.top_thickness : depth;
    const double d2 = two_layers ? depth - z.top_thickness : 0.0;
    double& m1 = s.top_layer_water[j];
    double& m2 = s.second_layer_water[j];

    // Demand, surface water first.
    double demand = 0;  // actual demand left for the soil, cm
    const bool snow = s.snow_present && !s.snow_swe.empty() && s.snow_swe[j] > 1e-16;
    if (s.long_term && s.rain_rate[j] <= 1e-16 && !snow && !head_boundary_cell(s, j)) {
        const double potential = dt * s.pet_rate[j];
        demand = dt * s.aet_rate[j];
        const double h = s.overland_depth[j] * 100.0;
        if (h > z.surface_threshold) {
            if (potential <= h) {
                s.direct_evap_cm[j] += potential;
                s.overland_depth[j] -= potential / 100.0;
                out.et += potential / 100.0;
                demand = 0;
            } else {
                s.direct_evap_cm[j] += h;
                s.overland_depth[j] = 0;
                out.et += h / 100.0;
                demand = (dt - h / potential * dt) * s.aet_rate[j];
            }
        }
    }

    // Groundwater reaches into the zone: the whole demand comes from it and
    // the layers keep their contents. Where it reaches the surface the cell
    // exfiltrates and its infiltration joins the groundwater.
    if (s.yes_exfil[j] != 0 || depth < 1e-16) {
        if (demand > 1e-16) {
            out.et += demand / 100.0;
            out.from_gw += demand / 100.0;
            s.downward_flux_cm[j] -= demand;
            s.gw_recharge_cm[j] -= demand;
        }
        if (depth < 1e-16) {
            s.yes_exfil[j] = 1;
            s.downward_flux_cm[j] += infiltrated;
            s.gw_recharge_cm[j] += infiltrated;
            s.soil_drainage_total[j] += infiltrated;
            out.applied += infiltrated / 100.0;
            s.infil_since_et[j] = 0;
        }
        return out;
    }

    // Soil demand by the availability of each layer; no layer falls below its
    // residual amount.
    double e1 = 0, e2 = 0;
    if (demand > 1e-16) {
        double f1 = availability(z.top, m1, d1, s.et_calc_deardorff != 0);
        double f2 = 0;
        if (two_layers) {
            f2 = availability(z.second, m2, d2, s.et_calc_deardorff != 0);
            f1 *= d1 / z.weight_depth;
            f2 *= d2 / z.weight_depth;
        }
        e1 = std::min(demand * f1, std::max(0.0, m1 + infiltrated - d1 * z.top.residual));
        e2 = two_layers ? std::min(demand * f2, std::max(0.0, m2 - d2 * z.second.residual)) : 0.0;
    }
    const double e = e1 + e2;
    out.et += e / 100.0;
    // The water table lies inside the nominal zone: groundwater meets the rest.
    double from_gw = 0;
    if (z.weight_depth - depth > 1e-16 && e < demand) {
        from_gw = demand - e;
        out.et += from_gw / 100.0;
        out.from_gw += from_gw / 100.0;
    }

    // Drainage of the layers; the top layer's input is the infiltration.
    const layer_law* below_top = z.layered && two_layers ? &z.second : nullptr;
    double q1 = drained(z.top, below_top, z.layered, m1, d1, infiltrated, dt);
    double outflow = q1;
    if (two_layers) {
        // The zone reaches the soil type's third layer: it joins the drainage.
        const bool third = z.layered && depth >= z.weight_depth;
        const layer_law* below_second = third ? &z.third : nullptr;
        double q2 = drained(z.second, below_second, z.layered, m2, d2, q1, dt);
        if (z.layered) q1 = std::min(q1, q2);
        update_layer(z.top, d1, m1, infiltrated, q1, e1);
        update_layer(z.second, d2, m2, q1, q2, e2);
        outflow = q2;
    } else {
        update_layer(z.top, d1, m1, infiltrated, q1, e1);
        outflow = q1;
    }
    s.soil_water_cell[j] = m1 + m2;

    s.downward_flux_cm[j] += outflow - from_gw;
    s.gw_recharge_cm[j] += outflow - from_gw;
    s.soil_drainage_total[j] += outflow;
    s.layer1_drainage_total[j] += q1;
    out.applied += infiltrated / 100.0;
    s.infil_since_et[j] = 0;
    return out;
}

template <class LawOfCell>
double extract(run_state& s, double dt, LawOfCell law_of_cell) {
    const int n = s.num_cells;
    // Each cell keeps to its own soil; the sums go by fixed chunks of cells,
    // so they do not depend on the thread count.
    std::array<cell_sums, cell_chunk_count> chunk_sums{};
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int c = 0; c < cell_chunk_count; ++c) {
        const cell_chunk chunk = chunk_of_cells(n, c);
        cell_sums sum;
        for (int j = chunk.first; j <= chunk.last; ++j) {
            if (in_lake_cell(s, j)) continue;
            zone_law z;
            if (!law_of_cell(j, z)) continue;
            const cell_sums cell = step_cell(s, j, dt, z);
            sum.et += cell.et;
            sum.applied += cell.applied;
            sum.from_gw += cell.from_gw;
        }
        chunk_sums[static_cast<std::size_t>(c)] = sum;
    }
    cell_sums total;
    for (const cell_sums& sum : chunk_sums) {
        total.et += sum.et;
        total.applied += sum.applied;
        total.from_gw += sum.from_gw;
    }
    s.infiltration_applied_total += total.applied;
    s.gw_et_total += total.from_gw;
    return total.et;
}

}  // namespace

double soil_et_extraction(run_state& s, double dt) {
    return extract(s, dt, [&s](int j, zone_law& z) {
        layer_law l;
        l.porosity = s.porosity[j];
        l.residual = s.residual_sat[j];
        l.field_capacity = s.field_capacity[j];
        l.wilting_point = s.wilting_point[j];
        l.ks = s.conductivity[j] * 100.0;
        l.lambda = s.pore_index[j];
        z.top = z.second = z.third = l;
        z.top_thickness = s.top_layer_depth;
        z.weight_depth = s.soil_moist_depth;
        z.surface_threshold = 1e-16;
        z.layered = false;
        return true;
    });
}

double soil_et_extraction_multilayer(run_state& s, double dt) {
    return extract(s, dt, [&s](int j, zone_law& z) {
        const int type = s.soiltype[j];
        if (type < 0 || type >= soil_layer_block_size) return false;
        const soil_layer_record& r = s.soil_layer_block[static_cast<std::size_t>(type)];
        layer_law* layers[3] = {&z.top, &z.second, &z.third};
        for (int k = 0; k < 3; ++k) {
            layer_law& l = *layers[k];
            l.porosity = r.THETAS[k];
            l.residual = r.THETAR[k];
            l.field_capacity = r.THETAFC[k];
            l.wilting_point = r.THETAWP[k];
            l.ks = r.KS[k] / 3600.0;
            l.lambda = r.LAM[k];
        }
        z.top_thickness = r.thickness[0];
        z.weight_depth = r.thickness[0] + r.thickness[1];
        z.surface_threshold = 1e-14;
        z.layered = true;
        return true;
    });
}

}  // namespace zavro
