// The depth map with the channel-network lakes.
#include "output/lake_depth_map.hpp"

#include <algorithm>

#include "channel/channel_lake_cells.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "overland/overland_lake_extent.hpp"

namespace zavro {

const int* overland_lake_of_cells(const run_state& s) {
    const bool on = s.overland_lake_map_given && s.num_overland_lakes > 0 &&
                    s.oland_lake_new.size() >= s.num_cells && s.overland_lakes.size() >= s.num_overland_lakes;
    return on ? s.oland_lake_new.data() : nullptr;
}

void fill_depth_with_lakes(run_state& s) {
    const int cells = s.num_cells;
    if (s.output_depth.size() < cells) alloc_double_vector(s.output_depth, cells, "output_depth");
    double* const out = s.output_depth.data();
    const double* const depth = s.overland_depth.data();
#pragma omp parallel for schedule(static) if (cells >= min_parallel_cells)
    for (int c = 1; c <= cells; ++c) out[c] = depth[c];
    // An overland lake holds its cells' water at its own level: a cell of it
    // shows that level above its ground (its overland depth stays 0).
    if (const int* lake_of = overland_lake_of_cells(s))
        for (int c = 1; c <= cells; ++c)
            if (const int u = lake_of[c]; u >= 1 && u <= s.num_overland_lakes)
                out[c] = std::max(s.overland_lakes[u].water_surface_elevation - s.elevation[c], 0.0);
    if (!s.chan_lakes_on) return;
    for (int j = 1; j <= s.num_lakes; ++j)
        for_each_lake_cell(s, s.mask, s.lake_mask, j,
                           [&](int c) { out[c] = s.lake_elev[j] - s.elevation[c]; });
}

}  // namespace zavro
