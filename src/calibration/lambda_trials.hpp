// The trials of the Marquardt lambda search of one pass: the upgrade each
// trial applies to the parameters, its undoing before the next lambda, and
// the runs of the trials after the current one made ahead of their turn by
// worker processes.
//
// Which trial follows depends on the trials' objective functions only through
// adjust_lambda's one comparison (did the latest trial improve on the one
// before?), and not at all after the first trial: so the parameters of the
// next trials are known, as one or two candidates per trial, before the
// current trial's run ends. Unless a Broyden update changes the Jacobian
// after each run: then nothing after the current trial can be guessed.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/lm_driver_state.hpp"
#include "calibration/toolbox_files.hpp"

namespace zavro {

class run_pool;

// The upgrade of the trial at lambda RLAMBDA1 into `upgrade` (1-based, zeroed
// first), applied to PARVAL1 within the bounds: the Marquardt upgrade and its
// optimum length while no parameter is insensitive, then the bounds, which
// may freeze parameters (a line each on the console unless `quiet`, and in
// `record` when it is not null). False when every adjustable parameter ends
// frozen or insensitive: the trial makes no run and the pass ends.
bool make_trial_upgrade(const lm_driver_state& state, control_data& data, std::vector<double>& upgrade,
                        std::FILE* record, bool quiet);

// Takes the trial's `upgrade` back off PARVAL1 before the next lambda: a
// value that moved off a bound it sat on lets go of it, and the tied
// parameters follow their parents again.
void undo_trial_upgrade(control_data& data, const std::vector<int>& adjustable_index,
                        const std::vector<double>& upgrade);

// True when the secant method updates the Jacobian after every trial run of
// the pass `iteration` (lm_method 1 from the second pass on, unless a full
// update is asked for by slm_full_update and phi_ratio).
bool broyden_follows_trials(const control_data& data, int iteration);

// The trial runs of one pass, made by the workers of `pool`, the trials
// after the current one guessed ahead. Every guess is computed silently on a
// copy of the search's state; a guess is taken only when the current trial's
// values line, computed on the real state, is the same text, so a run taken
// is always the run the search asks for. Guesses not needed are dropped
// unseen: nothing of them is printed, counted or left on disc.
class lambda_trials_ahead {
public:
    // `workers`: the runs the pool holds at most, the current one included
    // (more than the pool's own workers only as far as it can take spare
    // slots).
    lambda_trials_ahead(run_pool& pool, int workers, double lambda_start);

    // The run of trial `trial` (1 for the first of the pass), whose upgrade
    // `upgrade` has been applied to `data`; `previous_lambda` and
    // `raised_above_start` are adjust_lambda's, as they stand before this
    // trial's adjustment. Queues the guesses of the trials after it, then
    // takes this trial's run from the pool as lm_model_run_in_pool does
    // (slot 1, counted, the stop file checked, phi computed), with its
    // status.
    int run_trial(int trial, control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files,
                  double previous_lambda, int raised_above_start, const std::vector<double>& upgrade,
                  double& phi);

private:
    struct queued_run {
        int trial = 0;     // trial of the pass the run is for
        std::string line;  // its values line
        bool operator==(const queued_run&) const = default;
    };

    // The runs of the trials after `trial` worth making now, in the order
    // their turns can come: breadth first over the outcomes, the improving
    // one first, at most `room` of them.
    std::vector<queued_run> guesses(int trial, const control_data& data, const lm_driver_state& state,
                                    double previous_lambda, int raised_above_start,
                                    const std::vector<double>& upgrade, std::size_t room) const;
    // Makes the pool's waiting runs `wanted`: runs that no longer fit are
    // dropped, those kept keep their place, the missing ones are queued.
    void arrange(const std::vector<queued_run>& wanted);

    run_pool& pool_;
    int workers_;
    double lambda_start_;           // RLAMBDA1 when the pass's search began
    std::deque<queued_run> queued_;  // the pool's waiting runs, in its order
};

}  // namespace zavro
