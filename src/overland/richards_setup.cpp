// Set-up of the Richards soil columns.
#include "overland/richards_setup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"

namespace zavro {

namespace {

constexpr int code_iteration_limit = 162;
constexpr int code_column_above_table = 163;
constexpr int code_column_capacity = 164;
constexpr double tiny = 1e-16;

// Node properties of cell k from its soil record; nodes 0..n, with n the
// column's node count before the water table is placed.
void fill_nodes(richards_columns& c, const richards_setup_cells& cells, int k, const soil_layer_record& r, int n) {
    const int t = cells.soiltype[k];
    const bool table = c.water_table_given != 0;
    for (int j = 0; j <= n; ++j) {
        const int layer = j <= cells.num1[t] ? 0 : j <= cells.num2[t] ? 1 : 2;
        c.THETA[k][j] = r.THETA[layer];
        c.KS[k][j] = r.KS[layer];
        c.THETAS[k][j] = r.THETAS[layer];
        c.THETAR[k][j] = r.THETAR[layer];
        c.THETAWP[k][j] = r.THETAWP[layer];
        c.THETAFC[k][j] = r.THETAFC[layer];
        c.DZ[k][j] = r.DZ[layer];
        if (c.richards_c_option != richards_brooks_corey) {
            c.ALPHA[k][j] = r.ALPHA[layer];
            c.BETA[k][j] = r.BETA[layer];
            c.AHAV[k][j] = r.AHAV[layer];
            c.BHAV[k][j] = r.BHAV[layer];
        } else {
            const double lambda = r.LAM[layer];
            const double x = (2.0 / lambda) / (2.0 / lambda + 1.0);  // junction of the retention curve
            c.LAM[k][j] = lambda;
            c.BP[k][j] = r.BP[layer];
            // The junction content lies on the power law at hc, where Se = x, so that the parabola
            // above it joins the curve without a jump.
            c.thehac[k][j] = r.THETAR[layer] + (r.THETAS[layer] - r.THETAR[layer]) * x;
            c.BChc[k][j] = r.BP[layer] * std::pow(x, -1.0 / lambda);
        }
        if (table && j > cells.num3[t]) c.DZ[k][j] = 100.0 * cells.aquifer_delta_z;
        if (table && cells.gw_simulation && j >= 1) {
            // Aquifer nodes at the column's bottom; in a column of fewer than 12 nodes those
            // above node 1 do not exist.
            if (j == n) {
                c.KS[k][j] = 1e-6;
                c.THETAS[k][j] = 1.0;
            } else if (j == n - 1) {
                c.KS[k][j] = 1e-5;
                c.THETAS[k][j] = 0.8;
            } else if (j >= n - 10 && j <= n - 2) {
                c.KS[k][j] /= 100.0;
                c.THETAS[k][j] = 0.75;
            }
        }
        head_from_moisture(c, k, j, c.richards_c_option);
    }
}

// Places the water table of cell k in its column; false (code 163 stored) when the column ends
// above it.
bool place_water_table(richards_columns& c, richards_setup_cells& cells, int k, int t) {
    const int kind = c.richards_c_option;
    const int capacity = c.numcells[k];
    double z = cells.elevation[k];
    const double table = cells.elevgw[k];
    if (z <= table) {
        c.numcells[k] = 1;
        c.PHEAD[k][1] = c.DZ[k][1] * 0.5 + 100.0 * (table - z);
        c.THETA[k][1] = c.THETAS[k][1];
        cells.yes_exfil[k] = 1;
        return true;
    }
    cells.yes_exfil[k] = 0;
    const double soil_bottom = cells.elevation[k] - cells.totaldz[k] / 100.0;
    int j = 0;
    while (z >= table) {
        if (++j > capacity) {
            store_error(code_column_above_table, {}, {}, k, t);
            return false;
        }
        z -= c.DZ[k][j] / 100.0;
        const double below = 100.0 * (table - z);  // part of the node below the table, cm
        const bool hydrostatic = !cells.gw_assign_theta || z < soil_bottom;
        if (table - tiny > z) {
            if (std::fabs(c.DZ[k][j] - below) > 1e-5) {
                c.DZ[k][j] -= below;
                if (hydrostatic) {
                    c.PHEAD[k][j] = -0.5 * c.DZ[k][j];
                    moisture_from_head(c, k, j, kind);
                }
                if (++j > capacity) {
                    store_error(code_column_above_table, {}, {}, k, t);
                    return false;
                }
            }
        } else if (hydrostatic) {
            c.PHEAD[k][j] = below - 0.5 * c.DZ[k][j];
            moisture_from_head(c, k, j, kind);
        }
    }
    c.PHEAD[k][j] = 0.5 * c.DZ[k][j];
    c.THETA[k][j] = c.THETAS[k][j];
    c.numcells[k] = j;
    return true;
}

}  // namespace

bool check_richards_settings(const richards_columns& columns) {
    if (columns.richards_iter_max < 1) {
        store_error(code_iteration_limit, {}, {}, columns.richards_iter_max);
        return false;
    }
    return true;
}

std::string richards_surface_face_warning(const richards_columns& c) {
    if (c.richards_upper_option == richards_face_average || c.richards_upper_option == richards_face_green_ampt)
        return {};
    // Measured under 1 cm of ponded water for an hour on Brooks-Corey soils from loam to sand
    // started at heads of -20 to -1000 cm: with 2 cm nodes this face takes 0.02 to 2.4 % of a
    // converged solution (0.05 cm nodes), with 1 cm nodes 0.02 to 58 %; "average" with the
    // arithmetic mean weighted to the upper node takes 97 to 107 % with 2 cm nodes.
    return "Warning: the Richards soil columns use the default surface face (RICHARDS_UPPER_OPTION\n"
           "neither average nor green_ampt): under ponded water it takes the conductivity of the\n"
           "top node, so a dry soil lets little water in (with nodes of 1 to 2 cm, in the first\n"
           "hour from under 3 % to about 60 % of what a converged solution takes). Choose\n"
           "RICHARDS_UPPER_OPTION average with RICHARDS_K_OPTION arithmetic.\n";
}

bool init_richards_soil_columns(richards_columns& c, richards_setup_cells& cells, file_handle* summary) {
    for (int k = 1; k <= cells.num_cells; ++k) {
        const int t = cells.soiltype[k];
        const soil_layer_record& r = cells.soil_layer_block[t];
        const int n = c.numcells[k];
        if (n > c.max_nodes || cells.num3[t] > c.max_nodes) {
            store_error(code_column_capacity, std::to_string(c.max_nodes), {}, k, std::max(n, cells.num3[t]));
            return false;
        }
        const double* d = r.thickness;
        cells.totaldz[k] = d[0] + d[1] + d[2];
        cells.avgks[k] = (r.KS[0] * d[0] + r.KS[1] * d[1] + r.KS[2] * d[2]) / cells.totaldz[k];

        fill_nodes(c, cells, k, r, n);
        if (cells.gw_simulation) cells.bottom_elev[k] -= 10.0 * cells.aquifer_delta_z;
        if (c.water_table_given && !place_water_table(c, cells, k, t)) return false;

        const int nodes = c.numcells[k];
        if (nodes > 1)
            for (int l = 1; l <= nodes - 1; ++l) cells.soil_column_water += c.THETA[k][l] * c.DZ[k][l];

        // Face conductivities at the layer boundaries: the harmonic means of the two layers.
        const int f1 = cells.num1[t] + 1;
        const int f2 = cells.num2[t] + 1;
        if (f1 <= c.max_nodes) c.KS[k][f1] = (r.DZ[0] + r.DZ[1]) / (r.DZ[0] / r.KS[0] + r.DZ[1] / r.KS[1]);
        if (f2 <= c.max_nodes) c.KS[k][f2] = (r.DZ[2] + r.DZ[1]) / (r.DZ[1] / r.KS[1] + r.DZ[2] / r.KS[2]);

        c.DZ[k][0] = c.DZ[k][1];
        c.THETAS[k][0] = c.THETAS[k][1];
        c.WATFLUX[k][0] = 0.0;
        if (c.richards_c_option == richards_brooks_corey)
            richards_hydraulics_brooks_corey(k, c);
        else
            richards_hydraulics_haverkamp(k, c);

        if (cells.long_term) {
            // Root-zone moisture; a root zone deeper than the column ends at its last node, and
            // without roots the moisture is that of the top node.
            double root = 100.0 * cells.root_depth[k];
            if (root >= tiny) {
                double water = 0.0;
                double depth = 0.0;
                for (int l = 1; l <= nodes; ++l) {
                    water += c.DZ[k][l] * c.THETA[k][l];
                    depth += c.DZ[k][l];
                    root -= c.DZ[k][l];
                    if (root < tiny) break;
                }
                cells.moisture[k] = std::max(water / depth, 0.0);
                cells.root_zone_water += water;
            } else {
                cells.moisture[k] = c.THETA[k][1];
            }
        }
    }
    if (summary != nullptr && summary->is_open()) {
        const double to_m3 = cells.gridsize * cells.gridsize / 100.0;
        std::fprintf(summary->file, "Inital volume of water in root zone= %lf \n \n", cells.root_zone_water * to_m3);
        std::fprintf(summary->file, "Inital volume of water in soil column= %lf \n \n",
                     cells.soil_column_water * to_m3);
    }
    return true;
}

}  // namespace zavro
