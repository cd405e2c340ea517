// Checks of card combinations and the time-step settings, run between the
// reading of the project and the opening of the model inputs.
#pragma once

namespace zavro {

struct run_state;

// Refuses card combinations that the model cannot run, and output cards whose
// files this version does not write yet (see core/unbuilt_outputs.hpp).
void check_project_options(run_state& state);

// Fixes the model step, turns output intervals into step counts and copies
// the grid, outlet and location values into their working fields.
void apply_time_step_settings(run_state& state);

}  // namespace zavro
