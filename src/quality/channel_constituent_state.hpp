// Constituents in the channel network and the channel lakes.
//
// Channel tables are [constituent][flat node], the flat node being
// link x (MAXNODES + 1) + node; lake tables are [constituent][lake]. Every
// table is empty unless channel constituent transport is on; the overland
// steps that hand mass to the channels and lakes test that before writing.
//
// Units: masses g, concentrations g/m3, the pending pools g.
#pragma once

#include "core/checked_containers.hpp"

namespace zavro {

struct channel_constituent_state {
    // Dissolved concentration and mass of each node.
    array2d<double> chan_node_conc, chan_node_mass;
    // Pending mass of the lateral inflow from the overland cells of each node
    // (negative: from the channel onto the cells), released by the node balance.
    array2d<double> chan_qlat_mass;
    // Mass passing each node in the latest channel constituent step, g/s:
    // dissolved, and bound to suspended sediment ("sediment_contam"). At the
    // outlet node, what left the network in that step.
    array2d<double> dissolved_chan_flux, attached_chan_flux;
    // Dissolved concentration and mass of each channel lake.
    array2d<double> lake_conc, lake_mass;
    // Pending mass carried by the overland water into each lake (negative: out
    // of it), released by the lake balance.
    array2d<double> lake_ov_inflow_mass;
};

}  // namespace zavro
