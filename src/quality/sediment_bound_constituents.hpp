// Constituents bound to the fine suspended sediment: linear partitioning in
// cells, channel nodes and lakes, and the bound mass carried with the
// sediment over the cells and along the channels.
//
// Partitioning (linear isotherm): with Kd the partition coefficient (L/kg)
// and kd = Kd / 1e6 (m3/g), a water body of volume V holding W_k m3 of fine
// class k (S_k = rho_k W_k / V g/m3) holds the fraction
//     f_k = kd S_k / (1 + kd sum_j S_j)
// of its total mass T on class k, at T f_k / W_k g per m3 of sediment; the
// dissolved fraction is 1 - sum_k f_k. Sand carries nothing.
//
// Every move of bound mass takes its mass from one book and gives it to
// another (cell, soil top layer, node, lake, outlet, settled, dry bed): a
// face, a deposit or an outlet takes at most the bound mass its source holds,
// so no book goes below zero and nothing is clipped into existence.
#pragma once

#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"
#include "overland/infiltration_scheme.hpp"

namespace zavro {

struct channel_constituent_state;
struct channel_sediment_state;
struct channel_state;
struct constituent_state;
struct constituent_totals;
struct sediment_constituent_state;
struct sediment_state;
struct soil_layer_record;

// What the bound-mass kernels read and write besides their own records: the
// constituent, sediment and channel records, and the run's grid, switches and
// soil tables, each referred to where it lives. A view is made by the step
// that calls the kernels and refers to everything it names: it owns nothing
// and copies nothing.
struct sediment_bound_view {
    constituent_state& con;
    constituent_totals& totals;
    channel_constituent_state& chan_con;
    sediment_constituent_state& bound;
    sediment_state& sed;
    channel_sediment_state& chan_sed;
    channel_state& channel;

    // ---- the grid: cells 1..num_cells of cell size `gridsize` (m)
    int& num_cells;
    double& gridsize;
    int& outlet_cell;
    ivec1& abovecon;  // neighbour cells (0 none)
    ivec1& belowcon;
    ivec1& leftcon;
    ivec1& rightcon;
    ivec1& lake_mask;  // channel lake of the cell, 0 none
    ivec1& soiltype;
    vec1& overland_depth;  // m
    vec1& porosity;        // m3/m3
    const soil_layer_record* soil_layer_block;  // by soil type

    // ---- switches and values of the run
    int& chan_explic;
    int& chan_lakes_on;
    int& sediment_contam;
    int& soil_con_trans;
    infiltration_kind infiltration_scheme;
    double& mixing_layer_depth;  // cm

    // ---- per-constituent values
    checked_array<double>& water_soil_partition_coef;  // L/kg
    array3d& soil_mass;  // [constituent][cell][layer], g
};

// Bound mass per m3 of fine sediment in the soil mixing layer of `cell`, g/m3:
// top-layer mass x (1 - dissolved fraction) over the fine solids of the
// layer (fine share of the soil x layer thickness x dx^2 x (1 - porosity));
// 0 without soil constituent transport or without fine soil.
double soil_bound_concentration(const sediment_bound_view& state, int constituent, int cell);

// Partitions `ov_tot_mass` of constituent c in every cell outside the
// channel lakes with the suspended volumes `susp` [cell][class]
// (`ov_sed_vol_susp` or its work copy), filling `ov_sed_conc`,
// `ov_sed_fract_attached`, `ov_sed_contam_conc` (column 0 their sums) and
// `ov_fraction_dissolved`. A dry cell without fine suspended sediment holds
// everything dissolved; a dry cell still holding some keeps its fractions.
void partition_contaminant_sediment_overland(const sediment_bound_view& state, int constituent);

// Partitions `chan_tot_node_mass` of constituent c at every node of the
// routed links with `ch_wash_vol`, filling `chan_sed_conc` and the node
// tables, and records the wash load partitioned. A node without water has
// no suspended sediment: the bound mass it holds (total less its dissolved
// mass) lies on its bed with the wash load deposited there; it is taken out
// and returned (g), and everything left is dissolved.
double partition_contaminant_sediment_channel(const sediment_bound_view& state, int constituent);

// Partitions `lake_tot_mass` of constituent c in every channel lake with the
// lake's suspended concentrations (`SS_conc_lake`, `SS_vol_lake`), with the
// constituent's water-soil partition coefficient.
void partition_contaminant_sediment_lake(const sediment_bound_view& state, int constituent);

// The overland bound mass of constituent c over the sediment moved since the
// last call (`ov_sed_vol_eroded`, `ov_sed_vol_qsx`/`qsy`, `ov_sed_vol_deposited`,
// `ov_sed_outlet_step`), starting from the suspended volumes in
// `ov_vol_sed_susp`: eroded sediment lifts bound mass from the soil top layer
// (`sed_soil_exchange_mass` -), the faces carry the upwind cell's (or lake's)
// bound concentration (lakes booked in `ov_lake_sed_source`), deposits return
// it to the soil (`sed_soil_exchange_mass` +), and without channel routing
// the outlet's share leaves (`ov_sed_outlet_mass`). Cells of channel lakes
// are skipped. A result that is not a number prints "bad number".
void update_constituent_mass_ov(const sediment_bound_view& state, int constituent);

// What the channel bound step moved for one constituent, g.
struct bound_route_result {
    double outlet = 0;   // left the network
    double settled = 0;  // settled in the lakes with their sediment
};
// Moves the bound mass of constituent c along the faces of the wash-load
// routing (`bound_faces`, rates `qsmax` over dt seconds), adds the pending
// lateral bound mass of the nodes, and with lakes books the lakes' inflows
// and the bound mass settling with `lake_settled_step`. Fills
// `chan_attached_out_mass` per node.
bound_route_result route_channel_constituent_mass(const sediment_bound_view& state, int constituent, double dt);

// Sediment of one size class moving from `cell` into the node `flat_node`
// (m3 suspended and deposited): with the bound tables made, every
// constituent's bound mass goes with it, the deposited part from the soil
// top layer, the suspended part from the cell, into `chan_qlat_sed_mass`
// and the totals of bound mass entering the channels.
void carry_bound_mass_into_channel(const sediment_bound_view& state, int cell, int flat_node, int size_class,
                                   double suspended, double deposited);

}  // namespace zavro
