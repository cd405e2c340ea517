// The decisions of the Marquardt lambda search of each pass of the estimation
// driver, and the convergence test before each pass: when the trials of a
// pass stop and which trial is taken, the lambda of the next trial and of the
// next pass, and whether the whole search is complete. Every message goes
// first to the console, then to the record file.
//
// Trial arrays are 1-based (entry 0 unused): trial_phi[i] is the objective
// function of trial i of the pass.
#pragma once

#include <cstdio>
#include <vector>

#include "calibration/control_data.hpp"

namespace zavro {

// After trial n of a pass whose starting objective function is phi0: sets
// `chosen_trial` to the trial the search takes when it ends (the caller sets
// it to 0 before), and leaves it when the search goes on. The tests, in
// order: NUMLAM trials made (the lowest); a trial at or below PHIRATSUF x
// phi0 (the first); phi rising from the second-to-last trial to the last,
// from the third trial on (the lowest); a relative reduction between the last
// two trials of at most PHIREDLAM (the lowest). The lowest is the last of
// equal lowest values. Returns 0.
int check_lambda_search_end(std::FILE* record, double phi0, int n, const std::vector<double>& trial_phi,
                            const control_data& data, int& chosen_trial);

// Writes the lambda of the next trial (or, after the selection, of the next
// pass) into RLAMBDA1 from the objective function `phi` of trial i: down by
// RLAMFAC while phi falls, then on in the direction the search took; when
// lowering failed it turns above `lambda_start` and sets `raised_above_start`
// to 1 (never to 0). `previous_lambda` is kept for the next call. Returns 0.
int adjust_lambda(double lambda_start, double& previous_lambda, int& raised_above_start, double phi,
                  const std::vector<double>& trial_phi, int i, control_data& data);

// Before pass `iteration`: sets `finished` to 1 when the search is complete
// (phi zero; NPHISTP of the objective functions of the passes within
// PHIREDSTP of the best; more than NPHINORED passes since the best; NRELPAR
// passes with a relative parameter change below RELPARSTP), printing why and
// the model calls, else 0. `phi_history` holds the objective function at the
// top of passes 1..iteration. Returns 0.
int check_convergence(std::FILE* record, int iteration, int best_iteration, int relpar_count,
                      const std::vector<double>& phi_history, double phi_best, double phi, const control_data& data,
                      int& finished, int model_calls);

// The relative change |(s - x) / s| of one adjustable parameter over a pass,
// s its held value at the top of the pass and x at the end; it feeds
// relpar_count, which check_convergence compares with NRELPAR. A "log"
// parameter is taken as its real value (10 raised to the held value) unless
// `log_as_held`, then as the held logarithm. A value that began the pass at
// 0 has no relative change: its absolute change stands for it.
double relative_parameter_change(double start, double end, bool log_transformed, bool log_as_held);

}  // namespace zavro
