// The GRASS ASCII raster: the map form of the end-of-run files (hotstarts,
// the adjusted elevation map) and of the maps exchanged with a co-run model.
// Its header is six lines, "north: ", "south: ", "east: ", "west: " with the
// grid's edges (map units, two decimals) and "rows: ", "cols: ", then one text
// line per grid row, northern row first, each value "%lf " (six decimals):
// the next active cell's value, or 0 outside the watershed mask. The grid
// reader of the set-up reads it back, rows of any width.
#pragma once

#include <cstdio>

#include "core/base/one_based.hpp"

namespace zavro {

// Writes `values` (one per active cell, cells numbered 1.. in row-major order
// over the mask) as a GRASS ASCII raster to the open `file`. `mask` is the
// 1-based rows x cols watershed mask, a cell active where it is not 0. The
// writes are not checked: the caller checks the stream.
void write_grass_ascii_map(std::FILE* file, const imatrix1& mask, double north, double south, double east,
                           double west, int rows, int cols, const vec1& values);

}  // namespace zavro
