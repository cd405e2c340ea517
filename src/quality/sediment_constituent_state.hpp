// Constituents bound to the fine suspended sediment ("sediment_contam"): the
// channel and lake tables of the bound mass, the overland sediment volumes
// the bound mass moves with, and the work space of the two steps that move
// it.
//
// A constituent is split in every water body by linear partitioning between
// the water and the fine size classes; sand carries nothing. Tables by class
// use the size-class number 1..num_sed (sand columns stay 0) and column 0 for
// a sum where one is kept. Channel tables are [constituent][flat node], the
// flat node being link x maxnodes_plus_one + node; lake tables
// [constituent][lake]. Masses g, concentrations on the sediment g per m3 of
// sediment, volumes m3. Every array is null until the set-up of the channel
// network makes it (only with channel constituent transport and
// "sediment_contam" on); the overland volumes are made by the sediment
// set-up.
#pragma once

#include <vector>

#include "core/base/one_based.hpp"
#include "quality/wash_load_routing.hpp"  // wash_face

namespace zavro {

struct sediment_constituent_state {
    // ---- overland: the sediment the overland sediment step moved since the
    // last sediment-constituent step (cleared by that step)
    vec1 ov_sed_outlet_step;  // [0..num_sed]: through the overland outlet (no channel routing), m3

    // ---- channel nodes
    vec1 chan_soil_water_partition;      // [constituent]: partition coefficient in the channels, L/kg
    // Bound mass of each node; within the bound step, while it partitions,
    // the bound mass plus the dissolved mass the node holds.
    matrix1 chan_tot_node_mass;
    matrix1 chan_node_fraction_dissolved;
    matrix1 chan_node_sed_source_mass;   // pending dissolved mass released by partitioning (a pool of the node balance)
    matrix1 attached_chan_flux;          // bound mass leaving each node per second in the last step, g/s
    cube1 chan_qlat_sed_mass;            // [c][flat node][class]: pending lateral bound mass; column 0 the total
    cube1 chan_sed_contam_node_conc;     // [c][flat node][class]: bound mass per sediment volume
    cube1 chan_sed_fract_attached;       // [c][flat node][class]: bound fraction; column 0 their sum

    // ---- channel lakes
    matrix1 ov_lake_sed_source, chan_lake_sed_source;  // bound mass into each lake from the cells / channels, pending
    matrix1 lake_tot_mass;                // the lake twin of `chan_tot_node_mass`
    matrix1 lake_settled_sed_mass;        // bound mass settled with the lake's sediment, run
    matrix1 lake_sed_contam_source;       // pending dissolved mass released by partitioning (a lake pool)
    matrix1 lake_fraction_dissolved;
    cube1 lake_sed_contam_conc;           // [c][lake][class]
    cube1 lake_sed_fract_attached;        // [c][lake][class]

    // ---- work space of the bound steps, made once per run
    double chan_bound_step_dt = 0;        // s of channel sediment routing not yet followed by the bound mass
    matrix1 ov_bound_outflow;             // [cell][class]: sediment volume leaving the cell through its faces, m3
    matrix1 ov_bound_conc;                // [cell][class]: bound mass per volume the faces carry
    vec1 chan_attached_out_mass;          // [flat node]: bound mass leaving the node in the step, g
    vec1 bound_lateral;                   // [flat node]: lateral bound mass entering the node in the step, g
    matrix1 chan_wash_vol_partitioned;    // [flat node][class]: wash load when the node was last partitioned, m3
    matrix1 lake_wash_vol_partitioned;    // [lake][class]: the same for the lakes, m3
    matrix1 lake_settled_seen;            // [lake][fine ordinal]: settled volume run total at the last step, m3
    matrix1 lake_settled_step;            // [lake][fine ordinal]: settled since the last step, m3
    matrix1 bound_demand_node, bound_demand_lake;  // [flat node or lake][class]: bound mass the faces ask of it, g
    std::vector<wash_face> bound_faces;    // the faces of the step
};

}  // namespace zavro
