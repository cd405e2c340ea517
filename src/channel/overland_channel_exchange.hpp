// Water exchanged between the grid cells and the channel nodes whose length
// crosses them, once per channel routing step before the routing.
//
// Surface water runs off a cell over the bank into the channel as over a
// broad-crested weir. Where the link or the project asks for backwater, a
// channel standing high reduces that inflow (submergence); where it asks for
// overbank flow, a channel standing above its bank and above the cell spills
// back onto the cell. The result is a lateral flow per metre of channel in
// `qlat` (m2/s) and a signed flow per grid-stream entry in `gst_qlat` (m3/s,
// positive into the channel); the overland depth of each cell changes by the
// same volume at once, so what the cells lose the channels gain. The free
// weir on a cell's own depth is taken implicitly over the step (its flow is
// the weir flow at the depth the cell ends the step with); the other
// inflows take the step's flow at the depths of its start, at most the
// cell's water. Where the channel may spill (overbank flow), a flow that
// follows the levels of node and cell is also held to the water that brings
// the two to their common level (see `exchange_overland_with_channels`).
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct channel_state;
struct grid_stream_state;
struct head_boundary_volumes;

// The cells' side of the exchange, borrowed from the run: the cell arrays
// (1..num_cells; an empty array is one the run does not use) and the cards
// that choose the exchange's laws.
struct exchange_cells {
    int num_cells;
    double gridsize;              // cell side, m
    vec1& overland_depth;         // m, changed by the exchange
    const vec1& elevation;        // ground, m
    const vec1& dist_rough;       // Manning n
    const vec1& roughness_exp;    // depth coefficient of the roughness, 1/m; empty: constant roughness
    const ivec1& lake_mask;       // channel lake of the cell, 0 none
    const ivec1& boundary_type;   // overland boundary type of the cell, 0 none
    int ov_boundary;              // "ov_boundary": the boundary types apply
    int chan_lakes_on;            // the network has lake links: their cells take no part
    int overland_backwater;       // "overland_backwater" on every link
    int overbank_flow;            // "overbank_flow" on every link
};

// Weir coefficient of the banks, m^0.5/s: Q = 3.40978982734 L H^1.5 is the
// broad-crested weir (2/3)^1.5 sqrt(g) L H^1.5 (g = 9.81 m/s2) over both
// banks of the length L.
inline constexpr double bank_weir_coefficient = 3.40978982734;

// The factor (0..1) by which a downstream head reduces the flow over a weir,
// from r = (downstream head / upstream head)^1.5: 1 up to r = 0.76, falling
// through 0.947 at 0.8 and 0.75 at 0.95 to 0 at r = 1 (linear between the
// table points); 0 for r above 1 - 1e-7 and for a negative r.
double submergence_factor(double r);

// Moves the water of every grid-stream entry of `entries` over the channel
// step `dt_seconds` (entries of structure, lake and overtaken links, of
// channel-lake cells and of nodes beyond the link's `nx` are skipped) and
// adds it to `qlat` of the node; `gst_qlat` holds each entry's flow. The
// Manning n at their depth of the cells the entries cross is refreshed into
// `cell_roughness` first.
//
// A cell of a specified-head boundary (types 2, 3, 9 while "ov_boundary" is
// on) keeps its depth: what it gives the channel is gained from the boundary
// (`head.out_of_head_cells`), what the channel spills onto it is lost to the
// boundary (`head.into_head_cells`); both are added to, in m3. The caller
// books them as gained from and lost to the specified-head boundary.
//
// With backwater or overbank flow an entry's flow follows the levels of node
// and cell, and never moves in `horizon_seconds` (at most the step; 0 or less:
// the whole step) more than the water that brings the two to their common
// level: the flow cannot carry the receiving side past the giving one. The
// routing re-evaluates the exchange after each of its sub-steps with the
// sub-step as the horizon, each node and cell at the level it reached.
//
// Returns the volume that the Sacramento and conceptual groundwater models
// give to the channels in the step (m3): 0, as the set-up refuses those
// models with channel routing. The lateral flow is booked once, by the
// routing's area update, from `qlat`; the caller adds nothing for it.
double exchange_overland_with_channels(channel_state& channel, grid_stream_state& entries,
                                       const exchange_cells& cells, double dt_seconds, head_boundary_volumes& head,
                                       double horizon_seconds = 0.0);

}  // namespace zavro
