// The state of one Levenberg-Marquardt search of the toolbox: everything the
// restart file saves (the first block) and the working data the model runs,
// the Jacobian and the lambda search share (the second block). One record
// lives for one search; two searches in one process each have their own.
//
// Every list and matrix is 1-based, made with the toolbox allocators; the
// columns of the matrices are the adjustable parameters in parameter order,
// rows 1..NOBS the observations, rows NOBS+1..NOBS+NPRIOR the prior items.
#pragma once

#include <cstdio>

#include <algorithm>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace zavro {

struct search_beside_others;

struct lm_driver_state {
    // Saved to and restored from the restart file.
    int iteration = 0;                     // current pass; 1 after the initial run, NOPTMAX + 1 after the last
    int model_calls = 0;                   // model runs made so far
    double phi = 0.0;                      // objective function of the current parameter set
    double phi_start = 0.0;                // objective function at the top of the current pass
    std::vector<double> phi_history;       // 1..NOPTMAX + 1: phi at the top of each pass (1: initial run)
    double phi_best = 0.0;                 // lowest phi seen at the top of a pass
    int best_iteration = 0;                // passes completed when phi_best was reached
    std::vector<double> best_parameters;   // 1..NPAR: PARVAL1 (stored form) at phi_best
    std::vector<double> best_simulated;    // 1..NOBS: simulated values (slot 1) at phi_best
    std::vector<double> start_parameters;  // 1..adjustable_count: PARVAL1 at the top of the pass
    toolbox_matrix jacobian;               // (NOBS + NPRIOR) x adjustable_count, d(simulated) / d(stored value)
    toolbox_matrix best_jacobian;          // the Jacobian of the best parameter set
    int three_point = 0;                   // 1 once "switch" groups take three-point derivatives
    int relpar_count = 0;                  // successive passes whose largest relative change < RELPARSTP
    double max_relative_change = 0.0;      // largest relative parameter change of the last pass
    double last_relative_change = 0.0;     // last relative parameter change of the last pass
    int cyclic_position = 0;               // parameter index of the last column the secant method recomputed

    // Working data, not saved.
    int switch_allowed = 0;                // 1 when an adjustable parameter's group has FORCEN "switch"
    int all_at_limits = 0;                 // 1 when every adjustable parameter sits at a bound
    std::vector<int> adjustable_index;     // 1..adjustable_count: parameter index of each Jacobian column
    toolbox_matrix weights;                // (NOBS + NPRIOR) square, diagonal: squared weights
    toolbox_matrix prior_rows;             // NPRIOR x adjustable_count: prior factors (empty when NPRIOR is 0)
    // A search made beside other searches, in a process of its own: where its
    // model runs are made and its shared files written. Null otherwise.
    const search_beside_others* beside = nullptr;
    // The search's record (case.rec), where its pools note runs whose
    // messages were lost. Null when there is none.
    std::FILE* record = nullptr;
};

// Passes the phi history holds before it first grows.
inline constexpr int phi_history_first_passes = 64;

// Makes room in the phi history for entry `pass` (new entries 0).
inline void reserve_phi_pass(lm_driver_state& state, int pass) {
    if (pass >= static_cast<int>(state.phi_history.size()))
        state.phi_history.resize(static_cast<std::size_t>(pass) + 1, 0.0);
}

// Sizes every list and matrix of `state` for the counts of `data`, zeroed,
// and fills `adjustable_index` (parameters neither "tied" nor "fixed", in
// parameter order). The scalars are left as they are.
inline void size_lm_driver_state(lm_driver_state& state, const control_data& data) {
    const int rows = data.NOBS + data.NPRIOR;
    const int columns = data.adjustable_count;
    // After the last pass the iteration is NOPTMAX + 1, and the restart file
    // written then addresses that entry. The history grows with the passes
    // (`reserve_phi_pass`): a NOPTMAX of millions asks for no memory that
    // the search does not use.
    state.phi_history = dvector(std::min(std::max(data.NOPTMAX, 0), phi_history_first_passes) + 1);
    state.best_parameters = dvector(data.NPAR);
    state.best_simulated = dvector(data.NOBS);
    state.start_parameters = dvector(columns);
    state.jacobian = matrix(1, rows, 1, columns);
    state.best_jacobian = matrix(1, rows, 1, columns);
    state.weights = matrix(1, rows, 1, rows);
    state.prior_rows = data.NPRIOR >= 1 ? matrix(1, data.NPRIOR, 1, columns) : toolbox_matrix{};
    state.adjustable_index = ivector(1, columns);
    int column = 0;
    const int parameters = std::min(data.NPAR, static_cast<int>(data.parameters.size()) - 1);
    for (int j = 1; j <= parameters && column < columns; ++j) {
        if (is_adjustable_parameter(data.parameters[j])) state.adjustable_index[++column] = j;
    }
}

}  // namespace zavro
