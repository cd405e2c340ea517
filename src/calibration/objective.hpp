// The observed event peaks and volumes of a calibration, the measures of fit
// of one model run against them, and the store of each run's results.
//
// Entry i of the observations is compared with slot i of the run's simulated
// vectors: event by event, the outlet first and then each hydrograph
// location. A simulated value below -1e-16 counts as not simulated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Reads the observation file into the record. 1 when all entries were read,
// -1 otherwise.
int read_observation_file(objective& record, std::string_view path);

class objective {
public:
    // Scores one run: the six measures, a result in the store, the cost and
    // observation logs. `peaks` and `volumes` are the run's 1-based simulated
    // vectors (either may be null, with `simulated_count` 0); `values` the
    // 1-based trial values. Returns the cost.
    double evaluate(const double* peaks, const double* volumes, int simulated_count, int process_index,
                    int value_count, const double* values);

    // Appends the stored results to "results_all.out" and empties the store.
    void write_results();

    // (Measures, observation vectors and the volume scale: see objective.cpp.)
    results_store results;

    friend int read_observation_file(objective& record, std::string_view path);
};

}  // namespace zavro
