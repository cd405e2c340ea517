// The end-of-run block of the Sacramento model in the summary file.
#pragma once

#include <cstdio>

namespace zavro {

struct run_state;

// Writes the Sacramento block to `f` (when the model is on) and puts the
// Sacramento stores in place of the soil and groundwater storages of the run
// totals, then recomputes both balance errors. Water on its way between the
// cells and the stores (infiltrated since the last hourly call) or between
// the stores and the channels (released and not yet routed) is counted with
// the stores, so the overall balance closes.
void write_sacramento_summary(std::FILE* f, run_state& s);

}  // namespace zavro
