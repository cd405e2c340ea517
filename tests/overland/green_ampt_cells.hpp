// Green-Ampt cells over arrays the test owns, 1-based (cells 1..n).
#pragma once

#include "overland/green_ampt.hpp"

namespace zavro_test {

// Cells of `gridsize` m with their surface water, infiltrated depth and rate
// (m, m, m/s) and saturated conductivity (m/s) in the given arrays; every
// other input of the cells is absent.
inline zavro::green_ampt_cells green_ampt_cells_over(int n, double gridsize, double* depth, double* infiltrated,
                                                     double* rate, double* conductivity) {
    zavro::green_ampt_cells cells;
    cells.num_cells = n;
    cells.gridsize = gridsize;
    cells.overland_depth = depth;
    cells.infiltration_depth = infiltrated;
    cells.infiltration_rate = rate;
    cells.conductivity = conductivity;
    return cells;
}

}  // namespace zavro_test
