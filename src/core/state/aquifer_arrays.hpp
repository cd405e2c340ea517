// The run's own arrays of the quantities the aquifer also names, gathered
// for the aquifer's set-up and for the groundwater step before each solve.
#pragma once

#include "groundwater/aquifer.hpp"

namespace zavro {

struct run_state;

// Pointers to the run's arrays of the aquifer's shared quantities (see
// `aquifer_run_arrays` for the names that differ).
aquifer_run_arrays run_aquifer_arrays(run_state& s);

}  // namespace zavro
