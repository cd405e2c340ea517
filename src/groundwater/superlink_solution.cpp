// Placeholder until the network solution lands: the drain set-up stops every
// run that gives a network before a step could reach these functions.
#include "groundwater/superlink_solution.hpp"

#include "core/error_state.hpp"
#include "groundwater/superlink_network.hpp"

namespace zavro {

void make_superlink_solution_tables(superlink_network&) { fail_not_available("the drain network solution"); }

bool solve_superlink_network(superlink_network&, double, int) {
    fail_not_available("the drain network solution");
    return false;
}

}  // namespace zavro
