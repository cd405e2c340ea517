// Set-up steps whose processes are not built yet: a run that reaches them
// stops with a clear message instead of going on without them.
#include "core/error_state.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

void read_model_inputs(run_state&) { fail_not_available("the model set-up (maps, tables and grids)"); }
void build_cell_connectivity(run_state&) { fail_not_available("the cell connectivity"); }
void compute_overland_slopes(run_state&) { fail_not_available("the overland slopes"); }
void initialize_cell_water_state(run_state&) { fail_not_available("the initial cell water state"); }
void compute_initial_overland_volume(run_state&) { fail_not_available("the initial surface water volume"); }

}  // namespace zavro
