// Constituents in the channel network and the channel lakes.
//
// Channel tables are [constituent][flat node], the flat node being
// link x (MAXNODES + 1) + node; lake tables are [constituent][lake]. Every
// table is empty unless channel constituent transport is on; the overland
// steps that hand mass to the channels and lakes test that before writing.
//
// Pools: a source or sink collects its mass in a pending pool per node or
// lake ("pending"); the node and lake balances of the constituent routing
// release the pools into the routing and book what they released. What a
// pool holds has left its source but not yet reached its node or lake.
//
// Units: masses g, concentrations g/m3, the pending pools g, volumes m3.
#pragma once

#include "core/base/checked_containers.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"
#include "quality/channel_water_quality.hpp"

namespace zavro {

struct channel_constituent_state {
    // Dissolved concentration and mass of each node. With the nutrient model
    // the rows of its nine water species are the stream compartment's own
    // arrays (not owned).
    array2d<double> chan_node_conc, chan_node_mass;
    array2d<double> chan_node_disp;  // dispersion coefficient of each node, m2/s
    // Pending mass of the lateral inflow from the overland cells of each node
    // (negative: from the channel onto the cells), released by the node balance.
    array2d<double> chan_qlat_mass;
    // Dissolved mass passing each node in the latest channel constituent
    // step, g/s; at the outlet node, what left the network in that step.
    array2d<double> dissolved_chan_flux;
    // Dissolved concentration and mass of each channel lake.
    array2d<double> lake_conc, lake_mass;
    // Pending mass carried by the overland water into each lake (negative: out
    // of it), released by the lake balance.
    array2d<double> lake_ov_inflow_mass;

    // ---- further pending pools and coefficients, [constituent][flat node]
    array2d<double> chan_point_mass_flux;  // point sources
    array2d<double> chan_drain_mass;       // the drain network's channel outlets (negative: drawn back into it)
    array2d<double> chan_mass;             // decay (a sink, positive)
    array2d<double> chan_gw_mass;          // stream-aquifer exchange (positive from the aquifer)
    array2d<double> chan_krl_source;       // nutrient kinetics (no kinetics are computed: stays 0)
    array2d<double> chan_decay_coefs;      // decay coefficient, 1/s

    // ---- per lake, [constituent][lake]
    array2d<double> lake_decay_coef;        // 1/s
    array2d<double> lake_decay_mass;        // pending decay (a sink, positive)
    array2d<double> lake_gw_mass;           // pending lake-aquifer exchange (positive from the aquifer)
    array2d<double> lake_precip_mass;       // pending rain
    array2d<double> lake_point_mass;        // pending point sources (no reader fills it: stays 0)
    array2d<double> lake_krl_source;        // pending nutrient kinetics (stays 0)
    array2d<double> lake_chan_exchange_mass;  // pending mass of nodes taken (+) and given back (-) by the lake
    array2d<double> lake_chan_inflow_mass;    // carried from the channels into the lake over the run
    array2d<double> lake_chan_outflow_mass;   // carried from the lake into the channels over the run

    // ---- water volumes the hydraulics leave for the constituent steps
    vec1 lake_precip_volume;   // per lake: rain since the last lake rain booking, m3
    vec1 lake_cell_gw_volume;  // per cell: lake-bed exchange since the last aquifer sub-step, m3, positive into the lake
    vec1 chan_point_volume;    // per flat node: point-source water since the last booking, m3

    // ---- clocks of the channel constituent steps (Julian days); step lengths in s
    int chan_con_clocks_set = 0;  // the clocks below follow the channel schedule
    double chan_sed_constituent_next = 0, chan_sed_constituent_last = 0;  // routing
    double chan_constituent_source_next = 0, chan_constituent_source_last = 0;  // decay
    double chan_krl_next = 0, chan_krl_last = 0;                        // nutrient kinetics
    double chan_con_gw_next = 0, chan_con_gw_last = 0;                  // aquifer exchange
    double chan_decay_dt = 0, chan_krl_dt = 0, chan_con_gw_dt = 0;
    long long chan_con_route_seen = 0;  // `chan_route_count` at the last constituent routing

    file_handle con_output_file;  // the channel contaminant output file (CHAN_CONTAM_OUTPUT name)
    int chan_con_warned = 0;      // bits of the routing warnings given in this run

    // ---- work space of the routing, sized once per run
    channel_wq_work chan_wq_work;
};

}  // namespace zavro
