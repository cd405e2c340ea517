// One step of the drain network: surface water enters through grate inlets
// at superjunctions and superlink nodes, tile water at the upstream junction
// of each leaky superlink, the network is solved implicitly, and the outlets
// deliver to a channel node (code 999) or onto their cell (code 888).
// Surcharged inlets give water back to the surface with "high_head_release".
// Units: m, m2, m3, s; the inlet formulas work in feet internally.
#pragma once

#include <string>

#include "core/base/one_based.hpp"

namespace zavro {

struct superlink_network;

// What one step moved, m3 (all of this step only).
struct superlink_step_volumes {
    double captured = 0;     // taken from the surface by inlets
    double to_channels = 0;  // delivered by 999 outlets (into `sjunc_chan_exchange`)
    double to_overland = 0;  // put on the surface by 888 outlets and by releases
    double sent_in = 0;      // VtoSL of the log: junction inflows and node captures
    double sent_out = 0;     // VtoZAVRO of the log: outlets and releases
    double to_boundaries = 0;  // net volume out through held-head junctions that are not outlets
                               // (their superlinks' Qd less Qu, with the tile water added there)
};

// Settings of the step, from the run's cards.
struct superlink_step_options {
    int high_head_release = 0;  // surcharged inlets give water back to the surface
};

// Water the network holds by its state, m3: every node of every superlink
// at its depth (`superlink_node_volume`: the node's surface area and the
// half pipes beside it, so each pipe by the sections at its two ends, its
// pressure slot when surcharged), and every junction whose head is solved,
// its plan area times its head above its bottom.
double superlink_network_volume(const superlink_network& net);

// The network's water (`superlink_network_volume`) with the water its
// channel outlets hold for their channel nodes until routing takes it.
double superlink_held_volume(const superlink_network& net);

// True for a junction whose head is held (code 11 and above) that is no
// outlet (888, 999): its water leaves or enters the network at that head.
bool superlink_held_head_junction(const superlink_network& net, int j);

// True when some junction of the network is such a held head.
bool superlink_has_held_heads(const superlink_network& net);

// Net volume that left the network in the step just solved through the
// held-head junctions that are not outlets, m3 (out positive): the Qd of the
// superlinks ending there less the Qu of those starting there, plus the
// external inflow (tile water) added to such a junction, which enters no
// continuity equation and so leaves again at once.
double superlink_boundary_outflow(const superlink_network& net, double dt);

// Sets the network's starting state (first step of a run): heads at the
// junction bottoms (the held head of the boundary junctions), every node
// 1e-4 m deep, no flows.
void superlink_initial_state(superlink_network& net);

// Surface inlets of the step (steps 1 to 4 of the network step): fills
// `Q_junc` and `Q_node`, lowers (or with releases raises) `overland_depth`,
// and adds to `v.captured`, `v.to_overland`, `v.sent_in` and `v.sent_out`.
void superlink_inlets(superlink_network& net, vec1& overland_depth, double gridsize, double dt,
                      const superlink_step_options& options, superlink_step_volumes& v);

// Outlets after the solve: 999 junctions add Qd dt to `sjunc_chan_exchange`,
// 888 junctions put it on their cell; sets the two outlet flags. Backflow
// into an 888 outlet takes at most the water on its cell (with what other
// superlinks deliver there): the rest is taken back out of the pipes that
// drew it and their Qd cut to match, so the cell never goes below 0.
void superlink_outlets(superlink_network& net, vec1& overland_depth, double gridsize, double dt,
                       superlink_step_volumes& v);

// Backflow that outlet junction `j` could not supply: takes `volume` m3 back
// out of the water of the superlinks drawing from it (Qd < 0), shared in
// proportion to their backflow, from their last node upstream. Returns what
// the pipes did not hold (0 unless the solution left less in them).
double return_unmet_backflow(superlink_network& net, int j, double volume, double dt);

// The line of "superlink_flows.out" for call `call`: the call number, the
// volumes sent into and out of the network (m3) and the same as rates over
// the step of `dt` s (m3/s).
std::string superlink_flows_line(int call, const superlink_step_volumes& v, double dt);

// The whole step, call number `call` (0 for the first of the run). The first
// call creates "superlink_flows.out" and the network's starting state, whose
// water it leaves in `superlink_start_volume`; the second reports
// `superlink_initial_volume`. Every call appends its line to the log, and
// `final_volume_in_drains` receives the water the network then holds
// (`superlink_held_volume`). Returns 0, or -9 when the log cannot be created
// (code 340 stored with the fatal flag), or -1 when the solution failed
// fatally (its code is stored).
int superlink_step(superlink_network& net, int call, double gridsize, vec1& overland_depth, double dt,
                   const superlink_step_options& options, double& final_volume_in_drains,
                   superlink_step_volumes& v);

}  // namespace zavro
