// Channel and lake constituents: set-up, source terms and pool balances.
#include "quality/channel_constituents.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "simulation/stream_aquifer_exchange.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;  // presence threshold of the constituent pools and volumes

// A link whose nodes carry water and constituents: neither a lake, nor a
// structure, nor overtaken by a lake.
bool routed_link(int ltype) { return (ltype & (link_lake | link_structure | link_overtaken)) == 0; }

int flat(const run_state& s, int node, int link) { return link * s.maxnodes_plus_one + node; }

// Adds one row per constituent to a [constituent][element] table, zeroed.
bool add_rows(array2d<double>& table, int constituents, int length) {
    return table.add_zeroed_rows(constituents, length);
}

// The node tables: one owned row per constituent, except the nutrient water
// species, whose rows are the stream compartment's arrays.
bool add_node_rows(run_state& s, int slots) {
    krl_streams* streams = s.krl_on && s.krl_model != nullptr ? &s.krl_model->streams : nullptr;
    for (int c = 1; c <= s.num_constituents; ++c) {
        const int species = c - s.first_krl_constituent;
        const bool krl_row = streams != nullptr && s.constituent_type[c] == constituent_krl_water && species >= 0 &&
                             species < krl_water_species_count;
        if (!krl_row) {
            for (array2d<double>* t : {&s.chan_node_conc, &s.chan_node_mass, &s.chan_node_disp})
                if (!t->add_zeroed_rows(1, slots)) return false;
            continue;
        }
        krl_group& g = streams->groups[static_cast<std::size_t>(species)];
        if (g.conc.count < slots - 1 || g.mass.count < slots - 1 || streams->dispersion.count < slots - 1) return false;
        double* conc[2] = {nullptr, &g.conc[0]};
        double* mass[2] = {nullptr, &g.mass[0]};
        double* disp[2] = {nullptr, &streams->dispersion[0]};
        if (!s.chan_node_conc.append_rows(1, conc, slots) || !s.chan_node_mass.append_rows(1, mass, slots) ||
            !s.chan_node_disp.append_rows(1, disp, slots))
            return false;
    }
    return true;
}

// The lake concentration and mass tables: one owned row per constituent,
// except the nutrient water species, whose rows are the lake compartment's
// arrays, so that the lakes' nutrient totals are taken from the masses the
// lakes hold.
bool add_lake_rows(run_state& s) {
    krl_lakes* lakes = s.krl_on && s.krl_model != nullptr ? &s.krl_model->lakes : nullptr;
    for (int c = 1; c <= s.num_constituents; ++c) {
        const int species = c - s.first_krl_constituent;
        const bool krl_row = lakes != nullptr && lakes->num_lakes == s.num_lakes &&
                             s.constituent_type[c] == constituent_krl_water && species >= 0 &&
                             species < krl_water_species_count;
        if (!krl_row) {
            for (array2d<double>* t : {&s.lake_conc, &s.lake_mass})
                if (!t->add_zeroed_rows(1, s.num_lakes)) return false;
            continue;
        }
        krl_group& g = lakes->groups[static_cast<std::size_t>(species)];
        if (g.conc.count < s.num_lakes || g.mass.count < s.num_lakes) return false;
        double* conc[2] = {nullptr, &g.conc[0]};
        double* mass[2] = {nullptr, &g.mass[0]};
        if (!s.lake_conc.append_rows(1, conc, s.num_lakes) || !s.lake_mass.append_rows(1, mass, s.num_lakes))
            return false;
    }
    return true;
}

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

void alloc_channel_lake_contaminant_arrays(run_state& s) {
    if (!s.chan_con_trans) return;
    const int n = s.num_constituents;
    const int slots = (s.links + 1) * s.maxnodes_plus_one;  // flat node indices 1..slots - 1
    const bool lakes = s.chan_lakes_on && s.num_lakes > 0;
    bool made = add_node_rows(s, slots);
    for (array2d<double>* t : {&s.chan_qlat_mass, &s.chan_point_mass_flux, &s.chan_mass, &s.chan_gw_mass,
                               &s.chan_krl_source, &s.chan_decay_coefs, &s.dissolved_chan_flux})
        made = made && add_rows(*t, n, slots);
    if (lakes) {
        made = made && add_lake_rows(s);
        for (array2d<double>* t : {&s.lake_ov_inflow_mass, &s.lake_decay_coef,
                                   &s.lake_decay_mass, &s.lake_gw_mass, &s.lake_precip_mass, &s.lake_point_mass,
                                   &s.lake_krl_source, &s.lake_chan_exchange_mass, &s.lake_chan_inflow_mass,
                                   &s.lake_chan_outflow_mass})
            made = made && add_rows(*t, n, s.num_lakes);
    }
    if (!made) return stop_with_message("Error: the channel constituent tables could not be allocated.\n");
    alloc_double_vector(s.chan_point_volume, slots, "chan_point_volume");
    if (lakes) {
        alloc_double_vector(s.lake_precip_volume, s.num_lakes, "lake_precip_volume");
        alloc_double_vector(s.lake_cell_gw_volume, s.num_cells, "lake_cell_gw_volume");
    }

    if (!s.chan_contam_output_name.empty() && !s.con_output_file.is_open() &&
        !s.con_output_file.open(s.chan_contam_output_name, "w"))
        return stop_with_message(
            format_text("Can't open %s to write channel contam data \n", s.chan_contam_output_name.c_str()));

    // Initial state. The node concentrations are set at every node of a link
    // that carries water: the flow areas are known only once the initial
    // channel state is derived, which sets the dry nodes to 0.
    const double k = s.chan_decay_coef / 86400.0;  // 1/s from 1/day
    for (int c = 1; c <= n; ++c) {
        const bool own_row = s.constituent_type[c] != constituent_krl_water || s.krl_model == nullptr;
        if (lakes) {
            for (int j = 1; j <= s.num_lakes; ++j) {
                s.lake_decay_coef.row(c)[j] = k;
                if (!own_row) continue;
                s.lake_conc.row(c)[j] = s.init_chan_conc;
                s.lake_mass.row(c)[j] = s.init_chan_conc * s.lake_volume[j];
                s.lake_con_init[c] += s.lake_mass.row(c)[j] / 1000.0;
                s.GLOBAL_MASS_INIT[c] += s.lake_mass.row(c)[j] / 1000.0;
            }
        }
        for (int i = 1; i <= s.links; ++i) {
            if (!routed_link(s.ltype[i])) continue;
            for (int j = 1; j <= s.nx[i]; ++j) {
                const int x = flat(s, j, i);
                s.chan_decay_coefs.row(c)[x] = k;
                // The nutrient species keep the values of their own set-up.
                if (!own_row) continue;
                s.chan_node_disp.row(c)[x] = s.chan_disp_coef;
                s.chan_node_conc.row(c)[x] = s.init_chan_conc;
            }
        }
    }
}

void initialize_channel_constituent_masses(run_state& s) {
    if (!s.chan_con_trans || s.chan_node_mass.count < s.num_constituents) return;
    for (int c = 1; c <= s.num_constituents; ++c) {
        double* conc = s.chan_node_conc.row(c);
        double* mass = s.chan_node_mass.row(c);
        double total = 0;  // g
        for (int i = 1; i <= s.links; ++i) {
            if (!routed_link(s.ltype[i])) continue;
            for (int j = 1; j <= s.nx[i]; ++j) {
                const int x = flat(s, j, i);
                if (s.area[j][i] > tiny) {
                    mass[x] = s.area[j][i] * s.node_spacing[i] * conc[x];
                } else {
                    conc[x] = mass[x] = 0.0;
                }
                total += mass[x];
            }
        }
        s.initial_chan_mass[c] += total / 1000.0;
        s.GLOBAL_MASS_INIT[c] += total / 1000.0;
    }
}

void channel_constituent_decay(run_state& s, double dt, int c) {
    const double* conc = s.chan_node_conc.row(c);
    const double* coef = s.chan_decay_coefs.row(c);
    double* pool = s.chan_mass.row(c);
    for (int i = s.links; i >= 1; --i) {
        const int type = s.ltype[i];
        if (type & link_structure) continue;
        if (type & link_lake) {
            const int lake = s.lake2link[i];
            if (lake >= 1 && lake <= s.num_lakes && s.lake_decay_mass.count >= c)
                s.lake_decay_mass.row(c)[lake] +=
                    s.lake_conc.row(c)[lake] * s.lake_volume[lake] * s.lake_decay_coef.row(c)[lake] * dt;
            continue;
        }
        if (type & link_overtaken) continue;  // its water and mass are the lake's
        for (int j = s.nx[i]; j >= 1; --j) {
            const int x = flat(s, j, i);
            const double volume = std::min(s.area[j][i], s.area_old[j][i]) * s.node_spacing[i];
            if (volume >= tiny) pool[x] += volume * conc[x] * coef[x] * dt;
        }
    }
}

void channel_lateral_constituent_inflow(run_state& s, int c) {
    if (s.gst_qriv_vol.empty()) return;
    const double* conc = s.chan_node_conc.row(c);
    const double* gw = s.gw_constituent_conc.count >= c ? s.gw_constituent_conc.row(c) : nullptr;
    double* pool = s.chan_gw_mass.row(c);
    for (int k = 1; k <= s.streamcells; ++k) {
        for (int e = 1; e <= s.gst_ncellsingrid[k]; ++e) {
            const int i = s.gst_link[k][e], j = s.gst_node[k][e], cell = s.gst_gnum[k][e];
            if (i < 1 || i > s.links || !routed_link(s.ltype[i]) || j < 1 || j > s.nx[i]) continue;
            const double v = s.gst_qriv_vol[k][e];  // m3, positive from the aquifer
            if (v == 0.0) continue;
            const double from_aquifer = gw != nullptr && cell >= 1 && cell <= s.num_cells ? gw[cell] : 0.0;
            pool[flat(s, j, i)] += v * (v > 0.0 ? from_aquifer : conc[flat(s, j, i)]);
        }
    }
}

void transfer_constituents_to_lakes(run_state& s, int c) {
    if (s.lake_cell_gw_volume.empty() || s.lake_mask.empty()) return;
    const double* gw = s.gw_constituent_conc.count >= c ? s.gw_constituent_conc.row(c) : nullptr;
    double* pool = s.lake_gw_mass.row(c);
    const double* lake_conc = s.lake_conc.row(c);
    for (int cell = 1; cell <= s.num_cells; ++cell) {
        const int lake = s.lake_mask[cell];
        const double v = s.lake_cell_gw_volume[cell];
        if (lake < 1 || lake > s.num_lakes || v == 0.0) continue;
        pool[lake] += v * (v > 0.0 ? (gw != nullptr ? gw[cell] : 0.0) : lake_conc[lake]);
    }
    if (c == s.num_constituents)
        for (int cell = 1; cell <= s.num_cells; ++cell) s.lake_cell_gw_volume[cell] = 0.0;
}

void book_channel_point_mass(run_state& s) {
    if (!s.chan_con_trans || !s.chan_point_input_on || s.chan_point_volume.empty()) return;
    const int slots = s.chan_point_volume.size();
    const bool conc = !s.chan_point_conc.empty() && s.chan_point_conc.rows() >= s.num_constituents;
    for (int x = 1; x <= slots; ++x) {
        const double v = s.chan_point_volume[x];
        if (v == 0.0) continue;
        if (conc)
            for (int c = 1; c <= s.num_constituents; ++c) s.chan_point_mass_flux.row(c)[x] += s.chan_point_conc[c][x] * v;
        s.chan_point_volume[x] = 0.0;
    }
}

double channel_node_constituent_balance(run_state& s, int c, int x, double dt,
                                        const pool_intervals& intervals, channel_release_pools& out) {
    const double node_mass = s.chan_node_mass.row(c)[x];
    double A = node_mass;  // mass available to the sinks, g
    double net = 0;        // g over the step

    // 1. Point sources, whole; a withdrawal takes at most what the node holds.
    if (s.chan_point_input_on) {
        double& P = s.chan_point_mass_flux.row(c)[x];
        double R = P;
        if (A + P < 0.0) {
            R = -A;
            A = 0.0;
        } else {
            A += P;
        }
        P -= R;
        out.point += R;
        net += R;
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
    if (s.stream_loss) {
        double& P = s.chan_gw_mass.row(c)[x];
        if (std::abs(P) > tiny) {
            const double R = release_exchange(P, pool_release(P, dt, intervals.gw), A);
            out.gw += R;
            net += R;
        }
    }
    // 5. Decay of the contaminants; never more than the node holds.
    if (s.contam_from_mapping_table && s.constituent_type[c] == constituent_contaminant) {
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
    if (s.constituent_type[c] == constituent_krl_water) {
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
    if (s.sediment_contam && c <= s.chan_node_sed_source_mass.rows() && x <= s.chan_node_sed_source_mass.cols()) {
        double& P = s.chan_node_sed_source_mass[c][x];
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

double lake_constituent_balance(run_state& s, int c, int j, double dt, const pool_intervals& intervals,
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
    if (lake_bed_seepage_on(s)) source(s.lake_gw_mass.row(c)[j], intervals.gw, out.lake_gw);
    if (s.contam_from_mapping_table && s.constituent_type[c] == constituent_contaminant) {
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
    if (s.constituent_type[c] == constituent_krl_water)
        source(s.lake_krl_source.row(c)[j], intervals.krl, out.lake_krl);
    source(s.lake_ov_inflow_mass.row(c)[j], intervals.lateral, out.lake_ov);
    source(s.lake_chan_exchange_mass.row(c)[j], intervals.precip, out.lake_exchange);
    source(s.lake_point_mass.row(c)[j], dt, out.lake_point);
    if (s.sediment_contam && c <= s.lake_sed_contam_source.rows() && j <= s.lake_sed_contam_source.cols())
        source(s.lake_sed_contam_source[c][j], dt, out.lake_sed_source);
    double rate = net / dt;
    if (rate * dt + lake_mass < 0.0) rate = -lake_mass / dt;
    return rate;
}

void move_node_constituents_to_lake(run_state& s, int j, int i, int lake) {
    if (!s.chan_con_trans || s.lake_chan_exchange_mass.count < s.num_constituents) return;
    const int x = flat(s, j, i);
    for (int c = 1; c <= s.num_constituents; ++c) {
        double& m = s.chan_node_mass.row(c)[x];
        s.lake_chan_exchange_mass.row(c)[lake] += m;
        s.chan_lake_capture_mass[c] += m / 1000.0;
        s.event_chan_lake_capture_mass[c] += m / 1000.0;
        m = 0.0;
        s.chan_node_conc.row(c)[x] = 0.0;
        // The cells' water meant for the node goes to the lake, and its mass with it.
        double& lateral = s.chan_qlat_mass.row(c)[x];
        s.lake_ov_inflow_mass.row(c)[lake] += lateral;
        lateral = 0.0;
    }
}

void move_lake_constituents_to_node(run_state& s, int j, int i, int lake, double volume) {
    if (!s.chan_con_trans || s.lake_chan_exchange_mass.count < s.num_constituents) return;
    const int x = flat(s, j, i);
    for (int c = 1; c <= s.num_constituents; ++c) {
        const double conc = s.lake_conc.row(c)[lake];
        const double m = conc * volume;
        s.chan_node_conc.row(c)[x] = conc;
        s.chan_node_mass.row(c)[x] = m;
        s.lake_chan_exchange_mass.row(c)[lake] -= m;
        s.chan_lake_capture_mass[c] -= m / 1000.0;
        s.event_chan_lake_capture_mass[c] -= m / 1000.0;
    }
}

void move_cell_constituents_to_lake(run_state& s, int cell, int lake) {
    if (!s.chan_con_trans || s.lake_ov_inflow_mass.count < s.num_constituents) return;
    for (int c = 1; c <= s.num_constituents && c <= s.constituent_mass.count; ++c) {
        double& m = s.constituent_mass.row(c)[cell];
        s.lake_ov_inflow_mass.row(c)[lake] += m;
        s.ov_lake_capture_mass[c] += m / 1000.0;
        s.event_ov_lake_capture_mass[c] += m / 1000.0;
        m = 0.0;
        if (c <= s.constituent_conc.count) s.constituent_conc.row(c)[cell] = 0.0;
    }
}

void update_lake_concentrations(run_state& s) {
    if (!s.chan_con_trans || s.lake_conc.count < s.num_constituents) return;
    for (int c = 1; c <= s.num_constituents; ++c)
        for (int j = 1; j <= s.num_lakes; ++j)
            s.lake_conc.row(c)[j] = s.lake_volume[j] > tiny ? s.lake_mass.row(c)[j] / s.lake_volume[j] : 0.0;
}

}  // namespace zavro
