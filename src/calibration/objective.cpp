// Observation file, measures of fit and the results store.
#include "calibration/objective.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/state/calib_output.hpp"
#include "calibration/result_files.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/console.hpp"

namespace zavro {

namespace {

constexpr double weight_threshold = 1e-6;     // a weight at or below takes no part
constexpr double simulated_threshold = -1e-16;  // a simulated value below was not simulated

bool weighted(double weight) { return weight > weight_threshold; }
bool not_simulated(double value) { return value < simulated_threshold; }

// The slot of entry i, i = 1 .. N; with `count` >= 0 only slots 1 .. count exist.
double slot(const double* vector, int i, int count) {
    if (count >= 0 && i > count) return calib_not_simulated;
    return vector[i];
}

}  // namespace

// ---------------------------------------------------------------- results store

void results_store::add(double cost, double hmle, double rmse, double log_error, double max_peak,
                        double max_volume, const double* values, int count) {
    run_result result;
    result.cost = cost;
    result.hmle = hmle;
    result.rmse = rmse;
    result.log_error = log_error;
    result.max_peak = max_peak;
    result.max_volume = max_volume;
    result.value_count = count > 0 ? count : 0;
    result.values.assign(static_cast<std::size_t>(result.value_count) + 1, 0.0);
    for (int k = 1; values != nullptr && k <= result.value_count; ++k)
        result.values[static_cast<std::size_t>(k)] = values[k];
    results_.push_back(std::move(result));
}

int results_store::write(std::string_view file_name) const {
    file_handle out;
    if (!open_calibration_result(out, file_name, "a")) return -1;
    std::FILE* f = out.file;
    // A file that is new (or empty) starts with the header; within one
    // calibration it grows run by run.
    if (std::ftell(f) == 0)
        std::fputs("--Cost--\t----HMLE----\t----RMSE----\t-Log Error--\t--Max Peak--\t--Max Vol---\t: params\n", f);
    for (const run_result& r : results_) {
        std::fprintf(f, "%-8.2lf\t%-12.4lf\t%-12.2lf\t%-12.6lf\t%-12.2lf\t%-12.2lf\t: ", r.cost, r.hmle, r.rmse,
                     r.log_error, r.max_peak, r.max_volume);
        for (int k = 1; k <= r.value_count; ++k) std::fprintf(f, "%-6.4lf  ", r.values[static_cast<std::size_t>(k)]);
        std::fputs("\n", f);
    }
    out.close();
    return 0;
}

void results_store::clear() { results_.clear(); }

// ---------------------------------------------------------------- observation file

std::vector<std::string> rest_of_file(file_handle& in) {
    std::vector<std::string> lines;
    for (std::string line; read_line(in, line);) lines.push_back(line);
    return lines;
}

bool scored_cost(double cost) { return std::isfinite(cost) && cost != not_simulated_cost; }

int read_observation_file(objective& record, std::string_view path) {
    record.observation_count_ = 0;
    file_handle in;
    if (!in.open(path, "r")) return -1;
    std::string line;
    if (!read_line(in, line)) return -1;
    const std::vector<std::string> entries = rest_of_file(in);
    auto refuse = [&](int line_number, std::string_view quantity, const std::string& word, number_fault fault,
                      number_range range) {
        std::fputs(number_refusal("the observation file", in.name, line_number, quantity, word, fault, range).c_str(),
                   stdout);
        return -1;
    };
    std::string word;
    next_token(line, word);
    int count = 0;
    number_fault fault = read_whole_number(word, count, positive_whole);
    if (fault != number_fault::none) return refuse(1, "the count of observations", word, fault, positive_whole);
    // One entry per line after the count: a count the file cannot hold is refused
    // before anything is sized by it.
    if (static_cast<std::size_t>(count) > entries.size()) {
        print_error("Error: Line 1 of the observation file gives the count of observations the value \"%d\", but "
                    "the file has %zu lines after it.\n  (File: %s)\n",
                    count, entries.size(), in.name.c_str());
        return -1;
    }
    const std::size_t slots = static_cast<std::size_t>(count) + 1;
    record.observed_peak_.assign(slots, 0.0);
    record.observed_volume_.assign(slots, 0.0);
    record.peak_weight_.assign(slots, 0.0);
    record.volume_weight_.assign(slots, 0.0);
    for (int i = 1; i <= count; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        std::string rest = entries[k - 1];
        // Peaks and volumes are discharges and volumes, never below 0, and
        // bounded far above any flood (in m3/s and m3, or ft3/s and ft3): a
        // peak of 1e308 would make every measure of fit infinite. A weight of
        // 0 or below leaves its value out of the fit.
        constexpr number_range peak_range{0.0, largest_observed_peak};
        constexpr number_range volume_range{0.0, largest_observed_volume};
        const struct {
            double& value;
            const char* what;
            number_range range;
        } fields[] = {{record.observed_peak_[k], "the observed peak", peak_range},
                      {record.peak_weight_[k], "the peak weight", any_finite},
                      {record.observed_volume_[k], "the observed volume", volume_range},
                      {record.volume_weight_[k], "the volume weight", any_finite}};
        for (const auto& field : fields) {
            next_token(rest, word);
            fault = read_finite_number(word, field.value, field.range);
            if (fault != number_fault::none) return refuse(i + 1, field.what, word, fault, field.range);
        }
    }
    record.observation_count_ = count;
    return 1;
}

// ---------------------------------------------------------------- measures

double objective::simulated(const double* vector, int i) const { return slot(vector, i, simulated_count_); }

void objective::update_volume_scale() {
    double largest_peak = -1;
    double largest_volume = -1;
    for (int i = 1; i <= observation_count_; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (observed_peak_[k] > largest_peak) largest_peak = observed_peak_[k];
        if (observed_volume_[k] > largest_volume) largest_volume = observed_volume_[k];
    }
    // No entries, or no positive observed volume to scale by.
    volume_scale_ = largest_volume > 0 ? largest_peak / largest_volume : 1.0;
}

double objective::hmle(const double* peaks, const double* volumes) {
    if (peaks == nullptr || volumes == nullptr) return last_hmle = not_simulated_cost;
    update_volume_scale();
    if (observation_count_ <= 0) return last_hmle = -1;
    int weighted_peaks = 0;
    int weighted_volumes = 0;
    for (int i = 1; i <= observation_count_; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if ((weighted(peak_weight_[k]) && not_simulated(simulated(peaks, i))) ||
            (weighted(volume_weight_[k]) && not_simulated(simulated(volumes, i))))
            return last_hmle = not_simulated_cost;
        if (weighted(peak_weight_[k])) ++weighted_peaks;
        if (weighted(volume_weight_[k])) ++weighted_volumes;
    }
    if (weighted_peaks + weighted_volumes == 0) return last_hmle = -1;
    // Only peaks take part; volumes alone leave nothing to average, and the
    // logarithm needs positive observed peaks.
    if (weighted_peaks == 0) return last_hmle = not_simulated_cost;

    std::vector<double> q;
    std::vector<double> e;
    q.reserve(static_cast<std::size_t>(weighted_peaks));
    e.reserve(static_cast<std::size_t>(weighted_peaks));
    double mean_log = 0;
    for (int i = 1; i <= observation_count_; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (!weighted(peak_weight_[k])) continue;
        if (observed_peak_[k] <= 0) return last_hmle = not_simulated_cost;
        q.push_back(observed_peak_[k]);
        e.push_back(observed_peak_[k] - simulated(peaks, i));
        mean_log += std::log(observed_peak_[k]);
    }
    const double n = static_cast<double>(q.size());
    const double m = mean_log / n;

    auto f = [&](double lambda) {
        double plain = 0;
        double logged = 0;
        for (std::size_t j = 0; j < q.size(); ++j) {
            const double w = std::pow(q[j], 2 * (lambda - 1));
            plain += w * e[j] * e[j];
            logged += w * e[j] * e[j] * (std::log(q[j]) / m);
        }
        return std::fabs(plain / logged - 1);
    };

    // Golden sections on [0.1, 3.0] for the exponent with the smallest |F|.
    double a = 0.1;
    double b = 3.0;
    double x1 = a + 0.381966012 * (b - a);
    double x2 = a + 0.618033988 * (b - a);
    double f1 = f(x1);
    double f2 = f(x2);
    double best = a;
    double best_f = f(a);
    if (f1 < best_f) best = x1, best_f = f1;
    if (f2 < best_f) best = x2, best_f = f2;
    const double fb = f(b);
    if (fb < best_f) best = b, best_f = fb;
    while (b - a > 1e-6) {
        if (f1 > f2) {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + 0.618033988 * (b - a);
            f2 = f(x2);
            if (f2 < best_f) best = x2, best_f = f2;
        } else {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = a + 0.381966012 * (b - a);
            f1 = f(x1);
            if (f1 < best_f) best = x1, best_f = f1;
        }
    }

    double sum = 0;
    for (std::size_t j = 0; j < q.size(); ++j) sum += std::pow(q[j], 2 * (best - 1)) * e[j] * e[j];
    const double value = sum / n / std::exp(2 * (best - 1) * m);
    return last_hmle = std::isfinite(value) ? value : not_simulated_cost;
}

double objective::rmse(const double* peaks, const double* volumes) {
    if (peaks == nullptr || volumes == nullptr) return last_rmse = not_simulated_cost;
    update_volume_scale();
    double sum = 0;
    for (int i = 1; i <= observation_count_; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double s = simulated(peaks, i);
        if (not_simulated(s)) return last_rmse = not_simulated_cost;
        if (weighted(peak_weight_[k])) sum += (s - observed_peak_[k]) * (s - observed_peak_[k]);
        const double sv = simulated(volumes, i);
        if (not_simulated(sv)) return last_rmse = not_simulated_cost;
        if (weighted(volume_weight_[k])) {
            const double d = (sv - observed_volume_[k]) * volume_scale_;
            sum += d * d;
        }
    }
    return last_rmse = std::sqrt(sum);
}

double objective::compute_cost(const double* peaks, const double* volumes, int process_index) {
    if (peaks == nullptr || volumes == nullptr) return last_cost = not_simulated_cost;
    file_handle log;
    open_calibration_result(log, std::to_string(process_index) + "_cost.out", "a");
    std::FILE* f = log.file;  // null when the log cannot be opened: the cost is still computed
    if (observation_count_ <= 0) return last_cost = -1;
    double sum = 0;
    int points = 0;
    for (int i = 1; i <= observation_count_; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (weighted(peak_weight_[k])) {
            const double s = simulated(peaks, i);
            if (not_simulated(s)) return last_cost = not_simulated_cost;
            const double q = observed_peak_[k];
            if (f != nullptr) std::fprintf(f, "p:%lf, %lf  ", s, s - q);
            const double r = q > 1e-16 ? (s - q) / q : s - q;
            sum += std::fabs(r * peak_weight_[k]);
            ++points;
        }
        if (weighted(volume_weight_[k])) {
            const double sv = simulated(volumes, i);
            if (not_simulated(sv)) return last_cost = not_simulated_cost;
            const double v = observed_volume_[k];
            if (f != nullptr) std::fprintf(f, "v:%lf, %lf  \n", sv, sv - v);
            const double r = v > 0 ? (sv - v) / v : sv - v;
            sum += std::fabs(r * volume_weight_[k]);
            ++points;
        }
    }
    if (points == 0) return last_cost = -1;
    if (f != nullptr)
        std::fprintf(f, "Total Points: %d\ncost: %lf\n%s\n", points, sum, std::string(79, '-').c_str());
    return last_cost = sum;
}

double objective::max_peak(const double* peaks, const double* volumes) {
    if (peaks == nullptr || volumes == nullptr) return last_max_peak = not_simulated_maximum;
    update_volume_scale();
    double largest = not_simulated_maximum;
    for (int i = 1; i <= observation_count_; ++i) {
        const double s = simulated(peaks, i);
        if (not_simulated(s)) break;
        if (weighted(peak_weight_[static_cast<std::size_t>(i)]) && s > largest) largest = s;
    }
    return last_max_peak = largest;
}

double objective::max_volume(const double* peaks, const double* volumes) {
    if (peaks == nullptr || volumes == nullptr) return last_max_volume = not_simulated_maximum;
    update_volume_scale();
    double largest = not_simulated_maximum;
    for (int i = 1; i <= observation_count_; ++i) {
        const double sv = simulated(volumes, i);
        if (not_simulated(sv)) break;
        if (weighted(volume_weight_[static_cast<std::size_t>(i)]) && sv > largest) largest = sv;
    }
    return last_max_volume = largest;
}

double objective::log_error(const double* peaks, const double* volumes) {
    if (peaks == nullptr || volumes == nullptr) return last_log_error = not_simulated_cost;
    update_volume_scale();
    double sum = 0;
    for (int i = 1; i <= observation_count_; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double s = simulated(peaks, i);
        if (not_simulated(s)) return last_log_error = not_simulated_cost;
        if (weighted(peak_weight_[k])) {
            // The logarithm of a value that is not positive has no error to measure.
            if (s <= 0 || observed_peak_[k] <= 0) return last_log_error = not_simulated_cost;
            sum += std::fabs(std::log(s) - std::log(observed_peak_[k]));
        }
        const double sv = simulated(volumes, i);
        if (not_simulated(sv)) return last_log_error = not_simulated_cost;
        if (weighted(volume_weight_[k])) {
            const double scaled = sv * volume_scale_;
            const double observed = volume_scale_ * observed_volume_[k];
            if (scaled <= 0 || observed <= 0) return last_log_error = not_simulated_cost;
            sum += std::fabs(std::log(scaled) - std::log(observed));
        }
    }
    return last_log_error = sum;
}

void objective::write_observation_log(const double* peaks, const double* volumes, int process_index) {
    if (peaks == nullptr || volumes == nullptr) return;
    file_handle log;
    if (!open_calibration_result(log, std::to_string(process_index) + "_obs.log", "a")) return;
    std::FILE* f = log.file;
    std::fprintf(f, "%s\n", std::string(55, '-').c_str());
    std::fputs("Event\tWeight\tObs Peak   \tSim Peak    \tDiff        \tWeight\tObs Vol     \tSim Vol     \tDiff\n", f);
    for (int i = 1; i <= observation_count_; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double s = simulated(peaks, i);
        const double sv = simulated(volumes, i);
        std::fprintf(f, "%-5d\t%-6.2lf\t%-12.2lf\t%-12.2lf\t%-12.2lf\t%-6.2lf\t%-12.2lf\t%-12.2lf\t%-12.2lf\n", i,
                     peak_weight_[k], observed_peak_[k], s, observed_peak_[k] - s, volume_weight_[k],
                     observed_volume_[k], sv, observed_volume_[k] - sv);
    }
    std::fputs("\n\n", f);
}

double objective::evaluate(const double* peaks, const double* volumes, int simulated_count, int process_index,
                           int value_count, const double* values) {
    if (peaks == nullptr || volumes == nullptr) simulated_count = 0;
    if (peaks != nullptr && volumes != nullptr && simulated_count < observation_count_)
        std::printf("Warning: the observation file lists %d values but the run simulated %d; the missing ones "
                    "count as not simulated.\n",
                    observation_count_, simulated_count);
    simulated_count_ = simulated_count;
    hmle(peaks, volumes);
    rmse(peaks, volumes);
    compute_cost(peaks, volumes, process_index);
    max_peak(peaks, volumes);
    max_volume(peaks, volumes);
    log_error(peaks, volumes);
    results.add(last_cost, last_hmle, last_rmse, last_log_error, last_max_peak, last_max_volume, values,
                value_count);
    write_observation_log(peaks, volumes, process_index);
    simulated_count_ = -1;
    return last_cost;
}

void objective::write_results() {
    results.write("results_all.out");
    results.clear();
}

}  // namespace zavro
