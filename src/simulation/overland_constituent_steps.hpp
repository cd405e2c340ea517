// Helpers of the overland constituent steps that other steps call.
#pragma once

#include "quality/overland_constituent_sources.hpp"

namespace zavro {

struct run_state;

// The run's parts that the overland constituent kernels work on.
overland_constituent_view overland_constituent_view_of(run_state& state);

// Water reaches a quiet surface again (from the drains or the groundwater):
// the overland constituent transport clock, the cell-mass clock, the outlet or
// channel-exchange clock and, with contaminants of the mapping table, the
// release and decay clocks restart with `last` and `next` (Julian days).
void wake_overland_constituent_clocks(run_state& state, double last, double next);

// The constituents the water exchanged between the cells and the channels
// carried in a channel step of `dt` seconds (`gst_Vlat`, m3): the cell's
// concentration into the channel, the node's out of it. Called right after
// the channel routing moved that water, so that the channel nodes take the
// mass in the same step as its water; the cells give it up at their next
// transport, in which their water has gone too.
void route_lateral_constituent_mass(run_state& state, double dt);

}  // namespace zavro
