// Exchange of the overland constituent pools and their transport over the
// cells.
#include "quality/overland_constituent_transport.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/process_context.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/overland_constituent_state.hpp"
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

    exchange_rows(const overland_constituent_view& s, int c, double step) : row(c), a(step) {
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
    }
};

// The net source rate of one cell (see `overland_constituent_exchange`).
double exchange_cell(const overland_constituent_view& s, const exchange_rows& r, int cell) {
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
    // 8. Outflow into the channels (the outlet cell's outflow leaves in the transport).
    if (r.lateral != nullptr) {
        // The nodes already hold what the cell sent them: the cell gives it
        // whole, and a cell mass that goes negative by it is raised to 0 and
        // booked by the transport, rather than mass appearing in the stream.
        const double l = ex.apply(r.lateral[cell], s.ov_con_lateral_dt, true, !r.streams_receive);
        s.ov_qlat_dmt[row] += l;
        net -= l;
    }
    return net / a;
}

}  // namespace

double scaled_term(double a, double T, double x) {
    return (a - T < 0 && std::fabs(a - T) > 0.5) ? x * a / T : x;
}

double overland_constituent_exchange(const overland_constituent_view& s, int row, int cell, double a) {
    return exchange_cell(s, exchange_rows(s, row, a), cell);
}

void overland_constituent_exchange_cells(const overland_constituent_view& s, int row, double a, double* rate) {
    const exchange_rows r(s, row, a);
    for (int i = 1; i <= s.num_cells; ++i)
        rate[i] = r.lakes_on && constituent_lake_cell(s, i) ? 0.0 : exchange_cell(s, r, i);
}

namespace {

// Sweeps of the cells in memory order that the ordering makes before it
// follows the flow cell by cell.
constexpr int order_sweeps = 4;

// The water a face moved from cell j into its neighbour across face f
// (0 right, 1 below, 2 left, 3 above), m3: positive out of j.
struct cell_faces {
    int neighbour[4];
    double out[4];  // m3 out of the cell (negative: into it)
};

// The neighbour tables and face volumes of the grid, taken out of the view
// once per transport: the per-cell passes then read them directly.
struct face_tables {
    const int* right;
    const int* below;
    const int* left;
    const int* above;
    const double* vx;  // m3 across the east faces
    const double* vy;  // m3 across the south faces
};

face_tables face_tables_of(const overland_constituent_view& s) {
    return {s.rightcon.data(), s.belowcon.data(), s.leftcon.data(), s.abovecon.data(),
            s.overland_face_volume_x.data(), s.overland_face_volume_y.data()};
}

cell_faces faces_of(const face_tables& t, int j) {
    const int right = t.right[j], below = t.below[j], left = t.left[j], above = t.above[j];
    return {{right, below, left, above},
            {right != 0 ? t.vx[j] : 0.0, below != 0 ? t.vy[j] : 0.0, left != 0 ? -t.vx[left] : 0.0,
             above != 0 ? -t.vy[above] : 0.0}};
}

struct transport_run {
    const overland_constituent_view& s;
    int row;
    double a;     // transport step, s
    double area;  // m2
    const overland_transport_cells& w;
    const double* lake_conc;  // concentration of each channel lake; null without the lake tables
    double* lake_inflow;      // pending overland inflow of each lake; null without the lake tables
    bool lakes_on = s.chan_lakes_on && !s.lake_mask.empty();
    // The cell through which the water leaves the grid without channels, and
    // the water that left through it in the step (m3).
    int outlet = s.chan_explic ? 0 : s.outlet_cell;
    double outlet_volume = outlet > 0 ? std::max(s.ov_outlet_volume, 0.0) : 0.0;
    const double* h = s.overland_depth.data();
    const face_tables faces = face_tables_of(s);
    // The concentration of the water that left each cell in the step (g/m3),
    // which the cells below it receive: the cell's end concentration, also
    // for a cell that gave all its water; a lake's own for a lake cell.
    double* leaving = w.leaving;

    bool any_lakes = lakes_on || w.overland_lake != nullptr;
    int overland_lake(int j) const { return w.overland_lake != nullptr ? w.overland_lake[j] : 0; }
    bool lake(int j) const { return overland_lake(j) > 0 || (lakes_on && constituent_lake_cell(s, j)); }
    double lake_concentration(int j) const {
        if (const int u = overland_lake(j); u > 0)
            return w.overland_lake_conc != nullptr ? w.overland_lake_conc[u] : 0.0;
        const int k = s.lake_mask.empty() ? 0 : s.lake_mask[j];
        return lake_conc != nullptr && k > 0 ? lake_conc[k] : 0.0;
    }

    // A cell's mass with the net source of the step; a cell the sinks took
    // below 0 starts from 0, the mass made so booked.
    double start_mass(int j) const {
        double b = w.mass[j] + w.rate[j] * a;
        if (b < 0) {
            s.event_ov_neg_mass[row] += -b / 1000.0;
            s.ov_neg_mass[row] += -b / 1000.0;
            b = 0;
        }
        return b;
    }

    // The water of cell j in the step: what it holds at the end (m3), what
    // left it across its faces and, at the outlet, out of the grid (m3), and
    // the mass that came in (g) at the leaving concentrations of the cells it
    // came from (a lake's own for water out of a lake).
    struct cell_water {
        double held, out, in;
    };
    cell_water water_of(int j) const {
        const cell_faces f = faces_of(faces, j);
        cell_water c{std::max(h[j], 0.0) * area, j == outlet ? outlet_volume : 0.0, 0.0};
        if (w.drain_taken != nullptr) c.out += w.drain_taken[j];
        // Without branches on the directions: a face that brought nothing, or
        // has no cell behind it (slot 0 leaves 0), adds 0.
        for (int e = 0; e < 4; ++e) {
            c.out += std::max(f.out[e], 0.0);
            c.in += std::max(-f.out[e], 0.0) * leaving[f.neighbour[e]];
        }
        return c;
    }

    // The end concentration of a cell that starts from b with its water c:
    // its mass and what came in, spread over the water it holds and the water
    // that left it.
    double concentration(double b, const cell_water& c) const {
        const double over = c.held + c.out;
        return over > tiny * area ? (b + c.in) / over : 0.0;
    }

    // Leaves cell j at its end state: the mass that stays with its water
    // (`mass` g) and its concentration (0 for a cell that ends dry, which keeps
    // its mass for the step to give away); books what left through the outlet
    // and across the faces of the channel lakes.
    void finish(int j, double mass, double c) {
        if (mass < 0) {  // the round-off of a cell that gave all it held
            s.event_ov_neg_mass[row] += -mass / 1000.0;
            s.ov_neg_mass[row] += -mass / 1000.0;
            mass = 0;
        }
        w.mass[j] = mass;
        w.conc[j] = h[j] < tiny ? 0.0 : mass / (h[j] * area);
        if (j == outlet) s.ov_out_dmt[row] += outlet_volume * c;
        if (w.drain_taken != nullptr) *w.to_drains += w.drain_taken[j] * c;
        if (any_lakes) book_lake_faces(j, c);
    }

    // What crossed the faces between cell j and the channel lakes: into a lake
    // at the cell's concentration c, out of it at the lake's.
    void book_lake_faces(int j, double c) {
        const cell_faces f = faces_of(faces, j);
        for (int e = 0; e < 4; ++e) {
            const int n = f.neighbour[e];
            if (n == 0 || !lake(n) || f.out[e] == 0) continue;
            const double into_lake = f.out[e] * (f.out[e] > 0 ? c : lake_concentration(n));  // g
            // An overland lake's water is overland water: its mass stays in
            // the overland books.
            if (const int u = overland_lake(n); u > 0) {
                if (w.overland_lake_inflow != nullptr) w.overland_lake_inflow[u] += into_lake;
                continue;
            }
            const int lake_number = s.lake_mask[n];
            // With channel constituents the lake's balance books the mass as
            // it releases its inflow pool; without, it leaves the books here.
            if (lake_inflow != nullptr && lake_number > 0) {
                lake_inflow[lake_number] += into_lake;
                continue;
            }
            s.ov_to_lake_mass[row] += into_lake / 1000.0;
            s.event_ov_to_lake_mass[row] += into_lake / 1000.0;
        }
    }

    // The cells in the order of the flow take one pass, exact: each after the
    // cells whose water came into it. Its end mass is its concentration times
    // the water it holds (what came in less what left, to round-off). The
    // cells on a circle of flow, and those below them, at the end of the
    // order, take passes until their concentrations settle; their end masses
    // are then made from what crossed their faces, so that no gram is made or
    // lost however closely the passes settled.
    void solve(const overland_transport_order& order) {
        leaving[0] = 0;
        if (any_lakes)  // water out of a lake leaves at the lake's concentration
            for (int j = 1, n = s.num_cells; j <= n; ++j)
                if (lake(j)) leaving[j] = lake_concentration(j);
        for (int k = 1; k <= order.ordered; ++k) {
            const int j = order.cells[k];
            const double b = start_mass(j);
            const cell_water c = water_of(j);
            const double conc = concentration(b, c);
            leaving[j] = conc;
            finish(j, c.held + c.out > tiny * area ? conc * c.held : b + c.in, conc);
        }
        if (order.ordered == order.count) return;
        double scale = 0;
        for (int k = 1; k <= order.ordered; ++k) scale = std::max(scale, leaving[order.cells[k]]);
        for (int k = order.ordered + 1; k <= order.count; ++k) {
            const int j = order.cells[k];
            w.mass[j] = start_mass(j);
            leaving[j] = 0;
        }
        for (int p = 0; p < max_transport_passes; ++p) {
            double largest = 0;
            for (int k = order.ordered + 1; k <= order.count; ++k) {
                const int j = order.cells[k];
                const double conc = concentration(w.mass[j], water_of(j));
                largest = std::max(largest, std::fabs(conc - leaving[j]));
                scale = std::max(scale, conc);
                leaving[j] = conc;
            }
            if (largest <= 1e-13 * scale) break;
        }
        // Every tail cell's mass from its faces before any of them is finished.
        double* end_mass = w.held;
        for (int k = order.ordered + 1; k <= order.count; ++k) {
            const int j = order.cells[k];
            const cell_water c = water_of(j);
            end_mass[j] = w.mass[j] + c.in - leaving[j] * c.out;
        }
        for (int k = order.ordered + 1; k <= order.count; ++k) {
            const int j = order.cells[k];
            finish(j, end_mass[j], leaving[j]);
        }
    }

    // Dispersion between wet cells outside the lakes, on the concentrations
    // the advection left: each pair swaps E = a x min(h K) of its water, so a
    // face moves E (C_n - C_j) (g), which keeps a uniform concentration and
    // every gram. A cell swaps at most half its water in a pass: E / W is at
    // most a K / dx^2 per face whatever the depths, so the passes are few
    // (one unless K exceeds dx^2 / (8 a)) and none makes a concentration
    // overshoot.
    void disperse() {
        if (!(w.largest_disp > 0)) return;
        const int n_cells = s.num_cells;
        const int* right = s.rightcon.data();
        const int* below = s.belowcon.data();
        const int* left = s.leftcon.data();
        const int* above = s.abovecon.data();
        auto exchange = [&](int j, int n) {
            if (j == 0 || n == 0 || !(h[j] > tiny && h[n] > tiny) || (any_lakes && (lake(j) || lake(n)))) return 0.0;
            return a * std::min(h[j] * w.disp[j], h[n] * w.disp[n]);
        };
        const int passes = static_cast<int>(
            std::clamp(overland_dispersion_passes(a, w.largest_disp, area), 1.0, double{max_overland_dispersion_passes}));
        const double share = 1.0 / passes;
        double* gained = w.held;  // g gained in the pass
        for (int p = 0; p < passes; ++p) {
            // Each cell adds up its four faces from the concentrations at the
            // start of the pass, in a fixed order: the same bits on any threads.
            const double* C = w.conc;
#pragma omp parallel for schedule(static) if (n_cells >= min_parallel_cells)
            for (int j = 1; j <= n_cells; ++j) {
                const double c = C[j];
                gained[j] = share * (exchange(j, right[j]) * (C[right[j]] - c) +
                                     exchange(j, below[j]) * (C[below[j]] - c) +
                                     exchange(left[j], j) * (C[left[j]] - c) +
                                     exchange(above[j], j) * (C[above[j]] - c));
            }
#pragma omp parallel for schedule(static) if (n_cells >= min_parallel_cells)
            for (int j = 1; j <= n_cells; ++j) {
                if (gained[j] == 0) continue;
                w.mass[j] = std::max(w.mass[j] + gained[j], 0.0);
                w.conc[j] = w.mass[j] / (h[j] * area);
            }
        }
    }
};

}  // namespace

void order_overland_transport(const overland_constituent_view& s, overland_transport_order& order,
                              const int* overland_lake) {
    const int n = s.num_cells;
    const bool lakes_on = s.chan_lakes_on && !s.lake_mask.empty();
    const face_tables faces = face_tables_of(s);
    auto lake = [&](int j) {
        return (overland_lake != nullptr && overland_lake[j] > 0) || (lakes_on && constituent_lake_cell(s, j));
    };
    // Per cell: -1 placed, or a lake cell (never placed); otherwise not yet
    // placed, and, once the flow is followed cell by cell, the number of
    // cells upstream of it not yet placed.
    int* waiting = order.waiting.data();
    int* cells = order.cells.data();
    int outside = 0;
#pragma omp parallel for schedule(static) reduction(+ : outside) if (n >= min_parallel_cells)
    for (int j = 1; j <= n; ++j) {
        waiting[j] = lake(j) ? -1 : 0;
        outside += waiting[j] == 0;
    }
    int placed = 0;
    auto place = [&](int j) {
        cells[++placed] = j;
        waiting[j] = -1;
    };
    // A cell is ready when every cell that sent it water is placed (a lake's
    // water has its lake's concentration).
    auto ready = [&](int j) {
        const cell_faces f = faces_of(faces, j);
        for (int e = 0; e < 4; ++e)
            if (f.out[e] < 0 && waiting[f.neighbour[e]] >= 0) return false;
        return true;
    };
    // Sweeps through the cells, forward then backward, each placing every
    // cell that is ready when it comes to it, so that where the ground falls
    // mostly one way a sweep or two place them all, and nearly in the order
    // they lie in memory.
    for (int sweep = 0; sweep < order_sweeps && placed < outside; ++sweep) {
        const int before = placed;
        if (sweep % 2 == 0) {
            for (int j = 1; j <= n; ++j)
                if (waiting[j] == 0 && ready(j)) place(j);
        } else {
            for (int j = n; j >= 1; --j)
                if (waiting[j] == 0 && ready(j)) place(j);
        }
        if (placed == before) break;
    }
    // The rest in the order the flow frees them, cell by cell.
    if (placed < outside) {
        for (int j = 1; j <= n; ++j) {
            if (waiting[j] < 0) continue;
            const cell_faces f = faces_of(faces, j);
            int upstream = 0;
            for (int e = 0; e < 4; ++e) upstream += f.out[e] < 0 && waiting[f.neighbour[e]] >= 0;
            waiting[j] = upstream;
        }
        int next = placed + 1;
        for (int j = 1; j <= n; ++j)
            if (waiting[j] == 0) place(j);
        for (; next <= placed; ++next) {
            const cell_faces f = faces_of(faces, cells[next]);
            for (int e = 0; e < 4; ++e) {
                const int d = f.neighbour[e];
                if (f.out[e] > 0 && waiting[d] > 0 && --waiting[d] == 0) place(d);
            }
        }
    }
    order.ordered = placed;
    // Cells on a circle of flow, and those below them, come last, in cell
    // order; the passes settle them.
    for (int j = 1; j <= n && placed < outside; ++j)
        if (waiting[j] > 0) cells[++placed] = j;
    order.count = placed;
}

void overland_constituent_transport(const overland_constituent_view& s, int row, double a,
                                    const overland_transport_order& order, const overland_transport_cells& cells) {
    transport_run run{s, row, a, s.gridsize * s.gridsize, cells, s.lake_conc.row(row),
                      s.lake_ov_inflow_mass.row(row)};
    run.solve(order);
    run.disperse();
}

}  // namespace zavro
