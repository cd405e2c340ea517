// Monte Carlo calibration: parameter sets drawn uniformly between bounds,
// one model run each, every run logged, the best set reported.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/calibration_callback.hpp"
#include "calibration/objective.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/process_context.hpp"

namespace zavro {

class montecarlo {
public:
    // Reads the input file; once it is read, the observations too. The draws
    // follow `seed` (a fixed seed repeats a calibration).
    montecarlo(int runs, std::string_view input_path, process_context_record& context, unsigned seed);
    // Seeded by the process index and the time in seconds.
    montecarlo(int runs, std::string_view input_path, process_context_record& context);
    virtual ~montecarlo() = default;
    montecarlo(const montecarlo&) = delete;
    montecarlo& operator=(const montecarlo&) = delete;

    // Reads the Monte Carlo input file; sets `input_read`.
    virtual void read_input(std::string_view input_path);
    // Draws values[1..n] uniformly between the bounds.
    virtual void draw_parameters();
    // All runs; 1 when they were made and one at least was scored, 0 when
    // the input or observations are missing or no run was scored.
    int run();
    void log_run(double cost);
    void report_best();

    int draws = 1;              // 1 when this process draws parameter sets
    int process_value = 0;      // number in the run log's name
    process_context_record* context = nullptr;
    std::unique_ptr<class objective> objective;  // created once the input was read
    file_handle run_log;        // opened at the first logged run
    std::string project_path;
    std::string replacement_path;
    std::string observation_path;
    int runs = 0;
    int parameter_count = 0;
    std::vector<double> min, max;  // 1-based bounds
    int input_read = 0;
    int observations_read = 0;     // 1 when the observation file was read
    std::vector<double> values;    // 1-based current trial values (slot 0 holds 0)
    std::vector<double> best_values;
    double best_cost = 0.0;
    int runs_made = 0;
    int scored_runs = 0;  // runs whose cost was scored (see `scored_cost`)
    evaluate_function evaluate = evaluate_parameter_set;
    // Model runs side by side: 0 for as many as there are processors; 1 makes
    // every run in this process. Only the callback's runs are made so.
    int workers_asked = 1;

private:
    std::minstd_rand generator_;
};

}  // namespace zavro
