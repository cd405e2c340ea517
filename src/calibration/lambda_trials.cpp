// The trials of the Marquardt lambda search: their upgrades, and their runs made ahead by worker processes.
#include "calibration/lambda_trials.hpp"

#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include "calibration/lambda_search.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/marquardt_upgrade.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/run_pool.hpp"
#include "calibration/toolbox_numerics.hpp"
#include "calibration/upgrade_bounds.hpp"

namespace zavro {

namespace {

// Every value the values file would carry is a finite number (the model run
// refuses the others before it starts).
bool values_are_finite(const control_data& data) {
    for (int j = 1; j <= listed_count(data.NPAR, data.parameters.size()); ++j) {
        const parameter_entry& parameter = data.parameters[j];
        if (!std::isfinite(real_value(parameter.PARVAL1, parameter.PARTRANS == "log"))) return false;
    }
    return true;
}

// What a trial leaves that the next trial's upgrade starts from.
struct trial_state {
    int trial = 0;                            // trial of the pass
    std::vector<parameter_entry> parameters;  // PARVAL1 and the bound and frozen flags after its upgrade
    int frozen_count = 0;
    double lambda = 0.0;                      // RLAMBDA1 of the trial
    double previous_lambda = 0.0;             // adjust_lambda's, before this trial's adjustment
    int raised_above_start = 0;
    std::vector<double> upgrade;              // the trial's upgrade, 1-based
};

// The trial after `from` when its outcome is `improved` (its objective
// function below the one of the trial before; not read after the first
// trial), computed in `scratch`, a copy of the search's record whose other
// fields are the real ones. Nothing when that trial would make no run: every
// parameter frozen, a value that is not a finite number, or a numerical
// failure, which the real search meets (and reports) at its turn.
std::optional<trial_state> next_trial(const trial_state& from, bool improved, double lambda_start,
                                      control_data& scratch, const lm_driver_state& state) {
    scratch.parameters = from.parameters;
    scratch.frozen_count = from.frozen_count;
    scratch.RLAMBDA1 = from.lambda;
    undo_trial_upgrade(scratch, state.adjustable_index, from.upgrade);

    trial_state next;
    next.trial = from.trial + 1;
    next.previous_lambda = from.previous_lambda;
    next.raised_above_start = from.raised_above_start;
    // adjust_lambda compares the trial's objective function (0 here) with
    // the one of the trial before only.
    std::vector<double> outcome(static_cast<std::size_t>(from.trial) + 1, 0.0);
    if (improved && from.trial >= 2) outcome[static_cast<std::size_t>(from.trial - 1)] = 1.0;
    adjust_lambda(lambda_start, next.previous_lambda, next.raised_above_start, 0.0, outcome, from.trial, scratch);

    next.upgrade = from.upgrade;
    try {
        numerical_failure_guard guard;
        if (!make_trial_upgrade(state, scratch, next.upgrade, nullptr, true)) return std::nullopt;
    } catch (const numerical_failure&) {
        return std::nullopt;
    }
    if (!values_are_finite(scratch)) return std::nullopt;
    next.parameters = scratch.parameters;
    next.frozen_count = scratch.frozen_count;
    next.lambda = scratch.RLAMBDA1;
    return next;
}

}  // namespace

bool make_trial_upgrade(const lm_driver_state& state, control_data& data, std::vector<double>& upgrade,
                        std::FILE* record, bool quiet) {
    const int n_adjustable = data.adjustable_count;
    for (int k = 1; k <= n_adjustable; ++k) upgrade[k] = 0.0;
    if (data.insensitive_count == 0) {
        compute_upgrade_vector(state.jacobian, state.prior_rows, state.weights, data, upgrade);
        if (data.insensitive_count == 0)
            optimum_upgrade_length(state.jacobian, state.prior_rows, state.weights, data, upgrade);
    }
    limit_upgrade_to_bounds(state.jacobian, state.prior_rows, state.weights, data, upgrade, state.adjustable_index,
                            record, quiet);
    return data.frozen_count + data.insensitive_count != n_adjustable;
}

void undo_trial_upgrade(control_data& data, const std::vector<int>& adjustable_index,
                        const std::vector<double>& upgrade) {
    for (int k = 1; k <= data.adjustable_count; ++k) {
        parameter_entry& p = data.parameters[adjustable_index[k]];
        p.PARVAL1 -= upgrade[k];
        if (p.PARUBND > p.PARVAL1 && p.at_upper == 1) p.at_upper = 0;
        if (p.PARVAL1 > p.PARLBND && p.at_lower == 1) p.at_lower = 0;
    }
    refresh_tied_parameters(data);
}

bool broyden_follows_trials(const control_data& data, int iteration) {
    return iteration >= 2 && data.lm_method == 1 &&
           (data.slm_full_update == 0 ||
            (data.slm_full_update == 1 && data.slm_full_update_ratio > data.phi_ratio));
}

lambda_trials_ahead::lambda_trials_ahead(run_pool& pool, int workers, double lambda_start)
    : pool_(pool), workers_(workers), lambda_start_(lambda_start) {}

std::vector<lambda_trials_ahead::queued_run> lambda_trials_ahead::guesses(
    int trial, const control_data& data, const lm_driver_state& state, double previous_lambda,
    int raised_above_start, const std::vector<double>& upgrade, std::size_t room) const {
    std::vector<queued_run> wanted;
    if (room == 0 || trial >= data.NUMLAM) return wanted;

    control_data scratch = data;
    std::deque<trial_state> open;  // trials whose successors are still to be guessed, in turn order
    open.push_back({trial, data.parameters, data.frozen_count, data.RLAMBDA1, previous_lambda, raised_above_start,
                    upgrade});
    while (!open.empty() && wanted.size() < room) {
        const trial_state from = std::move(open.front());
        open.pop_front();
        // After the last trial of the pass none follows.
        if (from.trial >= data.NUMLAM) continue;
        // After the first trial lambda goes down whatever its outcome.
        const int outcomes = from.trial == 1 ? 1 : 2;
        for (int o = 0; o < outcomes && wanted.size() < room; ++o) {
            std::optional<trial_state> next = next_trial(from, o == 0, lambda_start_, scratch, state);
            if (!next) continue;
            queued_run run{next->trial, values_file_text(scratch, lm_run_values::current)};
            // Two outcomes that lead to the same values make the same run:
            // one is enough, and its successors are guessed once.
            bool known = false;
            for (const queued_run& earlier : wanted) known = known || earlier == run;
            if (known) continue;
            wanted.push_back(std::move(run));
            open.push_back(std::move(*next));
        }
    }
    return wanted;
}

void lambda_trials_ahead::arrange(const std::vector<queued_run>& wanted) {
    // Keeps the waiting runs that follow `wanted` in its order; a run kept
    // may have started already.
    std::size_t matched = 0;
    for (std::size_t position = 0; position < queued_.size();) {
        if (matched < wanted.size() && queued_[position] == wanted[matched]) {
            ++matched;
            ++position;
            continue;
        }
        pool_.drop(position);
        queued_.erase(queued_.begin() + static_cast<std::ptrdiff_t>(position));
    }
    for (; matched < wanted.size(); ++matched) {
        pool_.submit_values_line(wanted[matched].line);
        queued_.push_back(wanted[matched]);
    }
}

int lambda_trials_ahead::run_trial(int trial, control_data& data, lm_driver_state& state,
                                   toolbox_file_table& instruction_files, double previous_lambda,
                                   int raised_above_start, const std::vector<double>& upgrade, double& phi) {
    lm_run_request request;
    request.slot = 1;
    // A value that is not a finite number ends the search before any run:
    // nothing is queued for it.
    if (values_are_finite(data)) {
        std::vector<queued_run> wanted;
        wanted.push_back({trial, values_file_text(data, lm_run_values::current)});
        // Beside the trial's own run, one guess per further run the pool
        // may make at once: its own workers, and the spare slots it can
        // have now.
        const int at_once = pool_.widen(workers_);
        const std::size_t room = at_once > 1 ? static_cast<std::size_t>(at_once - 1) : 0;
        for (queued_run& run : guesses(trial, data, state, previous_lambda, raised_above_start, upgrade, room))
            wanted.push_back(std::move(run));
        arrange(wanted);
    }
    const std::size_t waiting = pool_.waiting();
    const int status = lm_model_run_in_pool(data, state, instruction_files, pool_, request, phi);
    // A run refused before its start (its values file could not be written)
    // leaves the pool's next run waiting: the next trial's turn drops it.
    if (pool_.waiting() < waiting) queued_.pop_front();
    return status;
}

}  // namespace zavro
