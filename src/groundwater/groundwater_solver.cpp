// The implicit two-dimensional solve of the unconfined aquifer over one groundwater interval.
#include "groundwater/groundwater_solver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/error_state.hpp"
#include "groundwater/aquifer.hpp"
#include "groundwater/line_sor.hpp"
#include "groundwater/wells.hpp"
#include "core/base/run_warning_sink.hpp"
#include "overland/richards_soil_law.hpp"
#include "overland/richards_water_table.hpp"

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

// ---- the soil columns over the aquifer -------------------------------------------

// The transmissivity pass from which the storage coefficient of the soil
// columns is relaxed.
constexpr int storage_relaxation_pass = 10;

// The least part of its storage coefficient a falling table over a soil
// column keeps in the solve: a table within the capillary fringe under the
// ground (where the soil above it stays nearly saturated) may fall fast, but
// not without bound in one sub-step.
constexpr double least_drainable_fraction = 0.05;

// The soil record of cell k's soil type.
const soil_layer_record& soil_of(const groundwater_aquifer& aq, int k) {
    const water_table_cells& w = *aq.column_cells;
    return w.soil_layer_block[w.soiltype[k]];
}

// The deepest node of cell k's column with soil properties: a walk of the
// table below it goes on with that node's saturated content.
int deepest_node(const groundwater_aquifer& aq, int k) {
    const richards_columns& c = *aq.columns;
    const int* numtot = aq.column_cells->numtot;
    const int last = numtot != nullptr ? numtot[k] : c.max_nodes;
    return std::max(1, std::min(last, c.max_nodes));
}

// Storage coefficient of cell k for the coming sub-step of length s (h of
// the table's crossing are counted in column nodes): at or above the ground
// the top node's saturated content; a falling table the content of the node
// above it; a rising one the mean saturated content of the nodes its rise
// fills (the open water above the ground counting 1). Returns the number of
// nodes the table would cross (-1: none counted). A short column (at most
// one node above the table) shortens s so that the table rises through no
// more than the node above it, down to 1 s.
double substep_storage(groundwater_aquifer& aq, int k, double& s) {
    const richards_columns& c = *aq.columns;
    const int n = c.numcells[k];
    const double* dz = c.DZ[k];
    const double* ts = c.THETAS[k];
    const double sigma = aq.gw_source[k];  // m/s, positive out
    if (aq.elevgw[k] >= aq.elevation[k]) {
        aq.gw_storage[k] = ts[1];
        return -1;
    }
    if (n > 2 && sigma > 0) {
        aq.gw_storage[k] = ts[n - 1];
        // The table falls by what the soil above it does not keep.
        const double kept = aq.gw_column_retention[k];
        const double drains =
            kept > 0.0 ? std::max(ts[n - 1] - kept, least_drainable_fraction * ts[n - 1]) : ts[n - 1];
        return drains > 0 && dz[n] > 0 ? std::trunc(s * sigma * 100.0 / drains / dz[n]) : -1;
    }
    if (n > 2) {
        double rise = -sigma * s * 100.0;  // water the rise needs, cm
        double thickness = 0, water = 0;   // of the nodes it fills, cm
        int j = n - 1;
        while (rise > 0) {
            if (j <= 0) {
                // Open water above the ground: the rest of the rise, at content 1.
                const double spacing = soil_of(aq, k).DZ[0];
                const double nodes = spacing > 0 ? std::ceil(rise / spacing) : 1.0;
                thickness += rise;
                water += rise;
                j -= static_cast<int>(std::min(nodes, 1e6));
                break;
            }
            double t = dz[j];
            const double content = ts[j];
            rise -= t * content;
            if (rise < 0) t = (t * content + rise) / content;
            thickness += t;
            water += t * content;
            --j;
        }
        aq.gw_storage[k] = j > 0 && thickness <= dz[j] ? ts[n - 1] : water / thickness;
        return n - j - 1;
    }
    const int top = std::max(n - 1, 0);
    aq.gw_storage[k] = ts[top];
    const double drainable = ts[top] - c.THETA[k][top];
    if (sigma != 0 && drainable > 0 && -sigma * 100.0 * s / drainable > dz[top])
        s = std::max(1.0, -drainable * dz[top] / (sigma * 100.0));
    return -1;
}

// Water the soil keeps above a falling table, per unit of fall (-): the
// content at the hydrostatic head of the ground above the table (of the top
// node's soil). A soil in equilibrium with its table holds theta(-z) at the
// height z above it; when the table falls by dz the profile moves down with
// it, the saturated zone loses theta_s dz and the soil gains theta(-D) dz, D
// being the ground's height above the table. The aquifer gives only the
// rest, its specific yield, in the same implicit solve; the water the soil
// keeps is booked as taken from the aquifer in that sub-step and joins the
// column's nodes above the new table, and the column's own flow takes it on.
double column_retention(const groundwater_aquifer& aq, int k) {
    const richards_columns& c = *aq.columns;
    const int n = c.numcells[k];
    if (n < 2 || aq.elevgw[k] >= aq.elevation[k]) return 0.0;
    const double height = 100.0 * (aq.elevation[k] - aq.elevgw[k]);  // cm
    brooks_corey_junction junction;
    const double kept = content_of_head(c, k, 1, c.richards_c_option, -height, junction);
    return kept > 0.0 ? std::min(kept, c.THETAS[k][1]) : 0.0;
}

// The storage coefficient the solve gives cell k: its own, less what the
// soil keeps when the table falls (decided by the last pass's head, and in
// the first pass by an outgoing source).
inline double solve_storage(const groundwater_aquifer& aq, int k) {
    const double storage = aq.gw_storage[k];
    const double kept = aq.gw_column_retention[k];
    if (!(kept > 0.0)) return storage;
    const double previous = aq.gw_previous_iterate[k], start = aq.gw_substep_head[k];
    const bool falling = previous < start || (previous == start && aq.gw_source[k] > 0.0);
    return falling ? std::max(storage - kept, least_drainable_fraction * storage) : storage;
}

// Cuts the sub-step s until the water table of no cell crosses more than two
// column nodes in it (halving, not below 1 s).
void fit_substep_to_columns(groundwater_aquifer& aq, double& s) {
    for (;;) {
        double largest = -1;
        for (int k = 1; k <= aq.num_cells; ++k)
            if (!gw_fixed_head(aq.gwbound[k])) largest = std::max(largest, substep_storage(aq, k, s));
        if (!(largest > 2)) return;
        s *= 0.5;
        if (!(s > 1.0)) return;
    }
}

// Rewrites the storage coefficient of cell k from the saturated contents of
// the column nodes between the sub-step's starting head and the current one
// (a move of less than about a node keeps the content of the node above the
// table).
void gw_storage_coefficient(groundwater_aquifer& aq, int k) {
    const richards_columns& c = *aq.columns;
    const int n = c.numcells[k];
    const double* dz = c.DZ[k];
    const double* ts = c.THETAS[k];
    const double head = aq.elevgw[k];
    const double ground = aq.elevation[k];
    if (head >= ground) {
        aq.gw_storage[k] = ts[1];
        return;
    }
    double g = (head - aq.gw_substep_head[k]) * 100.0;  // cm
    const int above = std::max(n - 1, 0);
    if (g == 0) {
        aq.gw_storage[k] = ts[above];
        return;
    }
    double thickness = 0, water = 0;
    if (g > 0) {
        int j = n - 1;
        while (g > 0) {
            if (j <= 0) {
                // Above the ground: open water, content 1.
                thickness += g;
                water += g;
                j = 0;
                break;
            }
            double t = dz[j];
            g -= t;
            if (g < 0) t += g;
            thickness += t;
            water += ts[j] * t;
            --j;
        }
        aq.gw_storage[k] = j < 1 || thickness > dz[above] ? water / thickness : ts[above];
        return;
    }
    // Falling: the nodes below the table's old place. Past the deepest node
    // with soil properties the walk keeps that node's content.
    const soil_layer_record& r = soil_of(aq, k);
    const double* d = r.thickness;
    double reference = 100.0 * aq.column_cells->aquifer_delta_z;  // cm
    if (head > ground - d[0] / 100.0)
        reference = r.DZ[0];
    else if (head > ground - (d[0] + d[1]) / 100.0)
        reference = r.DZ[1];
    else if (head > ground - (d[0] + d[1] + d[2]) / 100.0)
        reference = r.DZ[2];
    const int last = deepest_node(aq, k);
    for (int j = std::max(n, 1); g < 0; ++j) {
        if (j > last || !(dz[j] > 0)) {
            const double content = ts[std::min(j, last)] > 0 ? ts[std::min(j, last)] : ts[above];
            thickness += -g;
            water += content * -g;
            break;
        }
        double t = dz[j];
        g += t;
        if (g > 0) t -= g;
        thickness += t;
        water += ts[j] * t;
    }
    aq.gw_storage[k] = thickness + dz[above] > 1.5 * reference ? water / thickness : ts[above];
}

// Places every cell's water table in its column after a sub-step; the water
// a column released (positive) or took (negative) is a source of the aquifer
// over the `remaining` time of the interval, or, when none remains, waits in
// gw_column_exchange for the next call. False after a reported stop.
bool relay_columns(groundwater_aquifer& aq, double remaining) {
    richards_columns& c = *aq.columns;
    richards_work& work = c.work.front();
    for (int k = 1; k <= aq.num_cells; ++k) {
        const double booked = aq.gw_column_kept[k];  // cm, negative: the soil kept it
        if (const int code = locate_water_table_in_column(c, work, *aq.column_cells, k, -booked); code != 0) {
            report_water_table_refusal(code, c, *aq.column_cells, k);
            return false;
        }
        // What the solve already booked as kept by the soil (cm) is not applied again.
        const double released = c.gw_column_release[k] - booked;  // cm
        if (remaining > 0 && !gw_fixed_head(aq.gwbound[k])) {
            aq.gw_column_exchange_total += released;
            aq.gw_source[k] -= released / 100.0 / remaining;
            aq.gw_column_exchange[k] = 0;
        } else {
            aq.gw_column_exchange[k] = gw_fixed_head(aq.gwbound[k]) ? 0.0 : released;
        }
    }
    return true;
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
            aq.gw_solve_storage[k] = aq.gw_storage[k];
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
        aq.gw_solve_storage[k] = solve_storage(aq, k);
        const double storage = aq.gw_solve_storage[k] / s;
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
    const bool columns = aq.columns != nullptr && aq.column_cells != nullptr && !aq.columns->work.empty();
    aq.gw_column_exchange_total = 0;
    aq.boundary_inflow_volume = 0;
    aq.stored_volume = 0;
    aq.withdrawal_not_taken = 0;
    aq.last_passes = 0;
    aq.last_sweeps = 0;
    aq.last_substeps = 0;
    if (!(interval >= gw_zero_time)) return 0.0;
    const double dt = interval;
    if (aq.well_table_given) apply_well_rates(aq);

#pragma omp parallel for schedule(static) if (n >= gw_parallel_cells)
    for (int k = 1; k <= n; ++k)
        if (!gw_fixed_head(aq.gwbound[k])) cell_source(aq, k, dt);

    // What the sources would give over the whole interval, m3; the applied
    // volume may fall short where a head is held above the bottom. Sums run
    // in cell order on one thread: the same figure for any thread count.
    double planned = 0;
    for (int k = 1; k <= n; ++k)
        if (!gw_fixed_head(aq.gwbound[k])) planned -= dt * aq.gw_source[k] * aq.gw_delx[k] * aq.gw_dely[k];
    double total = 0;  // applied, m3

    double remaining = dt;
    double s = dt;  // without the soil columns one sub-step
    while (remaining > 0) {
        if (const int bad = first_nan_head(aq); bad != 0) {
            raise_error(187, {}, {}, bad);
            return 0.0;
        }
#pragma omp parallel for schedule(static) if (n >= gw_parallel_cells)
        for (int k = 1; k <= n; ++k) aq.gw_substep_head[k] = aq.elevgw[k];
        if (columns) {
            for (int k = 1; k <= n; ++k)
                aq.gw_column_retention[k] = gw_fixed_head(aq.gwbound[k]) ? 0.0 : column_retention(aq, k);
            fit_substep_to_columns(aq, s);
        }
        if (s > remaining) s = remaining;
        remaining -= s;
        if (remaining < gw_zero_time) remaining = 0;
        ++aq.last_substeps;

        for (int pass = 1;; ++pass) {
            if (pass >= gw_max_passes) {
                raise_error(185);
                return 0.0;
            }
            if (pass >= 49) give_run_warning("GW IS NOT CONVERGING \n");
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
            // The storage of the next pass follows the nodes the table now
            // moves through. Where the saturated content jumps between two
            // nodes, a table that ends in the one with the other's storage
            // and in the other with the one's would flip forever: from pass
            // 10 on each pass moves the storage half way to the new value.
            // A table falling over a soil column that keeps water keeps the storage coefficient of
            // the sub-step's start: the solve gives it only the small part the soil does not keep,
            // and a walk through nodes of another saturated content would swing that part, and the
            // head, from pass to pass.
            if (columns)
                for (int k = 1; k <= n; ++k) {
                    if (gw_fixed_head(aq.gwbound[k])) continue;
                    if (aq.gw_column_retention[k] > 0.0 && aq.elevgw[k] < aq.gw_substep_head[k]) continue;
                    const double before = aq.gw_storage[k];
                    gw_storage_coefficient(aq, k);
                    if (pass >= storage_relaxation_pass) aq.gw_storage[k] = 0.5 * (before + aq.gw_storage[k]);
                }
        }

        // The sources as applied over this sub-step.
        for (int k = 1; k <= n; ++k)
            if (!gw_fixed_head(aq.gwbound[k])) total -= s * aq.gw_source[k] * aq.gw_delx[k] * aq.gw_dely[k];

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
                        aq.gw_solve_storage[k] * aq.gw_delx[k] * aq.gw_dely[k] * (floor - aq.elevgw[k]);
                aq.elevgw[k] = floor;
                if (aq.gw_source[k] > 0) aq.gw_source[k] = 0;
            }
        }
        for (int k = 1; k <= n; ++k) {
            total += aq.gw_previous_iterate[k];
            if (gw_fixed_head(aq.gwbound[k])) continue;
            const double moved = aq.elevgw[k] - aq.gw_substep_head[k];
            aq.stored_volume += aq.gw_storage[k] * aq.gw_delx[k] * aq.gw_dely[k] * moved;
            if (!columns) continue;
            const double area = aq.gw_delx[k] * aq.gw_dely[k];
            // The water the soil kept above the fallen table left the aquifer for the column
            // in this sub-step (cm, negative: taken); the re-layout's release holds it too.
            const double kept = (aq.gw_storage[k] - aq.gw_solve_storage[k]) * moved;  // m
            total += kept * area;
            planned += kept * area;
            aq.gw_column_exchange_total += kept * 100.0;
            aq.gw_column_kept[k] = kept * 100.0;
        }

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

        // The columns follow the new table; what they release or take acts
        // over the rest of the interval (planned from now on).
        if (columns) {
            const double before = aq.gw_column_exchange_total;
            if (!relay_columns(aq, remaining)) return 0.0;
            const double area = aq.gridsize * aq.gridsize;
            if (remaining > 0) planned += (aq.gw_column_exchange_total - before) / 100.0 * area;
        }
    }
    aq.withdrawal_not_taken = std::max(0.0, total - planned);
    return total;
}

}  // namespace zavro
