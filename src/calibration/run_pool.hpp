// Model runs of a calibration side by side: each trial's run is made by a
// worker process (this program started again in a hidden mode), up to a
// given number at once, and the calibration takes the outcomes back in the
// order the trials were given. A worker makes one run after another, as the
// calibration's own process would, and is sent each run's values through a
// pipe; it shares nothing with the calibration or with the other workers but
// the inputs it reads, so a run that crashes fails only itself (and its
// worker, which is replaced). Its console text goes to files of its own run,
// its simulated values and the names of the files it wrote come back through
// a pipe; its files carry a prefix of their own while runs stand side by
// side, and take the names a run in the calibration's own process would have
// written (the run-number prefix of the calibration) when the run's turn
// comes, so that what is left on disc is what runs one after another leave.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "calibration/calibration_callback.hpp"
#include "calibration/temporary_folders.hpp"

namespace zavro {

class worker_tokens;

// Written names of a worker's run carry run number `worker_index_base` + the
// run's place in its pool: five digits, which no batch or calibration of
// fewer than 10,000 runs writes.
inline constexpr long worker_index_base = 10000;

// A name that the taken runs of a pool gave their files.
struct settled_file {
    std::string name;
    bool appended = false;         // appended to (its first writing), not written anew
    bool unfinished_only = false;  // only ever the set-up output of a run stopped in its set-up
};

// The hidden first argument of a worker process.
inline constexpr const char* calibration_worker_switch = "--calibration-worker";

// The body of a worker process (argv[1] is `calibration_worker_switch`): the
// model runs it is sent on descriptor 4 (their values as bits, so that no
// command-line limit bounds their number), one after another, each outcome
// written to descriptor 3. Returns the process's exit status (0 once the
// calibration has no more runs for it, or after a run that was stopped).
int run_calibration_worker(int argc, char** argv);

// The number of processors this process may run on.
int processors_available();

// The worker count of a calibration: `asked` when the command line gave one
// (at least 1), else the processors available; never more than the runs
// that can stand side by side (`runs`, at least 1).
int worker_count(int asked, long runs);

// What the runs of a pool are: trials of a Monte Carlo or SCE calibration
// (trial values into the replacement list, event results back), or model
// runs of a parameter-estimation search (the line of its values file in place
// of "values.in"; the search reads the outputs back through its instruction
// files once the run's files have their names).
enum class pool_runs { calibration_trials, search_runs };

class run_pool {
public:
    // Runs of `project_path` with the replacement list of `replacement_path`,
    // `workers` at a time, each talking on the console as `console` says.
    run_pool(int workers, std::string replacement_path, std::string project_path, run_console console);
    // Model runs of a parameter-estimation search of `project_path`, `workers`
    // at a time, each talking on the console as `console` says. The files of
    // a run taken get the names without a run number that a run in the
    // search's own process writes.
    run_pool(pool_runs kind, int workers, std::string project_path, run_console console);
    // Stops the runs not taken (a stopped search made them too early) and
    // removes their files.
    ~run_pool();
    run_pool(const run_pool&) = delete;
    run_pool& operator=(const run_pool&) = delete;

    // A search's runs: the files of a run taken get `prefix` in front of
    // their names (a search made beside other searches), while they stand
    // side by side carry run numbers from `index_base` on, which no other
    // live pool's workers use, and every name given is added to `settled`
    // once (when not null). Before the first run.
    void settle_under(std::string prefix, long index_base, std::vector<settled_file>* settled);
    // A search's record file (case.rec), which keeps the warning of a run
    // whose messages were lost as the console does; none when null.
    void note_lost_messages_in(std::FILE* record) { record_ = record; }
    // Spare slots of other searches (their share of the workers, when they
    // have ended): while runs wait to start and its own workers are busy, the
    // pool takes a slot and starts one more at once; it hands each back when
    // no waiting run needs it, and all of them at its end. The runs, their
    // order and their results are the same with or without them.
    void draw_spare_workers_from(worker_tokens* tokens) { tokens_ = tokens; }
    // Takes spare slots, as far as there are any now, until the pool may run
    // `wanted` at once; returns how many it may run at once.
    int widen(int wanted);

    // Queues the run of trial values[1..count]; it starts once a worker is free.
    void submit(const double* values, int count);
    // Queues a search's model run that reads `values_line` as its values file.
    void submit_values_line(std::string values_line);

    // Waits for the earliest run queued and not yet taken, prints its console
    // text, gives its files their names and returns its outcome. After an
    // interrupt no further run starts: a run not started comes back failed.
    trial_run take_next();

    // Drops the earliest run queued and not yet taken, as if it had never
    // been submitted: nothing of it is printed, scored or left on disc. A run
    // not started is forgotten; a running one is stopped, and its files are
    // removed once it has ended (the caller does not wait for it).
    void drop_next();
    // The same for the run at `position` among those waiting (0: the next);
    // the runs after it keep their order. Nothing when there is none.
    void drop(std::size_t position);

    // Runs queued and not yet taken.
    std::size_t waiting() const { return runs_.size(); }

private:
    // A worker process: it makes the runs it is sent, one at a time, until
    // its request pipe closes or a run of it is stopped.
    struct worker_process {
        pid_t pid = -1;
        int request_fd = -1;       // its descriptor 4: the runs it is to make
        int outcome_fd = -1;       // its descriptor 3: names written and results
        std::string pending;       // outcome bytes not yet given to a run
        long run_sequence = -1;    // the run it makes, -1 when idle
        bool stopping = false;     // told to stop: it ends after its run and takes no other
        bool exited = false;
        int status = 0;            // from waitpid
    };

    struct worker_run {
        long sequence = 0;            // order of submission, from 0
        std::vector<double> values;   // 1-based trial values
        int count = 0;
        std::string values_line;      // a search's run: its values file
        bool started = false;
        bool done = false;            // its result came, or its worker ended without one
        bool failed_start = false;    // no worker could be started for it
        pid_t worker_pid = -1;        // the worker that makes it
        int status = 0;               // that worker's end, when it ended during the run
        std::string texts[3];         // its standard output, standard error, outcome records
        std::string messages_lost;    // its console files that were gone when it ended, and why
    };

    bool start(worker_run& run);
    // A worker process started, or -1 after a warning.
    int spawn_worker();
    // Reads what the workers have written, gives each run its records, and
    // reaps the workers that ended; waits up to `timeout_ms` for something.
    void pump(int timeout_ms);
    // The run a worker makes (in the queue or among the dropped), or nullptr.
    worker_run* run_of(long sequence);
    void finish(worker_run& run);
    void stop_worker_of(const worker_run& run, int signal);
    void pass_on_interrupt();
    void remove_files(const worker_run& run);
    // Removes the files of the dropped runs that have ended, and forgets them.
    void clear_dropped();
    int processors_held() const;
    // A spare slot for one more run at once, when there is one.
    bool take_spare();
    // Hands back the spare slots no run uses or waits for.
    void give_back_spare();
    std::string console_file(const worker_run& run, int which) const;

    pool_runs kind_ = pool_runs::calibration_trials;
    int workers_;
    std::string replacement_path_;
    std::string project_path_;
    run_console console_ = run_console::full;  // how the workers' model runs talk on the console
    temporary_folder console_folder_;  // the workers' console files, made with the first worker
    std::deque<worker_run> runs_;  // queued, in order; the front is the next to be taken
    std::deque<worker_run> dropped_;  // dropped while running: stopped, not yet ended
    std::vector<worker_process> processes_;
    long next_sequence_ = 0;
    bool count_warned_ = false;    // the first run says when the list and the values differ in length
    std::string settled_prefix_;   // a search's runs: in front of the names their files take
    long index_base_ = worker_index_base;  // run number of the first run's files while side by side
    std::vector<settled_file>* settled_ = nullptr;  // the names given, when asked for
    std::FILE* record_ = nullptr;  // a search's record, for the warnings of lost messages
    worker_tokens* tokens_ = nullptr;  // spare slots of other searches, when they are shared
    int spare_held_ = 0;           // those taken: runs beyond `workers_` that may stand at once
};

// The callback's work for a run made by the pool: takes the next run's
// outcome and scores it as `evaluate_parameter_set` scores a run made in
// this process (values[1..count] the run's trial values).
double evaluate_next_in_pool(run_pool& pool, objective& observations, const double* values, int count);

}  // namespace zavro
