// What the readers of the grid-stream file, the channel-network lake data and
// the channel point sources need of a channel network that has already been
// read: its dimensions and the per-link values, borrowed from the network
// record (not owned). Per-link arrays are 1-based (links 1..links).
#pragma once

namespace zavro {

struct channel_network_view {
    int links = 0;                         // LINKS: number of links
    int maxnodes = 0;                      // MAXNODES: largest number of input nodes of any link
    int num_lakes = 0;                     // lake links found by the counting pass of the channel input file
    const int* ltype = nullptr;            // link type bits (`link_type_flags`) of each link
    const int* nx = nullptr;               // computational nodes of each link
    const int* ndep = nullptr;             // number of upstream links of each link
    const int* dslink = nullptr;           // downstream link of each link, 0 at the outlet
    const int* const* uslinks = nullptr;   // [link][k]: upstream links k = 1..ndep
    int uslinks_cols = 0;                  // highest k that `uslinks` holds

    // Rows of the per-node [node][link] matrices: MAXNODES + 1.
    int maxnodes_plus_one() const { return maxnodes + 1; }
    // Node slots of the per-node values kept by combined index
    // node + link x (MAXNODES + 1): (LINKS + 1) x (MAXNODES + 1).
    int link_node_slots() const { return (links + 1) * (maxnodes + 1); }
};

}  // namespace zavro
