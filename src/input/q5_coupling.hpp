// The coupling with a reservoir water-quality model: the segment map, node
// table and segment flux file that the run writes for it when the "q5_fluxes"
// card is on.
//
// Each segment receives the overland flow across the outer faces of its cells
// and the channel discharge at the link/node pairs the table assigns to it.
// Fluxes are signed net inflows, m3/s: water leaving a segment over its edge
// counts against it, never as inflow.
#pragma once

#include "core/base/one_based.hpp"
#include "core/state/q5_data.hpp"

namespace zavro {

struct run_state;

// Reads the segment map and link/node table of the run's cards into
// `coupling` and opens the segment flux file with its header. 0, or -1 after
// storing code 97 (bad table) or 98 (flux file not opened); codes 95 and 96
// are warnings reported at once.
int q5_setup(q5_data& coupling, run_state& s);

// Adds one step's net inflow of every segment: overland flow across the faces
// between segment cells and cells outside all segments, and with channels on
// the discharge at the listed link/node pairs. `flux_x`/`flux_y` are the flows
// across each cell's east/south face (m3/s, positive east/south).
void q5_accumulate_fluxes(q5_data& coupling, const vec1& flux_x, const vec1& flux_y, int num_cells,
                          const ivec1& rightcon, const ivec1& belowcon, bool channels, const matrix1& qp);

// Writes one row of mean fluxes since the previous row at day count `days`
// (a count that keeps rising across years, days); nothing when no step was
// summed.
void q5_write_fluxes(q5_data& coupling, double days);

}  // namespace zavro
