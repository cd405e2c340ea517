// Explicit routing of the channel network over one channel step: a
// diffusive-wave predictor-corrector scheme on the node areas, in sub-steps
// that keep the Courant number bc |Q| / (A dx) of every node below the
// project's "max_courant_number" and within the scheme's stability limit,
// which the diffusive term sets where the water surface is nearly level or
// the nodes are close (see channel_routing.cpp).
//
// A link is routed (active) when it is neither a structure link nor a lake
// link, is not overtaken by a lake and has at least one computational node.
// Areas in m2, discharges in m3/s, volumes in m3, times in s.
#pragma once

#include <cstdio>

#include "channel/channel_flows.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

struct channel_state;
struct channel_routing_memory;
struct run_state;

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

// What one channel step routed.
struct ex_flow_route_volumes {
    double lateral_in = 0;        // lateral inflow, m3
    double lateral_out = 0;       // lateral outflow, m3, negative or 0
    double headwater_in = 0;      // inflow at the heads of links without upstream links, m3
    double point_in = 0;          // point-source inflow, m3
    double seepage = 0;           // bed exchange with the aquifer, m3, positive into the channel
    double outlet = 0;            // through the last node of the last link, m3
    double lost_to_boundary = 0;  // change of the spill onto fixed-head cells, m3 (see the lateral re-split)
    double gained_from_boundary = 0;  // always 0
    int sub_steps = 0;            // sub-steps completed
    int retries = 0;              // sub-steps given back and repeated at half length
};

// Routes the network of `s` over `dt` seconds. The lateral inflow `qlat` is
// the caller's (the overland-to-channel exchange); with overbank flow it is
// re-split after each sub-step from the entries of the grid-stream file, and
// an entry whose channel no longer stands above its bank and its cell stops
// spilling for the rest of the step (its cell gets back the water the
// exchange had given it for that time). Sets `outlet_step_volume` and adds
// the lateral volumes to `total_lateral_flow_into_channels` and
// `total_lateral_flow_out_of_channels`. Work arrays live in
// `s.routing_memory`, sized at the first call of the run.
// With "stream_loss" the bed exchange is computed at the start of every
// sub-step (stream_aquifer.hpp) and each grid-stream entry's share of the
// volume applied is added to its cell's `cell_river_exchange` (m3, positive
// from the aquifer), which the groundwater step hands to the aquifer. With
// lake-bed seepage (MLAKE) the lake cells' rates are computed at the same
// time and applied to the lakes after each sub-step (lake_booking.hpp).
// Returns the exchange's state code of the last sub-step (0, 1, 2), or -1 after a
// fatal error that has been printed and reported: an area that is not a
// number, a negative depth, a negative outlet slope, a sub-step below
// 0.001 s, or a node given back by a lake at a depth that is not a number.
// With channel lakes the call first lets the lakes take and give back nodes
// (lake_nodes.hpp); the lateral inflow of a node taken in this call counts
// in the call's lateral volumes.
int ex_flow_route(run_state& s, double dt, ex_flow_route_volumes& out);

// The run's account of the channel sub-steps for the end-of-run summary: how
// many the routing took, the shortest, and how many the stability limit of
// the diffusive wave set (with the shortest it asked for, and those held at
// the shortest sub-step allowed). Nothing when the routing never ran.
void write_channel_step_report(std::FILE* summary, const channel_routing_memory& m);

}  // namespace zavro
