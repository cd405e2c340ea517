// The depth map with the channel-network lakes.
#include "output/lake_depth_map.hpp"

#include "channel/channel_lake_cells.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

void fill_depth_with_lakes(run_state& s) {
    const int cells = s.num_cells;
    if (s.output_depth.size() < cells) alloc_double_vector(s.output_depth, cells, "output_depth");
    double* const out = s.output_depth.data();
    const double* const depth = s.overland_depth.data();
#pragma omp parallel for schedule(static) if (cells >= min_parallel_cells)
    for (int c = 1; c <= cells; ++c) out[c] = depth[c];
    if (!s.chan_lakes_on) return;
    for (int j = 1; j <= s.num_lakes; ++j)
        for_each_lake_cell(s, s.mask, s.lake_mask, j,
                           [&](int c) { out[c] = s.lake_elev[j] - s.elevation[c]; });
}

}  // namespace zavro
