// The state of the coupling with a reservoir water-quality model ("q5_fluxes"
// card): the segment of each cell, the link/node table and the segment fluxes
// summed since the last row of the flux file. Set up by the reader of the
// coupling's inputs (input/q5_coupling.hpp), filled and written by the
// time-series writer.
#pragma once

#include <vector>

#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

struct q5_data {
    int max_segment = 0;        // largest segment number of the map; 0 without segments
    ivec1 seg_map;              // segment of each cell 1..num_cells, 0 outside all segments
    ivec1 active_array;         // 1 for segment numbers 1..max_segment that occur in the map
    std::vector<double> sums;   // net inflow 0..max_segment, m3/s summed over the steps since the last row
    int steps = 0;              // steps summed since the last row
    file_handle flux_file;      // the segment flux file, open from the set-up to the end of the run
    int entry_count = 0;        // link/node table entries
    std::vector<int> link, node, segment;  // entries 0..entry_count-1
    bool origin_set = false;    // the first row after the set-up has fixed `origin`
    double origin = 0;          // day count of the first row, days
};

}  // namespace zavro
