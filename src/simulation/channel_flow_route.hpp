// Explicit routing of the channel network over one channel step, and the
// books of the channel-network lakes, on the run's state (the kernels are in
// channel/channel_routing.hpp and channel/lake_booking.hpp).
#pragma once

namespace zavro {

struct run_state;

// What one channel step routed.
struct ex_flow_route_volumes {
    double lateral_in = 0;        // lateral inflow, m3
    double lateral_out = 0;       // lateral outflow, m3, negative or 0
    double headwater_in = 0;      // inflow at the heads of links without upstream links, m3
    double point_in = 0;          // point-source inflow, m3
    double seepage = 0;           // bed exchange with the aquifer, m3, positive into the channel
    double outlet = 0;            // out through the last node of the last link, m3
    double outlet_in = 0;         // in through it (a held outlet, HEAD_BOUND), m3
    double lost_to_boundary = 0;  // change of the spill onto fixed-head cells, m3 (see the lateral re-split)
    double gained_from_boundary = 0;  // change of the inflow from fixed-head cells, m3 (the same)
    int sub_steps = 0;            // sub-steps completed
    int retries = 0;              // sub-steps given back and repeated at half length
};

// Routes the network of `s` over `dt` seconds. The lateral inflow `qlat` is
// the caller's (the overland-to-channel exchange); with overbank flow the
// exchange is evaluated again after each sub-step for the rest of the step
// from the levels the nodes and cells have reached (each cell first gets
// back what the earlier evaluation had given it, or taken from it, for that
// time), and `qlat` is built again from it. Sets `outlet_step_volume` (out
// through the outlet) and `outlet_step_inflow` (in through it) and adds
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

// The lakes' share of a routing sub-step of `bc` seconds, booked into
// `volume_from_channels_to_lakes` and `volume_from_lakes_to_channels`.
void book_lake_sub_step(run_state& s, double bc);

// The lake-bed seepage over `seconds` on the run's lake cells.
void apply_lake_bed_seepage(run_state& s, double seconds);

// Moves the lakes' exchange since the last booking into the run's lake
// totals and empties it.
void book_lake_exchange(run_state& s);

}  // namespace zavro
