// Diffusive-wave discharges of the channel network and the outlet rule.
#include "channel/channel_flows.hpp"

#include <cmath>

#include "channel/structure_flow.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/time_series.hpp"

namespace zavro {

namespace {

// Q = sqrt(S) K from the node the water leaves: the upper node's conveyance
// for a positive slope, the lower node's for a reverse one.
inline double slope_flow(double slope, double upper_conv, double lower_conv) {
    return slope >= 0.0 ? std::sqrt(slope) * upper_conv : -std::sqrt(-slope) * lower_conv;
}

inline bool is_lake_or_overtaken(int ltype) { return (ltype & link_lake) != 0 || link_is_overtaken(ltype); }

// The level of the lake of link `l`; false when the run has no lake levels.
bool lake_level(const channel_flow_context& ctx, int l, double& level) {
    if (ctx.lake_elev == nullptr || ctx.lake2link == nullptr || ctx.lake2link[l] < 1) return false;
    level = ctx.lake_elev[ctx.lake2link[l]];
    return true;
}

double structure_discharge(channel_state& c, const channel_flow_context& ctx, int s, double bc) {
    structure_levels lv;
    const int u = c.ndep[s] >= 1 ? c.uslinks[s][1] : 0;
    if (u >= 1 && is_lake_or_overtaken(c.ltype[u])) {
        lake_level(ctx, u, lv.upstream_level);
        lv.upstream_bed = c.nx[u] >= 1 ? c.bel[c.nx[u]][u] : lv.upstream_level;
        // The lake's volume is its water above the ground of its cells (or
        // above its rating curve's zero): all it can give.
        if (ctx.lake_volume != nullptr && ctx.lake2link[u] >= 1) lv.upstream_volume = ctx.lake_volume[ctx.lake2link[u]];
    } else if (u >= 1 && c.nx[u] >= 1) {
        const int n = c.nx[u];
        lv.upstream_level = c.yp[n][u];
        lv.upstream_bed = c.bel[n][u];
        lv.upstream_volume = c.area[n][u] * c.node_spacing[u];
    } else {
        // Nothing drains into it: dry, and nothing to give.
        lv.upstream_level = lv.upstream_bed = 0;
    }
    const int d = c.dslink[s];
    if (d >= 1) {
        lv.downstream_level = c.yp[1][d];
        lv.downstream_bed = c.bel[1][d];
        lv.downstream_volume = c.area[1][d] * c.node_spacing[d];
    }
    structure_element* elements = c.struct_elements.empty() ? nullptr : c.struct_elements.data();
    if (elements == nullptr || static_cast<int>(c.struct_links.size()) <= s) return 0.0;
    return structure_link_flow(s, c.struct_links[static_cast<std::size_t>(s)], elements, lv, bc, ctx.time);
}

}  // namespace

double channel_point_inflow(const channel_state& c, const channel_flow_context& ctx, int j, int i) {
    double q = 0;
    if (ctx.chan_point_flow != nullptr) q += ctx.chan_point_flow[j + i * c.maxnodes_plus_one];
    if (!c.stream_pointsource.empty()) {
        const time_series* series = c.stream_pointsource[j][i];
        if (series != nullptr) q += time_series_value_at(ctx.time, series);
    }
    return q;
}

double channel_upstream_inflow(const channel_state& c, const channel_flow_context& ctx, const matrix1& Q, int j,
                               int i) {
    if (j > 1) return Q[j - 1][i];
    if (c.ndep[i] < 1) return ctx.first_order_chan_q;
    double sum = 0;
    for (int k = 1; k <= c.ndep[i]; ++k) {
        const int u = c.uslinks[i][k];
        sum += Q[c.nx[u]][u];
    }
    return sum;
}

int compute_channel_flows(channel_state& c, const channel_flow_context& ctx, matrix1& Q, double bc) {
    for (int l = c.links; l >= 1; --l) {
        const int type = c.ltype[l];
        if (is_lake_or_overtaken(type)) continue;
        if (type & link_structure) {
            const double q = structure_discharge(c, ctx, l, bc);
            Q[1][l] = q;
            Q[2][l] = q;
            continue;
        }
        const int n = c.nx[l];
        if (n < 1) continue;
        const double dx = c.node_spacing[l];
        const int ds = c.dslink[l];
        const int ds_type = ds >= 1 ? c.ltype[ds] : 0;
        if (ds >= 1 && link_has_section_nodes(ds_type) && !link_is_overtaken(ds_type)) {
            // Junction into node 1 of the downstream link, over half of each spacing.
            const double slope = (c.yp[n][l] - c.yp[1][ds]) / ((c.node_spacing[ds] + dx) * 0.5);
            Q[n][l] = slope_flow(slope, c.conv[n][l], c.conv[1][ds]);
        } else if (ds >= 1 && (ds_type & link_structure)) {
            Q[n][l] = Q[1][ds];
        } else if (ds >= 1 && is_lake_or_overtaken(ds_type)) {
            // Into a lake: never a negative inflow, whatever the lake level.
            double level = 0;
            const double slope = lake_level(ctx, ds, level) ? (c.yp[n][l] - level) / (dx * 2.0) : 0.0;
            Q[n][l] = slope > 0.0 ? std::sqrt(slope) * c.conv[n][l] : 0.0;
        }
        for (int m = n - 1; m >= 1; --m) {
            const double slope = (c.yp[m][l] - c.yp[m + 1][l]) / dx;
            Q[m][l] = slope_flow(slope, c.conv[m][l], c.conv[m + 1][l]);
        }
    }

    const int L = c.links;
    if (L < 1 || !link_has_section_nodes(c.ltype[L]) || link_is_overtaken(c.ltype[L])) return 0;
    const int n = c.nx[L];
    if (n < 1) return 0;
    const double dx = c.node_spacing[L];
    if (ctx.head_bound) {
        // The fixed-head node keeps its area: it passes on all that reaches it.
        Q[n][L] = c.qlat[n][L] * dx + channel_upstream_inflow(c, ctx, Q, n, L) + channel_point_inflow(c, ctx, n, L);
        if (ctx.stream_loss && !c.qriv.empty()) Q[n][L] += c.qriv[n][L] * dx;
        return 0;
    }
    // Normal depth from the bed slope of the last two nodes; a one-node outlet
    // link takes it from the last node of its first upstream link.
    double slope = 0;
    if (n >= 2) {
        slope = (c.bel[n - 1][L] - c.bel[n][L]) / dx;
    } else if (c.ndep[L] >= 1) {
        const int u = c.uslinks[L][1];
        if (c.nx[u] >= 1) slope = (c.bel[c.nx[u]][u] - c.bel[n][L]) / ((c.node_spacing[u] + dx) * 0.5);
    }
    if (slope < 0.0) {
        stop_with_message("The outlet slope is negative.  Make sure that the bed\n"
                          "elevation of the most downstream node is lower than\n"
                          "the bed elevation of the node just upstream from it.\n"
                          "Program stopped.\n");
        return -1;
    }
    Q[n][L] = std::sqrt(slope) * c.conv[n][L];
    return 0;
}

}  // namespace zavro
