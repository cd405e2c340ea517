// The sediment model's size classes and per-class constants, shared by the
// overland sediment step and the channel sand and wash-load steps.
//
// Classes are numbered 1..num_sed in the order of the SEDIMENTS table
// (expected in increasing diameter). A class finer than the SAND_SIZE card
// is fine (carried in suspension as wash load in the channels), any other
// is sand (moved as bed material). Every array is null until the sediment
// set-up makes it.
#pragma once

#include <memory>

#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"
#include "quality/overland_sediment.hpp"

namespace zavro {

struct sediment_state {
    int soil_erosion = 0;            // transport-capacity formula number
    int sediment_mode = 0;           // 1: moved by size class; 2: classes carried as constituents
    int sed_pool_count = 0;          // pools per cell and class (4)
    int num_sed = 0;                 // size classes
    double kinematic_viscosity = 0;  // of the water at WATER_TEMP, m2/s
    vec1 settling_velocity;          // per class, m/s
    vec1 sed_mass_per_volume;        // per class, g/m3 of sediment
    ivec1 sand;                      // per class: 1 sand, 0 fine
    int num_sand_classes = 0, num_fine_classes = 0;
    std::unique_ptr<overland_sediment> ov_sed;  // the overland record (class numbers, sizes, pools)
    int water_temp_defaulted = 0;    // 1: no WATER_TEMP card, the default temperature is used
    matrix1 ov_sed_vol_eroded;       // [cell][0..num_sed]: lifted into suspension in the step, m3
    matrix1 ov_sed_vol_deposited;    // [cell][0..num_sed]: settled out of suspension in the step, m3
    matrix1 GLOBAL_MASS_SED, GLOBAL_VOL_SED;  // [class][0..4]: run totals per class and pool
    matrix1 ov_sed_conc;             // [cell][class]: overland sediment concentration output
};

}  // namespace zavro
