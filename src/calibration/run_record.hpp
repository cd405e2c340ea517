// The reports of the estimation driver that are routines of their own: the
// console record and the record-file section of the initial run, the header
// of each pass, and the results section at the end with its 95 percent
// confidence limits and the order of the covariance eigenvalues.
//
// Parameter values the user takes away (the parameter file, the record's
// parameter lists and the results tables) are printed with 17 significant
// digits, so that they read back to the same double.
#pragma once

#include <cstdio>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace zavro {

// Console record of the initial run: case, model command words, the
// regularisation lines in regularisation mode (measurement and regularisation
// objective functions), the total objective function and each group's share.
// Returns 0.
int print_run_record(double phi_measurement, double phi_regularisation, double phi_total, const control_data& data,
                     const case_file_names& names);

// The record file's title and initial conditions with every parameter's real
// value, and every parameter's real value, one per line, to the parameter
// file. Returns 0.
int write_initial_record(std::FILE* record, std::FILE* parameter_file, double phi_measurement,
                         double phi_regularisation, double phi_total, const control_data& data);

// The header of pass `pass` on the console / in the record file: in
// "estimation" mode the starting objective function is `phi_measurement`, in
// regularisation mode `phi_start` after the measurement and regularisation
// values; in any other mode nothing is written. Return 0.
int print_iteration_header(const control_data& data, int pass, int model_calls, double phi_measurement,
                           double phi_regularisation, double phi_start);
int write_iteration_header(const control_data& data, std::FILE* record, int pass, int model_calls,
                           double phi_measurement, double phi_regularisation, double phi_start);

// Two-sided 95 percent value of Student's t for `degrees` degrees of freedom
// (2 and above; the tabled values, interpolated linearly between 30, 40, 60,
// 120 and 9999999, and 1.96 from there on). Below 2, t keeps its value: one
// degree of freedom (12.706) is the caller's.
void t_critical_95(int degrees, double& t);

// Orders the eigenvalues d[1..n] from largest to smallest by selection (of
// equal maxima the last wins) and swaps the columns of the eigenvectors v
// with them.
void sort_eigen_descending(std::vector<double>& d, toolbox_matrix& v, int n);

// The results section of the record file: the adjustable parameters with
// their 95 percent confidence limits, the tied and fixed parameters, the
// observations and prior information with their residuals, the objective
// function, and the covariance, correlation and eigenvector tables with the
// eigenvalues. `singular` is the flag of `compute_parameter_covariance`.
// When the covariance is not at hand (a singular normal matrix, no pass made
// with NOPTMAX 0, or no more terms with positive weight than adjustable
// parameters) the section says why and prints neither limits nor matrices.
// Returns 0.
int write_optimisation_results(std::FILE* record, double phi, const toolbox_matrix& covariance,
                               const toolbox_matrix& correlation, const toolbox_matrix& eigenvectors,
                               const std::vector<double>& eigenvalues, const control_data& data, int singular,
                               const toolbox_matrix& prior_rows);

}  // namespace zavro
