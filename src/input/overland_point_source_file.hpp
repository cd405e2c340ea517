// The overland point-source file (OV_POINT_SOURCE card): water added to the
// surface of single cells at a constant rate.
//
// Format: one source per line, "row col rate": the grid row and column
// (1-based, row 1 at the north, as in the maps) of an active cell of the
// watershed mask and the rate in m3/s (0 or more). Blank lines and lines
// whose first non-blank character is '#' are ignored; so is anything after
// a '#' on a source line. Several lines for one cell add their rates.
#pragma once

#include <string>

#include "core/base/one_based.hpp"

namespace zavro {

// Fills `rates` (1-based by cell, sized and zeroed here to `num_cells`) from
// the file at `path`. A file that cannot be opened stores and reports code 4;
// a line that is not "row col rate" with whole row and column numbers and a
// finite rate of 0 or more, or that names a position outside the grid or
// outside the watershed, stores and reports code 297 with the file and the
// line. Returns false on failure, with `rates` zeroed.
bool read_overland_point_sources(const std::string& path, const imatrix1& mask, int rows, int cols, int num_cells,
                                 vec1& rates);

}  // namespace zavro
