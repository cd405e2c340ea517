// Sources and sinks of the constituents dissolved in the overland water of
// the cells. Between two runs of the overland transport each kernel adds to
// a pool [constituent][cell] that the transport later releases (the
// precipitation kernel changes the cell's mass at once as well). Every kernel
// takes the constituent row first and its step length dt in seconds.
//
// Units: masses g, concentrations g/m3, depths m, volumes m3, rates in mm/h
// (rain) or per second (uptake, decay).
#pragma once

namespace zavro {

struct run_state;

// A cell whose water belongs to a channel lake for the precipitation and the
// cell-mass kernels and the transport: taken by a lake and not newly flooded,
// or just released by one.
bool constituent_lake_cell(const run_state& s, int cell);
// A cell inside a channel lake for the other kernels.
bool constituent_lake_masked(const run_state& s, int cell);

// Mass brought by the rain (the rain through the canopy with interception),
// added to the cell's mass and the precipitation pool; the concentration
// takes the water of the last transport plus the rain.
void constituent_precip_mass_ov(run_state& s, int row, double dt);

// Mass leaving with the water infiltrated since the last run (`ov_infil_volume`)
// into the infiltration pool. A cell that has dried with mass left while
// water infiltrated gives all its mass to the soil at once: it is booked as
// infiltrated at once and reaches the soil pool when the soil columns are
// simulated. The infiltrated volumes are cleared after the last constituent.
void update_constituent_cell_masses(run_state& s, int row);

// Exchange with the land-surface load (release up to the concentration
// ceiling) or, with soil transport, with the water of the soil mixing layer
// (both ways, by the concentration difference), into the exchange pool. A
// soil layer without water exchanges nothing.
void constituent_infiltration_ov(run_state& s, int row, double dt);

// Decay over the step at the mean of the last and the current depth, never
// more than the mass held at the smaller of the two depths.
void constituent_uptake_ov(run_state& s, int row, double dt);

// Mass carried with the lateral volumes of the stream cells (`gst_Vlat`) into
// the channel (the cell's concentration) or onto the cells (the node's
// concentration; 0 without channel constituents). The channel side is
// written only when the channel tables exist.
void route_constituent_mass_ov(run_state& s, int row);

// Nutrient release from the top layer of the five soil species that have a
// water partner, into the overland exchange pool of the partner and the soil
// exchange pool of the species. The release of a cell is its top-layer value
// (the ceiling of the release is that value). Parallel over cells.
void accumulate_krl_overland_parallel(run_state& s, double elapsed);

}  // namespace zavro
