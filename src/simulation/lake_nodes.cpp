// Capture and release of channel nodes by the lakes of the channel network,
// once per routing call before its sub-steps.
#include "simulation/lake_nodes.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_flows.hpp"
#include "channel/channel_lake_data.hpp"
#include "channel/channel_section.hpp"
#include "quality/channel_constituents.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;  // "zero" of shares and depths

bool lake_or_structure(int ltype) { return (ltype & (link_lake | link_structure)) != 0; }

// The share of each node's length that lies in lake cells: the shares of the
// grid-stream entries whose cell belongs to a lake. A sum above the capture
// bound means the entries of the node overlap; it is reported and used.
void measure_flooded_shares(run_state& s) {
    for (int i = 1; i <= s.links; ++i) {
        if (lake_or_structure(s.ltype[i])) continue;
        for (int j = 1; j <= s.og_nx1[i]; ++j) s.pct_flooded[j][i] = 0.0;
    }
    if (s.gst_link.empty() || s.lake_mask.empty()) return;
    for (int k = 1; k <= s.streamcells; ++k) {
        for (int e = 1; e <= s.gst_ncellsingrid[k]; ++e) {
            const int i = s.gst_link[k][e];
            if (lake_or_structure(s.ltype[i])) continue;
            if (s.lake_mask[s.gst_gnum[k][e]] >= 1) s.pct_flooded[s.gst_node[k][e]][i] += s.gst_pct[k][e];
        }
    }
    for (int i = 1; i <= s.links; ++i) {
        if (lake_or_structure(s.ltype[i])) continue;
        for (int j = 1; j <= s.og_nx1[i]; ++j)
            if (s.pct_flooded[j][i] > lake_capture_high)
                give_run_warning(s, format_text("Problem with the stream capturing routine, verify channel setup "
                                                "[%d][%d]:%.10lf\n",
                                                j, i, s.pct_flooded[j][i]));
    }
}

// True when the last routed node of `link` may go to the lake: the water
// below it is the lake's (a lake link, an overtaken link, or a link whose
// first node is taken).
bool drains_into_lake_water(const run_state& s, int link) {
    const int ds = s.dslink[link];
    if (ds < 1) return false;
    const int type = s.ltype[ds];
    return (type & link_lake) != 0 || link_is_overtaken(type) || s.routing_memory.status_node[1][ds] == 1;
}

// The wash load suspended in the water of node j of link i joins the lake
// with that water. (The node's sand store is its bed: it stays with the
// node under the lake and is there again when the lake gives the node back.)
void wash_load_to_lake(run_state& s, int j, int i, int lake) {
    if (!s.chan_sediment_on || s.ch_wash_vol.empty() || s.SS_vol_lake.empty()) return;
    for (int m = 1; m <= s.num_fine_classes; ++m) {
        const double v = s.ch_wash_vol[j][i][m];  // m3
        s.SS_vol_lake[lake][m] += v;
        s.SS_vol_lake[lake][0] += v;
        s.SS_vol_chan_to_lake[lake][m] += v;
        s.ch_wash_vol[j][i][m] = 0.0;
    }
    s.ch_wash_vol[j][i][0] = 0.0;
}

// A node given back takes the lake's suspended sediment at the lake's
// concentration with the water it takes, at most what the lake holds.
void wash_load_from_lake(run_state& s, int k, int i, int lake, double volume) {
    if (!s.chan_sediment_on || s.ch_wash_vol.empty() || s.SS_vol_lake.empty()) return;
    const double lake_water = s.lake_volume[lake] + volume;  // m3, before the node's water left
    if (!(lake_water > tiny)) return;
    for (int m = 1; m <= s.num_fine_classes; ++m) {
        const double v = std::min(s.SS_vol_lake[lake][m] * volume / lake_water, s.SS_vol_lake[lake][m]);
        if (!(v > 0.0)) continue;
        s.SS_vol_lake[lake][m] -= v;
        s.SS_vol_lake[lake][0] -= v;
        s.SS_vol_lake_to_chan[lake][m] += v;
        s.ch_wash_vol[k][i][m] += v;
        s.ch_wash_vol[k][i][0] += v;
    }
}

// Takes fully flooded nodes, links from the last but one (the outlet link is
// never taken) down to the first and nodes from the downstream end up: a
// node goes only when the water below it is already the lake's, so a link
// shortens from its downstream end. The node's water, and the lateral inflow
// the exchange gave it for this call, join the lake.
void capture_nodes(run_state& s, double dt, lake_node_volumes& out) {
    imatrix1& status = s.routing_memory.status_node;
    for (int i = s.links - 1; i >= 1; --i) {
        if (lake_or_structure(s.ltype[i]) || link_is_overtaken(s.ltype[i])) continue;
        const double dx = s.node_spacing[i];
        for (int j = s.nx[i]; j >= 1; --j) {
            const double share = s.pct_flooded[j][i];
            if (!(share > lake_capture_low && share < lake_capture_high) || status[j][i] != 0) continue;
            const bool below_is_lake = j == s.nx[i] ? drains_into_lake_water(s, i) : status[j + 1][i] == 1;
            if (!below_is_lake) continue;
            const int lake = lake_of_taken_nodes(s, i);
            if (lake < 1) continue;  // no lake below to hold the water

            status[j][i] = 1;
            const double volume = dx * s.area[j][i];  // m3
            s.lake_volume[lake] += volume;
            s.lake_in_dv[lake] += volume;
            wash_load_to_lake(s, j, i, lake);
            if (s.chan_con_trans)
                move_node_constituents_to_lake(s, s, s.num_constituents, i * s.maxnodes_plus_one + j, lake);
            const double lateral = s.qlat.empty() ? 0.0 : s.qlat[j][i] * dx * dt;  // m3
            // The node's water leaves the links for the lake, and so does the
            // lateral inflow the links booked for it (a lateral outflow the
            // links booked, the lake gives).
            s.volume_from_channels_to_lakes += volume;
            if (lateral > 0.0) {
                s.lake_in_dv[lake] += lateral;
                out.lateral_in += lateral;
                s.volume_from_channels_to_lakes += lateral;
            } else {
                s.lake_out_dv[lake] -= lateral;
                out.lateral_out += lateral;
                s.volume_from_lakes_to_channels -= lateral;
            }
            s.lake_volume[lake] += lateral;
            if (!s.qlat.empty()) s.qlat[j][i] = 0.0;
            s.area[j][i] = s.qp[j][i] = s.yp[j][i] = s.chan_depth[j][i] = 0.0;
            --s.nx[i];
            print_out("node taken: [%d][%d] lake_elev: %7.2lf, dslink:%d nx: %d\n", j, i, s.lake_elev[lake],
                      s.dslink[i], s.nx[i]);
            if (s.nx[i] == 0) {
                print_out("***ZAVRO  has overtaken link: %d***\n", i);
                s.ltype[i] |= link_overtaken;
                s.lake2link[i] = lake;
            }
        }
    }
}

// Depth of released node `k` of `link`, m: the lake level where the lake
// stands above its bed; else half the depth of the water surface above it
// (the mean surface of the upstream links' last nodes at node 1, the node
// above otherwise); never negative.
double released_depth(const run_state& s, int k, int link, double lake_level) {
    const double bed = s.bel[k][link];
    if (lake_level >= bed) return lake_level - bed;
    double depth = s.chan_depth[k][link];  // a node without water above keeps its depth
    if (k == 1) {
        const int n = s.ndep[link];
        if (n >= 1) {
            double surface = 0;  // m, summed over the upstream links
            for (int u = 1; u <= n; ++u) {
                const int up = s.uslinks[link][u];
                surface += s.yp[s.nx[up]][up];
            }
            depth = (surface / n - bed) * 0.5;
        } else {
            depth = 0.0;  // a headwater link: no water surface above it
        }
    } else if (s.chan_depth[k - 1][link] > 0.0) {
        depth = (s.yp[k - 1][link] - bed) * 0.5;
    }
    return depth < 0.0 ? 0.0 : depth;
}

// Gives back nodes whose cells the lake has left, links from the first to
// the last but one and nodes from the upstream end down; an overtaken link
// only once its first node is dry. The node's water comes out of the lake.
int release_nodes(run_state& s) {
    channel_routing_memory& m = s.routing_memory;
    imatrix1& status = m.status_node;
    for (int i = 1; i <= s.links - 1; ++i) {
        if (lake_or_structure(s.ltype[i])) continue;
        if (link_is_overtaken(s.ltype[i]) && s.pct_flooded[1][i] > tiny) continue;
        const double dx = s.node_spacing[i];
        for (int k = s.nx[i] + 1; k <= s.og_nx1[i]; ++k) {
            if (status[k][i] != 1 || s.pct_flooded[k][i] != 0.0 || (k > 1 && status[k - 1][i] != 0)) continue;
            const int lake = lake_of_taken_nodes(s, i);
            if (lake < 1) continue;  // no lake below to give the water

            status[k][i] = 0;
            if (s.nx[i] < s.og_nx1[i]) {
                if (s.nx[i] == 0) {
                    s.lake2link[i] = 0;
                    s.ltype[i] &= ~link_overtaken;
                }
                ++s.nx[i];
            }
            const double depth = released_depth(s, k, i, s.lake_elev[lake]);
            if (std::isnan(depth)) {
                stop_with_message(
                    format_text("In ex_flow_route A:  Channel depth is not a number at link %d node %d\n", i, k));
                return -1;
            }
            s.yp[k][i] = s.bel[k][i] + depth;
            s.chan_depth[k][i] = depth;
            // The section of the released node from its water surface. The
            // other nodes keep their areas (their water) exactly: the whole
            // network is converted into a work matrix and only this node's
            // area is taken from it.
            if (ex_section(s, section_surface_to_area, m.area_iter) < 0 || error_state.fatal) return -1;
            s.area[k][i] = m.area_iter[k][i];
            const double volume = s.area[k][i] * dx;  // m3
            s.lake_volume[lake] -= volume;
            s.lake_out_dv[lake] += volume;
            s.volume_from_lakes_to_channels += volume;
            wash_load_from_lake(s, k, i, lake, volume);
            if (s.chan_con_trans)
                move_lake_constituents_to_node(s, s, s.num_constituents, i * s.maxnodes_plus_one + k, lake, volume);
            print_out("node released:[%d][%d], elev:%.1lf, depth:%.3lf, lakeelev:%.1lf, dslink:%d,nx: %d, nx1_og: %d\n",
                      s.nx[i], i, s.bel[k][i], s.chan_depth[k][i], s.lake_elev[lake], s.dslink[i], s.nx[i],
                      s.og_nx1[i]);
        }
    }
    return 0;
}

}  // namespace

int lake_nodes_before_routing(run_state& s, double dt, lake_node_volumes& out) {
    out = lake_node_volumes{};
    if (s.chan_con_trans)
        for (int lake = 1; lake <= s.num_lakes; ++lake) s.lake_volume_last_chan[lake] = s.lake_volume[lake];
    measure_flooded_shares(s);
    capture_nodes(s, dt, out);
    return release_nodes(s);
}

}  // namespace zavro
