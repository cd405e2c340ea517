// Helpers of the overland constituent steps that other steps call.
#pragma once

namespace zavro {

struct run_state;

// Water reaches a quiet surface again (from the drains or the groundwater):
// the overland constituent transport clock, the cell-mass clock, the outlet or
// channel-exchange clock and, with contaminants of the mapping table, the
// release and decay clocks restart with `last` and `next` (Julian days).
void wake_overland_constituent_clocks(run_state& state, double last, double next);

}  // namespace zavro
