// The objective function (phi) of the parameter-estimation toolbox: the sum
// of squared weighted residuals of the observations and of the prior
// information, kept per observation group in `group_phi`. The drivers call
// both after every model run, observations first.
#pragma once

#include "calibration/control_data.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace zavro {

// Sets every `group_phi` to the sum of ((OBSVAL - simulated[slot]) x WEIGHT)
// squared over the observations of that group (matched by exact name), and
// phi to the sum of the `group_phi`. A slot other than 0 or 1, and an
// observation whose group is not listed, add nothing. Returns 0.
int phi_by_observation_group(control_data& data, int slot, double& phi);

// The prior-information share: the computed value of item k is row k of
// `prior_matrix` (NPRIOR x adjustable parameters) times the current values
// of the adjustable parameters in order (log parameters by their base-10
// logarithm, as the record holds them). phi receives the sum of
// ((PIVAL - computed) x WEIGHT) squared over the items whose group is listed,
// and each item's term is added to its group's `group_phi`, so this runs
// after `phi_by_observation_group` for the same parameter set. Returns 0.
int phi_prior_information(control_data& data, const toolbox_matrix& prior_matrix, double& phi);

}  // namespace zavro
