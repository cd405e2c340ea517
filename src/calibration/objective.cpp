// Observation file, measures of fit and the results store.
// (Placeholder bodies: the measures are being built; nothing reaches them
// while the calibration front ends stop with "not available yet".)
#include "calibration/objective.hpp"

namespace zavro {

void results_store::add(double cost, double hmle, double rmse, double log_error, double max_peak,
                        double max_volume, const double* values, int count) {
    run_result result;
    result.cost = cost;
    result.hmle = hmle;
    result.rmse = rmse;
    result.log_error = log_error;
    result.max_peak = max_peak;
    result.max_volume = max_volume;
    result.value_count = count;
    result.values.assign(values, values + count + 1);
    results_.push_back(std::move(result));
}

int results_store::write(std::string_view) const { return -1; }

void results_store::clear() { results_.clear(); }

int read_observation_file(objective&, std::string_view) { return -1; }

double objective::evaluate(const double*, const double*, int, int, int, const double*) {
    return not_simulated_cost;
}

void objective::write_results() { results.clear(); }

}  // namespace zavro
