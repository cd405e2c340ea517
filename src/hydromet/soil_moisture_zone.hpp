// The laws of the soil-moisture zone between storms: Brooks-Corey drainage
// under a unit gradient, the share of the demand a layer can supply, the
// update of a layer's content, and one cell's step of the zone. Depths in
// cm, times in s.
#pragma once

#include <algorithm>
#include <cmath>

#include "overland/dike_low_spots.hpp"

namespace zavro::soil_moisture_zone {

// Water contents (m3/m3) and conductivity of one soil layer.
struct layer_law {
    double porosity = 0;
    double residual = 0;
    double field_capacity = 0;
    double wilting_point = 0;
    double ks = 0;      // saturated conductivity, cm/s
    double lambda = 0;  // Brooks-Corey pore-size distribution index
};

// What differs between the map-based and the soil-type-based routine.
struct zone_law {
    layer_law top, second, third;
    double top_thickness = 0;      // cm
    double weight_depth = 0;       // depth that weights the two layers' availability, cm
    double surface_threshold = 0;  // surface water below this (cm) is not evaporated
    bool layered = false;          // soil-type layers: geometric-mean conductivities, q1 <= q2
};

// Brooks-Corey conductivity (cm/s) at effective saturation `se`; a unit
// gradient makes it the drainage flux.
inline double unsaturated_conductivity(const layer_law& l, double se) {
    if (l.lambda <= 0 || se <= 0) return 0;
    return std::pow(std::min(se, 1.0), 2.0 / l.lambda + 3.0) * l.ks;
}

// Drainage (cm) over dt seconds out of a layer of thickness d holding M cm
// that receives `in` cm from above. A saturated layer passes its input on;
// below field capacity nothing drains. With `below` the conductivity is the
// geometric mean with the next layer's law at this layer's saturation.
inline double drained(const layer_law& l, const layer_law* below, bool layered, double m, double d, double in, double dt) {
    const double theta = m / d;
    if (theta >= l.porosity) return in;
    const bool above_fc = layered ? m - d * l.field_capacity >= 1e-16 : theta > l.field_capacity;
    if (!above_fc || l.porosity <= l.residual) return 0;
    const double se = (theta - l.residual) / (l.porosity - l.residual);
    double rate = unsaturated_conductivity(l, se);
    if (below != nullptr) rate = std::sqrt(unsaturated_conductivity(*below, se) * rate);
    return rate * dt;
}

// Share of the demand that a layer of thickness d holding M cm can supply:
// linear between the wilting point and field capacity, or (Deardorff) the
// content over field capacity above the residual content; at most 1.
inline double availability(const layer_law& l, double m, double d, bool deardorff) {
    const double wp = d * l.wilting_point, fc = d * l.field_capacity;
    double f;
    if (deardorff)
        f = m > d * l.residual && fc > 0 ? m / fc : 0.0;
    else if (m <= wp)
        f = 0;
    else if (m >= fc || fc <= wp)
        f = 1;
    else
        f = (m - wp) / (fc - wp);
    return std::clamp(f, 0.0, 1.0);
}

// A layer's content after input, drainage and extraction, kept between its
// residual and saturated amounts; what is cut above saturation drains too and
// what is raised to the residual amount is drained less.
inline void update_layer(const layer_law& l, double d, double& m, double in, double& q, double e) {
    m = m + in - q - e;
    const double saturated = d * l.porosity, residual = d * l.residual;
    if (m > saturated) {
        q += m - saturated;
        m = saturated;
    } else if (m < residual) {
        q -= residual - m;
        m = residual;
    }
}

// What one cell's step of the zone reads and changes, made by the caller
// once per step (arrays 1-based by cell). Depths in cm unless noted.
struct zone_cells {
    bool long_term = false;              // a long-term run: the hour's demand applies
    bool snow = false;                   // snow may lie (`snow_swe` is given)
    bool deardorff = false;              // Deardorff availability
    const double* snow_swe = nullptr;    // m
    const double* rain_rate = nullptr;   // mm/h
    const double* pet_rate = nullptr;    // cm/s
    const double* aet_rate = nullptr;    // cm/s
    const double* unsat_depth = nullptr; // depth of the zone above the water table
    double* overland_depth = nullptr;    // m; surface water evaporates first
    double* direct_evap_cm = nullptr;    // evaporation straight from the surface water
    double* infil_since_et = nullptr;    // infiltrated since the last step, m; consumed
    double* top_layer_water = nullptr;
    double* second_layer_water = nullptr;
    double* soil_water_cell = nullptr;
    double* downward_flux_cm = nullptr;
    double* gw_recharge_cm = nullptr;
    double* soil_drainage_total = nullptr;
    double* layer1_drainage_total = nullptr;
    int* yes_exfil = nullptr;            // 1: groundwater reaches the zone (set where it reaches the surface)
    const int* boundary_type = nullptr;  // overland boundary type of the cell; null without boundaries
};

// What a cell gave in a step, m.
struct zone_sums {
    double et = 0;         // evapotranspiration
    double applied = 0;    // infiltration moved into the soil
    double from_gw = 0;    // evapotranspiration from groundwater
};

// One step of `dt` seconds of cell j under the zone law z: the demand on the
// surface water and the layers (none on a cell whose depth a head boundary
// holds), the groundwater's share, the drainage of the
// layers and the recharge it gives.
// All depths cm. Inline: the caller's cell loop keeps it at hand.
inline zone_sums zone_cell_step(const zone_cells& s, int j, double dt, const zone_law& z) {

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
    if (s.long_term && s.rain_rate[j] <= 1e-16 && !snow &&
        !(s.boundary_type != nullptr && is_head_boundary_type(s.boundary_type[j]))) {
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
