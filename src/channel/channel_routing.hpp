// Explicit routing of the channel network over one channel step: a
// diffusive-wave predictor-corrector scheme on the node areas, in sub-steps
// that keep the Courant number bc |Q| / (A dx) of every node below the
// project's "max_courant_number" and within the scheme's stability limit,
// which the diffusive term sets where the water surface is nearly level or
// the nodes are close (see channel_routing.cpp). This header holds the
// kernels on the channel records; the routing of a step on the run's state
// is `ex_flow_route` (simulation/channel_flow_route.hpp).
//
// A link is routed (active) when it is neither a structure link nor a lake
// link, is not overtaken by a lake and has at least one computational node.
// Areas in m2, discharges in m3/s, volumes in m3, times in s.
#pragma once

#include <cstdio>

#include "channel/channel_flows.hpp"
#include "channel/channel_state.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

// A link whose nodes are routed by continuity.
inline bool link_is_routed(int ltype, int nx) {
    return (ltype & (link_structure | link_lake)) == 0 && !link_is_overtaken(ltype) && nx >= 1;
}

// Volumes of one continuity update over every routed node.
struct area_update_volumes {
    double lateral_in = 0;    // lateral inflow, m3 (qlat > 0)
    double lateral_out = 0;   // lateral outflow, m3, negative or 0 (qlat <= 0)
    double headwater_in = 0;  // `first_order_chan_q` into node 1 of links without upstream links, m3
    double point_in = 0;      // point-source inflow, m3
    double seepage = 0;       // bed exchange with the aquifer, m3, positive into the channel
};

// Continuity at every node j of every routed link i over the sub-step `bc`:
// A = A + (inflow - Q[j][i] + qlat dx + point inflow) bc / dx, the inflow
// being the discharge of node j - 1, of the upstream links' last nodes, or
// `first_order_chan_q` at the head of a link without upstream links. With a
// fixed head at the outlet its last node keeps its area (the outlet rule
// passes on all that reaches it). Overwrites `A`; returns the lateral inflow
// volume (also in `v.lateral_in`). With "stream_loss" the bed exchange
// `qriv` dx bc joins the inflow; a loss larger than the node holds (with a
// negative net inflow, larger than what is left after it) is cut to that,
// in `qriv` itself, so the booked exchange is the one applied.
double update_channel_areas(channel_state& c, const channel_flow_context& ctx, const matrix1& Q, matrix1& A,
                            double bc, area_update_volumes& v);

// The shortest sub-step a Courant or stability cut lands on, s.
inline constexpr double shortest_cut_sub_step = 0.0015;

// Calls `f(j, i)` for every node of every routed link, links in order.
template <class F>
void for_routed_nodes(const channel_state& c, F&& f) {
    for (int i = 1; i <= c.links; ++i) {
        if (!link_is_routed(c.ltype[i], c.nx[i])) continue;
        for (int j = 1; j <= c.nx[i]; ++j) f(j, i);
    }
}

// Every node 1..nx of the links that are neither lake links nor overtaken
// (structure links included): the nodes whose discharge is carried.
template <class F>
void for_flow_nodes(const channel_state& c, F&& f) {
    for (int i = 1; i <= c.links; ++i) {
        if ((c.ltype[i] & link_lake) || link_is_overtaken(c.ltype[i])) continue;
        for (int j = 1; j <= c.nx[i]; ++j) f(j, i);
    }
}

// Sizes the work arrays `m` by the run's network (rows x cols of the node
// matrices: the first call of the run, or a network of other dimensions)
// and the cell count; `status_node` only with channel lakes.
void size_routing_memory(channel_routing_memory& m, int rows, int cols, int cells, bool lakes);

// What the state at the start of a sub-step allows.
struct sub_step_limits {
    double courant = 0;      // largest Courant number bc |Q| / (A dx), upstream flow included
    double rate = 0;         // largest response rate, 1/s: a node's area answers a change of its own at
                             // the sum over its faces of dQ/dy / (T dx) plus c / dx on the faces it feeds
    int node = 0, link = 0;  // where the rate is largest
};

// Measures both limits of a sub-step `bc` (s) over the routed nodes in one
// walk. A fixed-head outlet node (`head_bound`) keeps its area and has no
// rate; structure faces are left to their own volume caps; a link draining
// into a lake faces the lake's level (`lake2link`, `lake_elev`; empty
// without channel lakes). `junction_rate` (per link) takes what the
// junctions give the first nodes. False after a stop on an area that is not
// a number (set to 0, the surface to the bed) or a negative depth (links
// then nodes in order, the first one found; printed, code 4000 reported).
bool measure_sub_step_limits(channel_state& c, const ivec1& lake2link, const vec1& lake_elev, double bc,
                             int head_bound, vec1& junction_rate, sub_step_limits& out);

// The run's account of the channel sub-steps for the end-of-run summary: how
// many the routing took, the shortest, and how many the stability limit of
// the diffusive wave set (with the shortest it asked for, and those held at
// the shortest sub-step allowed). Nothing when the routing never ran.
void write_channel_step_report(std::FILE* summary, const channel_routing_memory& m);

}  // namespace zavro
