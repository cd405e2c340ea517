// The random start points of the toolbox's global searches: a sequence of
// sample seeds, a uniform draw of every adjustable parameter within its
// bounds from each seed, an optional file of the seeds that lets a later run
// repeat the same samples, and one model run at each start point.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/sce_random.hpp"
#include "calibration/search_frame.hpp"

namespace zavro {

// The seed sequence of one global search: state_i = 1664525 state_(i-1) +
// 1013904223 modulo 2^32, and the sample seed is trunc(-0.5 state_i), a value
// from -2147483647 to 0 (a state <= 0 restarts the uniform generator).
struct seed_sequence {
    std::uint32_t state = 0;
    int next_sample_seed();
};

// A uniform number in (0, 1) from `generator` (the minimal standard
// generator behind its shuffle table; a state <= 0 restarts it).
double toolbox_uniform_random(shuffled_uniform_generator& generator);

// Draws PARVAL1 of every parameter that is neither "tied" nor "fixed",
// uniformly within its bounds (uniform in the real values for a "log"
// parameter, whose value and bounds are held as base-10 logarithms), from a
// generator started at `sample_seed`, which ends as the generator's state.
// Returns 0.
int randomize_start_parameters(control_data& data, int& sample_seed);

// Where the sample seeds come from and go to: the sequence alone, or the
// sequence written to "RandomNumberSeeds.prn" ("Y"), or the seeds read back
// from that file ("N", one per sample, repeating the samples of a "Y" run).
class sample_seed_source {
public:
    sample_seed_source(const sample_seed_source&) = delete;
    sample_seed_source& operator=(const sample_seed_source&) = delete;
    sample_seed_source(std::uint32_t seed, const std::string& option);
    ~sample_seed_source();

    // Opens the seeds file as the option asks. Returns 0, or 1 after a
    // message naming the file.
    int open();
    // The next sample seed, written to the seeds file with option "Y".
    // Returns 0, or 1 after a message when the seeds file ends or holds
    // something other than a seed.
    int next(int& sample_seed);
    // The seed that `next` will give `ahead` calls after its next one (0:
    // at its next call), drawn now and written nowhere: `next` gives it,
    // writes it or reports its absence in its turn. Returns 0, or 1
    // (without a message) when the seeds file has no seed there.
    int peek(int ahead, int& sample_seed);

private:
    struct drawn_seed {
        int seed = 0;
        bool missing = false;  // the seeds file ended, or held no seed, here
    };
    // The next seed of the sequence or of the file; nothing is written.
    drawn_seed draw();

    seed_sequence sequence_;
    std::string option_;
    std::FILE* file_ = nullptr;
    std::deque<drawn_seed> ahead_;  // drawn by `peek`, not yet given by `next`
};

// The name of the seeds file.
inline constexpr const char* seeds_file_name = "RandomNumberSeeds.prn";

// Prints the three lines that tell the user the seeds may be written or read.
void print_seed_option_notice();

// One model run at PARVAL1: a search without passes (NOPTMAX 0) from the
// current values, after the tied parameters are moved with their parents.
// Fills objective[0] with the total objective function and objective[g]
// with observation group g's. A run that fails leaves +infinity in every
// entry, so that the sample ranks after every sample that ran and is never
// taken for a good one. Returns the run's status.
// With `prefetched`, the run is taken from the runs queued ahead of it when
// the first of them carries its values file.
int run_start_point(int argc, char** argv, search_frame& frame, std::vector<double>& objective,
                    prefetched_runs* prefetched = nullptr);

// The model runs of the samples a global search is about to draw, queued in
// a pool of workers ahead of their turn so that they stand side by side.
// Each sample's values are drawn now only to know its values file: nothing
// is written or printed until the tool reaches the sample and draws it
// again, and `run_start_point` then takes the run queued with those values.
// The runs not taken when the object ends (a stop file, an interrupt, a
// missing seed) are dropped unseen. "-workers 1", a single sample, or a
// post-run command after every run (it may write names the runs share, or
// change what the next run reads) keeps every run in the tool's process.
class sample_runs_ahead {
public:
    // Queues the runs of the next `count` samples, the k-th (from 0) drawn
    // from the seed `seed_of(k, seed)` gives; a seed that cannot be had
    // (false) ends the queue there, since the tool stops at it. PARVAL1 is
    // left as it was. A run whose messages were lost (the workers' folder
    // full or removed) is said in `record` too (the search's record file,
    // where the sample's run writes), as on the console.
    sample_runs_ahead(control_data& data, int count,
                      const std::function<bool(int, int&)>& seed_of, std::FILE* record);
    ~sample_runs_ahead();
    sample_runs_ahead(const sample_runs_ahead&) = delete;
    sample_runs_ahead& operator=(const sample_runs_ahead&) = delete;

    // The runs to hand to `run_start_point`: null when they are made in the
    // tool's own process.
    prefetched_runs* prefetched() { return pool_ != nullptr ? &queued_ : nullptr; }

private:
    std::unique_ptr<run_pool> pool_;
    prefetched_runs queued_;
};

// A stop request ("pest.stp") ends the local search it comes in and stays
// in place: a global search that finds it after a run or a search ends too,
// instead of spending one run on each later search.
bool stop_file_present();

// "The <what> was stopped through the stop file pest.stp <where> <number> of
// <count>." on the console and at the end of the record.
void report_global_stop(std::FILE* record, const char* what, const char* where, int number, int count);

// The parameter set of the search with the lowest total objective function.
struct best_search_set {
    bool found = false;
    int search = 0;
    double total = 0.0;
    std::vector<double> values;  // every parameter's PARVAL1 (1-based), as held

    // Keeps the current PARVAL1 when `total` is the lowest so far.
    void offer(const control_data& data, int search_number, double search_total);
};

// Every search's final run leaves its own end set in the parameter file
// (case.par): after the last search the file gets the best search's set,
// and the console says which search that was. Returns 0, or 1 after a
// message.
int write_best_search_set(const search_frame& frame, const best_search_set& best);

// Where a global search stands, said on standard error (its results on
// standard output and in its files stay as they are): its plan when it
// starts, each sample run and each local search as it ends, and the time
// left as the sample runs and the searches so far took. A count the search
// knows only as a limit is said as "at most".
class global_search_progress {
public:
    // `tool` names the search ("multistart"); `plan` says what it will make.
    global_search_progress(const char* tool, const std::string& plan);
    // Sample run `i` of `count` has ended.
    void sample_done(int i, int count);
    // Local search `k` of `count` (`count` a limit unless `exact`) is starting.
    void search_starting(int k, int count, bool exact);
    // Local search `k` has ended with total objective `total` (infinite when
    // it failed); `best` is the lowest total so far.
    void search_done(int k, int count, bool exact, double total, double best);

private:
    const char* tool_;
    double started_s_ = 0;        // the clock at the search's start, s
    double last_end_s_ = 0;       // the clock when the last sample run or search ended, s
    double phase_started_s_ = 0;  // the clock when the present phase began, s
    int phase_ = 0;               // 1 sample runs, 2 local searches
    int phase_done_ = 0;          // sample runs or searches ended in the present phase
    // Books the end of a sample run (phase 1) or search (2); returns the clock.
    double ended(int phase);
};

// How a local search's result block prints its numbers: "%lf" (multistart,
// MLSL), or "%.10E" for the parameter values and "%lE" for the objective
// functions (trajectory repulsion).
enum class search_block_numbers { fixed, exponent };

// The result block of one local search in a global search's record: the
// heading lines, then each adjustable parameter's start value (`start`,
// 1-based, as held) and optimised PARVAL1, both as the user knows them (10
// raised to a "log" value), then the total and each observation group's
// objective function at the start and at the end (`start_objective` and
// `end_objective`, 0 the total and 1..NOBSGP the groups), and "\n\n".
void write_search_blocks(std::FILE* record, const control_data& data, const std::vector<double>& start,
                         const std::vector<double>& start_objective, const std::vector<double>& end_objective,
                         search_block_numbers numbers);

// The objective functions the last model run left: the total (0) and each
// group's group_phi (1..NOBSGP).
std::vector<double> group_objectives(const control_data& data);

}  // namespace zavro
