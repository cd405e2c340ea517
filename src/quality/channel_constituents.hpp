// Channel and lake constituents: their set-up, the source and sink terms
// collected into pending pools, and the balances that release the pools into
// the advection-dispersion of each channel step.
//
// Units: masses g, concentrations g/m3, volumes m3, times s; totals kg.
#pragma once

#include "core/base/checked_containers.hpp"

namespace zavro {

struct run_state;

// Two step lengths that differ by no more than this are the same (s).
inline constexpr double pool_interval_tolerance = 1.1574074074074074e-7;

// The mass a pool releases in a step of `dt` seconds when it was filled over
// an interval of `interval` seconds: all of it, or the share dt / interval
// when the step is the shorter by more than the tolerance.
double pool_release(double pending, double dt, double interval);

// ---- set-up ------------------------------------------------------------------
// With "chan_con_trans": the node and lake tables of every constituent (the
// nutrient species' node rows are the stream compartment's own arrays), the
// pools, the channel contaminant output file, and the initial lake state and
// node coefficients. The node concentrations take "init_chan_conc" at every
// node of a link that carries water; `initialize_channel_constituent_masses`
// sets the dry ones to 0 once the flow areas are known.
void alloc_channel_lake_contaminant_arrays(run_state& s);

// The masses of the initial channel state, once the flow areas are known:
// mass = area x node spacing x concentration where the area exceeds 1e-16,
// else concentration and mass 0; adds the masses to `initial_chan_mass` and
// `GLOBAL_MASS_INIT` (kg).
void initialize_channel_constituent_masses(run_state& s);

// ---- source terms (pending pools) ---------------------------------------------
// Decay of constituent c over `dt` seconds: each node of a link that is not a
// structure adds V x conc x k x dt to `chan_mass` (V the smaller of its
// start and end volumes), each lake conc x volume x k x dt to `lake_decay_mass`.
void channel_constituent_decay(run_state& s, double dt, int c);

// Stream-aquifer exchange of constituent c: the water each grid-stream entry
// exchanged in the step (`gst_qriv_vol`, m3, positive from the aquifer)
// carries the aquifer's concentration of the entry's cell when it enters the
// stream and the node's concentration when it leaves it, into `chan_gw_mass`.
void channel_lateral_constituent_inflow(run_state& s, int c);

// Lake-aquifer exchange of constituent c: the water each lake cell exchanged
// (`lake_cell_gw_volume`) at the cell's aquifer concentration (into the lake)
// or the lake's (out of it), into `lake_gw_mass`.
void transfer_constituents_to_lakes(run_state& s, int c);

// The point-source water the routing delivered to each node since the last
// call carries the point's concentrations into `chan_point_mass_flux`; the
// volumes are cleared.
void book_channel_point_mass(run_state& s);

// ---- balances -----------------------------------------------------------------
// What the balances of one constituent released in one routing step, g.
struct channel_release_pools {
    double point = 0, decay = 0, qlat = 0, gw = 0, krl = 0, krl_in = 0, krl_out = 0;
    double lake_point = 0, lake_decay = 0, lake_ov = 0, lake_gw = 0, lake_precip = 0, lake_exchange = 0, lake_krl = 0;
    double sed_source = 0, lake_sed_source = 0;  // released by the sediment partitioning ("sediment_contam")
};

// The step lengths (s) of the pools' source steps.
struct pool_intervals {
    double decay = 0, lateral = 0, gw = 0, krl = 0, precip = 0;
};

// Releases the pools of node `x` (flat index) for constituent c over `dt`
// seconds; returns the net source rate of the node, g/s, never more negative
// than its mass over dt.
double channel_node_constituent_balance(run_state& s, int c, int x, double dt,
                                        const pool_intervals& intervals, channel_release_pools& released);

// Releases the pools of lake j, each within what the lake then holds (a sink
// takes at most the lake's mass, the rest stays pending); returns the net
// source rate of the lake, g/s.
double lake_constituent_balance(run_state& s, int c, int j, double dt, const pool_intervals& intervals,
                                channel_release_pools& released);

// ---- lakes taking and giving back nodes and cells -----------------------------
// The mass of node (j, i) joins lake `lake`'s exchange pool, and what the
// cells sent it and it has not yet received joins the lake's overland inflow
// pool; the node is emptied.
void move_node_constituents_to_lake(run_state& s, int j, int i, int lake);
// A node given back by lake `lake` takes the lake's concentration with its
// `volume` of water; that mass leaves the lake through its exchange pool.
void move_lake_constituents_to_node(run_state& s, int j, int i, int lake, double volume);
// The overland mass of a cell the lake takes joins its overland inflow pool.
void move_cell_constituents_to_lake(run_state& s, int cell, int lake);
// The lake concentrations after the lake volumes changed (mass / volume).
void update_lake_concentrations(run_state& s);

}  // namespace zavro
