// The multiple-flow-direction accumulation over the elevation grid that gives
// the Sacramento model its topographic index and the conceptual groundwater
// stores their upslope areas.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

// The accumulated grid of one pass: per grid position the upslope area (m2)
// and the index ln(area / slope term). `done` marks the positions whose area
// has been passed on; the index itself may be negative and is never a marker.
struct upslope_grids {
    matrix1 area;     // [row][col], m2
    matrix1 index;    // [row][col], ln(a / tan b)
    cmatrix1 done;    // [row][col], 1 once the cell has been taken (outside cells start at 1)
};

// Accumulates the area over the watershed cells of `mask` (cell number per
// position, 0 outside) from `elevation` (per cell number), each cell taken
// once, after all its higher neighbours. False, with the run stopped, when
// 1000 passes do not take every cell.
bool accumulate_upslope(const vec1& elevation, const imatrix1& mask, int rows, int cols, double dx,
                        upslope_grids& grids);

// Fills `topo_dex` per cell number with the topographic index; false (run
// stopped, `topo_dex` left alone past the cells written) on a failed
// accumulation or a negative index.
bool compute_topo_index(const vec1& elevation, const imatrix1& mask, vec1& topo_dex, int rows, int cols, double dx);

// Fills `upslope_area` per cell number (m2) and writes the "upslope.out"
// header in the working directory; false with the run stopped on failure.
bool compute_upslope_area(const vec1& elevation, const imatrix1& mask, vec1& upslope_area, int rows, int cols,
                          double dx);

}  // namespace zavro
