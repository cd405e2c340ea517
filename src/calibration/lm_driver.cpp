// The Levenberg-Marquardt estimation driver of the toolbox.
#include "calibration/lm_driver.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "calibration/broyden_update.hpp"
#include "calibration/jacobian.hpp"
#include "calibration/lambda_search.hpp"
#include "calibration/lambda_trials.hpp"
#include "calibration/lm_driver_state.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/parameter_statistics.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/phi_by_group.hpp"
#include "calibration/restart_files.hpp"
#include "calibration/run_pool.hpp"
#include "calibration/run_record.hpp"
#include "calibration/toolbox_numerics.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/interrupts.hpp"
#include "core/base/console.hpp"
#include "core/base/process_context.hpp"

namespace zavro {

namespace {

// Prints to the console, then the same text to the record file.
[[gnu::format(printf, 2, 3)]] void print_both(std::FILE* record, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list copy;
    va_copy(copy, arguments);
    std::vprintf(format, arguments);
    std::vfprintf(record, format, copy);
    va_end(copy);
    va_end(arguments);
}

bool is_log(const parameter_entry& parameter) { return parameter.PARTRANS == "log"; }


// Each tied parameter takes its ratio times its parent's real value.
// Objective function of the simulated values in `slot`, prior information
// included.
double objective_of_slot(control_data& data, const lm_driver_state& state, int slot) {
    double phi = 0.0;
    phi_by_observation_group(data, slot, phi);
    if (data.NPRIOR >= 1) {
        double prior_phi = 0.0;
        phi_prior_information(data, state.prior_rows, prior_phi);
        phi += prior_phi;
    }
    return phi;
}

void copy_slot(control_data& data, int from, int to) {
    for (int i = 1; i <= data.NOBS; ++i) data.observations[i].simulated[to] = data.observations[i].simulated[from];
}

// What a global tool keeps of one local search, and how its search differs
// from the plain one. The matrices belong to the tool and outlive the search.
struct lm_path_hook {
    toolbox_matrix* points = nullptr;            // rows 1..NPAR, a parameter set per column; null: no path kept
    toolbox_matrix* objective_values = nullptr;  // row 1: phi of each column; null: not kept
    int* point_count = nullptr;                  // columns in use, raised by each recorded set
    int entry_count = 0;                         // columns in use when the search began
    bool log_change_as_held = false;             // a "log" parameter's relative change in its held form
    bool write_jacobian_file = true;             // "jac.txt" rewritten every pass
    bool full_reported = false;                  // the full matrix has been reported once
};

// Everything one search of one call needs besides the record.
struct search_context {
    control_data& data;
    const case_file_names& names;
    const lm_case_files& files;
    toolbox_file_table& instruction_files;
    lm_path_hook path;
    lm_driver_state state;

    // The lambda search's arrays, kept across passes.
    std::vector<double> upgrade;
    std::vector<double> trial_phi, trial_lambda;
    toolbox_matrix trial_simulated;
    std::vector<std::vector<double>> trial_upgrade;
    std::vector<double> search_best_simulated;
    double previous_lambda = 0.0;
    int raised_above_start = 0;
    int workers_asked = 1;  // the Jacobian's runs side by side: 0 for one per processor
    prefetched_runs* prefetched = nullptr;  // the initial run, queued ahead by a global tool

    int model_run(int slot, bool counted, bool check_stop, bool compute_phi, double& phi) {
        lm_run_request request;
        request.slot = slot;
        request.counted = counted;
        request.check_stop = check_stop;
        request.compute_phi = compute_phi;
        return lm_model_run(data, state, instruction_files, request, phi);
    }
};

// The search over lambda of one pass: leaves the accepted parameters in
// PARVAL1, their simulated values in slot 1, their objective function in
// phi and the next pass's lambda in RLAMBDA1, or sets all_at_limits.
// Returns 0, `stop_requested`, or 1 after a message.
int lambda_search(search_context& c) {
    control_data& data = c.data;
    lm_driver_state& s = c.state;
    std::FILE* record = c.files.record;
    const int n_adjustable = data.adjustable_count;

    int trials = 0;
    const double lambda_start = data.RLAMBDA1;
    for (int i = 1; i <= data.NOBS; ++i) c.search_best_simulated[i] = data.observations[i].simulated[0];
    double lowest_phi = s.phi_start;
    int chosen = 0;

    // The trials side by side, as the Jacobian's runs (not with a post-run
    // command), when their values can be known ahead: not when a Broyden
    // update after each run changes the Jacobian the next upgrade uses.
    // A search beside others guesses further ahead when the workers of
    // searches that ended are spare, up to the tool's workers.
    const bool broyden = broyden_follows_trials(data, s.iteration);
    const bool serial = has_post_run_command(data) || broyden || data.NUMLAM < 2;
    const int workers = c.workers_asked == 1 || serial ? 1 : worker_count(c.workers_asked, data.NUMLAM);
    const int most = s.beside != nullptr && s.beside->tokens != nullptr
                         ? std::max(workers, worker_count(s.beside->all_workers, data.NUMLAM))
                         : workers;
    std::unique_ptr<run_pool> pool;
    std::unique_ptr<lambda_trials_ahead> ahead;
    if (!serial) pool = make_search_pool(s, workers, data);
    if (pool != nullptr) ahead = std::make_unique<lambda_trials_ahead>(*pool, most, lambda_start);

    while (trials < data.NUMLAM) {
        if (!make_trial_upgrade(s, data, c.upgrade, record, false)) {
            // No parameter can move: the pass ends at its starting set, and
            // phi is that set's, not that of an undone trial.
            s.all_at_limits = 1;
            s.phi = s.phi_start;
            return 0;
        }

        print_both(record, "\n");
        print_both(record, "\tLambda = %E ----->\n", data.RLAMBDA1);
        print_both(record, "\trunning model ...\n");
        double phi = 0.0;
        const int status = ahead != nullptr ? ahead->run_trial(trials + 1, data, s, c.instruction_files,
                                                               c.previous_lambda, c.raised_above_start, c.upgrade,
                                                               phi)
                                            : c.model_run(1, true, true, true, phi);
        if (status == stop_requested || status == search_not_finite || status == search_write_failed) return status;
        const bool ran = status == 0;
        if (!ran) {
            // The search goes on with the next lambda: this trial can only be
            // chosen when no trial of the pass ran.
            phi = std::numeric_limits<double>::infinity();
            print_both(record, "\tThe model run of this lambda failed: its objective function is taken as infinite.\n");
        }
        s.phi = phi;

        if (ran && broyden) {
            if (broyden_jacobian_update(data, s.jacobian, s.prior_rows) != 0) return 1;
        }

        const int n = ++trials;
        c.trial_phi[n] = phi;
        c.trial_lambda[n] = data.RLAMBDA1;
        for (int i = 1; i <= data.NOBS; ++i) c.trial_simulated[i][n] = data.observations[i].simulated[1];
        if (phi < lowest_phi) {
            lowest_phi = phi;
            for (int i = 1; i <= data.NOBS; ++i) c.search_best_simulated[i] = data.observations[i].simulated[1];
        }
        c.trial_upgrade[n] = c.upgrade;

        print_both(record, "\tPhi =\t%E\t\t(%E of starting phi)\n", phi, phi / s.phi_start);
        print_both(record, "\n");

        chosen = 0;
        check_lambda_search_end(record, s.phi_start, n, c.trial_phi, data, chosen);
        if (chosen != 0) break;

        undo_trial_upgrade(data, s.adjustable_index, c.upgrade);
        adjust_lambda(lambda_start, c.previous_lambda, c.raised_above_start, phi, c.trial_phi, n, data);
    }
    if (chosen == 0) chosen = trials;  // not reached: the last trial always ends the search

    const int m = chosen;
    auto restore_start = [&] {
        for (int k = 1; k <= n_adjustable; ++k)
            data.parameters[s.adjustable_index[k]].PARVAL1 = s.start_parameters[k];
        refresh_tied_parameters(data);
    };
    if (!std::isfinite(c.trial_phi[m])) {
        // Every trial run of the pass failed: the pass keeps its starting
        // set, and the search ends as failed, for a pass that learns nothing
        // would be followed by another just like it.
        restore_start();
        for (int i = 1; i <= data.NOBS; ++i) data.observations[i].simulated[1] = c.search_best_simulated[i];
        objective_of_slot(data, s, 1);
        s.phi = s.phi_start;
        print_both(record, "\tNo model run of this pass succeeded: the parameters stay at their starting values.\n\n");
        print_error("Error: no model run of the lambda trials of pass %d succeeded (see above); the search ends.\n",
                    s.iteration);
        return 1;
    } else if (s.iteration == 1 && c.trial_phi[m] > s.phi_start && s.switch_allowed == 1) {
        // The next pass repeats the Jacobian with three-point derivatives.
        s.three_point = 1;
        data.RLAMBDA1 = c.trial_lambda[1];
        for (int i = 1; i <= data.NOBS; ++i) data.observations[i].simulated[1] = c.search_best_simulated[i];
        objective_of_slot(data, s, 1);
        s.phi = s.phi_start;
        restore_start();
    } else {
        if (s.three_point == 0 && s.switch_allowed == 1 && s.iteration > 1 && c.trial_phi[m] > s.phi_start) {
            for (int j = 1; j <= data.NPAR; ++j) data.parameters[j].PARVAL1 = s.best_parameters[j];
            for (int i = 1; i <= data.NOBS; ++i) data.observations[i].simulated[1] = s.best_simulated[i];
        } else {
            for (int k = 1; k <= n_adjustable; ++k)
                data.parameters[s.adjustable_index[k]].PARVAL1 = s.start_parameters[k] + c.trial_upgrade[m][k];
            refresh_tied_parameters(data);
            for (int i = 1; i <= data.NOBS; ++i)
                data.observations[i].simulated[1] =
                    c.trial_phi[m] > s.phi_start ? c.trial_simulated[i][m] : c.search_best_simulated[i];
        }
        s.phi = objective_of_slot(data, s, 1);
        if (c.raised_above_start == 1)
            data.RLAMBDA1 = c.trial_lambda[m];
        else
            adjust_lambda(lambda_start, c.previous_lambda, c.raised_above_start, s.phi, c.trial_phi, trials, data);
    }

    c.raised_above_start = 0;
    std::fputs("      Current parameter values                 Previous parameter values\n", record);
    for (int j = 1; j <= data.NPAR; ++j) {
        const parameter_entry& p = data.parameters[j];
        std::fprintf(record, "      %s             %.17g                %s               %.17g\n", p.PARNME.c_str(),
                     parameter_real_value(p), p.PARNME.c_str(), real_value(p.previous_value, is_log(p)));
    }
    std::fputs("\n", record);
    return 0;
}

// Sets up S1 to S5: the state, the adjustable list, the prior rows and the
// weights.
void start_search(search_context& c) {
    control_data& data = c.data;
    lm_driver_state& s = c.state;
    size_lm_driver_state(s, data);
    list_adjustable_parameters(data, s.adjustable_index);
    const int n_adjustable = data.adjustable_count;

    for (int j = 1; j <= data.NPAR && s.switch_allowed == 0; ++j) {
        const parameter_entry& p = data.parameters[j];
        if (!is_adjustable_parameter(p)) continue;
        for (int g = 1; g <= data.NPARGP; ++g) {
            if (data.groups[g].PARGPNME != p.PARGP) continue;
            if (data.groups[g].FORCEN == "switch") s.switch_allowed = 1;
            break;
        }
    }

    for (int j = 1; j <= data.NPAR; ++j) {
        parameter_entry& p = data.parameters[j];
        p.at_upper = p.at_lower = p.frozen = p.insensitive = 0;
        p.composite_sensitivity = 0.0;
        s.best_parameters[j] = p.PARVAL1;
    }
    data.insensitive_count = 0;

    for (int i = 1; i <= data.NPRIOR; ++i) {
        const prior_entry& item = data.prior[i];
        for (std::size_t t = 1; t < item.term_names.size() && t < item.factors.size(); ++t) {
            for (int k = 1; k <= n_adjustable; ++k) {
                if (data.parameters[s.adjustable_index[k]].PARNME != item.term_names[t]) continue;
                s.jacobian[data.NOBS + i][k] = item.factors[t];
                s.best_jacobian[data.NOBS + i][k] = item.factors[t];
                s.prior_rows[i][k] = item.factors[t];
                break;
            }
        }
    }

    for (int i = 1; i <= data.NOBS; ++i) s.weights[i][i] = data.observations[i].WEIGHT * data.observations[i].WEIGHT;
    for (int i = 1; i <= data.NPRIOR; ++i)
        s.weights[data.NOBS + i][data.NOBS + i] = data.prior[i].WEIGHT * data.prior[i].WEIGHT;

    c.upgrade = dvector(n_adjustable);
    const int lambdas = std::max(data.NUMLAM, 1);
    c.trial_phi = dvector(lambdas);
    c.trial_lambda = dvector(lambdas);
    c.trial_simulated = matrix(1, std::max(data.NOBS, 1), 1, lambdas);
    c.trial_upgrade.assign(static_cast<std::size_t>(lambdas) + 1, dvector(n_adjustable));
    c.search_best_simulated = dvector(data.NOBS);
}

void print_final_run_lines(std::FILE* record) {
    std::fputs("\n", record);
    std::fputs("The model has been run one final time using best parameters.\n", record);
    std::fputs("Thus all model input files contain best parameter values, and model\n", record);
    std::fputs("output files contain model results based on these parameters.\n", record);
    std::fputs("\n", record);
    std::fputs("\n", record);
}

void print_running_last_time() { std::printf("\nRunning model one last time with best parameters...\n\n\n"); }

// E3: the sensitivities, covariance, correlation and eigen-analysis of the
// best Jacobian, and the results section.
int write_results(search_context& c) {
    control_data& data = c.data;
    lm_driver_state& s = c.state;
    const int n = data.adjustable_count;
    toolbox_matrix covariance = matrix(1, n, 1, n);
    toolbox_matrix correlation = matrix(1, n, 1, n);
    toolbox_matrix eigenvectors = matrix(1, n, 1, n);
    std::vector<double> eigenvalues = dvector(n);
    int singular = 0;
    if (data.NOPTMAX != 0) {
        write_sensitivity_file(data, s.best_jacobian, s.prior_rows, c.names, s.iteration, c.files.sensitivity, 1);
        compute_parameter_covariance(s.best_jacobian, s.weights, s.phi, covariance, data, singular);
        toolbox_matrix working = covariance;
        if (singular == 0) {
            covariance_to_correlation(working, correlation, data);
            int rotations = 0;
            jacobi(working, n, eigenvalues, eigenvectors, rotations);
            sort_eigen_descending(eigenvalues, eigenvectors, n);
        }
    }
    write_optimisation_results(c.files.record, s.phi, covariance, correlation, eigenvectors, eigenvalues, data,
                               singular, s.prior_rows);
    return 0;
}

// The final run: the best set to the parameter file and PARVAL1, and one
// model run with it into slot 0, without the stop-file check; phi becomes
// that of the best set. Returns 0, or the run's status after a message.
int run_with_best_parameters(search_context& c, bool counted) {
    if (write_parameter_file(c.names.parameter_file, c.data, c.state.best_parameters) != 0) return 1;
    for (int j = 1; j <= c.data.NPAR; ++j) c.data.parameters[j].PARVAL1 = c.state.best_parameters[j];
    double phi = 0.0;
    const int status = c.model_run(0, counted, false, true, phi);
    if (status != 0) {
        print_error("Error: the final model run with the best parameters failed.\n");
        return status;
    }
    c.state.phi = phi;
    return 0;
}

// The end of a search that the stop file asked for: the best set so far in
// PARVAL1 and the parameter file, the restart file kept for "/r".
int end_on_stop_request(search_context& c) {
    for (int j = 1; j <= c.data.NPAR; ++j) c.data.parameters[j].PARVAL1 = c.state.best_parameters[j];
    if (interrupt_requested())
        print_both(c.files.record, "\nThe search was interrupted by %s: ", interrupt_signal_name());
    else
        print_both(c.files.record, "\nThe search was stopped through the stop file pest.stp: ");
    print_both(c.files.record,
               "the parameter file holds the best parameters found so far.\nA restart file, when one was written, is "
               "kept: \"/r\" on the command line goes on with the search.\n\n");
    std::fflush(c.files.record);
    return write_parameter_file(c.names.parameter_file, c.data, c.state.best_parameters);
}

// Whether column `column` of the path matrices exists; when it does not, the
// recording of this search stops, said once on the console and in the record
// file (the caller sized the matrices too small).
bool path_column_fits(search_context& c, int column) {
    lm_path_hook& path = c.path;
    const bool fits = column >= 1 && path.points->covers(c.data.NPAR, column) &&
                      (path.objective_values == nullptr || path.objective_values->covers(1, column));
    if (!fits && !path.full_reported) {
        path.full_reported = true;
        print_both(c.files.record,
                   "Warning: the search path matrix has no column %d: the later parameter sets of this search are "
                   "not recorded.\n",
                   column);
    }
    return fits;
}

// Appends the current parameter set, every row as held (fixed and tied rows
// too, so no entry a later search reads is undefined), and its objective
// function when the tool keeps those.
void record_path_point(search_context& c) {
    lm_path_hook& path = c.path;
    if (path.points == nullptr) return;
    const int column = *path.point_count + 1;
    if (!path_column_fits(c, column)) return;
    *path.point_count = column;
    for (int j = 1; j <= c.data.NPAR; ++j) (*path.points)[j][column] = c.data.parameters[j].PARVAL1;
    if (path.objective_values != nullptr) (*path.objective_values)[1][column] = c.state.phi;
}

// The objective function of the start point, into the column in which the
// tool recorded that point (none when it recorded no point yet).
void record_start_objective(search_context& c) {
    lm_path_hook& path = c.path;
    if (path.points == nullptr || path.objective_values == nullptr || *path.point_count < 1) return;
    if (path_column_fits(c, *path.point_count)) (*path.objective_values)[1][*path.point_count] = c.state.phi;
}

// One local search from the current PARVAL1 (run_lm_inversion and its two
// variants, told apart by c.path).
int run_search(search_context& c, int argc, char** argv) {
    control_data& data = c.data;
    const case_file_names& names = c.names;
    const lm_case_files& files = c.files;
    toolbox_file_table& instruction_files = c.instruction_files;
    lm_path_hook& path = c.path;
    lm_driver_state& s = c.state;
    std::FILE* record = files.record;
    const bool restart = argc > 3 && std::string_view(argv[3]) == "/r";
    start_search(c);

    if (argc <= 3) {
        lm_run_request initial;
        const int status = c.prefetched != nullptr
                               ? lm_model_run_prefetched(data, s, instruction_files, *c.prefetched,
                                                         initial, s.phi)
                               : c.model_run(0, true, true, true, s.phi);
        if (status == stop_requested) return end_on_stop_request(c);
        if (status != 0) {
            print_error("Error: the initial model run failed; the search cannot start.\n");
            return status;
        }
        for (int i = 1; i <= data.NOBS; ++i) s.best_simulated[i] = data.observations[i].simulated[0];
        s.phi_best = s.phi;
        print_run_record(s.phi, 0.0, s.phi, data, names);
        write_initial_record(record, files.parameter_file, s.phi, 0.0, s.phi, data);
        std::fflush(files.parameter_file);
        s.iteration = 1;
        if (data.NOPTMAX >= 1) s.phi_history[1] = s.phi;
        record_start_objective(c);
    }
    if (data.NOPTMAX == 0) return write_results(c);

    bool finished = false;  // the convergence test ended the search
    for (;;) {
        if (restart && s.iteration == 0) {
            if (read_restart_file(data, s, names) != 0) {
                print_error("Error: the search cannot be restarted from the restart file %s.\n",
                            names.restart_file.c_str());
                return 1;
            }
            std::fputs("\n\n                             .....RESTART.....\n\n", record);
            // The parameter file gets the saved search's best set, whole.
            if (write_parameter_file(names.parameter_file, data, s.best_parameters) != 0) return 1;
        }

        data.frozen_count = 0;
        data.insensitive_count = 0;
        for (int j = 1; j <= data.NPAR; ++j) {
            parameter_entry& p = data.parameters[j];
            p.insensitive = 0;
            if (std::fabs(p.PARVAL1 - p.PARUBND) < 1e-8) p.PARVAL1 = p.PARUBND;
            if (std::fabs(p.PARVAL1 - p.PARLBND) < 1e-8) p.PARVAL1 = p.PARLBND;
            p.at_upper = p.PARVAL1 >= p.PARUBND ? 1 : 0;
            p.at_lower = p.PARLBND >= p.PARVAL1 ? 1 : 0;
            p.frozen = 0;
        }

        // On the first pass there is no starting phi of a previous pass: the
        // ratio counts as larger than any threshold.
        data.phi_ratio = s.phi_start != 0.0 ? s.phi / s.phi_start : std::numeric_limits<double>::max();
        s.phi_start = s.phi;
        if (data.NOPTMAX >= 1 && s.iteration >= 1) {
            reserve_phi_pass(s, s.iteration);
            s.phi_history[s.iteration] = s.phi;
        }

        if (s.phi < s.phi_best) {
            s.phi_best = s.phi;
            s.best_iteration = s.iteration - 1;
            for (int j = 1; j <= data.NPAR; ++j) s.best_parameters[j] = data.parameters[j].PARVAL1;
            for (int i = 1; i <= data.NOBS; ++i) s.best_simulated[i] = data.observations[i].simulated[1];
            if (write_parameter_file(names.parameter_file, data, s.best_parameters) != 0) return 1;
            s.best_jacobian = s.jacobian;
        }
        // The set with which the previous pass ended, with its phi.
        if (s.iteration >= 2) record_path_point(c);

        if (s.three_point == 0 && s.switch_allowed == 1 && s.iteration > 1) {
            const double before = s.phi_history[s.iteration - 1];
            if (data.PHIREDSWH >= (before - s.phi_history[s.iteration]) / before) s.three_point = 1;
        }
        if (s.iteration >= 2) copy_slot(data, 1, 0);

        for (int j = 1; j <= data.NPAR; ++j) data.parameters[j].previous_value = data.parameters[j].PARVAL1;
        for (int k = 1; k <= data.adjustable_count; ++k)
            s.start_parameters[k] = data.parameters[s.adjustable_index[k]].PARVAL1;

        if (data.NOPTMAX != -1) {
            int done = 0;
            check_convergence(record, s.iteration, s.best_iteration, s.relpar_count, s.phi_history, s.phi_best, s.phi,
                              data, done, s.model_calls);
            if (done == 1) {
                finished = true;
                break;
            }
        }
        // A search that has come near the path of an earlier one ends as a
        // converged search does: the path from here on is known. The last
        // column in use at the start is this search's own start point, which
        // the tool records before the call: a search that has not moved far
        // from where it began has run into no earlier path, and ending it
        // there would leave it short of its minimum.
        if (path.points != nullptr && s.iteration >= 2) {
            int near = 0;
            near_previous_endpoint(path.entry_count - 1, *path.points, data, near);
            if (near == 1) {
                finished = true;
                break;
            }
        }

        print_iteration_header(data, s.iteration, s.model_calls, s.phi, 0.0, s.phi);
        write_iteration_header(data, record, s.iteration, s.model_calls, s.phi, 0.0, s.phi);
        int status = compute_jacobian(data, s, instruction_files, c.workers_asked);
        if (status == 0) {
            if (s.iteration == 1) s.best_jacobian = s.jacobian;
            compute_composite_sensitivities(data, s.jacobian, s.prior_rows, record);
            write_sensitivity_file(data, s.jacobian, s.prior_rows, names, s.iteration, files.sensitivity, 0);
        }
        const std::string jacobian_name = s.beside != nullptr ? s.beside->prefix + "jac.txt" : "jac.txt";
        const int jacobian_status =
            path.write_jacobian_file ? write_jacobian_file(data, s, status == 0, jacobian_name.c_str()) : 0;
        if (status == stop_requested) return end_on_stop_request(c);
        if (status != 0) {
            print_error("Error: the Jacobian of pass %d could not be computed; the search ends.\n", s.iteration);
            return status;
        }
        if (jacobian_status != 0) return jacobian_status;

        if (data.NOPTMAX >= 1) {
            status = lambda_search(c);
            if (status == stop_requested) return end_on_stop_request(c);
            if (status != 0) return status;
        }

        const int pass = s.iteration++;
        reserve_phi_pass(s, s.iteration);
        if (pass >= 1) {
            s.max_relative_change = 0.0;
            for (int k = 1; k <= data.adjustable_count; ++k) {
                const parameter_entry& p = data.parameters[s.adjustable_index[k]];
                const double r =
                    relative_parameter_change(s.start_parameters[k], p.PARVAL1, is_log(p), path.log_change_as_held);
                s.last_relative_change = r;
                if (r > s.max_relative_change) s.max_relative_change = r;
            }
            if (s.max_relative_change < data.RELPARSTP)
                ++s.relpar_count;
            else
                s.relpar_count = 0;
        }
        if (data.RSTFLE == "restart" && data.NOPTMAX >= 1) {
            if (write_restart_file(data, s, names) != 0) return 1;
        }
        // The record holds every finished pass, whatever ends the process
        // later: a restart appends to it.
        for (std::FILE* file : {record, files.sensitivity, files.parameter_file})
            if (file != nullptr) std::fflush(file);
        if (data.NOPTMAX == -1) {
            s.best_jacobian = s.jacobian;
            return write_results(c);
        }
        if (s.iteration > data.NOPTMAX || s.all_at_limits != 0) break;
    }

    std::remove(names.restart_file.c_str());
    if (finished) {
        print_running_last_time();
        print_final_run_lines(record);
        if (int status = run_with_best_parameters(c, true); status != 0) return status;
    } else {
        if (s.phi < s.phi_best) {
            s.phi_best = s.phi;
            for (int j = 1; j <= data.NPAR; ++j) s.best_parameters[j] = data.parameters[j].PARVAL1;
            s.best_jacobian = s.jacobian;
        }
        print_running_last_time();
        if (s.all_at_limits != 1) {
            std::fputs("Optimization complete: Maximum number of optimization iterations completed.\n", record);
            std::fprintf(record, "Total Model Calls:\t%d\n", s.model_calls);
            std::fputs("\n", record);
            print_final_run_lines(record);
        }
        if (int status = run_with_best_parameters(c, false); status != 0) return status;
        if (s.all_at_limits == 1) {
            print_both(record, "Optimisation complete: all parameters at their limits.\n");
            print_both(record, "Total Model Calls:\t%d\n", s.model_calls);
            print_final_run_lines(record);
        }
    }
    return write_results(c);
}

// The search with `path`; the model runs it made go to `model_runs` (when
// given) on every return.
int run_with_path(int argc, char** argv, control_data& data, const case_file_names& names,
                  const lm_case_files& files, toolbox_file_table& instruction_files, const lm_path_hook& path,
                  int* model_runs, prefetched_runs* prefetched = nullptr,
                  const search_beside_others* beside = nullptr) {
    search_context c{data, names, files, instruction_files, path, {}, {}, {}, {}, {}, {}, {}, 0.0, 0};
    c.state.beside = beside;
    c.state.record = files.record;
    // A search beside others has its share of the workers.
    c.workers_asked = beside != nullptr ? beside->workers : process_context.parallel_runs;
    c.prefetched = prefetched;
    const int status = run_search(c, argc, argv);
    if (model_runs != nullptr) *model_runs = c.state.model_calls;
    // The reason has been printed; the search failed.
    return status == search_not_finite || status == search_write_failed ? 1 : status;
}

}  // namespace

int write_parameter_file(const std::string& path, const control_data& data, const std::vector<double>& stored) {
    std::string temporary;
    std::FILE* file = open_temporary_beside(path, "w", temporary);
    int failure = file == nullptr ? (errno != 0 ? errno : EIO) : 0;
    if (file != nullptr) {
        for (int j = 1; j <= data.NPAR; ++j)
            std::fprintf(file, "%.17g\n", real_value(stored[j], is_log(data.parameters[j])));
        failure = replace_with_temporary(file, temporary, path);
    }
    if (failure != 0) {
        print_error("Error: cannot write the parameter file %s: %s\n", path.c_str(), std::strerror(failure));
        return 1;
    }
    return 0;
}

int list_adjustable_parameters(const control_data& data, std::vector<int>& index) {
    int k = 0;
    for (int j = 1; j <= data.NPAR; ++j)
        if (is_adjustable_parameter(data.parameters[j]) && k + 1 < static_cast<int>(index.size())) index[++k] = j;
    return 0;
}

int near_previous_endpoint(int count, const toolbox_matrix& points, const control_data& data, int& near) {
    near = 0;
    const int parameters = listed_count(data.NPAR, data.parameters.size());
    const int columns = std::min(count, points.col_hi());
    if (!points.covers(parameters, columns)) return 0;
    for (int i = 1; i <= columns; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= parameters; ++j) {
            const parameter_entry& p = data.parameters[j];
            // A fixed parameter never moves and a tied one only repeats its
            // parent's move (which would count twice). A parameter with equal
            // bounds cannot move either, and its difference over a zero range
            // would be infinite or NaN, making every column fail the test.
            const double range = p.PARUBND - p.PARLBND;
            if (!is_adjustable_parameter(p) || range == 0.0) continue;
            const double d = (p.PARVAL1 - points[j][i]) / range;
            sum += d * d;
        }
        const double distance = std::sqrt(sum);
        if (distance > 1e-10 && distance < data.endpoint_distance) {
            near = 1;
            return 0;
        }
    }
    return 0;
}

int run_lm_inversion(int argc, char** argv, control_data& data, const case_file_names& names,
                     const lm_case_files& files, toolbox_file_table& /*template_files*/,
                     toolbox_file_table& instruction_files, prefetched_runs* prefetched,
                     const search_beside_others* beside) {
    return run_with_path(argc, argv, data, names, files, instruction_files, lm_path_hook{}, nullptr, prefetched,
                         beside);
}

int run_lm_inversion_tr(int argc, char** argv, control_data& data, const case_file_names& names,
                        const lm_case_files& files, toolbox_file_table& /*template_files*/,
                        toolbox_file_table& instruction_files, toolbox_matrix& points, int& point_count,
                        int& model_runs) {
    lm_path_hook path;
    path.points = &points;
    path.point_count = &point_count;
    path.entry_count = point_count;
    path.write_jacobian_file = false;
    return run_with_path(argc, argv, data, names, files, instruction_files, path, &model_runs);
}

int run_lm_inversion_mlsl(int argc, char** argv, control_data& data, const case_file_names& names,
                          const lm_case_files& files, toolbox_file_table& /*template_files*/,
                          toolbox_file_table& instruction_files, toolbox_matrix& points,
                          toolbox_matrix& objective_values, int& point_count, int& model_runs) {
    lm_path_hook path;
    path.points = &points;
    path.objective_values = &objective_values;
    path.point_count = &point_count;
    path.entry_count = point_count;
    path.log_change_as_held = true;
    path.write_jacobian_file = false;
    return run_with_path(argc, argv, data, names, files, instruction_files, path, &model_runs);
}

}  // namespace zavro
