// The output location lists: channel nodes, cells and pipe-network places at
// which the per-step series are written, one small text file per kind.
//
// Every file is free-format text of whole numbers: the count, then count
// entries of two numbers (link and node, row and column, superlink and node)
// or, for the junction list, one. Nothing after the last entry is read.
#pragma once

#include "core/one_based.hpp"

namespace zavro {

struct run_state;

// Each reader returns at once unless its card was given; it then reads its
// file into its lists and, except for the two pipe-network readers, closes the
// file. A file that ends early or holds something that is not a whole number
// stops the run (code 4000, reported) and leaves the entries read so far.
void read_hyd_locations(run_state& state);
void read_gwflux_locations(run_state& state);
// Also gives every location its cell number (`gnumlocater`).
void read_celldepdis_locations(run_state& state);
// Needs channel sediment routing as well; echoes the list to the sediment
// location output file.
void read_sed_locations(run_state& state);
void read_superlink_junc_locations(run_state& state);
void read_superlink_node_locations(run_state& state);

// The well-level cells of "out_well_location" (row and column of each), read
// with the groundwater inputs; a place that is not a cell of the watershed
// stops the run (code 320).
void read_well_locations(run_state& state);

// The six readers in their fixed order, as the channel network set-up calls
// them (the set-up driver calls them in a run without channels); stops after
// the first that stops the run.
void read_output_locations(run_state& state);

// Stores in `cells`[i] the cell number of the place at `row_of`[i],
// `col_of`[i] of the grid of `rows` x `cols` and prints "row  column   cell";
// a place outside the watershed or the grid keeps 0 and prints nothing.
void cell_number_at(const imatrix1& mask, int rows, int cols, const ivec1& row_of, const ivec1& col_of, ivec1& cells,
                    int i);

}  // namespace zavro
