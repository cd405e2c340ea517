// The restart file and the stop file of a Levenberg-Marquardt search.
//
// After every pass the driver saves its whole state to the case's restart
// file (case.rst); a later start with "/r" reads it back and goes on with
// the next pass. The file is text, one item per line ("\n" line ends on
// every platform), reals written with "%.17g" so every double reads back
// bit for bit; the counts (NPAR, NOBS, NPRIOR, NOBSGP, adjustable_count)
// come from the control file, which must be the one of the saved search.
//
// The stop file "pest.stp" in the working folder holds one integer through
// which the user ends the search: 1 ends it quietly, 2 and 3 after a notice
// that a statistics printout and pausing are not supported. The check
// returns `stop_requested` for these, and the driver ends the search cleanly
// with its records written and the restart file kept; the stop file then
// stays in place. Any other content removes the file and the search goes on.
#pragma once

#include "calibration/control_data.hpp"
#include "calibration/lm_driver_state.hpp"

namespace zavro {

// Status of a model run, of the Jacobian and of `check_stop_file` when the
// user asked through the stop file to end the search (not a failure).
inline constexpr int stop_requested = 2;

// Writes the state to a temporary file beside the restart file and renames it
// over the restart file, so an interrupted write never leaves a partial one.
// Returns 0, or 1 after a message naming the file when it cannot be written.
int write_restart_file(const control_data& data, const lm_driver_state& state, const case_file_names& names);

// Restores `state` and the saved settings of `data` (lm_method,
// slm_full_update, slm_full_update_ratio, slm_cyclic_columns, RLAMBDA1,
// phi_ratio, the simulated slots 0 and 1, PARVAL1, group_phi) from the
// restart file; `state` must be sized for `data` (size_lm_driver_state).
// Returns 0; or 1 after a message naming the file when it cannot be opened
// (the search had not stopped early, or wrote none) or when it is truncated,
// holds something that is not a number where one is due, or does not match
// the counts of the control file; `data` and `state` are then unchanged.
int read_restart_file(control_data& data, lm_driver_state& state, const case_file_names& names);

// Looks for "pest.stp" in the working folder. Returns 0 when the search may
// go on, `stop_requested` when the user asked to end it.
int check_stop_file();

}  // namespace zavro
