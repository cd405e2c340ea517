// The Levenberg-Marquardt parameter upgrade of the estimation search: the
// upgrade vector for the current Jacobian, weights, residuals and lambda, and
// its scaling to the optimum length along its own direction, for all
// adjustable parameters or for a subset of Jacobian columns.
//
// m = NOBS + NPRIOR rows (observations, then prior-information items),
// n = adjustable_count columns (adjustable parameters in parameter order).
// Parameter values, and the Jacobian's derivatives, are in stored form: the
// base-10 logarithm for "log" parameters. Vectors are 1-based (entry 0
// unused); u holds n + 1 entries (k + 1 for a subset).
#pragma once

#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace zavro {

// The field `value` (PARVAL1 or previous_value) of the adjustable parameters
// in parameter order, 1-based.
std::vector<double> adjustable_values(const control_data& data, double parameter_entry::*value);

// c = P p: the computed value of each prior-information item (NPRIOR
// entries) at the stored values of the adjustable parameters. P is the
// NPRIOR x adjustable_count prior matrix; it is not read when NPRIOR is 0.
std::vector<double> computed_prior_values(const control_data& data, const toolbox_matrix& P);

// r: OBSVAL - simulated slot 0 of each observation, then PIVAL - c[k] of
// each prior-information item (NOBS + NPRIOR entries).
std::vector<double> upgrade_residuals(const control_data& data, const std::vector<double>& c);

// u = (A0 + mu I)^-1 Jt Q r with A0 = Jt Q J and mu = RLAMBDA1 times the
// smallest diagonal entry of A0, solved through the matrix scaled to a unit
// diagonal. A parameter whose weighted Jacobian column is all zero (diagonal
// entry 0) gets the upgrade 0 and leaves the others as if it were absent.
// A normal matrix that is not positive definite otherwise ends the process
// with "choldc failed". Returns 0.
int compute_upgrade_vector(const toolbox_matrix& J, const toolbox_matrix& P, const toolbox_matrix& Q,
                           const control_data& data, std::vector<double>& u);

// The same for an m x k Jacobian of a subset of the columns, with the
// computed prior values c given (from the values before the upgrade).
int compute_upgrade_vector_subset(const toolbox_matrix& J, const std::vector<double>& c, int m, int k,
                                  const toolbox_matrix& Q, const control_data& data, std::vector<double>& u);

// Scales u by beta = sum r_i w_i^2 v_i / sum (w_i v_i)^2 with v = J u, the
// step length that minimises the weighted sum of squares of r - beta J u.
// When J u is 0 on every weighted row the direction changes no weighted
// residual, beta is not defined and u becomes the zero upgrade. Q is not
// read (the weights are the records' WEIGHT). Returns 0.
int optimum_upgrade_length(const toolbox_matrix& J, const toolbox_matrix& P, const toolbox_matrix& Q,
                           const control_data& data, std::vector<double>& u);

// The same on a subset Jacobian with the computed prior values c given:
// adjustable_count - insensitive_count columns ...
int optimum_upgrade_length_sensitive(const toolbox_matrix& J, const std::vector<double>& c,
                                     const toolbox_matrix& Q, const control_data& data, std::vector<double>& u);
// ... and adjustable_count - insensitive_count - frozen_count columns.
int optimum_upgrade_length_unfrozen(const toolbox_matrix& J, const std::vector<double>& c,
                                    const toolbox_matrix& Q, const control_data& data, std::vector<double>& u);

}  // namespace zavro
