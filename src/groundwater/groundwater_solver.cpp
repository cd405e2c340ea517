#include "groundwater/groundwater_solver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/error_state.hpp"
#include "groundwater/aquifer.hpp"
#include "groundwater/line_sor.hpp"
#include "groundwater/wells.hpp"

namespace zavro {

namespace {

// Harmonic-mean transmissivity over the two half-widths, divided by the
// cell's own width: the coefficient of the neighbour's head, 1/s.
inline double face_coefficient(double t_cell, double t_next, double d_cell, double d_next) {
    const double denominator = d_next * t_cell + d_cell * t_next;
    return denominator > 0 ? 2.0 * t_cell * t_next / denominator / d_cell : 0.0;
}

// Net source of cell k over `dt` (m/s, positive out), its consumed volumes
// cleared; writes gw_leakage, gw_well_flux and gw_source.
void cell_source(groundwater_aquifer& aq, int k, double dt) {
    const double area = aq.gw_delx[k] * aq.gw_dely[k];
    const double b = aq.elevgw[k] - aq.bottom_elev[k];
    double tile = 0, lake = 0, river = 0;
    if (aq.storm_sewer_given && aq.leaky_pipes) {
        tile = aq.vol_tile_grid[k] / dt / area;
        aq.vol_tile_grid[k] = 0;
    }
    if (aq.chan_lakes_on && aq.lake_losses == 1) {
        lake = aq.lake_source[k] / dt / area;
        if (lake != 0) aq.lake_source[k] = 0;
    }
    if (aq.chan_explic) {
        river = aq.gw_river_volume[k] / dt / area;
        aq.gw_river_volume[k] = 0;
    }
    const double exfiltration = aq.gw_exfiltration[k] / dt;
    aq.gw_exfiltration[k] = 0;
    const double column = -aq.gw_column_exchange[k] / 100.0 / dt;
    aq.gw_column_exchange[k] = 0;

    double leakage = aq.gw_leakage_rate / 100.0 / 3600.0;
    if (b < 0.01) {
        leakage = 0;
    } else if (b < leakage * dt) {
        leakage = b / dt;
    }
    if (!aq.well_table_given) aq.gw_well_flux[k] = aq.gw_static_flux[k];
    if (b < 0.01 && aq.gw_well_flux[k] > 0) aq.gw_well_flux[k] = 0;

    double source = aq.gw_well_flux[k] - aq.gw_recharge[k] / 100.0 / dt + leakage + column + exfiltration + river +
                    lake + tile;
    // The water a cell can give: its drainable storage down to 0.001 m.
    if (source > 0) {
        const double available = aq.gw_storage[k] * (b - 0.001);
        const double limited = available > 0 ? std::min(source, available / dt) : 0.0;
        double cut = source - limited;
        source = limited;
        if (cut > 0 && aq.gw_well_flux[k] > 0) {
            const double from_well = std::min(cut, aq.gw_well_flux[k]);
            aq.gw_well_flux[k] -= from_well;
            cut -= from_well;
        }
        if (cut > 0 && leakage > 0) leakage -= std::min(cut, leakage);
    }
    aq.gw_leakage[k] = leakage;
    aq.gw_source[k] = source;
}

// First cell (lowest number) whose head is not a number; 0 when none.
int first_nan_head(const groundwater_aquifer& aq) {
    for (int k = 1; k <= aq.num_cells; ++k)
        if (std::isnan(aq.elevgw[k])) return k;
    return 0;
}

// Assembles the five-point system of sub-step length s from the
// transmissivities of the current pass.
void assemble(groundwater_aquifer& aq, double s) {
    const int n = aq.num_cells;
#pragma omp parallel for schedule(static) if (n >= gw_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        if (gw_fixed_head(aq.gwbound[k])) {
            aq.gw_coef_diag[k] = 1;
            aq.gw_coef_above[k] = aq.gw_coef_below[k] = aq.gw_coef_left[k] = aq.gw_coef_right[k] = 0;
            aq.gw_rhs[k] = aq.elevgw[k];
            continue;
        }
        const int above = aq.abovecon[k], below = aq.belowcon[k], left = aq.leftcon[k], right = aq.rightcon[k];
        const double ty = aq.gw_trans_y[k], tx = aq.gw_trans_x[k], dy = aq.gw_dely[k], dx = aq.gw_delx[k];
        aq.gw_coef_above[k] = above ? face_coefficient(ty, aq.gw_trans_y[above], dy, aq.gw_dely[above]) : 0.0;
        aq.gw_coef_below[k] = below ? face_coefficient(ty, aq.gw_trans_y[below], dy, aq.gw_dely[below]) : 0.0;
        aq.gw_coef_left[k] = left ? face_coefficient(tx, aq.gw_trans_x[left], dx, aq.gw_delx[left]) : 0.0;
        aq.gw_coef_right[k] = right ? face_coefficient(tx, aq.gw_trans_x[right], dx, aq.gw_delx[right]) : 0.0;
        const double storage = aq.gw_storage[k] / s;
        aq.gw_coef_diag[k] =
            -(aq.gw_coef_above[k] + aq.gw_coef_below[k] + aq.gw_coef_left[k] + aq.gw_coef_right[k] + storage);
        aq.gw_rhs[k] = aq.gw_source[k] - storage * aq.gw_substep_head[k];
    }
}

// The coefficient with which solved cell `k` sees neighbour `fixed`.
inline double coefficient_towards(const groundwater_aquifer& aq, int k, int fixed) {
    if (aq.abovecon[k] == fixed) return aq.gw_coef_above[k];
    if (aq.belowcon[k] == fixed) return aq.gw_coef_below[k];
    if (aq.leftcon[k] == fixed) return aq.gw_coef_left[k];
    return aq.gw_coef_right[k];
}

}  // namespace

double solve_groundwater(groundwater_aquifer& aq, double interval) {
    const int n = aq.num_cells;
    aq.gw_column_exchange_total = 0;
    aq.boundary_inflow_volume = 0;
    aq.last_passes = 0;
    aq.last_sweeps = 0;
    if (!(interval >= gw_zero_time)) return 0.0;
    const double dt = interval;
    if (aq.well_table_given) apply_well_rates(aq);

#pragma omp parallel for schedule(static) if (n >= gw_parallel_cells)
    for (int k = 1; k <= n; ++k)
        if (!gw_fixed_head(aq.gwbound[k])) cell_source(aq, k, dt);

    // Sums run in cell order on one thread: the same figure for any thread count.
    double total = 0;
    for (int k = 1; k <= n; ++k)
        if (!gw_fixed_head(aq.gwbound[k])) total -= dt * aq.gw_source[k] * aq.gw_delx[k] * aq.gw_dely[k];

    double remaining = dt;
    const double s = dt;  // one sub-step without coupling to the soil columns
    while (remaining > 0) {
        if (const int bad = first_nan_head(aq); bad != 0) {
            raise_error(187, {}, {}, bad);
            return 0.0;
        }
#pragma omp parallel for schedule(static) if (n >= gw_parallel_cells)
        for (int k = 1; k <= n; ++k) aq.gw_substep_head[k] = aq.elevgw[k];
        remaining -= std::min(s, remaining);
        if (remaining < gw_zero_time) remaining = 0;

        for (int pass = 1;; ++pass) {
            if (pass >= gw_max_passes) {
                raise_error(185);
                return 0.0;
            }
            if (pass >= 49) std::printf("GW IS NOT CONVERGING \n");
            aq.last_passes = pass;
#pragma omp parallel for schedule(static) if (n >= gw_parallel_cells)
            for (int k = 1; k <= n; ++k) {
                aq.gw_previous_iterate[k] = aq.elevgw[k];
                const double b = aq.elevgw[k] - aq.bottom_elev[k];
                aq.gw_sat_thickness[k] = b;
                const double thickness = b < 0.001 ? 0.001 : b;
                aq.gw_trans_x[k] = thickness * aq.gw_hycond[k];
                aq.gw_trans_y[k] = thickness * aq.gw_hycond_y[k];
                aq.elevgw[k] = aq.gw_substep_head[k];
            }
            assemble(aq, s);
            double last_change = 0;
            const int sweeps = solve_groundwater_line_sor(aq, last_change);
            aq.last_sweeps += sweeps < 0 ? -sweeps : sweeps;
            if (sweeps < 0) {
                char change[40];
                std::snprintf(change, sizeof change, "%g", last_change);
                raise_error(186, change, {}, -sweeps);
                return 0.0;
            }
            if (const int bad = first_nan_head(aq); bad != 0) {
                raise_error(187, {}, {}, bad);
                return 0.0;
            }
            double largest = 0;
#pragma omp parallel for schedule(static) reduction(max : largest) if (n >= gw_parallel_cells)
            for (int k = 1; k <= n; ++k) largest = std::max(largest, std::fabs(aq.elevgw[k] - aq.gw_previous_iterate[k]));
            if (!(largest > 0.001)) break;
        }

        // A head may not end a sub-step within 0.001 m of the bottom: the
        // water that holds it there is water the withdrawals did not take.
        // gw_previous_iterate is free now and takes each cell's volumes.
#pragma omp parallel for schedule(static) if (n >= gw_parallel_cells)
        for (int k = 1; k <= n; ++k) {
            aq.gw_previous_iterate[k] = 0;
            const double floor = aq.bottom_elev[k] + 0.001;
            if (aq.elevgw[k] < floor) {
                if (!gw_fixed_head(aq.gwbound[k]))
                    aq.gw_previous_iterate[k] =
                        aq.gw_storage[k] * aq.gw_delx[k] * aq.gw_dely[k] * (floor - aq.elevgw[k]);
                aq.elevgw[k] = floor;
                if (aq.gw_source[k] > 0) aq.gw_source[k] = 0;
            }
        }
        for (int k = 1; k <= n; ++k) total += aq.gw_previous_iterate[k];

        // What each specified-head cell gave its solved neighbours, from the
        // coefficients of the final pass (the solved cells' own fluxes).
#pragma omp parallel for schedule(static) if (n >= gw_parallel_cells)
        for (int k = 1; k <= n; ++k) {
            aq.line_old[k] = 0;
            if (!gw_fixed_head(aq.gwbound[k])) continue;
            double given = 0;
            for (const int next : {aq.abovecon[k], aq.belowcon[k], aq.leftcon[k], aq.rightcon[k]}) {
                if (next == 0 || gw_fixed_head(aq.gwbound[next])) continue;
                given += s * aq.gw_delx[next] * aq.gw_dely[next] * coefficient_towards(aq, next, k) *
                         (aq.elevgw[k] - aq.elevgw[next]);
            }
            aq.line_old[k] = given;
            aq.gw_flux[k] += given;
        }
        for (int k = 1; k <= n; ++k) aq.boundary_inflow_volume += aq.line_old[k];
    }
    return total;
}

}  // namespace zavro
