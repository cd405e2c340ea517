// The multistart global search ("-ms"): N random start points within the
// parameter bounds, one model run at each (the pre-inversion runs), then a
// full local search from every one of them, each search's start and end
// reported in the tool's record file "slm_mub_ms1.rec".
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/front_ends.hpp"
#include "calibration/lm_driver.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/run_pool.hpp"
#include "calibration/search_frame.hpp"
#include "calibration/side_searches.hpp"
#include "calibration/start_sampling.hpp"
#include "calibration/toolbox_numerics.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/interrupts.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/process_context.hpp"
#include "core/base/console.hpp"

namespace zavro {

namespace {

constexpr const char* input_file_name = "ms.in";
constexpr const char* record_file_name = "slm_mub_ms1.rec";
constexpr const char* sample_values_file_name = "parameters.prn";
constexpr double infinity = std::numeric_limits<double>::infinity();

struct multistart_input {
    std::uint32_t seed = 0;  // first state of the seed sequence
    int sample_count = 0;    // N: pre-inversion runs, and searches
};

// The tool's own streams, closed once however the tool ends.
struct multistart_files {
    std::FILE* record = nullptr;         // slm_mub_ms1.rec
    std::FILE* sample_values = nullptr;  // parameters.prn

    multistart_files() = default;
    multistart_files(const multistart_files&) = delete;
    multistart_files& operator=(const multistart_files&) = delete;
    ~multistart_files() { close(); }
    void close() {
        close_written_stream(record, record_file_name);
        close_written_stream(sample_values, sample_values_file_name);
        record = sample_values = nullptr;
    }
};

// The next whitespace-separated word of `text` from `at`, or "".
std::string_view next_word(std::string_view text, std::size_t& at) {
    const char* blanks = " \t\r\n\f\v";
    const std::size_t start = text.find_first_not_of(blanks, at);
    if (start == std::string_view::npos) {
        at = text.size();
        return {};
    }
    const std::size_t end = std::min(text.find_first_of(blanks, start), text.size());
    at = end;
    return text.substr(start, end - start);
}

enum class file_read { done, not_opened, failed };

// The whole of the file `name` into `text`.
file_read read_whole_file(const char* name, std::string& text) {
    std::FILE* file = std::fopen(name, "r");
    if (file == nullptr) return file_read::not_opened;
    char buffer[4096];
    for (std::size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, read);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? file_read::failed : file_read::done;
}

// "ms.in": the random seed (0 to 2^32 - 1) and N (at least 1), free format.
// Returns "", or the message that names the file and the value.
std::string read_multistart_input(multistart_input& input) {
    const std::string file_name = input_file_name;
    std::string text;
    switch (read_whole_file(input_file_name, text)) {
    case file_read::not_opened:
        return "Error: cannot open the multistart input file " + file_name +
               "; it must hold the random seed and the number of pre-inversion runs.\n";
    case file_read::failed: return "Error: cannot read the multistart input file " + file_name + "\n";
    case file_read::done: break;
    }

    // Free format: the two numbers may stand on one line or on two.
    const char* kind = "the multistart input file";
    std::size_t at = 0;
    const std::string_view seed_word = next_word(text, at);
    const number_range seed_range{0.0, 4294967295.0};
    double seed = 0.0;
    number_fault fault = read_finite_number(seed_word, seed, seed_range);
    if (fault == number_fault::none && seed != std::trunc(seed)) fault = number_fault::not_whole;
    if (fault != number_fault::none)
        return number_refusal(kind, file_name, 0, "the random seed", seed_word, fault, seed_range);
    const std::string_view count_word = next_word(text, at);
    int count = 0;
    fault = read_whole_number(count_word, count, positive_whole);
    if (fault != number_fault::none)
        return number_refusal(kind, file_name, 0, "the number of pre-inversion runs", count_word, fault,
                              positive_whole);
    input.seed = static_cast<std::uint32_t>(seed);
    input.sample_count = count;
    return {};
}

double real_of(const parameter_entry& parameter, double stored) {
    return real_value(stored, parameter.PARTRANS == "log");
}

void write_tool_record_header(std::FILE* record, const multistart_input& input, const control_data& data,
                              const case_file_names& names) {
    std::fputs("                        CT_MS1 CONTROL INFORMATION\n\n", record);
    std::fprintf(record, "Input unsigned long random seed                             : %u\n", input.seed);
    std::fprintf(record, "Number of pre-inversion runs to carry out                   : %d\n", input.sample_count);
    std::fprintf(record, "Name of existing control file : %s\n\n", names.case_name.c_str());
    std::fputs("                   RESULTS OF PRE-INVERSION SAMPLE RUNS\n\n", record);
    for (int j = 1; j <= data.NPAR; ++j)
        if (is_adjustable_parameter(data.parameters[j]))
            std::fprintf(record, "%s\t", data.parameters[j].PARNME.c_str());
    std::fputs("Total\t", record);
    for (int g = 1; g <= data.NOBSGP; ++g) std::fprintf(record, "%s\t", data.observation_groups[g].OBGNME.c_str());
    std::fputs("\n", record);
}

// A sample's row: the values it was drawn with and the objective functions
// of its run (+infinity, and a note, when the run failed).
void write_sample_row(std::FILE* record, const control_data& data, const double* start, const double* objective,
                      bool failed) {
    for (int j = 1; j <= data.NPAR; ++j)
        if (is_adjustable_parameter(data.parameters[j]))
            std::fprintf(record, "%lf\t", real_of(data.parameters[j], start[j]));
    for (int g = 0; g <= data.NOBSGP; ++g) std::fprintf(record, "%lf\t", objective[g]);
    if (failed) std::fputs("the model run failed", record);
    std::fputs("\n", record);
}

// Every parameter's value, the real value of a "log" one.
void write_sample_values(std::FILE* file, const control_data& data) {
    for (int j = 1; j <= data.NPAR; ++j) std::fprintf(file, "%.12E\t", parameter_real_value(data.parameters[j]));
    std::fputs("\n", file);
}

void write_search_section(std::FILE* record, int number, const control_data& data, const double* start,
                          const double* start_objective, const std::vector<double>& objective, bool failed) {
    std::fprintf(record, " Results of CT inversion run number %d --->\n\n", number);
    if (failed)
        std::fputs("     This search failed (see the console): its optimised objective functions are set to "
                   "infinity,\n     and its optimised parameter values are those it ended with.\n\n",
                   record);
    write_search_blocks(record, data, std::vector<double>(start, start + data.NPAR + 1),
                        std::vector<double>(start_objective, start_objective + data.NOBSGP + 1), objective,
                        search_block_numbers::fixed);
}

enum class sampling_end { done, stopped, failed };

// The N samples and their pre-inversion runs, each sample's values into row
// i of `starts` and its objective functions into row i of
// `start_objectives`. The runs stand side by side when the workers allow;
// every file row and console line still comes in the sample's turn.
sampling_end run_samples(int argc, char** argv, search_frame& frame, const multistart_input& input,
                         multistart_files& files, sample_seed_source& seeds, toolbox_matrix& starts,
                         toolbox_matrix& start_objectives, global_search_progress& progress) {
    control_data& data = frame.data;
    const int n = input.sample_count;
    std::FILE* record = files.record;
    std::vector<double> objective;
    sample_runs_ahead runs_ahead(data, n,
                                 [&](int k, int& seed) { return seeds.peek(k, seed) == 0; }, frame.files.record);
    for (int i = 1; i <= n; ++i) {
        int sample_seed = 0;
        if (seeds.next(sample_seed) != 0) return sampling_end::failed;
        randomize_start_parameters(data, sample_seed);
        refresh_tied_parameters(data);
        write_sample_values(files.sample_values, data);
        std::fflush(files.sample_values);
        for (int j = 1; j <= data.NPAR; ++j) starts[i][j] = data.parameters[j].PARVAL1;

        const bool failed = run_start_point(argc, argv, frame, objective, runs_ahead.prefetched()) != 0;
        for (int g = 0; g <= data.NOBSGP; ++g) start_objectives[i][g] = objective[g];
        if (failed && !interrupt_requested())
            std::printf("\nThe model run at sample %d failed: its objective functions count as infinite, and the "
                        "search from it is still made.\n\n",
                        i);
        if (i == 1) write_tool_record_header(record, input, data, frame.names);
        write_sample_row(record, data, starts[i], start_objectives[i], failed);
        std::fflush(record);
        progress.sample_done(i, n);
        if (stop_file_present()) {
            report_global_stop(record, "multistart", "after pre-inversion run", i, n);
            return sampling_end::stopped;
        }
    }
    return sampling_end::done;
}

// The samples and their pre-inversion runs, then a search from each. Returns
// 0 when the tool ran to its end or was stopped through the stop file,
// otherwise 1 after a message.
int run_multistart(int argc, char** argv, search_frame& frame, const multistart_input& input,
                   multistart_files& files) {
    control_data& data = frame.data;
    const int n = input.sample_count;
    const double initial_lambda = data.RLAMBDA1;
    sample_seed_source seeds(input.seed, "Y");
    if (seeds.open() != 0) return 1;
    toolbox_matrix starts = matrix(1, n, 1, data.NPAR);
    toolbox_matrix start_objectives = matrix(1, n, 0, data.NOBSGP);
    std::vector<double> objective;
    std::FILE* record = files.record;
    global_search_progress progress(
        "multistart", format_text("%d sample runs, then a local search from each of the %d samples", n, n));

    switch (run_samples(argc, argv, frame, input, files, seeds, starts, start_objectives, progress)) {
    case sampling_end::failed: return 1;
    case sampling_end::stopped: return 0;
    case sampling_end::done: break;
    }

    std::fputs("\n\n                   RESULTS OF CT OPTIMIZATION RUNS\n\n\n", record);
    const auto start_search = [&](int number) {
        data.RLAMBDA1 = initial_lambda;
        for (int j = 1; j <= data.NPAR; ++j) data.parameters[j].PARVAL1 = starts[number][j];
    };
    // The searches are independent of one another: side by side, each in a
    // process of its own (not with a post-run command, which may write
    // files that every run shares), and taken in order. Each has its share
    // of the workers for the runs it makes side by side (its Jacobian's, its
    // lambda trials), and the workers of searches that ended go to those
    // still running.
    const int workers = has_post_run_command(data) ? 1 : worker_count(process_context.parallel_runs, n);
    const int all_workers = worker_count(process_context.parallel_runs, 1L << 30);
    std::optional<side_searches> beside;
    if (workers > 1)
        beside.emplace(frame, workers, all_workers, n,
                       [&](int number, const case_file_names& names, const lm_case_files& search_files,
                           const search_beside_others& others) {
                           start_search(number);
                           return run_lm_inversion(argc, argv, data, names, search_files, frame.template_files,
                                                   frame.instruction_files, nullptr, &others);
                       });
    if (beside && !beside->usable()) beside.reset();
    best_search_set best;
    for (int number = 1; number <= n; ++number) {
        start_search(number);
        int status = 1;
        std::vector<double> end_objective;  // of a search made beside others
        if (beside) {
            const side_search_end end = beside->take(number);
            if (end.whole) {
                for (int j = 1; j <= data.NPAR; ++j) data.parameters[j].PARVAL1 = end.values[j];
                end_objective = end.objective;
                status = end.status;
            } else {
                print_error("Error: the process of search %d ended by %s before it gave its results\n", number,
                            end.how_it_ended.c_str());
                if (!end.folder_trouble.empty()) {
                    print_error("  (Its messages are lost: %s.)\n", end.folder_trouble.c_str());
                    if (record != nullptr)
                        std::fprintf(record, "\nThe process of search %d ended by %s before it gave its results: %s.\n",
                                     number, end.how_it_ended.c_str(), end.folder_trouble.c_str());
                }
            }
        } else {
            progress.search_starting(number, n, true);
            status = run_lm_inversion(argc, argv, data, frame.names, frame.files, frame.template_files,
                                      frame.instruction_files);
        }
        if (stop_file_present()) {
            report_global_stop(record, "multistart", "during search", number, n);
            files.close();
            return write_best_search_set(frame, best);
        }
        // A failed search leaves the objective functions of whatever run came
        // last: they are not this search's result.
        objective.assign(static_cast<std::size_t>(data.NOBSGP) + 1, infinity);
        if (status == 0) {
            objective = beside ? end_objective : group_objectives(data);
        } else {
            std::printf("\nSearch %d of the multistart failed; the next search follows.\n\n", number);
        }
        write_search_section(record, number, data, starts[number], start_objectives[number], objective, status != 0);
        std::fflush(record);
        best.offer(data, number, objective[0]);
        progress.search_done(number, n, true, objective[0],
                             best.found ? best.total : std::numeric_limits<double>::infinity());
    }

    files.close();
    // Nothing was calibrated when every search failed.
    if (!best.found) {
        print_error("\nError: every local search of the multistart failed; see %s.\n", record_file_name);
        return 1;
    }
    return write_best_search_set(frame, best);
}

}  // namespace

int slm_mub_ms1(int argc, char** argv, run_console model_runs) {
    static constexpr search_tool_texts tool{
        "slm_mub_ms1",
        "Usage: zavro -ms control_file",
        false,  // each search starts afresh from its sample: there is no search to restart
        "\nUsing the multistart stochastic global optimization method,\n"
        "as implemented directly in ZAVRO, to calibrate the current ZAVRO model.\n"
        "Multistart uses the (Secant) Levenberg-Marquardt local search method,\n"
        "as implemented directly in ZAVRO, for local search.\n\n",
        "Currently, the slm_mub_ms1 does not support prediction capabilities.\n"
        "Please change the PESTMODE parameter in the input control\n"
        "file to 'estimation' and recommence execution of slm_mub_ms1.\n",
        input_file_name,
        {record_file_name, sample_values_file_name, seeds_file_name},
    };
    // The input file is read before the frame opens the case files, so that a
    // refused run leaves the files of an earlier run as they were.
    multistart_input input;
    if (!search_arguments_valid(argc, argv, tool)) {
        std::fputs(tool.introduction, stdout);
        return 1;
    }
    if (const std::string error = read_multistart_input(input); !error.empty()) {
        std::fputs(tool.introduction, stdout);
        print_error("%s", error.c_str());
        return 1;
    }
    search_frame frame;
    if (int status = open_search_frame(argc, argv, tool, frame); status != 0) return status;
    frame.data.model_runs = model_runs;
    multistart_files files;
    if (open_tool_file(files.record, record_file_name, "w") != 0 ||
        open_tool_file(files.sample_values, sample_values_file_name, "w") != 0)
        return 1;
    return run_multistart(argc, argv, frame, input, files);
}

}  // namespace zavro
