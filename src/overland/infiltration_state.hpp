// Working state of the infiltration processes that lives between steps.
//
// The per-cell soil parameters and the infiltration state proper live with the
// grid (`grid_state`): `cum_infiltration` is the depth F infiltrated since the
// event start (m), `infil_flux_cell` the rate of the last step (cm/h), and the
// redistribution profile of each cell is `redist_initial_moisture` (the water
// content theta_0 of the wetting profile), `redist_front_work` (the depth F2
// held by the older, redistributing profile, m) and `redist_surface_moisture`
// (the water content at the top of the soil).
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct infiltration_state {
    // Capillary drive of plain Green-Ampt per cell, psi x (porosity - initial
    // moisture), m. Filled by the run's first plain Green-Ampt call from the
    // parameters of this run, so every run of a batch or a calibration uses
    // its own values.
    vec1 capillary_term;

    double total_amount_of_infiltration = 0;  // infiltrated since the start of the run, m3
    int redist_initialised = 0;               // the redistribution profiles are set for the current wetting
};

}  // namespace zavro
