// Wash-load routing: not built yet. Channel sediment routing stops at set-up
// with "not available yet" until it is, so this step is never reached.
#include "quality/wash_load_routing.hpp"

namespace zavro {

void advect_channel_contaminants(run_state&, double) {}

}  // namespace zavro
