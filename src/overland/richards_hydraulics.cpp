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

void head_from_moisture(richards_columns& c, int k, int l, int kind) {
    const double range = c.THETAS[k][l] - c.THETAR[k][l];
    const double se = (c.THETA[k][l] - c.THETAR[k][l]) / range;
    if (kind == richards_brooks_corey) {
        const double lambda = c.LAM[k][l];
        const double hb = c.BP[k][l];
        if (c.THETA[k][l] > c.thehac[k][l]) {
            // Parabola up to saturation; a content at or above theta_s is saturated (h = 0), where the
            // parabola's root would not be a number.
            const double se_c = junction_saturation(c, k, l);
            c.PHEAD[k][l] = se >= 1.0 ? 0.0 : hb * std::pow(se_c, -1.0 / lambda) * std::sqrt(1.0 - se) / std::sqrt(1.0 - se_c);
        } else if (se > 0.0) {
            c.PHEAD[k][l] = hb * std::pow(se, -1.0 / lambda);
        }
        return;
    }
    if (se >= 1.0)
        c.PHEAD[k][l] = 0.0;
    else if (se > 0.0)
        c.PHEAD[k][l] = -c.ALPHA[k][l] * std::pow(1.0 / se - 1.0, 1.0 / c.BETA[k][l]);
}

void moisture_from_head(richards_columns& c, int k, int l, int kind) {
    const double h = c.PHEAD[k][l];
    const double ts = c.THETAS[k][l];
    const double tr = c.THETAR[k][l];
    if (h >= 0.0) {
        c.THETA[k][l] = ts;
        return;
    }
    if (kind == richards_brooks_corey) {
        const double lambda = c.LAM[k][l];
        const double hb = c.BP[k][l];
        if (h <= c.BChc[k][l]) {
            c.THETA[k][l] = tr + (ts - tr) * std::pow(hb / h, lambda);
        } else {
            const double se_c = junction_saturation(c, k, l);
            c.THETA[k][l] = tr + (ts - tr) * (1.0 - (1.0 - se_c) * (h / hb) * (h / hb) * std::pow(se_c, 2.0 / lambda));
        }
        return;
    }
    c.THETA[k][l] = tr + (ts - tr) / (1.0 + std::pow(-h / c.ALPHA[k][l], c.BETA[k][l]));
}

void richards_hydraulics_brooks_corey(int k, richards_columns& c) {
    const int n = c.numcells[k];
    for (int l = 1; l <= n; ++l) {
        const double h = c.PHEAD[k][l];
        const double lambda = c.LAM[k][l];
        const double hb = c.BP[k][l];
        const double range = c.THETAS[k][l] - c.THETAR[k][l];
        if (h > 0.0) {
            c.KHEAD[k][l] = 1.0;
            c.WATCAP[k][l] = 0.0;
        } else if (h <= c.BChc[k][l]) {
            c.KHEAD[k][l] = std::pow(h / hb, -2.0 - 3.0 * lambda);
            c.WATCAP[k][l] = -range * (lambda / hb) * std::pow(h / hb, -lambda - 1.0);
        } else {
            const double se_c = junction_saturation(c, k, l);
            // A content the fluxes left a round-off above theta_s conducts at Ks, no more.
            const double se = std::min((c.THETA[k][l] - c.THETAR[k][l]) / range, 1.0);
            c.KHEAD[k][l] = std::pow(se, 3.0 + 2.0 / lambda);
            c.WATCAP[k][l] = -2.0 * h * range * (1.0 - se_c) * std::pow(se_c, 2.0 / lambda) / (hb * hb);
        }
    }
    c.KHEAD[k][0] = c.KHEAD[k][1];
    c.WATCAP[k][0] = c.WATCAP[k][1];
}

void richards_hydraulics_haverkamp(int k, richards_columns& c) {
    const int n = c.numcells[k];
    for (int l = 1; l <= n; ++l) {
        const double h = c.PHEAD[k][l];
        if (h >= 0.0) {
            c.KHEAD[k][l] = 1.0;
            c.WATCAP[k][l] = 0.0;
            c.THETA[k][l] = c.THETAS[k][l];
            continue;
        }
        const double range = c.THETAS[k][l] - c.THETAR[k][l];
        const double alpha = c.ALPHA[k][l];
        const double beta = c.BETA[k][l];
        const double a = c.AHAV[k][l];
        const double ratio = std::pow(-h / alpha, beta);
        c.KHEAD[k][l] = a / (a + std::pow(-h, c.BHAV[k][l]));
        c.WATCAP[k][l] = range * (beta / alpha) * std::pow(-h / alpha, beta - 1.0) / ((1.0 + ratio) * (1.0 + ratio));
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
