// Statistics of a parameter estimation, taken from the Jacobian and the
// weights: the composite sensitivity of each adjustable parameter (after every
// Jacobian, and per observation group at the end), the sensitivity file, and
// the parameter covariance and correlation matrices of the results section.
//
// Layout of the arguments, as the estimation driver keeps them:
// - J, the Jacobian: NOBS + NPRIOR rows (observations, then prior items) by
//   adjustable_count columns (the adjustable parameters in parameter order);
//   derivatives with respect to the stored values (base-10 logarithms for
//   "log" parameters).
// - P, the prior matrix: NPRIOR rows of prior-information factors by the
//   adjustable parameters.
// - Q, the weight matrix: NOBS + NPRIOR square, the squared WEIGHT of each
//   observation and prior item on its diagonal.
// A term with positive weight is an observation or prior item whose WEIGHT is
// greater than 0; only such terms carry information.
#pragma once

#include <cstdio>

#include "calibration/control_data.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace zavro {

// Values of the covariance flag: 0 when the covariance was computed.
constexpr int covariance_singular = 1;    // the normal matrix cannot be inverted
constexpr int covariance_no_freedom = 2;  // terms with positive weight do not exceed the adjustable parameters

// Observations plus prior items with positive weight, in every mode.
int count_positive_weights(const control_data& data);

// Composite sensitivity of every adjustable parameter: the square root of
// the sum of (WEIGHT x J) squared over its terms with positive weight,
// divided by their count (prior items by their J rows in "estimation" mode,
// by P x regularisation_weight_factor x WEIGHT in regularisation mode); 0
// when it has no such term. Below 1e-8 in magnitude the parameter is flagged
// `insensitive`, counted in `insensitive_count` (the driver clears both
// before) and named on the console and in the record file. Returns 0.
int compute_composite_sensitivities(control_data& data, const toolbox_matrix& J, const toolbox_matrix& P,
                                    std::FILE* record);

// With final_flag 0, one iteration's block of the sensitivity file (the
// title first when `iteration` is 1) with the sensitivities of the last
// `compute_composite_sensitivities`; otherwise the end-of-optimisation blocks,
// per observation group and for all terms, each stored into
// `composite_sensitivity` as it is written. Returns 0.
int write_sensitivity_file(control_data& data, const toolbox_matrix& J, const toolbox_matrix& P,
                           const case_file_names& names, int iteration, std::FILE* sensitivity, int final_flag);

// covariance = phi / (count - n) x (Jt Q J)^-1 over the adjustable parameters
// (n of them), count the terms with positive weight. The rows taken are all
// of J and Q in "estimation" mode with prior information, else the
// observation rows. The caller clears `singular`; it is left at
// `covariance_singular` when the normal matrix cannot be inverted (a zero
// row, or an inverse that is not positive definite through round-off), at
// `covariance_no_freedom` when count <= n, and the covariance is then left
// as it was. Returns 0.
int compute_parameter_covariance(const toolbox_matrix& J, const toolbox_matrix& Q, double phi,
                                 toolbox_matrix& covariance, const control_data& data, int& singular);

// correlation[i][j] = covariance[i][j] / sqrt(covariance[j][j] covariance[i][i])
// over the adjustable parameters. A parameter whose variance is not positive
// (a fit with phi 0) has no determined correlation: its row and column are 0.
// Returns 0.
int covariance_to_correlation(const toolbox_matrix& covariance, toolbox_matrix& correlation,
                              const control_data& data);

}  // namespace zavro
