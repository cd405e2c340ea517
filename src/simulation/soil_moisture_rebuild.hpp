// The infiltration moisture of a cell rebuilt from the soil-moisture
// accounting of the unsaturated column (`unsat_depth`, `top_layer_water`,
// `second_layer_water`, cm), where the accounting has moved on since the
// infiltration last saw the soil: between the storms of a long-term run, and
// when groundwater breaks out at a quiet surface.
#pragma once

namespace zavro {

struct run_state;

// Green-Ampt redistribution: the top layer's water over the part of the
// column it fills (the porosity when the table is at the surface). A value
// outside the soil's residual and saturated contents is reported and put
// 0.01 inside.
double redist_moisture_from_accounting(const run_state& s, int cell);

// Layered soil: the contents of the three layers of `THETA_ML`; with
// `clamp`, each held between its residual and saturated content.
void layered_moisture_from_accounting(run_state& s, int cell, bool clamp);

}  // namespace zavro
