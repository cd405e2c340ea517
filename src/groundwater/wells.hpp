// Wells: single aquifer cells pumped (or recharged) at a constant rate or at
// a rate from a time series. The WELL_TABLE rows give the definitions, the
// well index map their cells; the active list lives in the run's aquifer.
#pragma once

#include <vector>

#include "core/base/one_based.hpp"

namespace zavro {

struct groundwater_aquifer;
struct well_node;

// One row of the WELL_TABLE table.
struct well_table_entry {
    int id = 0;                // table identifier
    int rate_type = 0;         // value 1 truncated: 0 constant rate, otherwise the rate comes from a series
    double constant_rate = 0;  // value 2 when value 1 is 0, else 0: the well's rate, m3/s
    int series_id = 0;         // value 2 truncated when value 1 is not 0 (a TIME_SERIES_INDEX identifier), else 0
};

// Turns every nonzero identifier of `well_index_map` (row i, column j at
// [i-1][j-1]) into an active well of `aq`, rows 1..rows and within a row
// columns 1..cols, then empties `table` (the WELL_TABLE rows, later rows
// first). An identifier missing from the table prints its cell (code 191)
// and the scan goes on.
void build_well_list(groundwater_aquifer& aq, std::vector<well_table_entry>& table, const imatrix1& well_index_map,
                     const imatrix1& mask, int rows, int cols);

// Adds the well of table identifier `id` on cell `cell` (grid row, col) to
// the active list; the first table entry of that identifier defines it.
void add_well_cell(groundwater_aquifer& aq, const std::vector<well_table_entry>& table, int id, int cell, int row,
                   int col);

// Writes every active well's rate at `aq.current_time` into gw_well_flux of
// its cell as rate / gridsize^2 (m/s). A series identifier missing from the
// time-series index stops the run (message, code 4000) and gives that well
// rate 0; the other wells are still set.
void apply_well_rates(groundwater_aquifer& aq);

// Empties the active well list.
void free_well_list(std::vector<well_node>& list);

}  // namespace zavro
