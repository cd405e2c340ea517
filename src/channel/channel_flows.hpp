// Discharges between the nodes of the channel network for one pass of the
// explicit routing: diffusive-wave (zero-inertia) flow between neighbouring
// nodes from the water-surface slope and the conveyance of the node the water
// leaves, junctions into the first node of the downstream link, inflow into
// lakes, the structure links, and the outlet (a fixed head that passes on
// what reaches it, or normal depth from the bed slope).
//
// Discharges in m3/s, positive downstream; qp[j][i] leaves node j of link i
// towards node j + 1, and at the last node into node 1 of the downstream link.
#pragma once

#include "channel/channel_state.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

// What the discharges read besides the network and its state.
struct channel_flow_context {
    double time = 0;                          // model time, Julian days (releases, point-source series)
    int head_bound = 0;                       // fixed head at the outlet node
    double first_order_chan_q = 0;            // inflow into node 1 of a link without upstream links, m3/s
    const double* lake_elev = nullptr;        // per lake, m; none without channel lakes
    const int* lake2link = nullptr;           // per link: its lake (lake links, overtaken links)
    const double* lake_volume = nullptr;      // per lake: the water it holds at the sub-step's start, m3
    const double* chan_point_flow = nullptr;  // per slot node + link x (MAXNODES + 1), m3/s; none when off
    int stream_loss = 0;                      // the bed exchange `qriv` enters the continuity
};

// Fills `Q` [node][link] from the water surfaces, depths, conveyances and
// areas of `c` over the sub-step `bc`, s. Links are walked from the last to
// the first, so a structure link, numbered above the link that drains into
// it, has this pass's value when that link reads it. Lake links
// and overtaken links are skipped; a node that no rule reaches keeps its
// value. Returns 0, or -1 after a negative outlet bed slope (message printed,
// code 4000 reported).
int compute_channel_flows(channel_state& c, const channel_flow_context& ctx, matrix1& Q, double bc);

// The inflow of the point sources at node `j` of link `i`, m3/s: the point
// file's flow and the node's POINTSOURCE series.
double channel_point_inflow(const channel_state& c, const channel_flow_context& ctx, int j, int i);

// The discharge that enters node `j` of link `i` from upstream, m3/s: the
// flow of node j - 1, or at node 1 the sum of the last nodes of the upstream
// links (the headwater inflow `first_order_chan_q` for a link without any).
double channel_upstream_inflow(const channel_state& c, const channel_flow_context& ctx, const matrix1& Q, int j,
                               int i);

// A channel link overtaken by a lake (the overtaken bit with a section bit).
inline bool link_is_overtaken(int ltype) {
    return (ltype & link_overtaken) != 0 && link_has_section_nodes(ltype);
}

}  // namespace zavro
