// Broyden's rank-one secant update of the estimation Jacobian, used by the
// secant search between finite-difference recomputations of its columns.
#pragma once

#include "calibration/control_data.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace zavro {

// J = J + (delta f - J d) d^T / (d^T d), where d is PARVAL1 minus
// previous_value of the adjustable parameters in parameter order (stored
// form), and delta f is simulated slot 1 minus slot 0 of each observation,
// then the change of each prior-information value P d. J has NOBS + NPRIOR
// rows and adjustable_count columns; P (NPRIOR x adjustable_count) is not
// read when NPRIOR is 0. Afterwards J d = delta f, and J is unchanged in
// every direction orthogonal to d. A zero step (d^T d = 0) carries no
// secant information: J is left as it is. Returns 0.
int broyden_jacobian_update(const control_data& data, toolbox_matrix& J, const toolbox_matrix& P);

}  // namespace zavro
