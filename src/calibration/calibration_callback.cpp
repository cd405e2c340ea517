// The calibration callback: one trial parameter set, one model run, one cost.
#include "calibration/calibration_callback.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/state/calib_output.hpp"
#include "calibration/objective.hpp"
#include "calibration/result_files.hpp"
#include "calibration/working_folder_guard.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/interrupts.hpp"
#include "core/base/process_context.hpp"
#include "core/base/replace_params.hpp"
#include "core/run/run_driver.hpp"

namespace zavro {

namespace {

// Gives the list's entries, in order, the trial values; entries beyond the
// values keep what the parameter file gave them. Integer entries take the
// rounded value, so that what the run expands is what the logs show.
void set_trial_values(const double* values, int count, bool& count_warned) {
    const int entries = static_cast<int>(replace_list.size());
    if (entries != count && !count_warned) {
        count_warned = true;
        std::printf("Warning: the replacement parameter list holds %d entries but the calibration gives %d trial "
                    "values; only the first %d entries take trial values.\n",
                    entries, count, entries < count ? entries : count);
    }
    const int filled = entries < count ? entries : count;
    for (int k = 1; k <= filled; ++k) {
        replace_param& entry = replace_list[static_cast<std::size_t>(k - 1)];
        entry.real_value = values[k];
        if (entry.type == replace_type_integer) {
            entry.integer_value = static_cast<int>(std::lround(values[k]));
        } else if (entry.type == replace_type_text) {
            std::printf("Warning: replacement parameter %s is a text parameter; the trial value %lf does not "
                        "change it.\n",
                        entry.name.c_str(), values[k]);
        }
    }
}

}  // namespace

bool replacement_file_usable(std::string_view replacement_path) {
    int refused = 0;
    const bool loaded = read_replace_params(replacement_path, &refused) == 0 && refused == 0;
    free_replace_params();
    if (!loaded)
        print_error("Error: the replacement parameter file %s cannot be loaded whole (see above): no trial could "
                    "run; nothing was run.\n",
                    std::string(replacement_path).c_str());
    return loaded;
}

void report_refused_outputs() {
    print_error("Error: the calibration stops at its first model run, whose outputs were refused (see the "
                "message above); no result was written.\n");
}

bool calibration_files_lost(objective& observations) {
    if (unwritten_file_count() == 0 && observations.run_files_lost == 0) return false;
    if (!observations.files_lost_said)
        print_error("Error: the calibration stops: a file of its runs could not be written completely (named "
                    "above).\n");
    observations.files_lost_said = true;
    return true;
}

bool report_lost_runs(const objective& observations, int runs, std::FILE* result) {
    if (observations.runs_lost == 0) return false;
    const std::string text =
        format_text("Error: %d of the %d model runs of the calibration were lost: the system refused to start their "
                    "worker process (see above). The best set is that of the runs made, and the calibration "
                    "failed.\n",
                    observations.runs_lost, runs);
    print_error("%s", text.c_str());
    if (result != nullptr) {
        std::fputs(text.c_str(), result);
        std::fflush(result);
    }
    return true;
}

bool trial_may_run(objective& observations) {
    if (observations.outputs_refused || calibration_files_lost(observations)) return false;
    // After an interrupt no further model run starts.
    return !interrupt_requested();
}

trial_run run_trial(std::string_view replacement_path, std::string_view project_path, const double* values,
                    int count, bool& count_warned, run_console console) {
    read_replace_params(replacement_path);  // a bad file is reported by the reader
    set_trial_values(values, count, count_warned);
    replace_active = 1;

    trial_run run;
    const int lost_before = unwritten_file_count();
    {
        working_folder_guard folder;
        run_single_simulation(project_path, &run.record, console);
        run.failed = error_state.fatal != 0;
    }
    run.files_lost = unwritten_file_count() - lost_before;
    // The run's project and output folders are its own: the calibration's
    // files stay beside its control file, as when workers make the runs.
    reset_project_folders();
    return run;
}

double score_trial(const trial_run& run, objective& observations, const double* values, int count) {
    const calib_output& record = run.record;
    if (record.outputs_refused) {
        // Nothing is scored or logged: the logs are among the files refused.
        observations.outputs_refused = true;
        return not_simulated_cost;
    }

    // A run that stopped, or was interrupted before its end, scores as not
    // simulated, whatever its record holds.
    const bool interrupted = interrupt_requested();
    const bool failed = run.failed || run.ended_without_result;
    const bool scored = !failed && !interrupted && !record.event_peaks.empty() && !record.event_volumes.empty();
    if (run.ended_without_result && !interrupted)
        std::printf("Warning: the model run of this trial ended by %s before it gave its results; it scores as "
                    "not simulated.\n",
                    run.how_it_ended.c_str());
    else if (failed && !interrupted)
        std::printf("Warning: the model run of this trial failed; it scores as not simulated.\n");
    if (!run.messages_lost.empty()) {
        // The calibration's files keep it with the run's results.
        file_handle log;
        if (open_calibration_result(log, std::to_string(process_context.rank) + "_obs.log", "a"))
            std::fprintf(log.file, "Warning: %s.\n", run.messages_lost.c_str());
    }
    const double cost = observations.evaluate(scored ? record.event_peaks.data() : nullptr,
                                              scored ? record.event_volumes.data() : nullptr,
                                              scored ? record.simulated_count() : 0, process_context.rank, count,
                                              values);
    ++observations.runs_evaluated;
    const bool counted = scored_cost(cost);
    if (counted && (observations.runs_scored++ == 0 || std::fabs(cost) < observations.best_cost))
        observations.best_cost = std::fabs(cost);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - observations.started;
    print_calibration_run(observations.runs_evaluated, observations.plan, std::fabs(cost), counted, observations.best_cost,
                          observations.runs_scored > 0, taken.count());
    return cost;
}

std::vector<std::string> replacement_names(std::string_view replacement_path, int count) {
    // A model run empties the list: its names are read again.
    if (replace_list.empty() && !replacement_path.empty()) read_replace_params(replacement_path);
    std::vector<std::string> names;
    for (int k = 1; k <= count; ++k)
        names.push_back(static_cast<std::size_t>(k) <= replace_list.size() ? replace_list[k - 1].name
                                                                          : "parameter " + std::to_string(k));
    return names;
}

double evaluate_parameter_set(std::string_view replacement_path, std::string_view project_path,
                              const double* values, objective& observations, int count, run_console console) {
    if (!trial_may_run(observations)) return not_simulated_cost;
    numbered_output = 1;
    run_index = process_context.rank;
    const trial_run run =
        run_trial(replacement_path, project_path, values, count, observations.trial_count_warned, console);
    return score_trial(run, observations, values, count);
}

}  // namespace zavro
