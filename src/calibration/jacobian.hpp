// The Jacobian of the simulated observations with respect to the adjustable
// parameters, by finite differences: one model run per parameter for a
// forward difference, two for a three-point derivative ("outside_pts": the
// quotient of the two perturbed runs; "parabolic": the slope at the current
// value of the parabola through the three points). Derivatives of "log"
// parameters are taken with respect to the stored base-10 logarithm.
//
// The increment of a parameter follows its group's INCTYP and DERINC:
// "relative" DERINC x |value|, "absolute" DERINC, "rel_to_max" DERINC x the
// largest |value| of the group's parameters, the relative kinds never below
// DERINCLB; a relative increment of 0 (a value of 0 and DERINCLB 0) takes
// DERINC itself. Values are real values (10^stored for "log"). The points
// lie within the bounds: a side that would pass a bound (or, for "log", reach
// zero) gives way to the other side, and where neither side holds the full
// increment the points are clipped to the bounds. A parameter that cannot be
// moved at all gets a zero column and a warning.
#pragma once

#include <string_view>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/lm_driver_state.hpp"
#include "calibration/toolbox_files.hpp"

namespace zavro {

// full: every column; cyclic: the secant method's next few columns; none:
// the secant method leaves the Jacobian to its Broyden updates.
enum class jacobian_mode { full, cyclic, none };

// The mode of the pass `iteration` (lm_method, slm_full_update,
// slm_full_update_ratio, slm_cyclic_columns, phi_ratio).
jacobian_mode jacobian_mode_of(const control_data& data, int iteration);

// The secant method's column list: from parameter cyclic_position + 1 on,
// cyclically, the next slm_cyclic_columns adjustable parameters (each at
// most once); `cyclic_position` becomes the last one taken. 1-based list.
std::vector<int> cyclic_columns(const control_data& data, int& cyclic_position);

// The model runs of the Jacobian of this mode and column list: 1 per
// forward difference, 2 per three-point derivative, none for "iw_"
// parameters. Returns 0.
int count_jacobian_runs(const control_data& data, int three_point, jacobian_mode mode,
                        const std::vector<int>& column_list, int& count);

// Fills the observation rows of `state.jacobian` (the prior rows keep their
// factors) for the columns of this pass's mode, running the model into
// slots 1 and 2 over the base values of slot 0, and adds the runs to
// `state.model_calls`.
// `workers_asked`: the runs side by side, each in a worker process (0: one
// per processor; 1: one after another in this process); a control file with
// a post-run command makes its runs one after another whatever it is. The
// Jacobian, the console text and the files left are the same at any count.
// Returns 0; 1 after a message when a group asks for "best_fit", names an
// unknown INCTYP or a DERINC of 0 or below, a parameter's group is not
// listed, or a model run fails (it cannot give a derivative);
// `stop_requested` when the stop file asks to end the search.
int compute_jacobian(control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files,
                     int workers_asked = 1);

// Writes `name` ("jac.txt") afresh: with `with_values`, each row 1..NOBS +
// NPRIOR of the Jacobian on a line, every element with "%.17g\t"; without,
// the file is left empty (a pass whose Jacobian failed). Returns 0, or 1
// after a message when it cannot be written.
int write_jacobian_file(const control_data& data, const lm_driver_state& state, bool with_values,
                        const char* name = "jac.txt");

}  // namespace zavro
