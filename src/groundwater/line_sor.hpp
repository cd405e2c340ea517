// Line successive over-relaxation of the assembled five-point groundwater
// system: whole lines (rows or columns) are solved exactly as tridiagonal
// systems with the cross-line neighbours at their latest values, the line's
// result is over-relaxed, and sweeps repeat until the largest unrelaxed change
// of a sweep falls below the tolerance.
#pragma once

namespace zavro {

struct groundwater_aquifer;

// Solves the system held in `aq` (gw_coef_*, gw_rhs) for `aq.elevgw`, in
// place, with factor `aq.gw_relax_coeff`, tolerance `aq.gw_lsor_con` (m),
// line direction `aq.gw_lsor_dir` and sweep order `aq.gw_sweep_direction`.
// Returns the sweeps taken, or -(sweeps) when `gw_max_sweeps` sweeps did not
// settle; `last_change` receives the largest change of the last sweep, m.
//
// Lines follow one another (each uses the heads its predecessors left), so
// the sweep runs on one thread; it allocates nothing.
int solve_groundwater_line_sor(groundwater_aquifer& aq, double& last_change);

}  // namespace zavro
