// The cells that the soil evapotranspiration between storms passes over.
// (The cells a specified head holds its kernel tells from the boundary
// types it is given.)
#pragma once

#include "core/state/run_state.hpp"

namespace zavro {

// A cell under an overland or a channel lake: the lake's own balance holds its water.
inline bool in_lake_cell(const run_state& s, int j) {
    if (s.overland_lake_map_given && !s.oland_lake_new.empty() && s.oland_lake_new[j] >= 1) return true;
    return s.chan_lakes_on && !s.lake_mask.empty() && s.lake_mask[j] >= 1;
}

}  // namespace zavro
