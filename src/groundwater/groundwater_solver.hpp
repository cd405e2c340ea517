// The implicit two-dimensional solve of the unconfined aquifer over one
// groundwater interval: sources once per call, then a fixed-point iteration
// on the transmissivities around the line relaxation of the five-point
// system.
#pragma once

namespace zavro {

struct groundwater_aquifer;

// Advances `aq.elevgw` over `interval` seconds and returns the volume of net
// inputs to the aquifer over the interval (m3, positive in): the sources
// actually applied, after the withdrawal limit and after the heads that
// would fall to the bottom were held 0.001 m above it.
//
// Sources consumed: gw_exfiltration, gw_river_volume, lake_source and
// vol_tile_grid (as their switches say) and gw_column_exchange; gw_recharge
// is applied and left for its owner to clear. A withdrawal (any positive
// net source) never takes more than storage x (thickness - 0.001 m) from a
// cell; the well flux and then the leakage are cut by what the limit cut.
// After the call `aq.boundary_inflow_volume` holds what the specified-head
// cells gave their solved neighbours (also added to their gw_flux), so that
//   storage change of the solved cells = result + boundary_inflow_volume.
//
// An interval below `gw_zero_time` is no time: nothing is consumed or
// changed and 0 is returned. Without soil columns (`aq.columns` null) the
// interval is one sub-step and the storage coefficients are the caller's.
// With them the interval is cut into sub-steps in which no water table
// crosses more than two column nodes; the storage coefficient of each cell
// follows the saturated contents of the nodes its table moves through, and
// where the table falls the solve gives it only the part the soil above does
// not keep (the specific yield: less the content at the hydrostatic head of
// the ground above the table), booking what the soil keeps as taken by the
// column in that sub-step and handing it to the column's re-layout; after
// each sub-step every column is re-laid for its table, and what it released
// (cm, positive into the aquifer) acts as a source over the rest of the
// interval (summed in gw_column_exchange_total) or, after the last sub-step,
// waits in gw_column_exchange for the next call. `aq.stored_volume` is the
// storage change the solve gave the solved cells, `aq.withdrawal_not_taken`
// what the planned withdrawals did not take where a head was held above the
// bottom.
//
// Failures stop the run (reported at once) and return 0: a head that is not
// a number (187), no convergence of the transmissivity passes (185) or of
// the line relaxation (186), a table below the last node its column can lay
// (181, see locate_water_table_in_column).
double solve_groundwater(groundwater_aquifer& aq, double interval);

}  // namespace zavro
