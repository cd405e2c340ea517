// Exchange of the overland constituent pools and their transport over the
// cells.
#include "quality/overland_constituent_transport.hpp"

#include <cmath>

#include "core/run_state.hpp"
#include "quality/overland_constituent_sources.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;

// One pool of a cell applied to the running mass S of the cell.
struct cell_exchange {
    double a;  // transport step, s
    double S;  // mass of the cell with the terms applied so far, g

    // Applies the share of `pool` due in this step (filled over T seconds) as
    // a source or a sink; returns the amount applied (0 for an empty pool).
    // When S would fall below 0 the term is cut to bring it to exactly 0 and
    // the pool is emptied: what the scaling held back is dropped as well.
    double apply(double& pool, double T, bool sink) {
        if (std::fabs(pool) <= tiny) return 0;
        double x = scaled_term(a, T, pool);
        S += sink ? -x : x;
        if (S < 0) {
            x += sink ? S : -S;  // a sink lowered, a source raised, by -S
            S = 0;
            pool = 0;
        } else {
            pool -= x;
        }
        return x;
    }
};

double* cell_of(array2d<double>& table, int row, int cell) {
    double* r = table.row(row);
    return r == nullptr ? nullptr : r + cell;
}

}  // namespace

double scaled_term(double a, double T, double x) {
    return (a - T < 0 && std::fabs(a - T) > 0.5) ? x * a / T : x;
}

double overland_constituent_exchange(run_state& s, int row, int cell, double a) {
    if (constituent_lake_masked(s, cell)) return 0;
    const int type = row <= s.constituent_type.count ? s.constituent_type[row] : 0;
    const double* mass = s.constituent_mass.row(row);
    cell_exchange ex{a, mass != nullptr ? mass[cell] : 0.0};
    double net = 0;  // g over the step

    // 1. Precipitation: already in the cell; booked only.
    if (double* p = cell_of(s.ov_precip_mass, row, cell); p != nullptr && std::fabs(*p) > tiny) {
        const double x = scaled_term(a, s.ov_precip_con_dt, *p);
        *p -= x;
        s.ov_precip_dmt[row] += x;
    }
    // 2. Exfiltration: a source without the clamp.
    if (double* p = cell_of(s.ov_exfil_mass, row, cell); p != nullptr && std::fabs(*p) > tiny) {
        const double x = scaled_term(a, a, *p);
        *p -= x;
        ex.S += x;
        s.ov_exfil_dmt[row] += x;
        net += x;
    }
    // 3. Land-surface or soil exchange and decay of a contaminant of the table.
    if (s.contam_from_mapping_table && type == constituent_contaminant) {
        if (double* p = cell_of(s.ov_soil_exchange_mass, row, cell)) {
            const double x = ex.apply(*p, s.ov_con_infil_dt, false);
            s.ov_uptake_dmt[row] += x;
            if (s.soil_con_trans)
                if (double* q = cell_of(s.soil_exchange_mass, row, cell)) *q += x;
            net += x;
        }
        if (double* p = cell_of(s.ov_decay_mass, row, cell)) {
            const double y = ex.apply(*p, s.ov_con_uptake_dt, true);
            s.ov_decay_dmt[row] += y;
            net -= y;
        }
    }
    // 4. Release from the suspended sediment.
    if (s.sediment_contam)
        if (double* p = cell_of(s.ov_sed_release_mass, row, cell)) {
            const double z = ex.apply(*p, a, false);
            s.ov_sed_source_dmt[row] += z;
            net += z;
        }
    // 5. Infiltration.
    if (double* p = cell_of(s.ov_infil_mass, row, cell)) {
        const double w = ex.apply(*p, s.ov_con_mass_dt, true);
        s.ov_infil_dmt[row] += w;
        if (s.soil_con_trans && type == constituent_contaminant)
            if (double* q = cell_of(s.soil_infil_mass, row, cell)) *q += w;
        net -= w;
    }
    if (s.krl_on && type == constituent_krl_water) {
        // 6. Nutrient kinetics.
        if (double* p = cell_of(s.ov_krl_exchange_mass, row, cell)) {
            const double k = ex.apply(*p, s.krl_ov_dt, false);
            s.ov_krl_dmt[row] = k;
            if (k < 0)
                s.ov_krl_dmt_out[row] += -k;
            else
                s.ov_krl_dmt_in[row] += k;
            net += k;
        }
        // 7. Nutrient exchange with the soil, and decay.
        if (s.soil_con_trans) {
            if (double* p = cell_of(s.ov_soil_exchange_mass, row, cell)) {
                const double e = ex.apply(*p, s.krl_soil_dt, false);
                s.ov_uptake_dmt[row] += e;
                net += e;
            }
            if (double* p = cell_of(s.ov_decay_mass, row, cell)) {
                const double d = ex.apply(*p, s.krl_soil_dt, true);
                s.ov_decay_dmt[row] += d;
                net -= d;
            }
        }
    }
    // 8. Outflow: into the channels, or out through the outlet cell.
    if (s.chan_explic) {
        if (double* p = cell_of(s.ov_lateral_mass, row, cell)) {
            const double l = ex.apply(*p, s.ov_con_lateral_dt, true);
            s.ov_qlat_dmt[row] += l;
            net -= l;
        }
    } else if (cell == s.outlet_cell && row <= s.ov_exit_mass.count) {
        const double o = ex.apply(s.ov_exit_mass[row], s.ov_con_outlet_dt, true);
        s.ov_out_dmt[row] += o;
        net -= o;
    }
    return net / a;
}

namespace {

// One sweep direction: the upstream neighbour of each cell, the downstream
// one, and the face flow stored at the upstream neighbour (m3/s, positive
// into the cell).
struct sweep_axis {
    const int* up;
    const int* down;
    const double* flow;
};

struct transport_run {
    run_state& s;
    int row;
    double a;
    double area;
    const overland_transport_cells& w;
    const double* lake_conc;  // concentration of each channel lake; null without the lake tables
    double* lake_inflow;      // pending overland inflow of each lake; null without the lake tables

    bool lake(int j) const { return constituent_lake_cell(s, j); }
    double lake_concentration(int j) const {
        const int k = s.lake_mask.empty() ? 0 : s.lake_mask[j];
        return lake_conc != nullptr && k > 0 ? lake_conc[k] : 0.0;
    }

    // Flux (g/s) through the upstream face of every cell, from the
    // concentrations C; lake faces carry advection only.
    void face_fluxes(const sweep_axis& ax, const double* C, double* F) const {
        const int n_cells = s.num_cells;
        const double* h = s.overland_depth.data();
        for (int j = 1; j <= n_cells; ++j) {
            const int n = ax.up[j];
            if (n == 0) {
                F[j] = 0;
                continue;
            }
            const bool lj = lake(j), ln = lake(n);
            const double q = ax.flow[n];
            if (lj && ln) {
                F[j] = 0;
            } else if (lj || ln) {
                const double cn = ln ? lake_concentration(n) : C[n];
                const double cj = lj ? lake_concentration(j) : C[j];
                F[j] = q * (q >= 0 ? cn : cj);
            } else {
                double D = 0;
                if (h[j] > tiny && h[n] > tiny)
                    D = std::fmin(h[j] * w.disp[j], h[n] * w.disp[n]) * (C[n] - C[j]);
                F[j] = D + q * (q >= 0 ? C[n] : C[j]);
            }
        }
    }

    double change(const sweep_axis& ax, const double* F, int j) const {
        const int b = ax.down[j];
        return (F[j] - (b != 0 ? F[b] : 0.0) + 0.5 * w.rate[j]) * a;
    }

    void sweep(const sweep_axis& ax) {
        const int n_cells = s.num_cells;
        const double* h = s.overland_depth.data();
        // Predictor.
        face_fluxes(ax, w.conc, w.face_pred);
        for (int j = 1; j <= n_cells; ++j) {
            if (lake(j)) {
                w.conc_pred[j] = lake_concentration(j);
                continue;
            }
            const double Mp = change(ax, w.face_pred, j) + w.mass[j];
            w.conc_pred[j] = (h[j] >= tiny && Mp >= 0) ? Mp / (h[j] * area) : 0.0;
        }
        // Corrector, and the mean of the two face fluxes.
        face_fluxes(ax, w.conc_pred, w.face_corr);
        for (int j = 1; j <= n_cells; ++j) w.face_pred[j] = 0.5 * (w.face_pred[j] + w.face_corr[j]);
        const double* F = w.face_pred;
        // Mass crossing the faces of the channel lakes.
        for (int j = 1; j <= n_cells; ++j) {
            const int n = ax.up[j];
            if (n == 0) continue;
            const bool lj = lake(j), ln = lake(n);
            if (lj == ln) continue;
            const double into_lake = (lj ? F[j] : -F[j]) * a;  // g
            const int k = s.lake_mask.empty() ? 0 : s.lake_mask[lj ? j : n];
            if (lake_inflow != nullptr && k > 0) lake_inflow[k] += into_lake;
            s.ov_to_lake_mass[row] += into_lake / 1000.0;
            s.event_ov_to_lake_mass[row] += into_lake / 1000.0;
        }
        // Update.
        for (int j = 1; j <= n_cells; ++j) {
            if (lake(j)) continue;
            double M = change(ax, F, j) + w.mass[j];
            if (h[j] < tiny) {
                w.conc[j] = 0;  // a dry cell keeps its mass, even a negative one, for the step to settle
            } else if (M >= 0) {
                w.conc[j] = M / (h[j] * area);
            } else {
                s.event_ov_neg_mass[row] += -M / 1000.0;
                s.ov_neg_mass[row] += -M / 1000.0;
                w.conc[j] = M = 0;
            }
            w.mass[j] = M;
        }
    }
};

}  // namespace

void overland_constituent_transport(run_state& s, int row, double a, int sweep_order,
                                    const overland_transport_cells& cells) {
    const sweep_axis y{s.abovecon.data(), s.belowcon.data(), s.overland_flux_y.data()};
    const sweep_axis x{s.leftcon.data(), s.rightcon.data(), s.overland_flux_x.data()};
    transport_run run{s, row, a, s.gridsize * s.gridsize, cells, s.lake_conc.row(row),
                      s.lake_ov_inflow_mass.row(row)};
    if (sweep_order == 1) {
        run.sweep(y);
        run.sweep(x);
    } else {
        run.sweep(x);
        run.sweep(y);
    }
}

}  // namespace zavro
