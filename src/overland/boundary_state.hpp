// The overland boundary conditions of a run: cell types, values and totals.
#pragma once

namespace zavro {

struct boundary_state {};

}  // namespace zavro
