// Re-lays a cell's Richards soil column after the saturated groundwater solve
// has moved its water table, and books the water the column gives to, or takes
// from, the saturated zone.
//
// Layout: the nodes of the soil layers wholly above the table keep the soil
// table's spacing; below them nodes of the table's layer spacing (the aquifer
// node height below the soil layers) follow down to the table, the last one cut
// to end at it; one saturated node lies below. A table at or above the ground
// leaves one saturated node and marks the cell as exfiltrating.
//
// Water: the column's water is the sum of THETA x DZ over nodes 1..N-1 (the
// bottom node is part of the saturated zone). Every re-layout keeps
//   column water before = column water after + gw_column_release,
// to round-off: a rising table releases the water of the nodes it removes
// (with the part of a cut node that now lies below it), a falling table spreads
// the water of the node above the old table, with what the saturated zone
// gave the soil it left behind (`given`), over the nodes down to the new
// table; water a node needs to reach its hydrostatic content (without a
// `given`) or to stay off the residual content is taken from the saturated
// zone (negative release).
//
// Units as in the column solver: cm, volume fractions; elevations in m.
#pragma once

#include "overland/soil_layer_record.hpp"
#include "overland/richards_solver.hpp"

namespace zavro {

// The cell fields the re-layout reads and writes (1-based by cell; num1..num3
// by soil type).
struct water_table_cells {
    const soil_layer_record* soil_layer_block = nullptr;  // indexed by soil type
    const int* soiltype = nullptr;
    const int* num1 = nullptr;                 // last node of soil layers 1, 2, 3 by soil type
    const int* num2 = nullptr;
    const int* num3 = nullptr;
    const int* numtot = nullptr;               // nodes of the column down to the aquifer bottom (with properties)
    const double* elevation = nullptr;         // ground, m
    const double* elevgw = nullptr;            // water table (groundwater head), m
    const double* bottom_elev = nullptr;       // aquifer bottom, m
    double aquifer_delta_z = 0;                // height of the aquifer nodes, m
    const int* gwbound = nullptr;              // groundwater boundary type; null: none
    int* yes_exfil = nullptr;                  // 1: the table reaches the ground; written
};

// Re-lays the column of cell k for its water table and sets
// columns.gw_column_release[k] (cm). Cells of groundwater boundary types 2
// and 5 are left alone with a release of 0. Uses the work vectors of `work`
// (the start-of-sub-step arrays, free between column steps), so a loop over
// cells may run it in parallel with one work per thread.
// Returns 0, or a message code with the column left as it was: 180 when the
// cell's nodes with properties exceed the allocated node capacity, 181 when
// the table fell below the last node the column can have. The caller reports
// it (report_water_table_refusal), once, after its loop.
//
// `given` (cm, at least 0) is water the saturated zone gave the soil a falling
// table leaves behind, as the aquifer's solve booked it (the soil's share of
// the saturated content of the drained band): it joins the water spread over
// the nodes down to the new table, and the release counts it as taken.
int locate_water_table_in_column(richards_columns& columns, richards_work& work, const water_table_cells& cells,
                                 int k, double given = 0.0);

// Raises the message of a code returned for cell k.
void report_water_table_refusal(int code, const richards_columns& columns, const water_table_cells& cells, int k);

}  // namespace zavro
