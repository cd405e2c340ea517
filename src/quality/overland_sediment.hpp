// The overland sediment record of a run: per-class constants, per-cell
// erosion properties and the sediment pools of every cell and class.
//
// Pools, m3 of sediment, `vol_sed`[cell][class][slot]: slot 1 the net change
// of the soil surface (eroded volume is subtracted, so it is <= 0 where soil
// was lost), slot 2 suspended, slot 3 deposited (loose, on the surface),
// slot 4 (outlet cell only) what left through the outlet. Class row 0 holds
// sums where a step keeps them. Every array is null until the sediment
// set-up makes it; the record belongs to its run.
#pragma once

#include <string>
#include <vector>

#include "core/base/one_based.hpp"

namespace zavro {

// The most sediment a volume of water carries, m3 per m3: the upper end of
// water floods. Denser flows are mudflows, which none of the capacity or
// detachment laws here describe; beyond it the water cannot lift or carry
// more, and what it holds above it lies on the ground. The cells' water and
// the water a stream cell gives its channel are bounded by it alike.
inline constexpr double most_carried_concentration = 0.2;

struct overland_sediment {
    double outlet_sed_vol_step = 0;          // sediment through the overland outlet in the step, m3
    vec1 spec_grav;                          // per class, specific gravity
    vec1 part_diam;                          // per class, particle diameter, mm
    vec1 f_bind;                             // per class, binding fraction (read by the contaminant steps)
    std::vector<std::string> output_filename;  // per class, 1..num_sed
    vec1 splash_K;                           // per cell, rain-splash erodibility
    vec1 detach_coef;                        // per cell, flow-detachment coefficient
    vec1 detach_exp;                         // per cell, flow-detachment exponent
    vec1 detach_crit;                        // per cell, critical shear stress of flow detachment
    vec1 sed_K;                              // per cell, transport-capacity multiplier
    cube1 sed_fract;                         // [cell][class][1..4]: 1 soil fraction; 2, 3 work fractions
    cube1 vol_sed;                           // [cell][class][1..4]: the pools above, m3
    matrix1 sand_vol_deposited_lakebank;     // [lake][class], with channel lakes
    vec1 qsx, qsy;                           // per cell, last capacity across its x and y face, m3
    vec1 ov_qsmax_total;                     // per cell ("max_sed_flux")
    matrix1 ov_qsmax;                        // [cell][0..num_sed]: volume per second out of the cell, m3/s
    matrix1 ov_qsvol;                        // [cell][0..num_sed]: net change of the soil surface the ground last took up (pool slot 1 + slot 3; column 0 the sum), m3
    matrix1 ov_qsconc;                       // [cell][0..num_sed]: suspended volume at step end, m3
    vec1 ov_conc;                            // per cell
    matrix1 tot_sed;                         // [class][0..4]: watershed totals per pool, m3
    vec1 ov_net_sed;                         // per cell ("net_sed_volume")
    ivec1 sed_class;                         // fine classes first, then sand classes, each in class order
    // Work arrays of the overland step, made once per run by the set-up.
    vec1 surface_slope_x, surface_slope_y;   // per cell, water-surface slope across the x and y face (kept between steps)
    vec1 cell_outflow;                       // per cell, magnitude of the flows leaving the cell, m3/s
    matrix1 face_move_x, face_move_y;        // [cell][class], volume planned across the cell's x and y face in the step, m3
    vec1 water_renewal;                      // per cell, water that left in the step over the water it holds (at most 1)
    double event_moved = 0;                  // sediment moved across faces since the event start, m3
    double event_moved_renewal = 0;          // the same, each volume times its source's water_renewal, m3
};

}  // namespace zavro
