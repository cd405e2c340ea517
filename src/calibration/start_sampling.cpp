// The random start points of the toolbox's global searches.
#include "calibration/start_sampling.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "calibration/lm_driver.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/run_pool.hpp"
#include "core/base/interrupts.hpp"
#include "core/base/console.hpp"
#include "core/base/process_context.hpp"

namespace zavro {

int seed_sequence::next_sample_seed() {
    state = state * 1664525u + 1013904223u;  // modulo 2^32 by unsigned wrap-around
    return static_cast<int>(std::trunc(-0.5 * static_cast<double>(state)));
}

double toolbox_uniform_random(shuffled_uniform_generator& generator) { return shuffled_uniform(generator); }

int randomize_start_parameters(control_data& data, int& sample_seed) {
    shuffled_uniform_generator generator;
    generator.state = sample_seed;
    for (int j = 1; j <= data.NPAR; ++j) {
        parameter_entry& p = data.parameters[j];
        if (!is_adjustable_parameter(p)) continue;
        const double u = toolbox_uniform_random(generator);
        if (p.PARTRANS == "log") {
            const double lower = std::pow(10.0, p.PARLBND);
            const double upper = std::pow(10.0, p.PARUBND);
            p.PARVAL1 = std::log10(lower + (upper - lower) * u);
        } else {
            p.PARVAL1 = p.PARLBND + (p.PARUBND - p.PARLBND) * u;
        }
    }
    sample_seed = generator.state;
    return 0;
}

sample_seed_source::sample_seed_source(std::uint32_t seed, const std::string& option) : option_(option) {
    sequence_.state = seed;
}

sample_seed_source::~sample_seed_source() {
    if (file_ != nullptr) std::fclose(file_);
}

int sample_seed_source::open() {
    if (option_ != "Y" && option_ != "N") return 0;
    return open_tool_file(file_, seeds_file_name, option_ == "Y" ? "w" : "r");
}

sample_seed_source::drawn_seed sample_seed_source::draw() {
    drawn_seed drawn;
    drawn.seed = sequence_.next_sample_seed();
    // A file that ends (or holds something else) gives no seed here nor
    // after: the reading does not move on.
    if (option_ == "N") drawn.missing = std::fscanf(file_, "%d", &drawn.seed) != 1;
    return drawn;
}

int sample_seed_source::peek(int ahead, int& sample_seed) {
    while (static_cast<int>(ahead_.size()) <= ahead) ahead_.push_back(draw());
    const drawn_seed& drawn = ahead_[static_cast<std::size_t>(ahead)];
    sample_seed = drawn.seed;
    return drawn.missing ? 1 : 0;
}

int sample_seed_source::next(int& sample_seed) {
    drawn_seed drawn;
    if (ahead_.empty()) {
        drawn = draw();
    } else {
        drawn = ahead_.front();
        ahead_.pop_front();
    }
    // The samples of an earlier run are repeated only with all its seeds:
    // a file that ends early must not fall back on other samples.
    if (drawn.missing) {
        print_error("Error: the seeds file %s holds fewer seeds than the samples asked for.\n", seeds_file_name);
        return 1;
    }
    sample_seed = drawn.seed;
    if (option_ == "Y") {
        std::fprintf(file_, "%d\n", sample_seed);
        std::fflush(file_);
    }
    return 0;
}

void print_seed_option_notice() {
    std::printf("This program will either generate or read seeds associated with\n");
    std::printf("random sampling - the ability to read thus precludes having\n");
    std::printf("to recompute previously computed pre-inversion runs.\n\n");
}

int run_start_point(int argc, char** argv, search_frame& frame, std::vector<double>& objective,
                    prefetched_runs* prefetched) {
    control_data& data = frame.data;
    refresh_tied_parameters(data);
    // An interrupt ends the search without a failure once the run has begun,
    // but before its outputs are read: the groups' objective functions would
    // still be the previous sample's. Left unset, they fail this sample.
    for (int g = 1; g <= data.NOBSGP; ++g)
        data.observation_groups[g].group_phi = std::numeric_limits<double>::quiet_NaN();
    const int saved_noptmax = data.NOPTMAX;
    data.NOPTMAX = 0;
    const int status = run_lm_inversion(argc, argv, data, frame.names, frame.files, frame.template_files,
                                        frame.instruction_files, prefetched);
    data.NOPTMAX = saved_noptmax;

    objective.assign(static_cast<std::size_t>(data.NOBSGP) + 1, std::numeric_limits<double>::infinity());
    if (status != 0) return status;
    for (int g = 1; g <= data.NOBSGP; ++g)
        if (std::isnan(data.observation_groups[g].group_phi)) return 1;
    objective = group_objectives(data);
    return 0;
}

sample_runs_ahead::sample_runs_ahead(control_data& data, int count,
                                     const std::function<bool(int, int&)>& seed_of, std::FILE* record) {
    const int asked = process_context.parallel_runs;
    if (asked == 1 || count < 2 || has_post_run_command(data)) return;
    std::vector<std::string> lines;
    std::vector<double> held(static_cast<std::size_t>(data.NPAR) + 1, 0.0);
    for (int j = 1; j <= data.NPAR; ++j) held[j] = data.parameters[j].PARVAL1;
    for (int k = 0; k < count; ++k) {
        int seed = 0;
        if (!seed_of(k, seed)) break;
        randomize_start_parameters(data, seed);
        refresh_tied_parameters(data);
        lines.push_back(values_file_text(data, lm_run_values::current));
    }
    for (int j = 1; j <= data.NPAR; ++j) data.parameters[j].PARVAL1 = held[j];
    if (lines.size() < 2) return;

    const int workers = worker_count(asked, static_cast<long>(lines.size()));
    if (workers < 2) return;
    pool_ = std::make_unique<run_pool>(pool_runs::search_runs, workers, data.project_file, data.model_runs);
    pool_->note_lost_messages_in(record);
    queued_.pool = pool_.get();
    for (std::string& line : lines) {
        pool_->submit_values_line(line);
        queued_.values_lines.push_back(std::move(line));
    }
}

// The pool's destructor drops the runs not taken.
sample_runs_ahead::~sample_runs_ahead() = default;

bool stop_file_present() {
    if (interrupt_requested()) return true;
    std::FILE* file = std::fopen("pest.stp", "r");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

void report_global_stop(std::FILE* record, const char* what, const char* where, int number, int count) {
    for (std::FILE* out : {stdout, record}) {
        if (interrupt_requested())
            std::fprintf(out, "\nThe %s was interrupted by %s %s %d of %d.\n", what, interrupt_signal_name(), where,
                         number, count);
        else
            std::fprintf(out, "\nThe %s was stopped through the stop file pest.stp %s %d of %d.\n", what, where,
                         number, count);
        std::fflush(out);
    }
}

void best_search_set::offer(const control_data& data, int search_number, double search_total) {
    if (found && !(search_total < total)) return;
    if (!std::isfinite(search_total)) return;  // a failed search is never a result
    found = true;
    search = search_number;
    total = search_total;
    values.assign(static_cast<std::size_t>(data.NPAR) + 1, 0.0);
    for (int j = 1; j <= data.NPAR; ++j) values[j] = data.parameters[j].PARVAL1;
}

int write_best_search_set(const search_frame& frame, const best_search_set& best) {
    if (!best.found) return 0;
    if (write_parameter_file(frame.names.parameter_file, frame.data, best.values) != 0) return 1;
    std::printf("\nThe lowest total objective function, %E, came from local search %d; its parameter values are "
                "in %s.\n",
                best.total, best.search, frame.names.parameter_file.c_str());
    print_parameter_set(frame.data, best.values,
                        format_text("Best parameter set, from local search %d, objective function %E:", best.search,
                                    best.total));
    return 0;
}

namespace {

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

global_search_progress::global_search_progress(const char* tool, const std::string& plan)
    : tool_(tool), started_s_(seconds_now()), last_end_s_(started_s_) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", tool_, plan.c_str());
    std::fflush(stderr);
}

double global_search_progress::ended(int phase) {
    const double now = seconds_now();
    if (phase_ != phase) {
        // The phase began when the last run or search of the one before ended.
        phase_ = phase;
        phase_started_s_ = last_end_s_;
        phase_done_ = 0;
    }
    ++phase_done_;
    last_end_s_ = now;
    return now;
}

void global_search_progress::sample_done(int i, int count) {
    const double now = ended(1);
    // The time left as this phase's runs took: the runs still to come.
    const double per_run = (now - phase_started_s_) / phase_done_;
    const std::string left = i < count ? ", about " + clock_text(per_run * (count - i)) + " left" : std::string();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: sample run %d of %d done, %s taken%s\n", tool_, i, count,
                 clock_text(now - started_s_).c_str(), left.c_str());
    std::fflush(stderr);
}

void global_search_progress::search_starting(int k, int count, bool exact) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: local search %d of %s%d starts\n", tool_, k, exact ? "" : "at most ", count);
    std::fflush(stderr);
}

void global_search_progress::search_done(int k, int count, bool exact, double total, double best) {
    const double now = ended(2);
    const double per_search = (now - phase_started_s_) / phase_done_;
    const std::string result = std::isfinite(total) ? format_text("objective function %E", total) : "failed";
    const std::string best_text = std::isfinite(best) ? format_text("%E", best) : std::string("none yet");
    const std::string left = exact && k < count ? ", about " + clock_text(per_search * (count - k)) + " left"
                             : k < count       ? ", at most about " + clock_text(per_search * (count - k)) + " left"
                                               : std::string();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: local search %d of %s%d ended, %s, best so far %s, %s taken%s\n", tool_, k,
                 exact ? "" : "at most ", count, result.c_str(), best_text.c_str(),
                 clock_text(now - started_s_).c_str(), left.c_str());
    std::fflush(stderr);
}

void write_search_blocks(std::FILE* record, const control_data& data, const std::vector<double>& start,
                         const std::vector<double>& start_objective, const std::vector<double>& end_objective,
                         search_block_numbers numbers) {
    const bool fixed = numbers == search_block_numbers::fixed;
    std::fputs("     Parameter values:-\n\n", record);
    std::fputs("         Parameter           Starting parameter  Optimised parameter\n", record);
    std::fputs("         name                value               value\n", record);
    for (int j = 1; j <= data.NPAR; ++j) {
        const parameter_entry& p = data.parameters[j];
        if (!is_adjustable_parameter(p)) continue;
        const double from = real_value(start[j], p.PARTRANS == "log");
        std::fprintf(record, fixed ? "\t%s\t%lf\t%lf\n" : "\t%s\t%.10E\t%.10E\n", p.PARNME.c_str(), from,
                     parameter_real_value(p));
    }
    std::fputs("\n\n     Objective function(s):-\n\n", record);
    std::fputs("         Observation         Starting objective  Optimised objective\n", record);
    std::fputs("         group name          function value      function value\n", record);
    for (int g = 0; g <= data.NOBSGP; ++g)
        std::fprintf(record, fixed ? "\t%s\t%lf\t%lf\n" : "\t%s\t%lE\t%lE\n",
                     g == 0 ? "total" : data.observation_groups[g].OBGNME.c_str(), start_objective[g],
                     end_objective[g]);
    std::fputs("\n\n", record);
}

std::vector<double> group_objectives(const control_data& data) {
    std::vector<double> objective(static_cast<std::size_t>(data.NOBSGP) + 1, 0.0);
    for (int g = 1; g <= data.NOBSGP; ++g) {
        objective[g] = data.observation_groups[g].group_phi;
        objective[0] += objective[g];
    }
    return objective;
}

}  // namespace zavro
