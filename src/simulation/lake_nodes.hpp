// Channel nodes taken over by the lakes of the channel network. A rising
// lake floods the cells that channel links cross; at the start of each
// routing call the flooded share of every node's length is measured, fully
// flooded nodes are handed to the lake from the downstream end of a link
// upwards (their water joins the lake and the link gets shorter), a link
// whose last node is gone is marked overtaken, and nodes come back from the
// upstream end down when the lake has left them.
//
// A taken node lies beyond its link's `nx` (nodes nx + 1..og_nx1 of a link
// are the lake's) and has `status_node` 1 in the routing memory. An
// overtaken link has `nx` 0, bit `link_overtaken` and, in `lake2link`, the
// lake that holds it. Volumes in m3, levels in m.
#pragma once

namespace zavro {

struct run_state;

// Fully flooded: a node is taken only while its flooded share lies strictly
// between these bounds.
constexpr double lake_capture_low = 0.999;
constexpr double lake_capture_high = 1.001;

// The lateral inflow that the overland-to-channel exchange had given the
// nodes that a lake takes in this call: it reaches the lake instead of the
// node, and counts as channel lateral flow like the rest of the step's.
struct lake_node_volumes {
    double lateral_in = 0;   // m3, qlat > 0
    double lateral_out = 0;  // m3, negative or 0 (spill the lake gives to the cells)
};

// The lake pre-processing of one routing call of `dt` seconds (channel lakes
// on; the routing memory sized, with `status_node`): the flooded shares
// `pct_flooded`, the capture of fully flooded nodes from the downstream end
// up (volume into `lake_volume` and `lake_in_dv`), the overtaken links, and
// the release of dry nodes from the upstream end down (volume out of
// `lake_volume`, into `lake_out_dv`). A released node stands at the lake
// level when the lake stands above its bed; otherwise node 1 takes half the
// depth of the mean water surface of its upstream links, a later node half
// the depth of the water surface of the node above it. Returns 0, or -1
// after a released depth that is not a number (printed, code 4000 reported).
int lake_nodes_before_routing(run_state& s, double dt, lake_node_volumes& out);

}  // namespace zavro
