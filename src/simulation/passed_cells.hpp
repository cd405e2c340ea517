// The cells that the processes between storms (soil evapotranspiration,
// snow) pass over.
#pragma once

#include "core/state/run_state.hpp"
#include "overland/dike_low_spots.hpp"

namespace zavro {

// A cell under an overland or a channel lake: the lake's own balance holds its water.
inline bool in_lake_cell(const run_state& s, int j) {
    if (s.overland_lake_map_given && !s.oland_lake_new.empty() && s.oland_lake_new[j] >= 1) return true;
    return s.chan_lakes_on && !s.lake_mask.empty() && s.lake_mask[j] >= 1;
}

// A cell whose depth a specified-head boundary holds.
inline bool head_boundary_cell(const run_state& s, int j) {
    return s.ov_boundary && !s.boundary_type.empty() && is_head_boundary_type(s.boundary_type[j]);
}

}  // namespace zavro
