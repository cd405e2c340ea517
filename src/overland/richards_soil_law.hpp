// The soil laws of one node of a Richards column: its head at a water
// content, its content at a head, its relative conductivity Kr and moisture
// capacity Cw (units and laws as in overland/richards_hydraulics.hpp). Inline:
// the column iteration evaluates them for every node at every iteration,
// and a call into another file for each costs the storm a twentieth of its
// time.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include "overland/richards_hydraulics.hpp"
#include "overland/richards_solver.hpp"

namespace zavro {

// The junction constants of node l of cell k, made in `j` unless known.
inline const brooks_corey_junction& junction_of(const richards_columns& c, int k, int l, brooks_corey_junction& j) {
    if (!j.known) {
        // Effective saturation of the junction content.
        const double se_c = (c.thehac[k][l] - c.THETAR[k][l]) / (c.THETAS[k][l] - c.THETAR[k][l]);
        const double lambda = c.LAM[k][l];
        j.se_c = se_c;
        j.head_factor = c.BP[k][l] * std::pow(se_c, -1.0 / lambda);
        j.root = std::sqrt(1.0 - se_c);
        j.power = std::pow(se_c, 2.0 / lambda);
        j.known = true;
    }
    return j;
}

// Head h, cm, of node l of cell k at water content `theta`, by soil law
// `kind`; false (h untouched) for a content at or below theta_r, where the
// law gives no head. `junction` keeps the node's junction constants. Where
// the content lies on the Brooks-Corey power law and `power_law` is given,
// it also receives Kr and Cw at that head from the same power (as
// brooks_corey_hydraulics_of gives them, to round-off); it is left empty
// otherwise.
inline bool head_of_content(const richards_columns& c, int k, int l, int kind, double theta, double& h,
                            brooks_corey_junction& junction, std::optional<node_hydraulics>* power_law) {
    const double range = c.THETAS[k][l] - c.THETAR[k][l];
    const double se = (theta - c.THETAR[k][l]) / range;
    if (kind == richards_brooks_corey) {
        if (theta > c.thehac[k][l]) {
            // Parabola up to saturation; a content at or above theta_s is saturated (h = 0), where the
            // parabola's root would not be a number.
            const brooks_corey_junction& j = junction_of(c, k, l, junction);
            h = se >= 1.0 ? 0.0 : j.head_factor * std::sqrt(1.0 - se) / j.root;
            return true;
        }
        if (se > 0.0) {
            const double lambda = c.LAM[k][l];
            const double hb = c.BP[k][l];
            const double p = std::pow(se, -1.0 / lambda);  // h / hb
            h = hb * p;
            // Kr = (h/hb)^(-2-3 lambda) = Se^3 / P^2 and Cw = -range (lambda/hb) (h/hb)^(-lambda-1)
            // = -range (lambda/hb) Se / P, where the hydraulics take this branch at this head.
            if (power_law != nullptr && h <= c.BChc[k][l] && !(h > 0.0))
                *power_law = node_hydraulics{se * se * se / (p * p), -range * (lambda / hb) * se / p};
            return true;
        }
        return false;
    }
    if (se >= 1.0) {
        h = 0.0;
        return true;
    }
    if (se > 0.0) {
        h = -c.ALPHA[k][l] * std::pow(1.0 / se - 1.0, 1.0 / c.BETA[k][l]);
        return true;
    }
    return false;
}

// Water content of node l of cell k at head h, cm: theta_s for h >= 0, the
// soil law below.
inline double content_of_head(const richards_columns& c, int k, int l, int kind, double h,
                              brooks_corey_junction& junction) {
    const double ts = c.THETAS[k][l];
    const double tr = c.THETAR[k][l];
    if (h >= 0.0) return ts;
    if (kind == richards_brooks_corey) {
        const double lambda = c.LAM[k][l];
        const double hb = c.BP[k][l];
        if (h <= c.BChc[k][l]) return tr + (ts - tr) * std::pow(hb / h, lambda);
        const brooks_corey_junction& j = junction_of(c, k, l, junction);
        return tr + (ts - tr) * (1.0 - (1.0 - j.se_c) * (h / hb) * (h / hb) * j.power);
    }
    return tr + (ts - tr) / (1.0 + std::pow(-h / c.ALPHA[k][l], c.BETA[k][l]));
}

// Kr and Cw of node l of cell k at head h, cm, and content theta by the
// Brooks-Corey law.
inline node_hydraulics brooks_corey_hydraulics_of(const richards_columns& c, int k, int l, double h, double theta,
                                                  brooks_corey_junction& junction) {
    const double lambda = c.LAM[k][l];
    const double hb = c.BP[k][l];
    const double range = c.THETAS[k][l] - c.THETAR[k][l];
    if (h > 0.0) return {1.0, 0.0};
    if (h <= c.BChc[k][l]) {
        const double log_ratio = std::log(h / hb);
        return {std::exp((-2.0 - 3.0 * lambda) * log_ratio),
                -range * (lambda / hb) * std::exp((-lambda - 1.0) * log_ratio)};
    }
    const brooks_corey_junction& j = junction_of(c, k, l, junction);
    // A content the fluxes left a round-off above theta_s conducts at Ks, no more.
    const double se = std::min((theta - c.THETAR[k][l]) / range, 1.0);
    return {std::pow(se, 3.0 + 2.0 / lambda), -2.0 * h * range * (1.0 - j.se_c) * j.power / (hb * hb)};
}

// Kr and Cw of node l of cell k at head h, cm, by the Haverkamp law (h >= 0:
// saturated).
inline node_hydraulics haverkamp_hydraulics_of(const richards_columns& c, int k, int l, double h) {
    if (h >= 0.0) return {1.0, 0.0};
    const double range = c.THETAS[k][l] - c.THETAR[k][l];
    const double alpha = c.ALPHA[k][l];
    const double beta = c.BETA[k][l];
    const double a = c.AHAV[k][l];
    const double ratio = std::pow(-h / alpha, beta);
    return {a / (a + std::pow(-h, c.BHAV[k][l])),
            range * (beta / alpha) * std::pow(-h / alpha, beta - 1.0) / ((1.0 + ratio) * (1.0 + ratio))};
}

}  // namespace zavro
