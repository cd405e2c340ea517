// The observed event peaks and volumes of a calibration, the measures of fit
// of one model run against them, and the store of each run's results.
//
// Entry i of the observations is compared with slot i of the run's simulated
// vectors: event by event, the outlet first and then each hydrograph
// location. A simulated value below -1e-16 counts as not simulated.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/console.hpp"

namespace zavro {

// Cost of a measure that met a value that was not simulated.
inline constexpr double not_simulated_cost = 999999.99;
// Largest peak or volume when nothing was simulated.
inline constexpr double not_simulated_maximum = -99999.999;

// One evaluation's measures and trial values.
struct run_result {
    double cost = 0.0;        // weighted relative error
    double hmle = 0.0;        // heteroscedastic maximum likelihood value
    double rmse = 0.0;        // root of the summed squared errors
    double max_peak = 0.0;    // largest simulated peak
    double max_volume = 0.0;  // largest simulated volume
    std::vector<double> values;  // trial values, 1-based (slot 0 unused)
    double log_error = 0.0;   // summed absolute log error
    int value_count = 0;      // number of trial values
};

// The results of the evaluations since the store was last written.
class results_store {
public:
    // Copies values[1..count] with the six measures into a new result.
    void add(double cost, double hmle, double rmse, double log_error, double max_peak, double max_volume,
             const double* values, int count);
    // Appends the stored results to the file (created with its header when it
    // does not exist). 0, or -1 when the file cannot be opened.
    int write(std::string_view file_name) const;
    void clear();
    const std::vector<run_result>& results() const { return results_; }

private:
    std::vector<run_result> results_;
};

class objective;
class file_handle;

// The largest observed peak and event volume an observation file may give:
// far beyond any flood, in metric or English units: 1e9 m3/s is a hundred
// times the largest flood known, 1e18 m3 a hundred thousand times the yearly
// flow of the largest river.
inline constexpr double largest_observed_peak = 1e9;
inline constexpr double largest_observed_volume = 1e18;

// Reads the observation file into the record: the count on the first line,
// then a line per observation of four finite numbers (peak, its weight,
// volume, its weight; a peak or volume below 0 or above its largest is
// refused). 1 when all entries
// were read; -1 otherwise, a refused word printed naming the file, its line
// and the word.
int read_observation_file(objective& record, std::string_view path);

// The lines of `in` from where it stands to its end.
std::vector<std::string> rest_of_file(file_handle& in);

// True for the cost of a run that was scored: finite and not the cost of a
// run that failed or left a value not simulated.
bool scored_cost(double cost);

class objective {
public:
    // Scores one run: the six measures, a result in the store, the cost and
    // observation logs. `peaks` and `volumes` are the run's 1-based simulated
    // vectors (either may be null, with `simulated_count` 0); `values` the
    // 1-based trial values. Observation entries beyond `simulated_count`
    // count as not simulated (with a warning). Returns the cost.
    double evaluate(const double* peaks, const double* volumes, int simulated_count, int process_index,
                    int value_count, const double* values);

    // Appends the stored results to "results_all.out" and empties the store.
    void write_results();

    // The measures, each callable alone on the run's simulated vectors (within
    // `evaluate`, its entry count of simulated values applies; alone, every
    // entry counts).
    double hmle(const double* peaks, const double* volumes);
    double rmse(const double* peaks, const double* volumes);
    double compute_cost(const double* peaks, const double* volumes, int process_index);
    double max_peak(const double* peaks, const double* volumes);
    double max_volume(const double* peaks, const double* volumes);
    double log_error(const double* peaks, const double* volumes);
    // Largest observed peak over largest observed volume; 1 without a
    // positive observed volume.
    void update_volume_scale();
    void write_observation_log(const double* peaks, const double* volumes, int process_index);

    double volume_scale() const { return volume_scale_; }

    // The last evaluation's measures. Named apart from the methods that
    // compute them: last_hmle is the value hmle() returned, and so on.
    double last_hmle = 0.0;
    double last_rmse = 0.0;
    double last_log_error = 0.0;
    double last_max_peak = 0.0;
    double last_max_volume = 0.0;
    double last_cost = 0.0;

    // The results of the current evaluation. Only the list is kept: nothing
    // reads results ordered by a measure.
    results_store results;

    // Set once the calibration has said that its replacement list and its
    // trial values differ in length: said once per calibration, not per run.
    bool trial_count_warned = false;

    // Set when a model run was refused because it or the calibration would
    // write over one of its inputs: no later trial may run and the
    // calibration stops before it writes a result.
    bool outputs_refused = false;

    // Files of the calibration's model runs, made in worker processes, that
    // could not be written completely (each run reported its own), and
    // whether the calibration has said that it stops for them.
    int run_files_lost = 0;
    bool files_lost_said = false;

    // Model runs lost to the system: their worker process could not be
    // started (too many open files or processes). The calibration says so
    // and fails, even when other runs were scored. (A worker that died in
    // its run fails that run alone, as a crash of the model would.)
    int runs_lost = 0;

    // For the calibration's line per model run on the console: the runs
    // scored or not so far, the smallest absolute cost of those scored (the
    // value both searches minimise) and when the calibration began.
    int runs_evaluated = 0;
    planned_runs plan;  // the runs the calibration plans, for the time left
    int runs_scored = 0;
    double best_cost = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    friend int read_observation_file(objective& record, std::string_view path);

private:
    // Simulated value of entry i, or the not-simulated marker past the run's slots.
    double simulated(const double* vector, int i) const;

    std::vector<double> observed_peak_;    // 1-based, m3/s (cfs under "qout_cfs")
    std::vector<double> observed_volume_;  // 1-based, m3 (ft3)
    std::vector<double> peak_weight_;      // 1-based; an entry counts when its weight > 1e-6
    std::vector<double> volume_weight_;    // 1-based
    int observation_count_ = 0;
    double volume_scale_ = 1.0;
    int simulated_count_ = -1;
};

}  // namespace zavro
