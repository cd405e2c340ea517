// Working state of the overland constituent steps: the water volumes the
// infiltration step hands them per cell, the overland point-source rates, the
// step lengths of the sub-steps that fill the source and sink pools, and the
// per-cell work vectors of the transport, made once per run.
//
// Units: volumes m3, rates m3/s, step lengths s, masses g.
#pragma once

#include "core/base/one_based.hpp"
#include "quality/constituent_arrays.hpp"

namespace zavro {

// The work vectors (`constituent_work`, made by the constituent set-up) the
// transport of one constituent over the cells uses.
enum overland_transport_work : int {
    work_mass = 0,       // cell mass, g
    work_conc,           // cell concentration, g/m3
    work_disp,           // dispersion coefficient, m2/s
    work_rate,           // net source rate of the exchange, g/s
    work_leaving,        // concentration of the water that left each cell in the step, g/m3
    work_held,           // the end masses of the cells on a circle of flow, then the dispersion's
                         // exchange of a pass, g
    overland_transport_work_count
};

// The order in which the transport solves the cells: every cell after the
// cells whose water flowed into it, so that one pass gives each cell the
// final concentration of what came in. Made once per transport step from
// the face volumes, for every constituent.
struct overland_transport_order {
    ivec1 cells;         // cells outside the channel lakes in solving order, 1..count
    ivec1 waiting;       // per cell: upstream cells not yet placed (work while ordering)
    int count = 0;       // cells in `cells`
    int ordered = 0;     // the first cells of `cells`, each after all cells upstream of it; the rest
                         // lie on or below a circle of flow
};
static_assert(overland_transport_work_count <= constituent_work_vector_count);

struct overland_constituent_state {
    // Per cell, filled by the infiltration step and emptied by the cell-mass
    // sub-step (infiltrated) or the transport (exfiltrated).
    vec1 ov_infil_volume;  // water infiltrated since the last cell-mass sub-step, m3
    vec1 ov_exfil_volume;  // water exfiltrated (negative: drawn down) since the last transport, m3

    // Overland point sources: a rate per cell, m3/s (the OV_POINT_SOURCE file).
    vec1 ov_point_rates;

    overland_transport_order ov_transport_order;  // made by the transport set-up

    // Step lengths (s) of the last run of each sub-step of the overland
    // constituent step; the exchange scales each pool with its own.
    double ov_precip_con_dt = 0, ov_con_mass_dt = 0, ov_con_infil_dt = 0, ov_con_uptake_dt = 0,
           krl_ov_dt = 0, ov_con_lateral_dt = 0;
};

}  // namespace zavro
