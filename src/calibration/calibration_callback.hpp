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

// The callback as the searches hold it; tests put a closed-form function here.
using evaluate_function = double (*)(std::string_view replacement_path, std::string_view project_path,
                                     const double* values, objective& observations, int count,
                                     std::string_view run_tag);

}  // namespace zavro
