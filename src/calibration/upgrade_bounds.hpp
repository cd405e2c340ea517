// Applying a Marquardt upgrade to the stored parameter values within the
// parameter bounds. A parameter pushed out of its range is set onto the
// bound; one that already sat on a bound and is pushed further out is frozen
// there (when the negative gradient of the objective function pushes it out
// as well, or when nothing else got frozen) and the upgrade is recomputed for
// the parameters still free. Insensitive parameters never move; at the end the
// tied parameters follow their parents.
#pragma once

#include <cstdio>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace zavro {

// J: Jacobian (NOBS + NPRIOR rows by adjustable_count columns); P: prior
// matrix; Q: weight matrix; u: upgrade of each adjustable parameter in
// parameter order (read and rewritten: on return it is the step each value
// took, 0 at frozen and insensitive parameters); column_index[k]: parameter
// index of Jacobian column k. Changes PARVAL1, at_upper, at_lower, frozen and
// frozen_count; the frozen flags and count carry over from the caller (reset
// by the caller before a new iteration). Each freeze prints one line on the
// console (unless `quiet`) and, when `record_file` is not null, in the record
// file. Every adjustable parameter that moves ends within its bounds.
// Returns 0.
int limit_upgrade_to_bounds(const toolbox_matrix& J, const toolbox_matrix& P, const toolbox_matrix& Q,
                            control_data& data, std::vector<double>& u, const std::vector<int>& column_index,
                            std::FILE* record_file, bool quiet = false);

}  // namespace zavro
