// The cells a channel-network lake holds now.
//
// The two kinds of lake hold their cells differently. A sequence lake (no
// rating table) holds exactly the first `lake_cells` points of its search
// list and grows or shrinks at the end of that prefix. A rating lake holds
// the listed cells whose ground lies below its rating level, wherever they
// stand in the list: whatever walks a lake's cells must walk all its points
// and act where `lake_mask` names the lake (`for_each_lake_cell`).
#pragma once

#include "channel/channel_lake_data.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

// Calls `f(cell)` for every cell that lake `lake` holds now: the first
// `lake_cells` listed points of a sequence lake, and every listed point of a
// rating lake whose cell `lake_mask` gives to that lake.
template <class F>
void for_each_lake_cell(const channel_lake_state& k, const imatrix1& mask, const ivec1& lake_mask, int lake, F&& f) {
    const bool rating = k.yes_defined_curve_lake[lake] == 1;
    const int last = rating ? k.numpts[lake] : k.lake_cells[lake];
    for (int m = 1; m <= last; ++m) {
        const int cell = mask[k.lake_search[lake][1][m]][k.lake_search[lake][2][m]];
        if (cell < 1) continue;
        if (rating && lake_mask[cell] != lake) continue;
        f(cell);
    }
}

}  // namespace zavro
