// Bed seepage on its way from the channels' and lakes' books to the
// aquifer's, for the balances.
#pragma once

namespace zavro {

struct run_state;

// Bed seepage the channels and channel lakes exchanged since the aquifer's
// last solve: their volumes hold it already, the aquifer's books not yet
// (it books it when it takes it). m3, each direction >= 0, split per cell by
// the sign of the cell's net exchange as the aquifer will book it. All 0
// without a simulated aquifer, which books the exchange in the step it moves.
struct seepage_in_transit {
    double to_channels = 0;     // aquifer to streams
    double from_channels = 0;   // streams to aquifer
    double to_lakes = 0;        // aquifer to channel lakes
    double from_lakes = 0;      // channel lakes to aquifer
};
seepage_in_transit seepage_waiting_for_aquifer(const run_state& s);

}  // namespace zavro
