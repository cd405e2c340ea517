// The overland sediment step on the run's state: builds the view of the run
// that the sediment kernels of quality/overland_sediment_transport.hpp take
// and calls them.
#pragma once

#include "quality/overland_sediment_transport.hpp"

namespace zavro {

struct run_state;

// The run's parts that the overland sediment kernels work on.
overland_sediment_view overland_sediment_view_of(run_state& s);

// The kernels of the same names on the run's state.
void overland_sediment_transport(run_state& s, double dt);
void overland_sediment_step(run_state& s, double dt);
void warn_of_long_sediment_step(run_state& s);
void settle_suspended_sediment(run_state& s);
void total_overland_sediment(run_state& s);
overland_sediment_balance_terms overland_sediment_balance(const run_state& s, int size_class);

}  // namespace zavro
