// The channel sediment step: what the overland sediment step left in the
// stream cells enters the channel nodes, the channels move sand and wash
// load, and the step's volumes go into the channel and lake sediment books.
#include "simulation/channel_sediment_step.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_flows.hpp"
#include "channel/channel_routing.hpp"
#include "channel/xsec_update.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "output/sediment_series.hpp"
#include "quality/channel_sand_transport.hpp"
#include "quality/overland_sediment.hpp"
#include "quality/overland_sediment_transport.hpp"
#include "quality/sediment_bound_constituents.hpp"
#include "quality/wash_load_routing.hpp"
#include "simulation/sediment_constituent_steps.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;

// The suspended and deposited sediment of cell c, times the entry's share
// `part`, enters node N of link L (cell to channel) with the `water` m3 the
// entry gave the node, at most at the highest concentration water carries:
// what that water cannot carry stays on the cell, in its pools, for the
// water of later steps.
bool sediment_into_node(run_state& s, const sediment_bound_view& bound, int c, int N, int L, double part,
                        double water) {
    overland_sediment& ov = *s.ov_sed;
    const int x = L * s.maxnodes_plus_one + N;
    double held = 0;  // m3
    for (int k = 1; k <= s.num_sed; ++k) held += ov.vol_sed[c][k][2] + ov.vol_sed[c][k][3];
    if (!(water > 0.0) || held == 0.0) return true;
    // (A pool that is not a number passes on, to be caught below.)
    const double share = std::min(std::clamp(part, 0.0, 1.0), most_carried_concentration * water / held);
    for (int k = 1; k <= s.num_sed; ++k) {
        const double suspended = ov.vol_sed[c][k][2] * share;  // m3
        const double deposited = ov.vol_sed[c][k][3] * share;  // m3
        const double moved = suspended + deposited;
        if (moved == 0.0) continue;
        s.sed_vol_overland_to_channel[k] += moved;
        s.event_sed_vol_overland_to_channel[k] += moved;
        if (!s.sand[k]) {
            s.sed_vol_overland_to_channel[0] += moved;
            s.event_sed_vol_overland_to_channel[0] += moved;
        }
        s.qlat_sed[N][L][k] += moved;
        s.qlat_tot_sed[N][L][k] += moved;
        if (std::isnan(s.qlat_sed[N][L][k])) {
            stop_with_message("qlat_sed is not a number, exiting.\n");
            return false;
        }
        carry_bound_mass_into_channel(bound, c, x, k, suspended, deposited);
        ov.vol_sed[c][k][2] -= suspended;
        ov.vol_sed[c][k][3] -= deposited;
    }
    return true;
}

// Overbank flow of node N of link L onto cell c: the `spill` m3/s (below 0)
// the entry of the cell took from the node this step carries the node's
// wash load at its concentration.
void wash_load_onto_cell(run_state& s, int c, int N, int L, double spill, double dt) {
    const int x = L * s.maxnodes_plus_one + N;
    for (int m = 1; m <= s.num_fine_classes; ++m) {
        const int k = s.ov_sed->sed_class[m];
        // At most what the node holds with what this step has already
        // brought or taken: the concentration is the last step's.
        const double held = std::max(s.ch_wash_vol[N][L][m] + s.qlat_sed[N][L][k], 0.0);
        const double v = std::max(spill * s.SS_node_conc_vol[x][m] * dt, -held);  // m3, <= 0
        s.qlat_sed[N][L][k] += v;
        s.sed_vol_overland_to_channel[k] += v;
        s.sed_vol_overland_to_channel[0] += v;
        s.event_sed_vol_overland_to_channel[k] += v;
        s.event_sed_vol_overland_to_channel[0] += v;
        s.qlat_tot_sed[N][L][k] += v;
        s.ov_sed->vol_sed[c][k][2] -= v;
    }
}

// Lateral sediment of the step from the stream cells into the nodes.
bool lateral_sediment(run_state& s, double dt) {
    const sediment_bound_view bound = sediment_bound_view_of(s);
    for (int i = 1; i <= s.links; ++i) {
        const int last = s.og_nx1.empty() ? s.nx[i] : std::max(s.nx[i], s.og_nx1[i]);
        for (int j = 1; j <= last; ++j)
            for (int k = 1; k <= s.num_sed; ++k) s.qlat_sed[j][i][k] = 0.0;
    }
    for (int r = 1; r <= s.streamcells; ++r) {
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
            const int L = s.gst_link[r][e], N = s.gst_node[r][e], c = s.gst_gnum[r][e];
            const double p = s.gst_pct[r][e];
            if (c < 1 || c > s.num_cells) continue;  // an entry whose cell lies off the watershed
            const int type = s.ltype[L];
            if ((type & (link_lake | link_structure)) != 0 || link_is_overtaken(type)) continue;
            // A node a lake has taken lies under the lake: its cell's sediment
            // reaches the lake with the cell's water, not the channel.
            if (N > s.nx[L]) continue;
            const bool sections = link_has_section_nodes(type);
            const bool direction_tested = s.overland_backwater || (sections && (type & link_backwater)) ||
                                          s.overbank_flow || (sections && (type & link_overbank));
            // The entry's own exchange, m3/s (positive into the node): a node
            // between two cells may take water from one and spill onto the
            // other, and each cell's sediment goes the way its water went.
            const double entry_q = s.gst_qlat.empty() ? p * s.node_spacing[L] * s.qlat[N][L] : s.gst_qlat[r][e];
            const double entry_rate = entry_q / s.node_spacing[L];  // m2/s, as the node's lateral rate
            bool inflow = true;
            if (direction_tested) {
                if (entry_rate >= tiny) {
                    inflow = true;
                } else if (s.overbank_flow && entry_rate < -tiny) {
                    inflow = false;
                } else {
                    continue;
                }
            }
            if (inflow) {
                // m3 the entry gave the node (none before any exchange was made):
                // a cell that gave none gives no sediment, one that gave all its
                // water gives its sediment with it.
                const double water = s.gst_qlat.empty() ? 0.0 : std::max(s.gst_qlat[r][e], 0.0) * dt;
                if (!sediment_into_node(s, bound, c, N, L, p, water)) return false;
            } else {
                wash_load_onto_cell(s, c, N, L, entry_q, dt);
            }
        }
    }
    return true;
}

// The step's sand and wash-load volumes into the run and event totals.
void book_channel_totals(run_state& s, double dt) {
    const int parent = s.num_sand_classes + 1;
    for (int k = 1; k <= s.num_sand_classes; ++k) {
        s.total_sand_to_chan_from_overland += s.sand_to_chan_by_class[k];
        s.event_sand_to_chan_from_overland += s.sand_to_chan_by_class[k];
    }
    for (int k = 0; k <= parent; ++k) s.sand_to_chan_by_class[k] = 0.0;
    for (int k = 1; k <= parent; ++k) {
        s.total_sand_outlet_discharge += dt * s.outlet_sand_rate[k];
        s.event_sand_outlet_discharge += dt * s.outlet_sand_rate[k];
    }
    const double wash = s.outlet_fine_rate[0];  // m3/s
    s.total_wash_load_outlet_discharge += dt * wash;
    s.event_wash_load_outlet_discharge += dt * wash;
    s.maximum_rate_of_wash_load_discharge = std::max(s.maximum_rate_of_wash_load_discharge, wash);
}

// Adds `v` to row `l` and to the totals of the lake tables (column 0, row 0).
void add_to_lake_table(matrix1& table, int l, int m, double v) {
    table[l][m] += v;
    table[l][0] += v;
    table[0][0] += v;
}

// The step's lake sediment into the lakes' run and event books; the step
// entries are cleared.
void book_lake_sediment(run_state& s) {
    const int nfine = s.num_fine_classes, parent = s.num_sand_classes + 1;
    for (int l = 1; l <= s.num_lakes; ++l) {
        for (int m = 1; m <= nfine; ++m) {
            const int k = s.ov_sed->sed_class[m];
            struct pair_of {
                matrix1& step;
                matrix1& run;
            };
            for (pair_of t : {pair_of{s.SS_vol_lake_to_chan, s.GLOBAL_SS_vol_lake_to_chan},
                              pair_of{s.SS_vol_chan_to_lake, s.GLOBAL_SS_vol_chan_to_lake},
                              pair_of{s.SS_vol_lake_to_overland, s.GLOBAL_SS_vol_lake_to_overland},
                              pair_of{s.SS_vol_lake_settled, s.GLOBAL_SS_vol_lake_settled}}) {
                const double v = t.step[l][m];
                add_to_lake_table(t.run, l, m, v);
                t.step[l][0] += v;
                t.step[0][0] += v;
            }
            const double from_cells = s.sed_vol_overland_to_lake[l][k];
            add_to_lake_table(s.GLOBAL_SS_vol_overland_to_lake, l, m, from_cells);
            add_to_lake_table(s.SS_vol_overland_to_lake, l, m, from_cells);
            s.total_wash_load_settled_in_lakes += s.SS_vol_lake_settled[l][m];
            s.event_wash_settled_in_lakes += s.SS_vol_lake_settled[l][m];
            s.net_wash_load_into_lakes_from_overland += from_cells;
            s.event_net_wash_into_lakes += from_cells;
            s.SS_vol_lake_to_chan[l][m] = s.SS_vol_chan_to_lake[l][m] = 0.0;
            s.SS_vol_lake_to_overland[l][m] = s.SS_vol_lake_settled[l][m] = 0.0;
        }
        for (int m = 1; m <= s.num_sand_classes; ++m) {
            const double v = s.sed_vol_overland_to_lake[l][s.ov_sed->sed_class[nfine + m]];
            s.tot_lake_depo_in[l] += v;
            s.tot_lake_depo_in[0] += v;
            s.event_lake_depo_in[l] += v;
            s.event_lake_depo_in[0] += v;
        }
        for (int m = 1; m <= parent; ++m) {
            const double v = s.lake_depo_vol[l][m];
            s.tot_lake_sand_in[l] += v;
            s.tot_lake_sand_in[0] += v;
            s.event_lake_sand_in[l] += v;
            s.event_lake_sand_in[0] += v;
            s.lake_depo_vol[l][m] = 0.0;
        }
        for (int k = 1; k <= s.num_sed; ++k) {
            const double v = s.sed_vol_overland_to_lake[l][k];
            s.GLOBAL_sed_vol_overland_to_lake[l][k] += v;
            s.GLOBAL_sed_vol_overland_to_lake[l][0] += v;
            s.sed_vol_overland_to_lake[l][0] += v;
            s.sed_vol_overland_to_lake[0][k] += v;
            s.sed_vol_overland_to_lake[0][0] += v;
            s.sed_vol_overland_to_lake[l][k] = 0.0;
        }
    }
}

}  // namespace

wash_load_view wash_load_view_of(run_state& s) {
    return {s, s, s, s, s.mask, s.lake_mask, s.chan_lakes_on};
}

void channel_sediment_transport(run_state& s, double dt) { channel_sediment_transport(s, s, s, s, s.sed_porosity, dt); }

void advect_channel_contaminants(run_state& s, double dt) { advect_channel_contaminants(wash_load_view_of(s), dt); }

void channel_sediment_step(run_state& s, double dt) {
    if (!s.chan_sediment_on || !s.ov_sed || s.qlat_sed.empty() || s.ch_sand_vol.empty()) return;
    if (!lateral_sediment(s, dt)) return;
    channel_sediment_transport(s, dt);
    advect_channel_contaminants(s, dt);
    for (int i = 1; i <= s.links; ++i)
        for (int j = 1; j <= s.maxnodes_plus_one; ++j) s.qp_vol_sed[j][i] = 0.0;
    book_channel_totals(s, dt);
    accumulate_optimize_sed_locations(s, dt);
    if (s.chan_lakes_on && !s.lake_depo_vol.empty()) book_lake_sediment(s);
    // The sediment-bound constituents follow this step's sediment.
    s.chan_bound_step_dt += dt;
    // The deposits the stream cells gave the channels, and what the lakes
    // let settle on their cells, leave or join the ground.
    ground_follows_sediment(s);
}

void ground_follows_sediment(run_state& s) {
    if (!s.ov_sed) return;
    follow_surface_change(*s.ov_sed, s.num_cells, s.num_sed, s.gridsize * s.gridsize,
                          s.adjust_elev_given && !s.elevation.empty() ? s.elevation.data() : nullptr);
}

void start_channel_sediment_event(run_state& s) {
    if (!s.chan_sediment_routing || !s.ov_sed || s.ch_sand_vol.empty() || s.ch_wash_vol.empty()) return;
    s.event_wash_load_outlet_discharge = s.maximum_rate_of_wash_load_discharge = 0.0;
    s.event_sand_outlet_discharge = s.event_sand_to_chan_from_overland = 0.0;
    s.event_net_wash_into_lakes = s.event_wash_settled_in_lakes = 0.0;
    for (int k = 0; k <= s.event_sed_vol_overland_to_channel.size(); ++k) s.event_sed_vol_overland_to_channel[k] = 0.0;

    const int parent = s.num_sand_classes + 1;
    double wash = 0, sand = 0;
    for (int i = 1; i <= s.links; ++i) {
        if (!link_is_routed(s.ltype[i], s.nx[i])) continue;
        for (int j = 1; j <= s.nx[i]; ++j) {
            for (int k = 1; k <= s.num_fine_classes; ++k) wash += s.ch_wash_vol[j][i][k];
            for (int m = 1; m <= parent; ++m) sand += s.ch_sand_vol[j][i][m];
        }
    }
    s.initial_wash_load_in_suspension = wash;
    s.event_initial_sand_in_channels = sand;

    if (!s.chan_lakes_on || s.init_sed_vol_lake.empty() || s.SS_vol_lake.empty()) return;
    for (vec1* v : {&s.event_lake_sand_in, &s.event_lake_depo_in})
        for (int l = 0; l <= v->size(); ++l) (*v)[l] = 0.0;
    s.init_sed_vol_lake[0] = 0.0;
    for (int l = 1; l <= s.num_lakes; ++l) {
        double held = 0;
        for (int k = 1; k <= s.num_fine_classes; ++k) held += s.SS_vol_lake[l][k];
        s.init_sed_vol_lake[l] = held;
        s.init_sed_vol_lake[0] += held;
    }
    // The event totals of the lake exchange tables: column 0 per lake, row 0.
    for (matrix1* table : {&s.SS_vol_lake_to_overland, &s.SS_vol_overland_to_lake, &s.SS_vol_lake_settled,
                           &s.SS_vol_chan_to_lake, &s.SS_vol_lake_to_chan}) {
        for (int l = 0; l <= table->rows(); ++l) (*table)[l][0] = 0.0;
        for (int k = 0; k <= table->cols(); ++k) (*table)[0][k] = 0.0;
    }
}

int xsec_update(run_state& s) {
    channel_bed_store bed{.ch_sand_vol = s.ch_sand_vol,
                          .new_bel = s.new_bel,
                          .min_bel = s.min_bel,
                          .sed_porosity = s.sed_porosity,
                          .adjust_channel_bed = s.adjust_channel_bed,
                          .chan_mesh = s.chan_mesh};
    return xsec_update(s, bed);
}

}  // namespace zavro
