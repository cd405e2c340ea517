// The local searches of a global tool side by side. Each search is made in a
// process of its own, a copy of the tool's process taken when the search
// starts; that process makes no model run itself but hands each to a worker
// process of its own pool. What a search prints and writes into the files
// every search shares (the case files, the parameter, restart, Jacobian and
// values files, the model's outputs) waits under names of its own until its
// turn comes; then the tool gives it the places a search made in the tool's
// own process writes, so that the console and every file are those of the
// searches one after another. A search's process that dies fails its search
// alone. Each search running has its share of the tool's workers; the share
// of a search that ended, when no search is left to take its place, goes to
// the searches still running, which take its slots as they need them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "calibration/lm_driver.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/search_frame.hpp"
#include "calibration/temporary_folders.hpp"
#include "calibration/worker_tokens.hpp"

namespace zavro {

// How a search made beside others ended.
struct side_search_end {
    bool whole = false;             // its process handed its end over
    int status = 1;                 // the search's status (run_lm_inversion's)
    std::vector<double> values;     // every parameter's PARVAL1 at its end (1-based)
    std::vector<double> objective;  // the total and each group's objective function at its end
    std::string how_it_ended;       // its process's end, when not whole
    std::string folder_trouble;     // when not whole: the state of the searches' folder that may be why
};

class side_searches {
public:
    // Makes search `number` in its own process from the frame's state there,
    // with the case file names and streams, and the model runs, given; returns
    // its status. It runs nowhere else.
    using search_body = std::function<int(int number, const case_file_names& names, const lm_case_files& files,
                                          const search_beside_others& beside)>;

    // Searches 1..`count`, up to `at_once` at a time, sharing `workers`
    // (at least `at_once`) for the model runs they make side by side (their
    // Jacobians', their lambda trials): each has `workers` / `at_once` of its
    // own, and takes the rest, and the shares of searches that ended, as they
    // are spare.
    side_searches(search_frame& frame, int at_once, int workers, int count, search_body body);
    // Stops the searches not taken and removes what they wrote.
    ~side_searches();
    side_searches(const side_searches&) = delete;
    side_searches& operator=(const side_searches&) = delete;

    // False when the searches cannot stand side by side (no folder for what
    // waits for its turn could be made, which the constructor has said): the
    // tool makes them itself.
    bool usable() const { return !folder_.empty(); }

    // Waits for search `number` (the searches are taken in order, from 1),
    // prints its console text, gives its files their places and returns its
    // end. Searches after it start as processors come free.
    side_search_end take(int number);

private:
    struct search_process {
        pid_t pid = -1;
        bool ended = false;
        int status = 0;  // from waitpid
    };

    void start_next();
    // Reaps the searches whose processes ended, and starts the next ones;
    // the shares of those no next search takes become spare slots.
    void reap_and_start();
    int running() const;
    // The child's side: makes search `number` and writes its end. Returns
    // the process's exit status.
    int run_in_child(int number);
    void remove_files_of(int number);
    void remove_stray_files(int number) const;
    std::string temporary(int number, const char* kind) const;
    std::string prefix_of(int number) const;

    search_frame& frame_;
    int workers_;                         // searches at once
    int all_workers_;                     // the tool's workers, which the searches share
    int runs_per_search_;                 // each search's own share of them
    int count_;
    search_body body_;
    temporary_folder folder_;             // console texts, case file parts and ends, until their turn
    worker_tokens spare_;                 // slots no search holds as its share, taken by those running
    int shares_freed_ = 0;                // search slots whose share has gone to `spare_`
    std::vector<search_process> searches_;  // 1-based: searches started
    int started_ = 0;
    int taken_ = 0;
    bool interrupt_passed_on_ = false;
};

}  // namespace zavro
