// Channel and lake constituents: source terms, pool balances and the
// masses that move with the nodes and cells the lakes take and give back.
#include "quality/channel_constituents.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_lake_data.hpp"
#include "channel/channel_point_sources.hpp"
#include "channel/channel_state.hpp"
#include "channel/grid_stream_file.hpp"
#include "quality/channel_constituent_state.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/constituent_totals.hpp"
#include "quality/sediment_constituent_state.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;  // presence threshold of the constituent pools and volumes

// A link whose nodes carry water and constituents: neither a lake, nor a
// structure, nor overtaken by a lake.
bool routed_link(int ltype) { return (ltype & (link_lake | link_structure | link_overtaken)) == 0; }

int flat(const channel_state& c, int node, int link) { return link * c.maxnodes_plus_one + node; }

// An exchange pool (aquifer, kinetics) releases `R` of its pending `P`
// into a node that holds `A`: a gain leaves `A` as it is; a loss larger than
// `A` takes `A` and the pool is emptied (what the node cannot give is not
// exchanged). Returns the release.
double release_exchange(double& P, double R, double& A) {
    if (R < 0.0 && A + R < 0.0) {
        R = -A;
        A = 0.0;
        P = 0.0;
        return R;
    }
    if (R < 0.0) A += R;
    P -= R;
    return R;
}

}  // namespace

double pool_release(double pending, double dt, double interval) {
    if (dt < interval && interval - dt > pool_interval_tolerance && interval > 0.0) return pending * dt / interval;
    return pending;
}

void channel_constituent_decay(channel_constituent_state& s, const channel_state& ch, const channel_lake_state& lakes,
                               double dt, int c) {
    const double* conc = s.chan_node_conc.row(c);
    const double* coef = s.chan_decay_coefs.row(c);
    double* pool = s.chan_mass.row(c);
    for (int i = ch.links; i >= 1; --i) {
        const int type = ch.ltype[i];
        if (type & link_structure) continue;
        if (type & link_lake) {
            const int lake = lakes.lake2link[i];
            if (lake >= 1 && lake <= ch.num_lakes && s.lake_decay_mass.count >= c)
                s.lake_decay_mass.row(c)[lake] +=
                    s.lake_conc.row(c)[lake] * lakes.lake_volume[lake] * s.lake_decay_coef.row(c)[lake] * dt;
            continue;
        }
        if (type & link_overtaken) continue;  // its water and mass are the lake's
        for (int j = ch.nx[i]; j >= 1; --j) {
            const int x = flat(ch, j, i);
            const double volume = std::min(ch.area[j][i], ch.area_old[j][i]) * ch.node_spacing[i];
            if (volume >= tiny) pool[x] += volume * conc[x] * coef[x] * dt;
        }
    }
}

void channel_lateral_constituent_inflow(channel_constituent_state& s, const constituent_state& con,
                                        const channel_state& ch, const grid_stream_state& gst, int num_cells,
                                        int c) {
    if (ch.gst_qriv_vol.empty()) return;
    const double* conc = s.chan_node_conc.row(c);
    const double* gw = con.gw_constituent_conc.count >= c ? con.gw_constituent_conc.row(c) : nullptr;
    double* pool = s.chan_gw_mass.row(c);
    for (int k = 1; k <= gst.streamcells; ++k) {
        for (int e = 1; e <= gst.gst_ncellsingrid[k]; ++e) {
            const int i = gst.gst_link[k][e], j = gst.gst_node[k][e], cell = gst.gst_gnum[k][e];
            if (i < 1 || i > ch.links || !routed_link(ch.ltype[i]) || j < 1 || j > ch.nx[i]) continue;
            const double v = ch.gst_qriv_vol[k][e];  // m3, positive from the aquifer
            if (v == 0.0) continue;
            const double from_aquifer = gw != nullptr && cell >= 1 && cell <= num_cells ? gw[cell] : 0.0;
            pool[flat(ch, j, i)] += v * (v > 0.0 ? from_aquifer : conc[flat(ch, j, i)]);
        }
    }
}

void transfer_constituents_to_lakes(channel_constituent_state& s, const constituent_state& con, const ivec1& lake_mask,
                                    int num_cells, int num_lakes, int c) {
    if (s.lake_cell_gw_volume.empty() || lake_mask.empty()) return;
    const double* gw = con.gw_constituent_conc.count >= c ? con.gw_constituent_conc.row(c) : nullptr;
    double* pool = s.lake_gw_mass.row(c);
    const double* lake_conc = s.lake_conc.row(c);
    for (int cell = 1; cell <= num_cells; ++cell) {
        const int lake = lake_mask[cell];
        const double v = s.lake_cell_gw_volume[cell];
        if (lake < 1 || lake > num_lakes || v == 0.0) continue;
        pool[lake] += v * (v > 0.0 ? (gw != nullptr ? gw[cell] : 0.0) : lake_conc[lake]);
    }
    if (c == con.num_constituents)
        for (int cell = 1; cell <= num_cells; ++cell) s.lake_cell_gw_volume[cell] = 0.0;
}

void book_channel_point_mass(channel_constituent_state& s, const channel_point_state& points, int num_constituents) {
    if (!points.chan_point_input_on || s.chan_point_volume.empty()) return;
    const int slots = s.chan_point_volume.size();
    const bool conc = !points.chan_point_conc.empty() && points.chan_point_conc.rows() >= num_constituents;
    for (int x = 1; x <= slots; ++x) {
        const double v = s.chan_point_volume[x];
        if (v == 0.0) continue;
        if (conc)
            for (int c = 1; c <= num_constituents; ++c)
                s.chan_point_mass_flux.row(c)[x] += points.chan_point_conc[c][x] * v;
        s.chan_point_volume[x] = 0.0;
    }
}

double channel_node_constituent_balance(channel_constituent_state& s, sediment_constituent_state& bound,
                                        const balance_pools& on, int c, int x, double dt,
                                        const pool_intervals& intervals, channel_release_pools& out) {
    const double node_mass = s.chan_node_mass.row(c)[x];
    double A = node_mass;  // mass available to the sinks, g
    double net = 0;        // g over the step

    // A pool taken whole, booked under `booked`; a withdrawal takes at most
    // what the node holds, and what it cannot take stays pending in P.
    const auto take_whole = [&A, &net](double& P, double& booked) {
        double R = P;
        if (A + P < 0.0) {
            R = -A;
            A = 0.0;
        } else {
            A += P;
        }
        P -= R;
        booked += R;
        net += R;
    };
    // 1. Point sources.
    if (on.point) take_whole(s.chan_point_mass_flux.row(c)[x], out.point);
    // 2. The drain network's channel outlets (water drawn back into the
    //    network is the withdrawal).
    if (s.chan_drain_mass.count >= c) {
        double& P = s.chan_drain_mass.row(c)[x];
        if (P != 0.0) take_whole(P, out.drain);
    }
    // 3. Lateral inflow from the cells; an outflow onto them at most what the node holds.
    {
        double& P = s.chan_qlat_mass.row(c)[x];
        if (std::abs(P) > tiny) {
            double R = pool_release(P, dt, intervals.lateral);
            if (R < 0.0) {
                if (A + R < 0.0) {
                    R = -A;
                    A = 0.0;
                } else {
                    A += R;
                }
            }
            P -= R;
            out.qlat += R;
            net += R;
        }
    }
    // 4. Stream-aquifer exchange; a loss the node cannot give is dropped (the
    //    water that carried it has gone without it).
    if (on.stream_gw) {
        double& P = s.chan_gw_mass.row(c)[x];
        if (std::abs(P) > tiny) {
            const double R = release_exchange(P, pool_release(P, dt, intervals.gw), A);
            out.gw += R;
            net += R;
        }
    }
    // 5. Decay of the contaminants; never more than the node holds.
    if (on.decay) {
        double& P = s.chan_mass.row(c)[x];
        if (std::abs(P) > tiny) {
            double R = pool_release(P, dt, intervals.decay);
            if (R > A) {
                R = A;
                A = 0.0;
                P = 0.0;
            } else {
                A -= R;
                P -= R;
            }
            out.decay += R;
            net -= R;
        }
    }
    // 6. Nutrient kinetics (the pool stays empty while no kinetics are computed).
    if (on.krl) {
        double& P = s.chan_krl_source.row(c)[x];
        if (std::abs(P) > tiny) {
            const double R = release_exchange(P, pool_release(P, dt, intervals.krl), A);
            if (R > 0.0) out.krl_in += R;
            else out.krl_out -= R;
            out.krl += R;
            net += R;
        }
    }
    // 7. The dissolved mass the sediment partitioning released (negative:
    //    bound), whole; a binding takes at most what the node holds.
    if (on.sediment && c <= bound.chan_node_sed_source_mass.rows() && x <= bound.chan_node_sed_source_mass.cols()) {
        double& P = bound.chan_node_sed_source_mass[c][x];
        double R = P;
        if (R < 0.0 && A + R < 0.0) R = -A;
        A += R;
        P -= R;
        out.sed_source += R;
        net += R;
    }
    double rate = net / dt;
    if (rate * dt + node_mass < 0.0) rate = -node_mass / dt;  // round-off only: every sink is capped
    return rate;
}

double lake_constituent_balance(channel_constituent_state& s, sediment_constituent_state& bound,
                                const balance_pools& on, int c, int j, double dt, const pool_intervals& intervals,
                                channel_release_pools& out) {
    const double lake_mass = s.lake_mass.row(c)[j];
    double A = lake_mass;
    double net = 0;
    // A source: released by its share; a negative release takes at most what
    // the lake holds and the rest waits.
    auto source = [&](double& P, double interval, double& total) {
        if (!(std::abs(P) > tiny)) return;
        double R = pool_release(P, dt, interval);
        if (R < 0.0) {
            if (A + R < 0.0) R = -A;
            A += R;
        }
        P -= R;
        total += R;
        net += R;
    };
    source(s.lake_precip_mass.row(c)[j], intervals.precip, out.lake_precip);
    if (on.lake_gw) source(s.lake_gw_mass.row(c)[j], intervals.gw, out.lake_gw);
    if (on.decay) {
        double& P = s.lake_decay_mass.row(c)[j];
        if (std::abs(P) > tiny) {
            double R = pool_release(P, dt, intervals.decay);
            if (R > A) {
                R = A;
                P = 0.0;  // decay of mass the lake no longer holds does not happen
            } else {
                P -= R;
            }
            A -= R;
            out.lake_decay += R;
            net -= R;
        }
    }
    if (on.krl) source(s.lake_krl_source.row(c)[j], intervals.krl, out.lake_krl);
    source(s.lake_ov_inflow_mass.row(c)[j], intervals.lateral, out.lake_ov);
    source(s.lake_chan_exchange_mass.row(c)[j], intervals.precip, out.lake_exchange);
    source(s.lake_point_mass.row(c)[j], dt, out.lake_point);
    if (on.sediment && c <= bound.lake_sed_contam_source.rows() && j <= bound.lake_sed_contam_source.cols())
        source(bound.lake_sed_contam_source[c][j], dt, out.lake_sed_source);
    double rate = net / dt;
    if (rate * dt + lake_mass < 0.0) rate = -lake_mass / dt;
    return rate;
}

void move_node_constituents_to_lake(channel_constituent_state& s, constituent_totals& totals, int num_constituents,
                                    int x, int lake) {
    if (s.lake_chan_exchange_mass.count < num_constituents) return;
    for (int c = 1; c <= num_constituents; ++c) {
        double& m = s.chan_node_mass.row(c)[x];
        s.lake_chan_exchange_mass.row(c)[lake] += m;
        totals.chan_lake_capture_mass[c] += m / 1000.0;
        totals.event_chan_lake_capture_mass[c] += m / 1000.0;
        m = 0.0;
        s.chan_node_conc.row(c)[x] = 0.0;
        // The cells' water meant for the node goes to the lake, and its mass with it.
        double& lateral = s.chan_qlat_mass.row(c)[x];
        s.lake_ov_inflow_mass.row(c)[lake] += lateral;
        lateral = 0.0;
        if (s.chan_drain_mass.count >= c) {
            double& drained = s.chan_drain_mass.row(c)[x];
            s.lake_ov_inflow_mass.row(c)[lake] += drained;
            drained = 0.0;
        }
    }
}

void move_lake_constituents_to_node(channel_constituent_state& s, constituent_totals& totals, int num_constituents,
                                    int x, int lake, double volume) {
    if (s.lake_chan_exchange_mass.count < num_constituents) return;
    for (int c = 1; c <= num_constituents; ++c) {
        const double conc = s.lake_conc.row(c)[lake];
        const double m = conc * volume;
        s.chan_node_conc.row(c)[x] = conc;
        s.chan_node_mass.row(c)[x] = m;
        s.lake_chan_exchange_mass.row(c)[lake] -= m;
        totals.chan_lake_capture_mass[c] -= m / 1000.0;
        totals.event_chan_lake_capture_mass[c] -= m / 1000.0;
    }
}

void move_cell_constituents_to_lake(channel_constituent_state& s, constituent_state& con, constituent_totals& totals,
                                    int cell, int lake) {
    if (s.lake_ov_inflow_mass.count < con.num_constituents) return;
    for (int c = 1; c <= con.num_constituents && c <= con.constituent_mass.count; ++c) {
        double& m = con.constituent_mass.row(c)[cell];
        s.lake_ov_inflow_mass.row(c)[lake] += m;
        totals.ov_lake_capture_mass[c] += m / 1000.0;
        totals.event_ov_lake_capture_mass[c] += m / 1000.0;
        m = 0.0;
        if (c <= con.constituent_conc.count) con.constituent_conc.row(c)[cell] = 0.0;
    }
}

void update_lake_concentrations(channel_constituent_state& s, const vec1& lake_volume, int num_constituents,
                                int num_lakes) {
    if (s.lake_conc.count < num_constituents) return;
    for (int c = 1; c <= num_constituents; ++c)
        for (int j = 1; j <= num_lakes; ++j)
            s.lake_conc.row(c)[j] = lake_volume[j] > tiny ? s.lake_mass.row(c)[j] / lake_volume[j] : 0.0;
}

}  // namespace zavro
