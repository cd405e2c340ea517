// Monte Carlo calibration driver.
#include "calibration/monte_carlo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <optional>

#include "calibration/calibration_callback.hpp"
#include "calibration/front_ends.hpp"
#include "calibration/result_files.hpp"
#include "calibration/run_pool.hpp"
#include "core/base/error_state.hpp"
#include "core/base/interrupts.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/replace_params.hpp"
#include "core/base/console.hpp"
#include "core/run/folder_lock.hpp"

namespace zavro {

namespace {

// The draws take 15-bit integers: r x 2^-15 lies in [0, 1).
constexpr int draw_bits = 15;
constexpr double draw_scale = 1.0 / 32768.0;

// The path on a line of the input file: its first token, quotes removed.
std::string path_on_line(std::string line) {
    std::string token;
    next_token(line, token);
    trim_enclosing_quotes(token);
    return token;
}

}  // namespace

montecarlo::montecarlo(int runs, std::string_view input_path, process_context_record& context, unsigned seed)
    : context(&context), runs(runs) {
    read_input(input_path);
    if (!input_read) return;
    generator_.seed(seed);
    draws = context.partition_index == 0 ? 1 : 0;
    best_values.assign(static_cast<std::size_t>(parameter_count) + 1, 0.0);
    objective = std::make_unique<class objective>();
    objective->plan = {runs, true};
    observations_read = read_observation_file(*objective, observation_path) == 1 ? 1 : 0;
}

montecarlo::montecarlo(int runs, std::string_view input_path, process_context_record& context)
    : montecarlo(runs, input_path, context,
                 static_cast<unsigned>(context.rank) + static_cast<unsigned>(std::time(nullptr))) {}

void montecarlo::read_input(std::string_view input_path) {
    input_read = 0;
    file_handle in;
    if (!in.open(input_path, "r")) return;
    std::string line;
    std::string lines[3];
    for (std::string& text : lines) {
        if (!read_line(in, line)) return;
        text = path_on_line(line);
    }
    project_path = lines[0];
    replacement_path = lines[1];
    observation_path = lines[2];
    std::string word;
    if (!read_line(in, line) || !next_token(line, word) ||
        read_whole_number(word, parameter_count, positive_whole) != number_fault::none) {
        const number_fault fault = word.empty() ? number_fault::missing : read_whole_number(word, parameter_count);
        std::fputs(number_refusal("the Monte Carlo input file", in.name, 4, "the parameter count", word,
                                  fault == number_fault::none ? number_fault::out_of_range : fault, positive_whole)
                       .c_str(),
                   stdout);
        return;
    }
    // A line of bounds per parameter: a count the file cannot hold is refused
    // before anything is sized by it.
    const std::vector<std::string> bounds = rest_of_file(in);
    if (static_cast<std::size_t>(parameter_count) > bounds.size()) {
        print_error("Error: the Monte Carlo input file %s lists %d parameters but gives bounds for only %zu.\n",
                    in.name.c_str(), parameter_count, bounds.size());
        return;
    }
    const std::size_t slots = static_cast<std::size_t>(parameter_count) + 1;
    min.assign(slots, 0.0);
    max.assign(slots, 0.0);
    values.assign(slots, 0.0);
    for (int i = 1; i <= parameter_count; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        line = bounds[k - 1];
        const std::string parameter = " of parameter " + std::to_string(i);
        next_token(line, word);
        const char* bound = "the lower bound";
        number_fault fault = read_finite_number(word, min[k]);
        // No upper bound, or a comment after the lower one: the parameter is fixed.
        if (fault == number_fault::none) max[k] = min[k];
        if (fault == number_fault::none && !line.empty() && line[0] != '#' && next_token(line, word)) {
            bound = "the upper bound";
            fault = read_finite_number(word, max[k]);
        }
        if (fault == number_fault::none) continue;
        std::fputs(number_refusal("the Monte Carlo input file", in.name, i + 4, bound + parameter, word, fault).c_str(),
                   stdout);
        return;
    }
    input_read = 1;
}

void montecarlo::draw_parameters() {
    if (draws != 1) {
        std::fill(values.begin(), values.end(), 0.0);
        return;
    }
    for (int i = 1; i <= parameter_count; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const auto r = static_cast<double>(generator_() & ((1u << draw_bits) - 1));
        values[k] = r * draw_scale * (max[k] - min[k]) + min[k];
    }
}

int montecarlo::run() {
    if (!input_read) {
        print_error("Error: unable to read the input monte carlo file.\n");
        return 0;
    }
    if (!observations_read) {
        if (error_state.code != 0) report_error(error_state);
        print_error("Error: unable to open the observation file for reading or problem while reading it.\n"
                    "Attempted to read file: %s\n",
                    observation_path.c_str());
        return 0;
    }
    // The folder the runs write to is this calibration's until it ends,
    // whether its runs are made here or by worker processes.
    std::optional<folder_lock_hold> outputs_hold;
    if (!hold_run_outputs_folder(project_path, outputs_hold)) return 0;
    start_calibration_results();
    note_calibration_input("the observation file", observation_path);
    // Side by side, the runs are drawn in the same order and queued ahead of
    // the one being scored, as many as keep the workers busy; they are
    // scored, logged and compared in run order.
    const int workers = evaluate == evaluate_parameter_set ? worker_count(workers_asked, runs) : 1;
    std::unique_ptr<run_pool> pool;
    if (workers > 1) pool = std::make_unique<run_pool>(workers, replacement_path, project_path, run_console::full);
    std::deque<std::vector<double>> queued;
    int drawn = 0;
    for (int i = 0; i < runs; ++i) {
        double cost = 0.0;
        if (pool != nullptr) {
            for (; drawn < runs && drawn < i + 2 * workers; ++drawn) {
                draw_parameters();
                queued.push_back(values);
                pool->submit(values.data(), parameter_count);
            }
            values = std::move(queued.front());
            queued.pop_front();
            cost = evaluate_next_in_pool(*pool, *objective, values.data(), parameter_count);
        } else {
            draw_parameters();
            cost = evaluate(replacement_path, project_path, values.data(), *objective, parameter_count, run_console::full);
        }
        if (objective->outputs_refused) {
            report_refused_outputs();
            return 0;
        }
        // The interrupted run is not scored; the completed runs give the best set.
        if (interrupt_requested()) {
            std::printf("\nInterrupted by %s after %d of %d Monte Carlo runs: the best set of the completed runs "
                        "follows.\n",
                        interrupt_signal_name(), runs_made, runs);
            break;
        }
        log_run(cost);
        // Only a run that was scored can be the best one.
        if (scored_cost(cost) && (scored_runs++ == 0 || std::fabs(best_cost) > std::fabs(cost))) {
            best_cost = cost;
            std::copy(values.begin() + 1, values.end(), best_values.begin() + 1);
        }
        objective->write_results();
        ++runs_made;
        if (calibration_files_lost(*objective)) return 0;
    }
    if (runs_made > 0 && scored_runs == 0) {
        print_error("Error: none of the %d Monte Carlo runs was scored (each model run failed or left a value "
                    "not simulated): there is no best parameter set.\n",
                    runs_made);
        return 0;
    }
    return 1;
}

void montecarlo::log_run(double cost) {
    if (draws != 1) return;
    if (!run_log.is_open()) {
        const std::string name = "log_file_p" + std::to_string(process_value) + ".log";
        if (!open_calibration_result(run_log, name, "a")) return;
        if (std::ftell(run_log.file) == 0) {
            // The model run empties the replacement list: its names are read
            // again for the header.
            if (replace_list.empty() && !replacement_path.empty()) read_replace_params(replacement_path);
            std::fputs("Cost  \t", run_log.file);
            for (const replace_param& entry : replace_list) std::fprintf(run_log.file, "%s\t", entry.name.c_str());
            std::fputs("\n", run_log.file);
        }
    }
    std::fprintf(run_log.file, "%lf\t", cost);
    for (int i = 1; i <= parameter_count; ++i) std::fprintf(run_log.file, "%le\t", values[static_cast<std::size_t>(i)]);
    std::fputs("\n", run_log.file);
    std::fflush(run_log.file);
}

void montecarlo::report_best() {
    std::fflush(stdout);
    if (runs_made == 0) {
        std::printf("\n\nNo Monte Carlo runs were made (run count %d): there is no best parameter set and no "
                    "best.out.\n",
                    runs);
        return;
    }
    std::printf("\n\nBest objective function value: %lf\nParameters:\n ", best_cost);
    for (int i = 1; i <= parameter_count; ++i) std::printf("%lf ", best_values[static_cast<std::size_t>(i)]);
    std::printf("\n");
    print_named_parameters(format_text("Best parameter set of the %d Monte Carlo runs, objective %.6g:", runs_made,
                                       best_cost),
                           replacement_names(replacement_path, parameter_count),
                           std::vector<double>(best_values.begin() + 1, best_values.end()));
    file_handle best;
    if (!open_calibration_result(best, "best.out", "w")) {
        std::printf("Warning: Unable to open the best.out file. Only printing results to stdout.\n");
        return;
    }
    std::fprintf(best.file, "%lf:  ", best_cost);
    for (int i = 1; i <= parameter_count; ++i) std::fprintf(best.file, "%le ", best_values[static_cast<std::size_t>(i)]);
    std::fputs("\n", best.file);
    best.close();  // a failed write is reported and makes the exit status 1
}

int run_monte_carlo(process_context_record& context, int run_count, const std::string& input_file, long seed) {
    std::unique_ptr<montecarlo> driver =
        seed >= 0 ? std::make_unique<montecarlo>(run_count, input_file, context, static_cast<unsigned>(seed))
                  : std::make_unique<montecarlo>(run_count, input_file, context);
    driver->evaluate = evaluate_parameter_set;
    driver->workers_asked = context.parallel_runs;
    if (driver->input_read && driver->observations_read &&
        (result_file_clash("the replacement parameter file", driver->replacement_path, input_file) ||
         !replacement_file_usable(driver->replacement_path)))
        return 1;
    if (driver->run() != 1) return 1;
    driver->report_best();
    if (driver->objective != nullptr && report_lost_runs(*driver->objective, driver->runs_made, nullptr)) return 1;
    return 0;
}

}  // namespace zavro
