// Green-Ampt infiltration with redistribution of the soil moisture between
// rain periods: while the supply stays below the conductivity the wetting
// profile drains and spreads (its water content theta_0 falls towards the
// initial content); a later supply above the conductivity drives a new front
// into it, and the older profile keeps redistributing beneath the new one
// until they merge. Brooks-Corey relations give the relative conductivity and
// the capillary drive of the profile. Depths in m, rates in m/s.
#include <algorithm>
#include <cmath>

#include "overland/green_ampt.hpp"

namespace zavro {

namespace {

// The smallest divisor of the profile comparison.
constexpr double tiny_divisor = 1e-20;

// Profile states of `no_wat_prof`.
constexpr int one_profile = 0;
constexpr int merged_front = 1;
constexpr int front_on_old_profile = 2;

// The soil parameters of one cell.
struct soil_water {
    double ks;       // saturated conductivity, m/s
    double psi;      // capillary head, m
    double theta_s;  // saturated content
    double theta_i;  // initial content
    double lambda;   // pore-size distribution index
    double theta_r;  // residual content

    // Effective saturation, kept within 0..1; a soil with no pore space
    // between its residual and saturated contents counts as saturated.
    double saturation(double theta) const {
        const double range = theta_s - theta_r;
        if (!(range > 0)) return 1.0;
        return std::clamp((theta - theta_r) / range, 0.0, 1.0);
    }

    double relative_conductivity(double theta) const { return std::pow(saturation(theta), 2.0 / lambda + 3.0); }

    // Capillary drive of a profile at content theta_0 over the initial
    // content, m; the full head when the initial soil is already saturated.
    double capillary_drive(double theta_0) const {
        const double exponent = 1.0 / lambda + 3.0;
        const double initial = std::pow(saturation(theta_i), exponent);
        if (initial >= 1.0) return psi;
        return psi * (std::pow(saturation(theta_0), exponent) - initial) / (1.0 - initial);
    }

    // theta_0 after `dt` of redistribution of a profile holding `profile_depth`
    // under the supply `supply` (m/s), kept within theta_i..theta_s. A profile
    // that holds no water has none to redistribute: it is the initial soil.
    double redistributed(double theta_0, double profile_depth, double supply, double dt) const {
        if (!(profile_depth > 0)) return theta_i;
        const double excess = theta_0 - theta_i;
        const double change =
            excess * dt / profile_depth *
            (supply - ks * relative_conductivity(theta_i) - ks * relative_conductivity(theta_0) -
             ks * capillary_drive(theta_0) * excess / profile_depth);
        double theta = theta_0 + change;
        if (theta < theta_i) theta = theta_i;
        if (theta > theta_s) theta = theta_s;
        return theta;
    }
};

}  // namespace

void infiltrate_green_ampt_redistribution(const redistribution_cells& cells, double dt_s, int step_number,
                                          double& head_boundary_gain) {
    if (!(dt_s > 0)) return;
    const int n = cells.num_cells;
    const int step = step_number;
    const double dt = dt_s;
    const double area = cells.gridsize * cells.gridsize;
    double* const depth = cells.overland_depth;
    double* const infiltrated = cells.infiltration_depth;
    double* const rate = cells.infiltration_rate;
    const double* const conductivity = cells.conductivity;
    const double* const capillary = cells.capillary;
    const double* const porosity = cells.porosity;
    const double* const moisture = cells.moisture;
    const double* const pore_index = cells.pore_index;
    const double* const residual_sat = cells.residual_sat;
    const double* const area_reduction = cells.area_reduction;
    const int* const lake_mask = cells.lake_mask;
    const int* const boundary_type = cells.boundary_type;
    const int* const yes_exfil = cells.yes_exfil;
    const int* const oland_lake_new = cells.oland_lake_new;
    const double* const frozen_ground_index = cells.frozen_ground_index;
    double* const front_moisture = cells.front_moisture;
    double* const old_profile_depth = cells.old_profile_depth;
    double* const top_moisture = cells.top_moisture;
    int* const iter_pond_1 = cells.iter_pond_1;
    int* const iter_n = cells.iter_n;
    int* const iter_i_less_k = cells.iter_i_less_k;
    int* const no_wat_prof = cells.no_wat_prof;

    double gain = 0;
#pragma omp parallel for schedule(static) reduction(+ : gain) if (n >= min_parallel_cells)
    for (int i = 1; i <= n; ++i) {
        if (oland_lake_new != nullptr && oland_lake_new[i] >= 1) continue;
        if (frozen_ground_index != nullptr && frozen_ground_index[i] > 83.0) continue;
        if (lake_mask != nullptr && lake_mask[i] >= 1) continue;

        const soil_water soil{conductivity[i], capillary[i], porosity[i], moisture[i], pore_index[i],
                              residual_sat[i]};
        if (step <= 1) front_moisture[i] = top_moisture[i] = soil.theta_i;
        if (yes_exfil != nullptr && yes_exfil[i] == 1) {
            front_moisture[i] = soil.theta_s;
            continue;
        }

        const double h = depth[i];
        const double supply = h / dt;  // m/s
        const double ke = area_reduction != nullptr ? soil.ks * area_reduction[i] : soil.ks;
        const bool held = holds_specified_head(boundary_type, i);
        double f = infiltrated[i];
        double f2 = old_profile_depth[i];
        double theta_0 = front_moisture[i];

        // Everything at the surface enters, all of it to the soil's depth F.
        const auto take_all = [&] {
            if (held)
                gain += h * area;
            else
                depth[i] = 0.0;
        };

        if (iter_i_less_k[i] == step - 1 && ke >= supply) {
            // The supply has stayed below the conductivity since the event
            // began: the soil takes it all and no profile forms.
            rate[i] = supply * m_per_s_to_cm_per_h;
            f += h;
            take_all();
            iter_i_less_k[i] = step;
            top_moisture[i] = soil.theta_i;
            infiltrated[i] = f;
            continue;
        }

        if (ke > supply) {
            // Redistribution: the supply enters and the profile drains.
            if (no_wat_prof[i] == merged_front) {
                theta_0 = soil.theta_s;
                no_wat_prof[i] = one_profile;
            } else if (no_wat_prof[i] == front_on_old_profile) {
                // The new front and the older profile become one profile
                // holding the same water.
                if (f > 0)
                    theta_0 = ((theta_0 + soil.theta_s - 2.0 * soil.theta_i) * (f - f2) +
                               (theta_0 - soil.theta_i) * f2) /
                                  f +
                              soil.theta_i;
                if (theta_0 > soil.theta_s) theta_0 = soil.theta_s;
                no_wat_prof[i] = one_profile;
            }
            if (h > 0) rate[i] = supply * m_per_s_to_cm_per_h;
            if (f + h < 0) {
                // A state with less than no water restarts its wetting.
                f = 0.0;
                f2 = 0.0;
                take_all();
                top_moisture[i] = soil.theta_i;
                infiltrated[i] = f;
                old_profile_depth[i] = f2;
                front_moisture[i] = theta_0;
                continue;
            }
            f += h;
            f2 = f;
            rate[i] = supply * m_per_s_to_cm_per_h;
            if (theta_0 != soil.theta_i) theta_0 = soil.redistributed(theta_0, f2, supply, dt);
            iter_n[i] = step;
            top_moisture[i] = theta_0;
            take_all();
        } else {
            // Infiltration at the capacity of the profile.
            double fe = f;
            double dtheta = soil.theta_s - soil.theta_i;
            if (iter_n[i] > 0 && no_wat_prof[i] != merged_front) {
                no_wat_prof[i] = merged_front;
                if (f2 / std::max(theta_0, tiny_divisor) > (f - f2) / std::max(soil.theta_s - theta_0, tiny_divisor)) {
                    // The older profile still reaches deeper than the new
                    // front: it goes on redistributing without supply.
                    no_wat_prof[i] = front_on_old_profile;
                    theta_0 = soil.redistributed(theta_0, f2, 0.0, dt);
                    fe = f - f2;
                    dtheta = soil.theta_s - theta_0;
                }
            }

            const double a = soil.ks * dt - 2.0 * fe;
            const double under_root = a * a + 8.0 * soil.ks * dt * (fe + dtheta * soil.psi);
            double capacity = (a + std::sqrt(std::max(0.0, under_root))) / (2.0 * dt);  // m/s
            if (area_reduction != nullptr) capacity *= area_reduction[i];
            if (!(capacity > 0)) capacity = 0.0;  // the soil never gives water back through the surface
            rate[i] = capacity * m_per_s_to_cm_per_h;

            if (capacity >= supply) {
                // The surface water all enters; before ponding the profile
                // fills towards saturation.
                rate[i] = supply * m_per_s_to_cm_per_h;
                if (iter_pond_1[i] == 0 && iter_n[i] == 0) {
                    if (supply - soil.ks < 1e-6) {
                        theta_0 += (soil.theta_s - theta_0) * dt / 100000.0;
                    } else {
                        const double tp =
                            (soil.theta_s - theta_0) * soil.psi * soil.ks / ((supply - soil.ks) * supply);
                        theta_0 = tp == 0 ? soil.theta_s : theta_0 + (soil.theta_s - theta_0) * dt / tp;
                    }
                    if (theta_0 > soil.theta_s) {
                        theta_0 = soil.theta_s;
                        iter_pond_1[i] = step;
                    }
                }
                take_all();
                f += h;
            } else {
                // Ponding: the capacity limits what enters.
                const double entering = capacity * dt;
                if (held)
                    gain += entering * area;
                else
                    depth[i] = h - entering;
                if (iter_pond_1[i] == 0) {
                    iter_pond_1[i] = step;
                    if (iter_n[i] == 0) theta_0 = soil.theta_s;
                }
                f += entering;
            }
            if (no_wat_prof[i] == merged_front) theta_0 = soil.theta_s;
            top_moisture[i] = no_wat_prof[i] == front_on_old_profile ? soil.theta_s : theta_0;
        }

        infiltrated[i] = f;
        old_profile_depth[i] = f2;
        front_moisture[i] = theta_0;
    }
    head_boundary_gain += gain;
}

}  // namespace zavro
