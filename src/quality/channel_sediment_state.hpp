// Sediment in the channel network and in the channel lakes: the layered sand
// store and the suspended wash load of every node, the lake suspended
// sediment, and the run's and event's channel sediment totals.
//
// Volumes are m3 of sediment. Node arrays are [node][link] (1-based, like
// the network's own); arrays by flat node use link x maxnodes_plus_one +
// node. Class index k of the node stores runs over the classes 1..num_sed;
// the sand store's layer m (1..num_sand_classes) holds the m-th sand class
// (`sed_class`[num_fine_classes + m]), layer num_sand_classes + 1 the parent
// bed material and layer 0 their sum. Wash-load arrays by fine ordinal j
// (1..num_fine_classes) hold class `sed_class`[j]. Lake tables are
// [lake][..] with row 0 the total over the lakes and column 0 the sum over
// the classes where a step keeps it. Every array is null until channel
// sediment routing is set up.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct channel_sediment_state {
    // ---- node stores -------------------------------------------------------
    matrix1 new_bel, org_bel;          // [node][link]: estimated and initial bed elevation of erodible nodes, m
    cube1 ch_wash_vol;                 // [node][link][fine ordinal]: suspended wash load, m3
    cube1 ch_sand_vol;                 // [node][link][0..num_sand_classes + 1]: layered sand store, m3
    cube1 qlat_sed, qlat_tot_sed;      // [node][link][class]: lateral sediment inflow of the step / of the run, m3
    matrix1 SS_node_conc;              // [flat node][fine ordinal]
    matrix1 SS_node_conc_vol;          // [flat node][fine ordinal]: sediment volume per water volume
    matrix1 chan_sed_conc;             // [flat node][0..num_sed]: suspended concentration, g/m3
    matrix1 qsmax;                     // [flat node][0..num_sed + 1]: volume per second out of the node, m3/s
    matrix1 qsmax_total;               // [node][link]: sum of the node's rates x 1e6, added per output step
    vec1 outlet_sand_rate;             // [0..num_sand_classes + 1]: sand out through the outlet node, m3/s
    vec1 outlet_fine_rate;             // [0..num_fine_classes]: wash load out through the outlet node, m3/s
    vec1 sand_to_chan_by_class;        // [0..num_sand_classes + 1]: lateral sand of the step, m3 (cleared when booked)
    vec1 sed_vol_overland_to_channel;  // [0..num_sed]: carried from the cells into the channels, run; 0 the wash load
    vec1 event_sed_vol_overland_to_channel;  // the same for the event

    // ---- channel lakes (with lakes on) ---------------------------------------
    vec1 tot_lake_depo_in, tot_lake_sand_in;      // [0..lakes]: sand settled at the lake edge / on its bed, run
    vec1 event_lake_depo_in, event_lake_sand_in;  // the same for the event
    matrix1 lake_depo_vol;             // [lake][0..num_sand_classes + 1]: sand that reached the lake in the step
    matrix1 qlat_lake_sed;             // [lake][class]
    matrix1 sed_vol_overland_to_lake;  // [0..lakes][0..num_sed]: carried from the cells into the lake, step
    matrix1 SS_conc_lake;              // [lake][0..fine]: g/m3
    matrix1 SS_conc_vol_lake;          // [lake][0..fine]: sediment volume per water volume
    matrix1 SS_vol_lake;               // [lake][0..fine]: suspended volume, m3
    matrix1 SS_vol_lake_to_overland, SS_vol_overland_to_lake, SS_vol_lake_settled, SS_vol_chan_to_lake,
        SS_vol_lake_to_chan;           // [0..lakes][0..fine]: step and event exchange volumes, m3
    matrix1 GLOBAL_SS_vol_lake_to_chan, GLOBAL_SS_vol_chan_to_lake, GLOBAL_sed_vol_overland_to_lake,
        GLOBAL_SS_vol_lake_to_overland, GLOBAL_SS_vol_lake_settled, GLOBAL_SS_vol_overland_to_lake;  // run totals
    vec1 volm;                         // [fine]: swept settling volume of the lake being processed, m3
    vec1 init_sed_vol_lake;            // [lake]: suspended volume at the event start, m3
    ivec1 num_lake_cells;              // [lake]: cells of each lake

    // ---- totals, m3 ----------------------------------------------------------
    double initial_volume_of_sand_in_channels = 0, total_sand_to_chan_from_overland = 0,
           total_sand_outlet_discharge = 0, total_wash_load_outlet_discharge = 0,
           total_wash_load_settled_in_lakes = 0, net_wash_load_into_lakes_from_overland = 0;
    double event_initial_sand_in_channels = 0, event_sand_to_chan_from_overland = 0,
           event_sand_outlet_discharge = 0, initial_wash_load_in_suspension = 0,
           event_wash_load_outlet_discharge = 0, event_net_wash_into_lakes = 0,
           event_wash_settled_in_lakes = 0;
    double maximum_rate_of_wash_load_discharge = 0;  // m3/s
    double final_sand_in_channels = 0, final_wash_load_remaining_in_suspension = 0;

    // ---- sand transport and bed update ----------------------------------------
    matrix1 sand_rate;                 // [flat node][1..num_sand_classes + 1]: transport rate per layer, m3/s, signed with the flow
    matrix1 min_bel;                   // [node][link]: lowest bed the bed update allows (bel - max_eros at its first call), m

    // ---- wash-load routing: the dry-node deposit and the step's work arrays (sized at its first call) ----
    vec1 wash_deposited_at_dry_nodes;  // [0..fine]: wash load left on the bed of nodes that dried, run, m3
    matrix1 advect_flux, temp_flux;    // [flat node][0..fine]: face volumes of the step; predictor volumes of its last part, m3
    matrix1 wash_part_flux;            // [flat node][0..fine]: mean face volumes of one part of the step, m3
    matrix1 temp_conc;                 // [flat node][0..fine]: predictor concentrations
    cube1 temp_mass;                   // [node][link][0..fine]: predictor volumes, m3
    matrix1 wash_node_demand;          // [flat node][0..fine]: what the faces of a node ask of it, m3
    matrix1 wash_lake_demand;          // [lake][0..fine]: the same for a lake, m3
    matrix1 wash_lake_start;           // [lake][0..fine]: suspended volume of each lake at the step's start, m3
};

}  // namespace zavro
