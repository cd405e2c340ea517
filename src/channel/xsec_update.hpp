// The channel bed update of erodible break-point links: the sand that the
// channel sediment transport has taken from or laid on a node's bed since
// the last update becomes a change of the node's cross-section.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct channel_state;

// The sediment side of the bed update, borrowed from the run.
struct channel_bed_store {
    const cube1& ch_sand_vol;  // [node][link][layer]: the node's layered sand store, m3 (layer 0 the total)
    matrix1& new_bel;          // [node][link]: estimated bed elevation of erodible nodes, m
    matrix1& min_bel;          // [node][link]: lowest bed allowed, m; sized and filled at the first call
    double sed_porosity;       // porosity of the bed sand
    int adjust_channel_bed;    // "adjust_channel_bed": the points, `bel` and the depth tables follow
    int chan_mesh;             // mesh routing: the depth tables carry its columns as well
};

// For every computational node of every erodible break-point link: the bed
// volume V = (ch_sand_vol0 - ch_sand_vol[.][.][0]) / (1 - sed_porosity)
// (positive: erosion) is spread over the wetted part of the section, more at
// the thalweg than near the banks, until the moved volume matches V within
// 1e-5; `new_bel` follows the lowest point, never below `min_bel` (bel -
// max_eros at the first call of the run). With "adjust_channel_bed" the
// moved points, `bel` and the node's depth table are stored too.
//
// The volume applied at a node is taken off its reference `ch_sand_vol0`, so
// the next call moves only what changed since: a node whose change was
// capped at the channel depth keeps the rest for later. Nodes without water
// (highest surface at or below the bed) or without a wetted perimeter are
// left as they are.
//
// Returns 0, or -1 after a stop (negative depth, a section with 50 wet
// intervals, no convergence in 500 iterations: message printed, code 4000
// reported; later nodes keep their state).
int xsec_update(channel_state& channel, channel_bed_store& bed);

}  // namespace zavro
