// The two channel constituent steps of the main loop: the source step fills
// the pending pools of the nodes and lakes, the routing step releases them
// and carries every dissolved constituent through the network, then books
// what moved.
//
// Both follow the channel routing: they act in the pass in which the
// channel routing step has run (its last time is the current time), so that
// the water volumes the routing left (`qp_vol`, the
// seepage volumes) belong to the step the constituents are routed over.
//
// Units: masses g, totals kg, volumes m3, times s (clocks in Julian days).
#include <cmath>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "simulation/stream_aquifer_exchange.hpp"
#include "quality/channel_constituents.hpp"
#include "simulation/channel_constituent_steps.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

bool routed_link(int ltype) { return (ltype & (link_lake | link_structure | link_overtaken)) == 0; }

// A structure link that passes water between two ends (not one a lake took).
bool passing_structure(int ltype) { return (ltype & link_structure) != 0 && (ltype & (link_lake | link_overtaken)) == 0; }

int flat(const run_state& s, int node, int link) { return link * s.maxnodes_plus_one + node; }

bool near(const run_state& s, double a, double b) { return std::abs(a - b) < s.time_tolerance; }

// The channel routing step ran in this pass and the constituents have not
// yet followed it.
bool channel_routed_now(const run_state& s) {
    return near(s, s.channel.last, s.current_time) && !near(s, s.chan_sed_constituent_last, s.current_time);
}

void set_clocks(run_state& s, double last, double next) {
    s.chan_sed_constituent_last = s.chan_constituent_source_last = s.chan_krl_last = s.chan_con_gw_last = last;
    s.chan_sed_constituent_next = s.chan_constituent_source_next = s.chan_krl_next = s.chan_con_gw_next = next;
    s.chan_con_clocks_set = 1;
}

channel_wq_network network_of(run_state& s) {
    channel_wq_network n;
    n.links = s.links;
    n.maxnodes_plus_one = s.maxnodes_plus_one;
    n.num_lakes = s.chan_lakes_on ? s.num_lakes : 0;
    n.nx = &s.nx;
    n.ltype = &s.ltype;
    n.ndep = &s.ndep;
    n.uslinks = &s.uslinks;
    n.dslink = &s.dslink;
    n.node_spacing = &s.node_spacing;
    n.area_old = &s.area_old;
    n.area = &s.area;
    n.qp_vol = &s.qp_vol;
    if (n.num_lakes > 0) {
        n.lake2link = &s.lake2link;
        n.lake_volume_last_chan = &s.lake_volume_last_chan;
        n.lake_volume = &s.lake_volume;
    }
    return n;
}

// Adds `g` grams to each total, in kg.
void book(double g, int c, std::initializer_list<checked_array<double>*> totals) {
    for (checked_array<double>* t : totals) (*t)[c] += g / 1000.0;
}

// Masses removed or made below this (g) are booked without a warning: the
// round-off of emptying nodes.
constexpr double warned_mass = 1e-6;

enum warned_bits : int {
    warned_dry = 1,
    warned_clip = 2,
    warned_dispersion = 4,
    warned_floor = 8,
    warned_unconverged = 16,
};

// One warning of each kind per run; the totals keep the masses.
void warn_once(run_state& s, int bit, const std::string& text) {
    if (s.chan_con_warned & bit) return;
    s.chan_con_warned |= bit;
    give_run_warning(s, text);
}

void report_routing(run_state& s, int c, const channel_wq_report& r) {
    if (r.dispersion_sub_steps > 0)
        warn_once(s, warned_dispersion,
                  format_text("Warning: the channel dispersion of constituent %d shortened the constituent sub-steps "
                              "(Courant plus twice the dispersion number held at 0.5); first sub-step %.4g s.\n",
                              c, r.first_sub_step));
    if (r.floor_sub_steps > 0)
        warn_once(s, warned_floor,
                  format_text("Warning: channel constituent %d: the sub-step bound asked for less than the shortest "
                              "sub-step (%.4g s used); the routing may lose accuracy.\n",
                              c, r.shortest_sub_step));
    if (r.unconverged_sub_steps > 0)
        warn_once(s, warned_unconverged,
                  format_text("Warning: channel constituent %d: %d sub-step(s) of the corrector passes did not "
                              "converge.\n",
                              c, r.unconverged_sub_steps));
}

}  // namespace

balance_pools channel_balance_pools(const run_state& s, int c) {
    balance_pools on;
    on.point = s.chan_point_input_on != 0;
    on.stream_gw = s.stream_loss != 0;
    on.lake_gw = lake_bed_seepage_on(s);
    on.decay = s.contam_from_mapping_table && s.constituent_type[c] == constituent_contaminant;
    on.krl = s.constituent_type[c] == constituent_krl_water;
    on.sediment = s.sediment_contam != 0;
    return on;
}

void restart_channel_constituent_clocks(run_state& s) {
    if (!s.chan_con_trans) return;
    set_clocks(s, s.channel.last, s.channel.next);
}

void start_channel_constituent_event_totals(run_state& s) {
    if (!s.chan_con_trans) return;
    for (int c = 1; c <= s.num_constituents && c <= s.chan_node_mass.count; ++c) {
        const double* mass = s.chan_node_mass.row(c);
        double nodes = 0;
        for (int i = 1; i <= s.links; ++i)
            if (routed_link(s.ltype[i]))
                for (int j = 1; j <= s.nx[i]; ++j) nodes += mass[flat(s, j, i)];
        s.event_chan_con_init[c] = nodes / 1000.0;
        double lakes = 0;
        if (s.lake_mass.count >= c)
            for (int j = 1; j <= s.num_lakes; ++j) lakes += s.lake_mass.row(c)[j];
        s.event_lake_con_init[c] = lakes / 1000.0;
    }
}

void channel_constituent_sources_step(run_state& s) {
    if (!s.chan_con_trans) return;
    const double t = s.current_time;
    if (!s.chan_con_clocks_set) set_clocks(s, t - s.channel.interval_days, t);
    if (!channel_routed_now(s)) return;
    const int n = s.num_constituents;

    // 1. Decay, on its own clock (the kinetics factor times the channel interval).
    if (s.contam_from_mapping_table && t > s.chan_constituent_source_next - s.time_tolerance) {
        const double dt = (t - s.chan_constituent_source_last) * 86400.0;
        for (int c = 1; c <= n; ++c)
            if (s.constituent_type[c] == constituent_contaminant) channel_constituent_decay(s, s, s, dt, c);
        s.chan_decay_dt = dt;
        s.chan_constituent_source_last = t;
        s.chan_constituent_source_next = t + s.channel.interval_days * s.kinetics_timestep_factor;
    }
    // 2. Nutrient kinetics: no kinetics are computed, only the clock moves.
    if (s.krl_on && t > s.chan_krl_next - s.time_tolerance) {
        s.chan_krl_dt = (t - s.chan_krl_last) * 86400.0;
        s.chan_krl_last = t;
        s.chan_krl_next = t + s.channel.interval_days * s.kinetics_timestep_factor;
    }
    // (The outflow at the outlet node leaves through its downstream face in
    // the routing, at the node's concentration, with the water that left.)
    // 3. Exchange with the aquifer under the streams and the lakes.
    const bool lake_beds = lake_bed_seepage_on(s);
    if (s.stream_loss || lake_beds) {
        for (int c = 1; c <= n; ++c) {
            if (s.stream_loss) channel_lateral_constituent_inflow(s, s, s, s, s.num_cells, c);
            if (lake_beds) transfer_constituents_to_lakes(s, s, s.lake_mask, s.num_cells, s.num_lakes, c);
        }
        s.chan_con_gw_dt = (t - s.chan_con_gw_last) * 86400.0;
        s.chan_con_gw_last = t;
        s.chan_con_gw_next = s.channel.next;
    }
    // 4. Rain on the lakes, every constituent before the volume is cleared.
    if (s.chan_lakes_on && !s.lake_precip_volume.empty()) {
        for (int j = 1; j <= s.num_lakes; ++j) {
            for (int c = 1; c <= n; ++c) s.lake_precip_mass.row(c)[j] += s.lake_precip_volume[j] * s.precip_conc[c];
            s.lake_precip_volume[j] = 0.0;
        }
    }
}


void channel_constituent_routing_step(run_state& s) {
    if (!s.chan_con_trans || !channel_routed_now(s)) return;
    const double t = s.current_time;
    const double dt = (t - s.chan_sed_constituent_last) * 86400.0;  // s
    const bool lakes = s.chan_lakes_on && s.num_lakes > 0;
    const int x_out = flat(s, s.nx[s.links], s.links);
    channel_wq_work& w = s.chan_wq_work;
    const channel_wq_network net = network_of(s);
    if (dt > 0.0) size_channel_wq_work(w, net);

    pool_intervals intervals;
    intervals.decay = s.chan_decay_dt;
    intervals.gw = s.chan_con_gw_dt;
    intervals.krl = s.chan_krl_dt;
    intervals.lateral = dt;  // the exchange with the cells follows the channel step
    intervals.precip = dt;

    for (int c = 1; c <= s.num_constituents && dt > 0.0; ++c) {
        if (s.constituent_type[c] == constituent_krl_soil_only) continue;
        const balance_pools on = channel_balance_pools(s, c);
        double* conc = s.chan_node_conc.row(c);
        double* mass = s.chan_node_mass.row(c);
        const double* disp = s.chan_node_disp.row(c);
        channel_release_pools released;

        // 1. Node balances into the work vectors.
        for (int i = s.links; i >= 1; --i) {
            if (!routed_link(s.ltype[i])) continue;
            for (int j = s.nx[i]; j >= 1; --j) {
                const int x = flat(s, j, i);
                w.conc[x] = conc[x];
                w.mass[x] = mass[x];
                w.disp[x] = disp[x];
                w.source_rate[x] = channel_node_constituent_balance(s, s, on, c, x, dt, intervals, released);
            }
        }
        // 2. Lake balances.
        if (lakes) {
            for (int j = 1; j <= s.num_lakes; ++j) {
                w.lake_conc[j] = s.lake_conc.row(c)[j];
                w.lake_mass[j] = s.lake_mass.row(c)[j];
                w.lake_inflow_mass[j] = w.lake_outflow_mass[j] = 0.0;
                w.lake_source_rate[j] = lake_constituent_balance(s, s, on, c, j, dt, intervals, released);
            }
        }
        // 3. Advection and dispersion.
        const channel_wq_report report = route_channel_water_quality(net, w, dt);
        report_routing(s, c, report);
        double dry = report.dry_node_mass, made = report.clipped_mass;

        // 4. Write-back of the nodes; a node without water or with a negative
        //    mass ends empty, and the mass so removed or made is booked.
        double* flux = s.dissolved_chan_flux.row(c);
        for (int i = s.links; i >= 1; --i) {
            if (!routed_link(s.ltype[i])) continue;
            for (int j = s.nx[i]; j >= 1; --j) {
                const int x = flat(s, j, i);
                mass[x] = w.mass[x];
                conc[x] = w.conc[x];
                if (s.area[j][i] <= 0.0 && mass[x] > 0.0) dry += mass[x];
                if (mass[x] < 0.0) made -= mass[x];
                if ((s.area[j][i] <= 0.0 && mass[x] > 0.0) || mass[x] < 0.0) mass[x] = conc[x] = 0.0;
                flux[x] = w.flux_mass[x] / dt;
            }
        }
        // A structure holds no water: its nodes report what it passes, the
        // concentration of the water at its upwind end and the mass it
        // carried over the step (g/s).
        for (int i = s.links; i >= 1; --i) {
            if (!passing_structure(s.ltype[i]) || s.nx[i] < 1) continue;
            const double passing = structure_passing_concentration(net, w, i);
            const double through = w.flux_mass[flat(s, 1, i)] / dt;
            for (int j = 1; j <= s.nx[i]; ++j) {
                conc[flat(s, j, i)] = passing;
                mass[flat(s, j, i)] = 0.0;
                flux[flat(s, j, i)] = through;
            }
        }
        // What left the network through the outlet node's downstream face.
        const double outlet_mass = w.flux_mass[x_out];
        // 5. Write-back of the lakes; a negative lake mass is raised to 0 and booked.
        double lake_in = 0, lake_out = 0;
        if (lakes) {
            for (int j = 1; j <= s.num_lakes; ++j) {
                double m = w.lake_mass[j];
                if (m < 0.0) {
                    made -= m;
                    m = 0.0;
                }
                s.lake_mass.row(c)[j] = m;
                s.lake_conc.row(c)[j] = m > 0.0 ? w.lake_conc[j] : 0.0;
                lake_in += w.lake_inflow_mass[j];
                lake_out += w.lake_outflow_mass[j];
                s.lake_chan_inflow_mass.row(c)[j] += w.lake_inflow_mass[j];
                s.lake_chan_outflow_mass.row(c)[j] += w.lake_outflow_mass[j];
            }
        }
        if (dry > warned_mass)
            warn_once(s, warned_dry,
                      format_text("Warning: channel constituent %d: %.6g g left at channel nodes that ran dry was "
                                  "removed; the channel mass balance books it as lost at dry nodes.\n",
                                  c, dry));
        if (made > warned_mass)
            warn_once(s, warned_clip,
                      format_text("Warning: channel constituent %d: %.6g g was added to raise negative channel "
                                  "masses to 0; the channel mass balance books it as added by clipping.\n",
                                  c, made));

        // 6-8. Run, event and global totals.
        book(outlet_mass, c, {&s.chan_con_outlet, &s.event_chan_con_outlet, &s.GLOBAL_MASS_OUT});
        book(released.point, c, {&s.chan_con_point, &s.event_chan_con_point, &s.GLOBAL_POINT_SOURCE});
        book(released.decay, c, {&s.chan_con_decay, &s.event_chan_con_decay, &s.GLOBAL_MASS_DECAY});
        book(released.qlat, c, {&s.chan_con_ov, &s.event_chan_con_ov});
        book(released.drain, c, {&s.chan_con_drain, &s.event_chan_con_drain});
        book(released.gw, c, {&s.chan_con_gw, &s.event_chan_con_gw, &s.GLOBAL_GW_MASS});
        book(released.krl_in, c, {&s.chan_con_krl_gain, &s.event_chan_con_krl_gain, &s.global_krl_mass_gained});
        book(released.krl_out, c, {&s.chan_con_krl_loss, &s.event_chan_con_krl_loss, &s.global_krl_mass_lost});
        book(dry, c, {&s.chan_con_dry_loss, &s.event_chan_con_dry_loss});
        book(made, c, {&s.chan_con_clip_gain, &s.event_chan_con_clip_gain});
        book(released.sed_source, c, {&s.chan_sed_exchange_mass, &s.event_chan_sed_exchange_mass});
        if (lakes)
            book(released.lake_sed_source, c,
                 {&s.LAKE_SED_CONTAM_SOURCE_MASS, &s.event_lake_sed_contam_source_mass});
        if (lakes) {
            book(lake_in, c, {&s.chan_to_lake_mass, &s.event_chan_to_lake_mass});
            book(lake_out, c, {&s.lake_to_chan_mass, &s.event_lake_to_chan_mass});
            book(released.lake_point, c, {&s.lake_con_point, &s.event_lake_con_point, &s.GLOBAL_POINT_SOURCE});
            book(released.lake_decay, c, {&s.lake_con_decay, &s.event_lake_con_decay, &s.GLOBAL_MASS_DECAY});
            book(released.lake_gw, c, {&s.lake_con_gw, &s.event_lake_con_gw, &s.GLOBAL_GW_MASS});
            book(released.lake_precip, c, {&s.lake_con_precip, &s.event_lake_con_precip, &s.global_precip_mass});
            book(released.lake_exchange, c, {&s.chan_lake_exchange_mass, &s.event_chan_lake_exchange_mass});
            book(released.lake_ov, c, {&s.ov_to_lake_mass, &s.event_ov_to_lake_mass});
            if (released.lake_krl > 0.0) book(released.lake_krl, c, {&s.lake_krl_gain, &s.global_krl_mass_gained});
            else book(-released.lake_krl, c, {&s.lake_krl_loss, &s.global_krl_mass_lost});
        }
    }

    s.chan_sed_constituent_last = t;
    s.chan_sed_constituent_next = s.channel.next;
    for (int i = s.links; i >= 1; --i)
        for (int j = 1; j <= s.maxnodes_plus_one - 1; ++j) s.qp_vol[j][i] = 0.0;
    if (s.stream_loss && !s.gst_qriv_vol.empty())
        for (int k = 1; k <= s.streamcells; ++k)
            for (int e = 1; e <= s.gst_ncellsingrid[k]; ++e) s.gst_qriv_vol[k][e] = 0.0;
}

}  // namespace zavro
