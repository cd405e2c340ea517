// The calibration callback: one trial parameter set, one model run, one cost.
#pragma once

#include <cstdio>

#include <string>
#include <string_view>
#include <vector>

#include "core/run/run_driver.hpp"
#include "core/state/calib_output.hpp"

namespace zavro {

class objective;

// Puts values[1..count] into the replacement parameters reloaded from
// `replacement_path`, runs the model once on `project_path` (talking on the
// console as `console` says),
// scores its event peaks and volumes against the observations and returns
// the cost.
double evaluate_parameter_set(std::string_view replacement_path, std::string_view project_path,
                              const double* values, objective& observations, int count, run_console console);

// What one model run of a trial hands back to the calibration, whether it
// ran in this process or in a worker process beside others.
struct trial_run {
    calib_output record;               // the run's event peaks and volumes
    bool failed = false;               // the run stopped on an error (its fatal flag)
    bool ended_without_result = false; // its worker process ended before it handed a result
    std::string how_it_ended;          // for such a worker: "signal SIGSEGV", "exit status 3"
    bool not_started = false;          // its worker process could not be started (the system refused one)
    int files_lost = 0;                // files of the run that could not be written completely
    std::string messages_lost;         // made by a worker: why its console text was lost, when it was
};

// The model run of one trial in this process: reloads the replacement list,
// gives its entries the trial values (warning once, through `count_warned`,
// when the list and the values differ in length) and runs the model. The
// caller has set the run-number prefix of written names.
trial_run run_trial(std::string_view replacement_path, std::string_view project_path, const double* values,
                    int count, bool& count_warned, run_console console);

// False when no further model run may start: a run was refused for writing
// over an input, a file of the calibration could not be written, or an
// interrupt came.
bool trial_may_run(objective& observations);

// Scores a trial's run as the callback does after the run: the measures, the
// logs, the console line. Returns the cost; a run refused for its outputs, a
// failed run and an interrupted one score as not simulated.
double score_trial(const trial_run& run, objective& observations, const double* values, int count);

// True when the replacement parameter file loads whole: a count that is no
// count or below 0, or a line that is refused, would make every trial fail, so
// a calibration checks the file once before its first run (false, reported).
bool replacement_file_usable(std::string_view replacement_path);

// The names of the first `count` parameters of the replacement-parameter
// file, as written there (brackets included), for the console; a parameter
// the file does not name is "parameter k".
std::vector<std::string> replacement_names(std::string_view replacement_path, int count);

// The message of a calibration stopped because a model run would have written
// over one of its inputs (`objective::outputs_refused`).
void report_refused_outputs();

// True, after a message said once, when a file of the calibration or of one
// of its model runs could not be written completely: the calibration makes
// no further model run and reports no best set over lost results.
bool calibration_files_lost(objective& observations);

// When model runs of the calibration were lost to the system
// (`objective::runs_lost`): says how many of `runs` on the console and in
// `result` (when not null) and returns true; the calibration then fails.
bool report_lost_runs(const objective& observations, int runs, std::FILE* result);

// The callback as the searches hold it; tests put a closed-form function here.
using evaluate_function = double (*)(std::string_view replacement_path, std::string_view project_path,
                                     const double* values, objective& observations, int count,
                                     run_console console);

}  // namespace zavro
