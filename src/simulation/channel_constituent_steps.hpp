// Event-start parts of the channel constituent steps (the steps themselves
// are declared with the other main-loop steps), and the run's switches of the
// pools their balances release.
#pragma once

#include "quality/channel_constituents.hpp"

namespace zavro {

struct run_state;

// The optional pools the node and lake balances of constituent c release in
// this run: point sources once their file is read, the stream-aquifer
// exchange with "stream_loss", the lake beds' with lake-bed seepage, decay
// for a contaminant whose values the mapping table gave, the kinetics for a
// nutrient water species, and the sediment partitioning with "sediment_contam".
balance_pools channel_balance_pools(const run_state& state, int c);

// The channel constituent clocks restart from the channel routing schedule.
void restart_channel_constituent_clocks(run_state& state);

// The event's initial channel and lake masses from what the nodes and lakes
// hold now (kg).
void start_channel_constituent_event_totals(run_state& state);

}  // namespace zavro
