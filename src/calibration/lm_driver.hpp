// The Levenberg-Marquardt estimation driver of the toolbox: the initial run,
// then passes of a finite-difference (or secant) Jacobian and a search over
// the Marquardt lambda for the best upgrade, until a convergence test ends
// the search; then a final run with the best parameters and the statistics
// of the estimate in the record file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/toolbox_files.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace zavro {

// The case files a front end owns and the driver writes. The parameter file
// is rewritten whole by name (a temporary file renamed over it); the stream
// receives the starting values of the initial record.
struct lm_case_files {
    std::FILE* record = nullptr;          // case.rec
    std::FILE* sensitivity = nullptr;     // case.sen
    std::FILE* mtt = nullptr;             // case.mtt (not written)
    std::FILE* parameter_file = nullptr;  // case.par
};

// One local search from the current PARVAL1, whose model runs talk on the
// console as `data.model_runs` says; with a fourth argument "/r" the
// initial run is skipped and the state is restored from the restart file.
// The front end has refused every other fourth argument, counted the
// parameter types and linked the tied parameters.
//
// Returns 0 when the search ended normally or through a stop request (the
// records written, the restart file kept); otherwise 1 after a message: a
// failed initial or Jacobian run, an unreadable restart file, a parameter
// file that cannot be written. A failed lambda-trial run counts as an
// infinite objective function and the search goes on with the next lambda.
// PARVAL1 ends as the best parameter set found.
//
// With `prefetched`, the initial run is taken from the runs a global tool
// queued ahead when the first of them carries its values file (the later
// runs of the search are made as without it). With `beside`, the search is
// one of several made side by side, in a process of its own (see
// `search_beside_others`).
int run_lm_inversion(int argc, char** argv, control_data& data, const case_file_names& names,
                     const lm_case_files& files, toolbox_file_table& template_files,
                     toolbox_file_table& instruction_files, prefetched_runs* prefetched = nullptr,
                     const search_beside_others* beside = nullptr);

// The local search of the trajectory-repulsion tool: run_lm_inversion that
// records its path and ends, as a converged search does (the final run with
// the best set), once its parameters come near a point recorded before it
// began other than its own start point (the last column in use on entry). `points` holds one parameter set per column (rows 1..NPAR, values as
// held: logarithms for "log" parameters); `point_count` columns are in use on
// entry (the start point of this search among them), and at the top of every
// pass from the second the set with which the previous pass ended is
// appended, every row written. The caller sizes `points` with NOPTMAX + 1
// columns per search (at least 1); a full matrix ends the recording (with a
// message), never a write past it. No "jac.txt" is written. `model_runs`
// receives the model runs of this search on every return.
int run_lm_inversion_tr(int argc, char** argv, control_data& data, const case_file_names& names,
                        const lm_case_files& files, toolbox_file_table& template_files,
                        toolbox_file_table& instruction_files, toolbox_matrix& points, int& point_count,
                        int& model_runs);

// The local search of the multi-level single-linkage tool: as
// run_lm_inversion_tr, and row 1 of `objective_values` receives the objective
// function of the start point (in column `point_count` as passed) and of
// every appended column; a "log" parameter's relative change over a pass is
// taken in its held (logarithmic) form.
int run_lm_inversion_mlsl(int argc, char** argv, control_data& data, const case_file_names& names,
                          const lm_case_files& files, toolbox_file_table& template_files,
                          toolbox_file_table& instruction_files, toolbox_matrix& points,
                          toolbox_matrix& objective_values, int& point_count, int& model_runs);

// Sets near = 1 when PARVAL1 lies strictly within endpoint_distance (and
// above 1e-10) of one of the columns 1..count of points, else 0. Returns 0.
// The distance is the Euclidean one of the held values, each difference
// divided by its parameter's range PARUBND - PARLBND, over the parameters
// that are neither fixed nor tied and whose bounds differ. Columns beyond
// the matrix are not read.
int near_previous_endpoint(int count, const toolbox_matrix& points, const control_data& data, int& near);

// Rewrites the parameter file `path` whole with the real value of every
// stored value (1-based, as held), one per line, "%.17g": a temporary file
// beside it renamed over it, so an interrupted search never leaves a cut
// list. Returns 0, or 1 after a message.
int write_parameter_file(const std::string& path, const control_data& data, const std::vector<double>& stored);

// Writes into index[1..] the parameter index of every parameter that is
// neither "tied" nor "fixed", in parameter order (index must hold
// adjustable_count + 1 entries). Returns 0.
int list_adjustable_parameters(const control_data& data, std::vector<int>& index);

}  // namespace zavro
