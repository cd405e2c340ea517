// The calibration callback: one trial parameter set, one model run, one cost.
#pragma once

#include <string_view>

namespace zavro {

class objective;

// Puts values[1..count] into the replacement parameters reloaded from
// `replacement_path`, runs the model once on `project_path` with `run_tag`,
// scores its event peaks and volumes against the observations and returns
// the cost.
double evaluate_parameter_set(std::string_view replacement_path, std::string_view project_path,
                              const double* values, objective& observations, int count, std::string_view run_tag);

// True when the replacement parameter file loads whole: a count that is no
// count or below 0, or a line that is refused, would make every trial fail, so
// a calibration checks the file once before its first run (false, reported).
bool replacement_file_usable(std::string_view replacement_path);

// The message of a calibration stopped because a model run would have written
// over one of its inputs (`objective::outputs_refused`).
void report_refused_outputs();

// True, after a message said once, when a file of the calibration or of one
// of its model runs could not be written completely: the calibration makes
// no further model run and reports no best set over lost results.
bool calibration_files_lost();

// The callback as the searches hold it; tests put a closed-form function here.
using evaluate_function = double (*)(std::string_view replacement_path, std::string_view project_path,
                                     const double* values, objective& observations, int count,
                                     std::string_view run_tag);

}  // namespace zavro
