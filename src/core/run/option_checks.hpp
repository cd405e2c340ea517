// Checks of card combinations and the time-step settings, run between the
// reading of the project and the opening of the model inputs.
#pragma once

namespace zavro {

struct run_state;

// Refuses card combinations that the model cannot run, run values no run can
// start with (time step, grid size, outlet slope, position and GMT offset of
// long-term runs, run length), and output cards whose files this version
// does not write yet (see input/unbuilt_outputs.hpp). It runs before any file
// is opened, so that a refused run leaves the outputs of an earlier run as
// they were.
void check_project_options(run_state& state);

// Fixes the model step, turns output intervals into step counts and copies
// the grid, outlet and location values into their working fields; the
// values were checked by `check_project_options`.
void apply_time_step_settings(run_state& state);

}  // namespace zavro
