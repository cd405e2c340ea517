// Working state of the overland constituent steps: the water volumes the
// infiltration step hands them per cell, the overland point-source rates, the
// step lengths of the sub-steps that fill the source and sink pools, and the
// per-cell work vectors of the transport, made once per run.
//
// Units: volumes m3, rates m3/s, step lengths s, masses g.
#pragma once

#include "core/one_based.hpp"
#include "quality/constituent_arrays.hpp"

namespace zavro {

// The work vectors (`constituent_work`, made by the constituent set-up) the
// transport of one constituent over the cells uses.
enum overland_transport_work : int {
    work_mass = 0,       // cell mass, g
    work_conc,           // cell concentration, g/m3
    work_disp,           // dispersion coefficient, m2/s
    work_rate,           // net source rate of the exchange, g/s
    work_face_pred,      // flux through each cell's upstream face, predictor, g/s
    work_face_corr,      // the same with the predicted concentrations, g/s
    work_conc_pred,      // predicted concentration, g/m3
    overland_transport_work_count
};
static_assert(overland_transport_work_count <= constituent_work_vector_count);

struct overland_constituent_state {
    // Per cell, filled by the infiltration step and emptied by the cell-mass
    // sub-step (infiltrated) or the transport (exfiltrated).
    vec1 ov_infil_volume;  // water infiltrated since the last cell-mass sub-step, m3
    vec1 ov_exfil_volume;  // water exfiltrated (negative: drawn down) since the last transport, m3

    // Overland point sources: a rate per cell, m3/s (the OV_POINT_SOURCE file).
    vec1 ov_point_rates;

    // Step lengths (s) of the last run of each sub-step of the overland
    // constituent step; the exchange scales each pool with its own.
    double ov_precip_con_dt = 0, ov_con_mass_dt = 0, ov_con_infil_dt = 0, ov_con_uptake_dt = 0,
           krl_ov_dt = 0, ov_con_outlet_dt = 0, ov_con_lateral_dt = 0;
};

}  // namespace zavro
