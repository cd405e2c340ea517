// The Levenberg-Marquardt estimation driver of the toolbox: the initial run,
// then passes of a finite-difference (or secant) Jacobian and a search over
// the Marquardt lambda for the best upgrade, until a convergence test ends
// the search; then a final run with the best parameters and the statistics
// of the estimate in the record file.
#pragma once

#include <cstdio>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/toolbox_files.hpp"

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

// One local search from the current PARVAL1. argv[1] (the front end's mode
// switch) is handed to every model run; with a fourth argument "/r" the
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
int run_lm_inversion(int argc, char** argv, control_data& data, const case_file_names& names,
                     const lm_case_files& files, toolbox_file_table& template_files,
                     toolbox_file_table& instruction_files);

// Writes into index[1..] the parameter index of every parameter that is
// neither "tied" nor "fixed", in parameter order (index must hold
// adjustable_count + 1 entries). Returns 0.
int list_adjustable_parameters(const control_data& data, std::vector<int>& index);

}  // namespace zavro
