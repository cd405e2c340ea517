// Event-start parts of the channel constituent steps (the steps themselves
// are declared with the other main-loop steps).
#pragma once

namespace zavro {

struct run_state;

// The channel constituent clocks restart from the channel routing schedule.
void restart_channel_constituent_clocks(run_state& state);

// The event's initial channel and lake masses from what the nodes and lakes
// hold now (kg).
void start_channel_constituent_event_totals(run_state& state);

}  // namespace zavro
