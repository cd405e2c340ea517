// Channel and lake constituents: the source and sink terms collected into
// pending pools, the balances that release the pools into the
// advection-dispersion of each channel step, and the masses that move when a
// lake takes or gives back nodes and cells.
//
// Flat nodes are link x (MAXNODES + 1) + node, as in the constituent tables.
// Units: masses g, concentrations g/m3, volumes m3, times s; totals kg.
#pragma once

#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

struct channel_constituent_state;
struct channel_lake_state;
struct channel_point_state;
struct channel_state;
struct constituent_state;
struct constituent_totals;
struct grid_stream_state;
struct sediment_constituent_state;

// Two step lengths that differ by no more than this are the same (s).
inline constexpr double pool_interval_tolerance = 1.1574074074074074e-7;

// The mass a pool releases in a step of `dt` seconds when it was filled over
// an interval of `interval` seconds: all of it, or the share dt / interval
// when the step is the shorter by more than the tolerance.
double pool_release(double pending, double dt, double interval);

// ---- source terms (pending pools) ---------------------------------------------
// Decay of constituent c over `dt` seconds: each node of a link that is not a
// structure adds V x conc x k x dt to `chan_mass` (V the smaller of its
// start and end volumes), each lake conc x volume x k x dt to `lake_decay_mass`.
void channel_constituent_decay(channel_constituent_state& chan_con, const channel_state& channel,
                               const channel_lake_state& lakes, double dt, int c);

// Stream-aquifer exchange of constituent c: the water each grid-stream entry
// exchanged in the step (`gst_qriv_vol`, m3, positive from the aquifer)
// carries the aquifer's concentration of the entry's cell (cells
// 1..num_cells) when it enters the stream and the node's concentration when
// it leaves it, into `chan_gw_mass`.
void channel_lateral_constituent_inflow(channel_constituent_state& chan_con, const constituent_state& con,
                                        const channel_state& channel, const grid_stream_state& gst, int num_cells,
                                        int c);

// Lake-aquifer exchange of constituent c: the water each lake cell exchanged
// (`lake_cell_gw_volume`) at the cell's aquifer concentration (into the lake)
// or the lake's (out of it), into `lake_gw_mass`; `lake_mask` gives the lake
// of each cell 1..num_cells. The volumes are cleared after the last
// constituent.
void transfer_constituents_to_lakes(channel_constituent_state& chan_con, const constituent_state& con,
                                    const ivec1& lake_mask, int num_cells, int num_lakes, int c);

// The point-source water the routing delivered to each node since the last
// call carries the point's concentrations into `chan_point_mass_flux`; the
// volumes are cleared. Nothing before the point-source file is read.
void book_channel_point_mass(channel_constituent_state& chan_con, const channel_point_state& points,
                             int num_constituents);

// ---- balances -----------------------------------------------------------------
// What the balances of one constituent released in one routing step, g.
struct channel_release_pools {
    double point = 0, decay = 0, qlat = 0, gw = 0, krl = 0, krl_in = 0, krl_out = 0;
    double drain = 0;  // from the drain network's channel outlets
    double lake_point = 0, lake_decay = 0, lake_ov = 0, lake_gw = 0, lake_precip = 0, lake_exchange = 0, lake_krl = 0;
    double sed_source = 0, lake_sed_source = 0;  // released by the sediment partitioning ("sediment_contam")
};

// The step lengths (s) of the pools' source steps.
struct pool_intervals {
    double decay = 0, lateral = 0, gw = 0, krl = 0, precip = 0;
};

// Which of the optional pools the balances of one constituent release; the
// others (the exchange with the cells, the rain on the lakes, the nodes the
// lakes took and gave back, the lakes' point sources) they always release.
struct balance_pools {
    bool point = false;     // channel point sources are read
    bool stream_gw = false; // stream-aquifer exchange ("stream_loss")
    bool lake_gw = false;   // lake-bed seepage
    bool decay = false;     // decay: a contaminant whose values the mapping table gave
    bool krl = false;       // nutrient kinetics: a nutrient water species
    bool sediment = false;  // the sediment partitioning ("sediment_contam")
};

// Releases the pools of node `x` (flat index) for constituent c over `dt`
// seconds; returns the net source rate of the node, g/s, never more negative
// than its mass over dt.
double channel_node_constituent_balance(channel_constituent_state& chan_con, sediment_constituent_state& bound,
                                        const balance_pools& on, int c, int x, double dt,
                                        const pool_intervals& intervals, channel_release_pools& released);

// Releases the pools of lake j, each within what the lake then holds (a sink
// takes at most the lake's mass, the rest stays pending); returns the net
// source rate of the lake, g/s.
double lake_constituent_balance(channel_constituent_state& chan_con, sediment_constituent_state& bound,
                                const balance_pools& on, int c, int j, double dt, const pool_intervals& intervals,
                                channel_release_pools& released);

// ---- lakes taking and giving back nodes and cells -----------------------------
// Each with channel constituent transport on (the caller tests it); nothing
// while the lake tables hold fewer rows than the run's constituents.
//
// The mass of flat node `x` joins lake `lake`'s exchange pool, and what the
// cells sent it and it has not yet received joins the lake's overland inflow
// pool; the node is emptied.
void move_node_constituents_to_lake(channel_constituent_state& chan_con, constituent_totals& totals,
                                    int num_constituents, int x, int lake);
// Flat node `x`, given back by lake `lake`, takes the lake's concentration
// with its `volume` of water; that mass leaves the lake through its
// exchange pool.
void move_lake_constituents_to_node(channel_constituent_state& chan_con, constituent_totals& totals,
                                    int num_constituents, int x, int lake, double volume);
// The overland mass of a cell the lake takes joins its overland inflow pool.
void move_cell_constituents_to_lake(channel_constituent_state& chan_con, constituent_state& con,
                                    constituent_totals& totals, int cell, int lake);
// The lake concentrations after the lake volumes changed (mass / volume).
void update_lake_concentrations(channel_constituent_state& chan_con, const vec1& lake_volume, int num_constituents,
                                int num_lakes);

}  // namespace zavro
