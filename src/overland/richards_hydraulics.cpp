// Soil-water retention and conductivity of the Richards soil columns, their inverses, and the tridiagonal solver of
// the groundwater line solves (the column solver eliminates its rows as it assembles them, by the same operations).
#include "overland/richards_hydraulics.hpp"

#include "overland/richards_soil_law.hpp"
#include "overland/richards_solver.hpp"

namespace zavro {

void head_from_moisture(richards_columns& c, int k, int l, int kind) {
    double h = 0.0;
    brooks_corey_junction junction;
    if (head_of_content(c, k, l, kind, c.THETA[k][l], h, junction, nullptr)) c.PHEAD[k][l] = h;
}

void moisture_from_head(richards_columns& c, int k, int l, int kind) {
    brooks_corey_junction junction;
    c.THETA[k][l] = content_of_head(c, k, l, kind, c.PHEAD[k][l], junction);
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
