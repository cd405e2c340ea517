#include "overland/richards_hydraulics.hpp"

#include <algorithm>
#include <cmath>

#include "overland/richards_solver.hpp"

namespace zavro {

namespace {

// Effective saturation of the junction content of a Brooks-Corey node.
double junction_saturation(const richards_columns& c, int k, int l) {
    return (c.thehac[k][l] - c.THETAR[k][l]) / (c.THETAS[k][l] - c.THETAR[k][l]);
}

}  // namespace

const brooks_corey_junction& junction_of(const richards_columns& c, int k, int l, brooks_corey_junction& j) {
    if (!j.known) {
        const double se_c = junction_saturation(c, k, l);
        const double lambda = c.LAM[k][l];
        j.se_c = se_c;
        j.head_factor = c.BP[k][l] * std::pow(se_c, -1.0 / lambda);
        j.root = std::sqrt(1.0 - se_c);
        j.power = std::pow(se_c, 2.0 / lambda);
        j.known = true;
    }
    return j;
}

bool head_of_content(const richards_columns& c, int k, int l, int kind, double theta, double& h,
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

void head_from_moisture(richards_columns& c, int k, int l, int kind) {
    double h = 0.0;
    brooks_corey_junction junction;
    if (head_of_content(c, k, l, kind, c.THETA[k][l], h, junction, nullptr)) c.PHEAD[k][l] = h;
}

double content_of_head(const richards_columns& c, int k, int l, int kind, double h, brooks_corey_junction& junction) {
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

void moisture_from_head(richards_columns& c, int k, int l, int kind) {
    brooks_corey_junction junction;
    c.THETA[k][l] = content_of_head(c, k, l, kind, c.PHEAD[k][l], junction);
}

node_hydraulics brooks_corey_hydraulics_of(const richards_columns& c, int k, int l, double h, double theta,
                                           brooks_corey_junction& junction) {
    const double lambda = c.LAM[k][l];
    const double hb = c.BP[k][l];
    const double range = c.THETAS[k][l] - c.THETAR[k][l];
    if (h > 0.0) return {1.0, 0.0};
    if (h <= c.BChc[k][l]) {
        const double log_ratio = std::log(h / hb);
        return {std::exp((-2.0 - 3.0 * lambda) * log_ratio), -range * (lambda / hb) * std::exp((-lambda - 1.0) * log_ratio)};
    }
    const brooks_corey_junction& j = junction_of(c, k, l, junction);
    // A content the fluxes left a round-off above theta_s conducts at Ks, no more.
    const double se = std::min((theta - c.THETAR[k][l]) / range, 1.0);
    return {std::pow(se, 3.0 + 2.0 / lambda), -2.0 * h * range * (1.0 - j.se_c) * j.power / (hb * hb)};
}

node_hydraulics haverkamp_hydraulics_of(const richards_columns& c, int k, int l, double h) {
    if (h >= 0.0) return {1.0, 0.0};
    const double range = c.THETAS[k][l] - c.THETAR[k][l];
    const double alpha = c.ALPHA[k][l];
    const double beta = c.BETA[k][l];
    const double a = c.AHAV[k][l];
    const double ratio = std::pow(-h / alpha, beta);
    return {a / (a + std::pow(-h, c.BHAV[k][l])),
            range * (beta / alpha) * std::pow(-h / alpha, beta - 1.0) / ((1.0 + ratio) * (1.0 + ratio))};
}

void richards_hydraulics_brooks_corey(int k, richards_columns& c) {
    const int n = c.numcells[k];
    for (int l = 1; l <= n; ++l) {
        brooks_corey_junction junction;
        const node_hydraulics r = brooks_corey_hydraulics_of(c, k, l, c.PHEAD[k][l], c.THETA[k][l], junction);
        c.KHEAD[k][l] = r.kr;
        c.WATCAP[k][l] = r.cw;
    }
    c.KHEAD[k][0] = c.KHEAD[k][1];
    c.WATCAP[k][0] = c.WATCAP[k][1];
}

void richards_hydraulics_haverkamp(int k, richards_columns& c) {
    const int n = c.numcells[k];
    for (int l = 1; l <= n; ++l) {
        const double h = c.PHEAD[k][l];
        const node_hydraulics r = haverkamp_hydraulics_of(c, k, l, h);
        c.KHEAD[k][l] = r.kr;
        c.WATCAP[k][l] = r.cw;
        if (h >= 0.0) c.THETA[k][l] = c.THETAS[k][l];
    }
    c.KHEAD[k][0] = c.KHEAD[k][1];
    c.WATCAP[k][0] = c.WATCAP[k][1];
}

void solve_tridiagonal(int n, const double* upper, double* main, const double* lower, double* right) {
    for (int i = 2; i <= n; ++i) {
        const double m = lower[i] / main[i - 1];
        main[i] -= m * upper[i - 1];
        right[i] -= m * right[i - 1];
    }
    right[n] /= main[n];
    for (int i = n - 1; i >= 1; --i) right[i] = (right[i] - upper[i] * right[i + 1]) / main[i];
}

}  // namespace zavro
