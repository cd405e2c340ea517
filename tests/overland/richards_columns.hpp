// Uniform Richards soil columns for the solver tests: one soil in every node,
// set directly (no soil table), with the cell arrays one step needs.
#pragma once

#include <cmath>
#include <vector>

#include "overland/soil_layer_record.hpp"
#include "overland/richards_solver.hpp"

namespace zavro_test {

// A soil of three Brooks-Corey layers, 10, 20 and 30 cm thick with node
// spacings of 2, 5 and 10 cm, wetter and less conductive downwards.
inline zavro::soil_layer_record three_layer_soil() {
    zavro::soil_layer_record r;
    const double ks[] = {4.0, 1.0, 0.25}, dz[] = {2.0, 5.0, 10.0}, thick[] = {10.0, 20.0, 30.0};
    for (int l = 0; l < 3; ++l) {
        r.KS[l] = ks[l];
        r.THETAS[l] = 0.45 - 0.02 * l;
        r.THETAR[l] = 0.05;
        r.THETA[l] = 0.2 + 0.03 * l;
        r.THETAFC[l] = 0.3;
        r.THETAWP[l] = 0.1;
        r.thickness[l] = thick[l];
        r.LAM[l] = 0.4 + 0.1 * l;
        r.BP[l] = -15.0 - 5.0 * l;
        r.DZ[l] = dz[l];
    }
    return r;
}

struct soil_law {
    int kind = zavro::richards_brooks_corey;
    double ks = 2.0, theta_s = 0.45, theta_r = 0.05;  // cm/h and contents
    double lambda = 0.5, hb = -20.0;                    // Brooks-Corey
    double alpha = 40.0, beta = 4.0, a = 1.175e6, b = 4.74;  // Haverkamp
};

// The contents a Brooks-Corey head gives, written as the set-up does (junction at Se = x).
inline void set_node_soil(zavro::richards_columns& c, int k, int j, const soil_law& s) {
    c.KS[k][j] = s.ks;
    c.THETAS[k][j] = s.theta_s;
    c.THETAR[k][j] = s.theta_r;
    c.THETAFC[k][j] = s.theta_r + 0.6 * (s.theta_s - s.theta_r);
    c.THETAWP[k][j] = s.theta_r + 0.1 * (s.theta_s - s.theta_r);
    c.LAM[k][j] = s.lambda;
    c.BP[k][j] = s.hb;
    const double x = (2.0 / s.lambda) / (2.0 / s.lambda + 1.0);
    c.thehac[k][j] = s.theta_r + (s.theta_s - s.theta_r) * x;
    c.BChc[k][j] = s.hb * std::pow(x, -1.0 / s.lambda);
    if (c.ALPHA.empty()) return;
    c.ALPHA[k][j] = s.alpha;
    c.BETA[k][j] = s.beta;
    c.AHAV[k][j] = s.a;
    c.BHAV[k][j] = s.b;
}

// The cell fields a column step reads and writes for `num_cells` dry cells
// of 10 m, 1-based.
struct column_surface {
    std::vector<double> depth, rate, infiltrated, inf_rich, recharge, recharge_cum, evap;
    zavro::richards_cells cells;

    explicit column_surface(int num_cells)
        : depth(num_cells + 1), rate(num_cells + 1), infiltrated(num_cells + 1), inf_rich(num_cells + 1),
          recharge(num_cells + 1), recharge_cum(num_cells + 1), evap(num_cells + 1) {
        cells.num_cells = num_cells;
        cells.gridsize = 10.0;
        cells.overland_depth = depth.data();
        cells.infiltration_rate = rate.data();
        cells.infiltration_depth = infiltrated.data();
        cells.inf_rich = inf_rich.data();
        cells.gw_recharge = recharge.data();
        cells.gw_recharge_cum = recharge_cum.data();
        cells.cell_direct_evap_depth = evap.data();
    }
    column_surface(const column_surface&) = delete;  // the cells point into this object
    column_surface& operator=(const column_surface&) = delete;
};

// `cells` columns of `nodes` nodes of `dz` cm at head `head` cm (a bottom
// water-table node, when given, keeps its head).
struct column_run : column_surface {
    zavro::richards_columns c;

    column_run(int num_cells, int nodes, double dz, const soil_law& s, double head, int threads = 1,
               int water_table = 0)
        : column_surface(num_cells) {
        c.richards_c_option = s.kind;
        c.water_table_given = water_table;
        zavro::allocate_richards_columns(c, num_cells, nodes, threads);
        for (int k = 1; k <= num_cells; ++k) {
            c.numcells[k] = nodes;
            c.dtr[k] = 0.01;
            for (int j = 0; j <= nodes; ++j) {
                set_node_soil(c, k, j, s);
                c.DZ[k][j] = dz;
                c.PHEAD[k][j] = head;
                zavro::moisture_from_head(c, k, j, s.kind);
            }
            hydraulics(k);
        }
    }

    void hydraulics(int k) {
        if (c.richards_c_option == zavro::richards_brooks_corey)
            zavro::richards_hydraulics_brooks_corey(k, c);
        else
            zavro::richards_hydraulics_haverkamp(k, c);
    }

    // Water of the solved nodes 1..N-1 of cell k, cm.
    double storage(int k) const {
        double sum = 0;
        for (int l = 1; l <= c.numcells[k] - 1; ++l) sum += c.THETA[k][l] * c.DZ[k][l];
        return sum;
    }
};

}  // namespace zavro_test
