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
    double apply(double& pool, double T, bool sink, bool clamp = true) {
        if (std::fabs(pool) <= tiny) return 0;
        double x = scaled_term(a, T, pool);
        S += sink ? -x : x;
        if (S < 0 && clamp) {
            x += sink ? S : -S;  // a sink lowered, a source raised, by -S
            S = 0;
            pool = 0;
        } else {
            pool -= x;
        }
        return x;
    }
};

// The pools and switches of one constituent, looked up once for all cells.
struct exchange_rows {
    int row;
    double a;
    const double* mass;
    double *precip, *exfil, *soil_exchange, *decay, *sed_release, *infil, *krl, *lateral;
    double* soil_side_exchange;  // soil top-layer tables, with soil transport (else null)
    double* soil_side_infil;
    bool land;         // a contaminant of the mapping table: land or soil exchange and decay
    bool krl_water;    // a nutrient species of the water
    bool krl_soil;     // ... with soil transport
    bool lakes_on;
    bool streams_receive;  // the channel nodes take what the cells send them (channel constituents on)
    int outlet;        // the outlet cell without channels; 0 with them

    exchange_rows(run_state& s, int c, double step) : row(c), a(step) {
        const int type = c <= s.constituent_type.count ? s.constituent_type[c] : 0;
        mass = s.constituent_mass.row(c);
        precip = s.ov_precip_mass.row(c);
        exfil = s.ov_exfil_mass.row(c);
        soil_exchange = s.ov_soil_exchange_mass.row(c);
        decay = s.ov_decay_mass.row(c);
        sed_release = s.sediment_contam ? s.ov_sed_release_mass.row(c) : nullptr;
        infil = s.ov_infil_mass.row(c);
        krl = s.ov_krl_exchange_mass.row(c);
        lateral = s.chan_explic ? s.ov_lateral_mass.row(c) : nullptr;
        const bool contaminant = type == constituent_contaminant;
        soil_side_exchange = s.soil_con_trans && contaminant ? s.soil_exchange_mass.row(c) : nullptr;
        soil_side_infil = s.soil_con_trans && contaminant ? s.soil_infil_mass.row(c) : nullptr;
        land = s.contam_from_mapping_table && contaminant;
        krl_water = s.krl_on && type == constituent_krl_water;
        krl_soil = krl_water && s.soil_con_trans;
        lakes_on = s.chan_lakes_on && !s.lake_mask.empty();
        streams_receive = lateral != nullptr && s.chan_qlat_mass.row(c) != nullptr;
        outlet = !s.chan_explic && c <= s.ov_exit_mass.count ? s.outlet_cell : 0;
    }
};

// The net source rate of one cell (see `overland_constituent_exchange`).
double exchange_cell(run_state& s, const exchange_rows& r, int cell) {
    if (r.mass == nullptr || (r.lakes_on && s.lake_mask[cell] > 0)) return 0;
    const int row = r.row;
    const double a = r.a;
    cell_exchange ex{a, r.mass[cell]};
    double net = 0;  // g over the step

    // 1. Precipitation: already in the cell; booked only.
    if (r.precip != nullptr && std::fabs(r.precip[cell]) > tiny) {
        const double x = scaled_term(a, s.ov_precip_con_dt, r.precip[cell]);
        r.precip[cell] -= x;
        s.ov_precip_dmt[row] += x;
    }
    // 2. Exfiltration: a source without the clamp.
    if (r.exfil != nullptr && std::fabs(r.exfil[cell]) > tiny) {
        const double x = scaled_term(a, a, r.exfil[cell]);
        r.exfil[cell] -= x;
        ex.S += x;
        s.ov_exfil_dmt[row] += x;
        net += x;
    }
    // 3. Land-surface or soil exchange and decay of a contaminant of the table.
    if (r.land) {
        if (r.soil_exchange != nullptr) {
            const double x = ex.apply(r.soil_exchange[cell], s.ov_con_infil_dt, false);
            s.ov_uptake_dmt[row] += x;
            if (r.soil_side_exchange != nullptr) r.soil_side_exchange[cell] += x;
            net += x;
        }
        if (r.decay != nullptr) {
            const double y = ex.apply(r.decay[cell], s.ov_con_uptake_dt, true);
            s.ov_decay_dmt[row] += y;
            net -= y;
        }
    }
    // 4. Release from the suspended sediment.
    if (r.sed_release != nullptr) {
        const double z = ex.apply(r.sed_release[cell], a, false);
        s.ov_sed_source_dmt[row] += z;
        net += z;
    }
    // 5. Infiltration.
    if (r.infil != nullptr) {
        const double w = ex.apply(r.infil[cell], s.ov_con_mass_dt, true);
        s.ov_infil_dmt[row] += w;
        if (r.soil_side_infil != nullptr) r.soil_side_infil[cell] += w;
        net -= w;
    }
    if (r.krl_water) {
        // 6. Nutrient kinetics.
        if (r.krl != nullptr) {
            const double k = ex.apply(r.krl[cell], s.krl_ov_dt, false);
            s.ov_krl_dmt[row] = k;
            if (k < 0)
                s.ov_krl_dmt_out[row] += -k;
            else
                s.ov_krl_dmt_in[row] += k;
            net += k;
        }
        // 7. Nutrient exchange with the soil, and decay.
        if (r.krl_soil) {
            if (r.soil_exchange != nullptr) {
                const double e = ex.apply(r.soil_exchange[cell], s.krl_soil_dt, false);
                s.ov_uptake_dmt[row] += e;
                net += e;
            }
            if (r.decay != nullptr) {
                const double d = ex.apply(r.decay[cell], s.krl_soil_dt, true);
                s.ov_decay_dmt[row] += d;
                net -= d;
            }
        }
    }
    // 8. Outflow: into the channels, or out through the outlet cell.
    if (r.lateral != nullptr) {
        // The nodes already hold what the cell sent them: the cell gives it
        // whole, and a cell mass that goes negative by it is raised to 0 and
        // booked by the transport, rather than mass appearing in the stream.
        const double l = ex.apply(r.lateral[cell], s.ov_con_lateral_dt, true, !r.streams_receive);
        s.ov_qlat_dmt[row] += l;
        net -= l;
    } else if (cell == r.outlet) {
        const double o = ex.apply(s.ov_exit_mass[row], s.ov_con_outlet_dt, true);
        s.ov_out_dmt[row] += o;
        net -= o;
    }
    return net / a;
}

}  // namespace

double scaled_term(double a, double T, double x) {
    return (a - T < 0 && std::fabs(a - T) > 0.5) ? x * a / T : x;
}

double overland_constituent_exchange(run_state& s, int row, int cell, double a) {
    return exchange_cell(s, exchange_rows(s, row, a), cell);
}

void overland_constituent_exchange_cells(run_state& s, int row, double a, double* rate) {
    const exchange_rows r(s, row, a);
    for (int i = 1; i <= s.num_cells; ++i)
        rate[i] = r.lakes_on && constituent_lake_cell(s, i) ? 0.0 : exchange_cell(s, r, i);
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
    bool lakes_on = s.chan_lakes_on && !s.lake_mask.empty();

    bool lake(int j) const { return lakes_on && constituent_lake_cell(s, j); }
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
        for (int j = 1; j <= n_cells && lakes_on; ++j) {
            const int n = ax.up[j];
            if (n == 0) continue;
            const bool lj = lake(j), ln = lake(n);
            if (lj == ln) continue;
            const double into_lake = (lj ? F[j] : -F[j]) * a;  // g
            const int k = s.lake_mask.empty() ? 0 : s.lake_mask[lj ? j : n];
            // With channel constituents the lake's balance books the mass as
            // it releases its inflow pool; without, it leaves the books here.
            if (lake_inflow != nullptr && k > 0) {
                lake_inflow[k] += into_lake;
                continue;
            }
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
