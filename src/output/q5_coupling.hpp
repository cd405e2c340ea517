// The coupling with a reservoir water-quality model: the segment map, node
// table and segment flux file that the run writes for it when the "q5_fluxes"
// card is on.
#pragma once

#include "core/one_based.hpp"

namespace zavro {

struct card_values;

// The coupling record; the set-up creates it with every field zero or null
// and `q5_setup` fills it.
struct q5_data {};

// Reads the segment map and node table into `coupling` and opens the segment
// flux file with its header. Failures store codes 95 to 98 and report them.
void q5_setup(q5_data& coupling, const card_values& cards, const imatrix1& mask, int rows, int cols, int num_cells,
              double day_of_year, int optimizer_quiet);

}  // namespace zavro
