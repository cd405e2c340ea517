// The trajectory-repulsion global search ("-tr").
#include "calibration/trajectory_repulsion.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "calibration/front_ends.hpp"
#include "calibration/lm_driver.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/search_frame.hpp"
#include "calibration/start_sampling.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/console.hpp"

namespace zavro {

namespace {

constexpr const char* input_file_name = "tr.in";
constexpr const char* tool_record_name = "slm_mub_ms2.rec";

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using stream_handle = std::unique_ptr<std::FILE, file_closer>;

// The tool's record: a failed write is reported at its close.
struct record_closer {
    void operator()(std::FILE* file) const { close_written_stream(file, tool_record_name); }
};

int refuse_input_value(const char* what, const char* expected, const std::string& text) {
    print_error("Error: in the file %s the %s must be %s; it reads '%s'.\n", input_file_name, what, expected,
                text.c_str());
    return 1;
}

// A whole decimal number in [low, high], the whole word read.
bool parse_whole(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// A held value of `p` as the user knows it (10^x for "log").
double shown_value(const parameter_entry& p, double stored) { return real_value(stored, p.PARTRANS == "log"); }

// The control information and the column heads of the sample rows; a
// warning about the input stands before the rows.
void write_sample_header(std::FILE* record, const control_data& data, const trajectory_input& input,
                         const char* case_name, const std::string& warning) {
    std::fputs("                        CT_MS2 CONTROL INFORMATION\n\n", record);
    std::fprintf(record, "Input unsigned long random seed                             : %u\n", input.seed);
    std::fprintf(record, "Number of pre-inversion runs to carry out                   : %d\n", input.samples);
    std::fprintf(record, "Maximum number of CT inversions to carry out                : %d\n", input.max_searches);
    std::fprintf(record, "Number of CT runs with no objective function improvement    : %d\n",
                 input.unimproved_limit);
    std::fprintf(record, "Improvement fraction judged to be negligible                : %lf\n",
                 input.negligible_fraction);
    std::fprintf(record, "Name of existing control file : %s\n\n", case_name);
    if (!warning.empty()) std::fprintf(record, "%s\n", warning.c_str());
    std::fputs("                   RESULTS OF PRE-INVERSION SAMPLE RUNS\n\n", record);
    for (int j = 1; j <= data.NPAR; ++j)
        if (is_adjustable_parameter(data.parameters[j]))
            std::fprintf(record, "%s\t", data.parameters[j].PARNME.c_str());
    std::fputs("Total\t", record);
    for (int g = 1; g <= data.NOBSGP; ++g)
        std::fprintf(record, "%s\t", data.observation_groups[g].OBGNME.c_str());
    std::fputs("\n", record);
}

void write_sample_row(std::FILE* record, const control_data& data, const std::vector<double>& objective,
                      bool ran) {
    for (int j = 1; j <= data.NPAR; ++j) {
        const parameter_entry& p = data.parameters[j];
        if (is_adjustable_parameter(p)) std::fprintf(record, "%.10E\t", shown_value(p, p.PARVAL1));
    }
    // A sample whose model run failed has no objective function to show.
    for (int g = 0; g <= data.NOBSGP; ++g) {
        if (ran) std::fprintf(record, "%lf\t", objective[g]);
        else std::fputs("failed\t", record);
    }
    std::fputs("\n", record);
    std::fflush(record);
}

void write_search_result(std::FILE* record, const control_data& data, int search, const toolbox_matrix& starts,
                         const toolbox_matrix& objectives, int start, int status, double total,
                         int search_runs, int total_runs) {
    std::fprintf(record, " Results of CT inversion run number %d --->\n\n", search);
    if (status == 0) {
        std::vector<double> start_values(static_cast<std::size_t>(data.NPAR) + 1, 0.0);
        for (int j = 1; j <= data.NPAR; ++j) start_values[j] = starts[j][start];
        std::vector<double> start_objective(static_cast<std::size_t>(data.NOBSGP) + 1, 0.0);
        for (int g = 0; g <= data.NOBSGP; ++g) start_objective[g] = objectives[g][start];
        std::vector<double> end_objective = group_objectives(data);
        end_objective[0] = total;
        write_search_blocks(record, data, start_values, start_objective, end_objective,
                            search_block_numbers::exponent);
    } else {
        // The record's parameter values and objective functions belong to no
        // finished search: showing them as this search's result would mislead.
        std::fprintf(record, "     The local search failed (status %d) and gives no result.\n", status);
        std::fputs("\n\n", record);
    }
    std::fprintf(record, " Number of model runs for latest CT run   = %d\n", search_runs);
    std::fprintf(record, " Total number of model calls so far       = %d\n", total_runs);
    std::fputs("\n\n", record);
    std::fputs("\n\n", record);
    std::fflush(record);
}

}  // namespace

int read_trajectory_input(const std::string& file_name, trajectory_input& input) {
    std::FILE* raw = nullptr;
    if (open_tool_file(raw, file_name, "r") != 0) return 1;
    const stream_handle file(raw);
    std::string words[6];
    char buffer[256];
    for (std::string& word : words) {
        if (std::fscanf(file.get(), "%255s", buffer) != 1) {
            print_error("Error: the file %s holds fewer than six values: the seed option (Y or N), the random "
                        "seed, the number of pre-inversion runs, the maximum number of local searches, the number "
                        "of searches without improvement that ends the search and the improvement fraction judged "
                        "negligible.\n",
                        file_name.c_str());
            return 1;
        }
        word = buffer;
    }
    constexpr long long int_max = std::numeric_limits<int>::max();
    long long whole = 0;
    input.seed_option = words[0];
    if (!parse_whole(words[1], 0, std::numeric_limits<std::uint32_t>::max(), whole))
        return refuse_input_value("random seed", "a whole number from 0 to 4294967295", words[1]);
    input.seed = static_cast<std::uint32_t>(whole);
    if (!parse_whole(words[2], 1, int_max, whole))
        return refuse_input_value("number of pre-inversion runs", "a whole number of at least 1", words[2]);
    input.samples = static_cast<int>(whole);
    if (!parse_whole(words[3], 1, int_max, whole))
        return refuse_input_value("maximum number of local searches", "a whole number of at least 1", words[3]);
    input.max_searches = static_cast<int>(whole);
    if (!parse_whole(words[4], 0, int_max, whole))
        return refuse_input_value("number of searches without improvement", "a whole number of at least 0",
                                  words[4]);
    input.unimproved_limit = static_cast<int>(whole);
    char* end = nullptr;
    input.negligible_fraction = std::strtod(words[5].c_str(), &end);
    if (*end != '\0' || !std::isfinite(input.negligible_fraction) || input.negligible_fraction < 0.0)
        return refuse_input_value("improvement fraction", "a number of at least 0", words[5]);
    return 0;
}

void book_search_result(search_progress& progress, int search, double total, double negligible_fraction) {
    if (progress.has_best)
        progress.unimproved = total < (1.0 - negligible_fraction) * progress.best_total ? 0 : progress.unimproved + 1;
    else
        progress.unimproved = std::isfinite(total) ? 0 : progress.unimproved + 1;
    if (std::isfinite(total) && (!progress.has_best || progress.best_total > total)) {
        progress.has_best = true;
        progress.best_total = total;
        progress.best_search = search;
    }
}

int choose_trajectory_start(const control_data& data, const toolbox_matrix& starts,
                            const std::vector<double>& totals, const std::vector<int>& order, int candidates,
                            const std::vector<char>& used, const toolbox_matrix& points, int point_count) {
    auto farthest = [&](bool only_ran) {
        int chosen = 0;
        double largest = -1.0;
        for (int rank = 1; rank <= candidates; ++rank) {
            const int c = order[rank];
            if (used[c] || (only_ran && !std::isfinite(totals[c]))) continue;
            for (int p = 1; p <= point_count; ++p) {
                double sum = 0.0;
                for (int j = 1; j <= data.NPAR; ++j) {
                    const parameter_entry& q = data.parameters[j];
                    const double range = q.PARUBND - q.PARLBND;
                    if (!is_adjustable_parameter(q) || range == 0.0) continue;
                    const double step = (starts[j][c] - points[j][p]) / range;
                    sum += step * step;
                }
                if (sum > largest) {
                    largest = sum;
                    chosen = c;
                }
            }
        }
        return chosen;
    };
    const int chosen = farthest(true);
    return chosen != 0 ? chosen : farthest(false);
}

int slm_mub_ms2(int argc, char** argv, run_console model_runs) {
    static constexpr search_tool_texts tool{
        "slm_mub_ms2",
        "Usage: zavro -tr control_file",
        // A restart would make every sample run and every search resume one
        // interrupted search: the global search cannot be continued.
        false,
        "",  // printed before tr.in is read
        "Currently, the slm_mub_ms2 does not support prediction capabilities.\n"
        "Please change the PESTMODE parameter in the input control\n"
        "file to 'estimation' and recommence execution of slm_mub_ms2.\n",
        input_file_name,
        {tool_record_name, seeds_file_name},
    };
    std::fputs("\nUsing the trajectory repulsion stochastic global optimization method,\n"
               "as implemented directly in ZAVRO, to calibrate the current ZAVRO model.\n"
               "Trajectory repulsion uses the (Secant) Levenberg-Marquardt local search method,\n"
               "as implemented directly in ZAVRO, for local search.\n",
               stdout);
    // The settings are taken before the case files are opened, so that a
    // missing or wrong tr.in leaves the files of an earlier run intact.
    trajectory_input input;
    if (!search_arguments_valid(argc, argv, tool) || read_trajectory_input(input_file_name, input) != 0) return 1;
    search_frame frame;
    if (int status = open_search_frame(argc, argv, tool, frame); status != 0) return status;
    frame.data.model_runs = model_runs;
    control_data& data = frame.data;
    print_seed_option_notice();
    std::FILE* raw_record = nullptr;
    if (open_tool_file(raw_record, tool_record_name, "w") != 0) return 1;
    const std::unique_ptr<std::FILE, record_closer> record_file(raw_record);
    std::FILE* record = record_file.get();
    sample_seed_source seeds(input.seed, input.seed_option);
    if (seeds.open() != 0) return 1;

    // The later searches start from the best samples not used before, so
    // there are never more searches than samples.
    const int N = input.samples;
    const int M = std::min(input.max_searches, N);
    std::string clamp_warning;
    if (M < input.max_searches) {
        clamp_warning = "Warning: the maximum number of CT inversions (" + std::to_string(input.max_searches) +
                        ") exceeds the number of pre-inversion runs (" + std::to_string(N) + "); at most " +
                        std::to_string(M) + " are carried out.\n";
        std::fputs(clamp_warning.c_str(), stdout);
    }
    // Each search records its start and at most NOPTMAX - 1 points on its
    // way; the column count must be an int.
    const long long point_columns = (std::max(data.NOPTMAX, 0) + 1LL) * M;
    if (point_columns > std::numeric_limits<int>::max()) {
        print_error("Error: NOPTMAX %d with %d local searches asks for more search path points than can be held.\n",
                    data.NOPTMAX, M);
        return 1;
    }
    // Every seed is at hand before the first model run: a seeds file that
    // ends early stops the tool before any sample is spent.
    std::vector<int> sample_seeds = ivector(1, N);
    for (int i = 1; i <= N; ++i)
        if (seeds.next(sample_seeds[i]) != 0) return 1;

    global_search_progress progress_line(
        "trajectory repulsion",
        format_text("%d sample runs, then at most %d local searches from the best samples", N, M));
    const double saved_lambda = data.RLAMBDA1;
    toolbox_matrix starts = matrix(1, data.NPAR, 1, N);
    toolbox_matrix objectives = matrix(0, data.NOBSGP, 1, N);
    std::vector<double> totals = dvector(N);
    std::vector<double> objective;
    {
        // The samples' runs stand side by side when the workers allow; the
        // runs not taken when the stop file ends the sampling are dropped.
        sample_runs_ahead runs_ahead(
            data, N,
            [&](int k, int& seed) {
                seed = sample_seeds[k + 1];
                return true;
            },
            frame.files.record);
        for (int i = 1; i <= N; ++i) {
            randomize_start_parameters(data, sample_seeds[i]);
            refresh_tied_parameters(data);
            for (int j = 1; j <= data.NPAR; ++j) starts[j][i] = data.parameters[j].PARVAL1;
            const bool ran = run_start_point(argc, argv, frame, objective, runs_ahead.prefetched()) == 0;
            for (int g = 0; g <= data.NOBSGP; ++g) objectives[g][i] = objective[g];
            totals[i] = objective[0];
            if (i == 1) write_sample_header(record, data, input, frame.names.case_name.c_str(), clamp_warning);
            write_sample_row(record, data, objective, ran);
            progress_line.sample_done(i, N);
            if (stop_file_present()) {
                report_global_stop(record, "trajectory repulsion", "after pre-inversion run", i, N);
                return 0;
            }
        }
    }
    std::vector<int> order = ivector(1, N);
    indexx(N, totals, order);

    std::fputs("\n\n                   RESULTS OF CT OPTIMIZATION RUNS\n\n\n", record);
    toolbox_matrix points = matrix(1, data.NPAR, 1, static_cast<int>(point_columns));
    int point_count = 0;
    std::vector<char> used(static_cast<std::size_t>(N) + 1, 0);
    search_progress progress;
    best_search_set best;
    int total_runs = N;
    for (int k = 1;; ++k) {
        data.RLAMBDA1 = saved_lambda;
        const int start =
            k == 1 ? order[1] : choose_trajectory_start(data, starts, totals, order, M, used, points, point_count);
        used[start] = 1;
        ++point_count;
        for (int j = 1; j <= data.NPAR; ++j) {
            data.parameters[j].PARVAL1 = starts[j][start];
            points[j][point_count] = starts[j][start];
        }
        int search_runs = 0;
        progress_line.search_starting(k, M, false);
        const int status = run_lm_inversion_tr(argc, argv, data, frame.names, frame.files, frame.template_files,
                                               frame.instruction_files, points, point_count, search_runs);
        total_runs += search_runs;
        if (stop_file_present()) {
            report_global_stop(record, "trajectory repulsion", "during search", k, M);
            return write_best_search_set(frame, best);
        }

        double total = std::numeric_limits<double>::infinity();
        if (status == 0) {
            total = 0.0;
            for (int g = 1; g <= data.NOBSGP; ++g) total += data.observation_groups[g].group_phi;
        }
        write_search_result(record, data, k, starts, objectives, start, status, total, search_runs, total_runs);
        book_search_result(progress, k, total, input.negligible_fraction);
        best.offer(data, k, total);
        progress_line.search_done(k, M, false, total, best.found ? best.total : std::numeric_limits<double>::infinity());
        if (progress.unimproved >= input.unimproved_limit || k >= M) break;
    }

    std::fputs("\n\n\n\n                   RESULTS OF GLOBAL SEARCH PROCESS\n\n", record);
    if (!progress.has_best) {
        std::fputs("Every local search failed: the global search process yielded no objective function value.\n\n",
                   record);
        print_error("\nError: every local search of the trajectory repulsion failed; see %s.\n", tool_record_name);
        return 1;
    }
    std::fprintf(record, "The global search process yielded a total objective function value of %lf\n",
                 progress.best_total);
    std::fprintf(record, "This value was obtained from inversion run number %d\n\n", progress.best_search);
    return write_best_search_set(frame, best);
}

}  // namespace zavro
