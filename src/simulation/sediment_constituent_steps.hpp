// Helpers of the sediment-bound constituent steps that other steps call.
#pragma once

#include "quality/sediment_bound_constituents.hpp"

namespace zavro {

struct run_state;

// The run's parts that the sediment-bound constituent kernels work on.
sediment_bound_view sediment_bound_view_of(run_state& state);

}  // namespace zavro
