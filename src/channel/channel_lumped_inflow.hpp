// The hand-over of a lumped model's basin outflow (Sacramento, conceptual
// groundwater) to the lateral inflow `qlat` of the channel nodes.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct channel_state;
struct grid_stream_state;

// Hands at most `rate` x `dt` (m3/s x s) of the `pending` volume (m3) to the
// grid-stream entries in the shares of `weight` [record][entry] (summing to
// 1), as lateral inflow per metre of each entry's node; `pending` loses what
// was handed over, which is returned (m3). Nothing without weights or with
// nothing pending.
double hand_lumped_outflow_to_channels(channel_state& channel, const grid_stream_state& entries,
                                       const matrix1& weight, double rate, double dt, double& pending);

}  // namespace zavro
