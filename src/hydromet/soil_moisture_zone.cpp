// The laws of the soil-moisture zone between storms: one cell's step of the zone.
#include "hydromet/soil_moisture_zone.hpp"

namespace zavro::soil_moisture_zone {

// One cell's step; all depths cm.
zone_sums zone_cell_step(const zone_cells& s, int j, bool head_boundary, double dt, const zone_law& z) {
    zone_sums out;
    const double depth = s.unsat_depth[j];
    const double infiltrated = s.infil_since_et[j] * 100.0;
    const bool two_layers = depth > z.top_thickness;
    const double d1 = two_layers ? z.top_thickness : depth;
    const double d2 = two_layers ? depth - z.top_thickness : 0.0;
    double& m1 = s.top_layer_water[j];
    double& m2 = s.second_layer_water[j];

    // Demand, surface water first.
    double demand = 0;  // actual demand left for the soil, cm
    const bool snow = s.snow && s.snow_swe[j] > 1e-16;
    if (s.long_term && s.rain_rate[j] <= 1e-16 && !snow && !head_boundary) {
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
        double f1 = availability(z.top, m1, d1, s.deardorff);
        double f2 = 0;
        if (two_layers) {
            f2 = availability(z.second, m2, d2, s.deardorff);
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

}  // namespace zavro::soil_moisture_zone
