// Wash load in the channels: the fine size classes carried in suspension
// from node to node, and the suspended sediment of the channel lakes.
//
// Volumes are m3 of sediment, concentrations sediment volume per water
// volume unless said. A face joins two ends: a node of a routed link, a lake,
// or the outside of the network (the outlet). The faces are the downstream
// face of every node of a routed link (its water volume `qp_vol_sed`), and
// the structure below a lake, whose water leaves the lake (`qp_vol_sed` of
// the structure's node 1). A structure, or a link without nodes, passes what
// it receives on to the first end below it. The flux of a face is stored at
// the slot of its upstream node (the structure's node 1 for a lake's face).
#pragma once

#include <vector>

#include "core/base/one_based.hpp"

namespace zavro {

struct channel_lake_state;
struct channel_sediment_state;
struct channel_state;
struct sediment_state;

// What the wash-load kernels read and write: the channel sediment record,
// the size classes (with the overland pools of the cells, where the lakes
// settle their sediment), the network and the water its nodes hold and
// pass, the lakes, and the run's cells. A view is made by the step that
// calls the kernels and refers to everything it names: it owns nothing.
struct wash_load_view {
    channel_sediment_state& chan_sed;
    sediment_state& sed;
    const channel_state& channel;
    const channel_lake_state& lakes;
    const imatrix1& mask;    // [row][column]: cell number, 0 outside the watershed
    const ivec1& lake_mask;  // channel lake of the cell, 0 none
    int chan_lakes_on;       // the network has lake links
};

// One end of a face: node `node` of routed link `link`, or lake `lake`, or,
// with both 0, the outside of the network.
struct wash_face_end {
    int link = 0, node = 0;
    int lake = 0;
    bool outside() const { return link == 0 && lake == 0; }
};
// A face: the slot of its flux (and of its rate in `qsmax`) and its two ends.
struct wash_face {
    int slot = 0;
    wash_face_end up, down;
};

// One channel step of `dt` seconds: adds the step's lateral fine sediment to
// the node stores, advects the suspended volumes, records the node and
// outlet rates and the concentrations, and, with channel lakes, mixes the
// lakes with their inflows and settles their suspended sediment onto the
// lake cells. The lateral inflow enters at an even rate over the step. Called after the sand transport. A step in which a face
// passes more water than its upwind node holds is cut into as many equal
// parts as that takes (at most 64), each moving its share of the face and
// lateral volumes with the nodes' water interpolated to its end between the
// step's start (`area_old`) and end (`area`); `advect_flux` and the rates
// are those of the whole step. The work arrays are sized at the run's first
// call. Nothing is done without fine classes or node stores.
void advect_channel_contaminants(const wash_load_view& state, double dt);

// The volume through every face, q x the concentration of its upwind end;
// the faces that draw on one end take together at most what it holds, each
// in proportion to its demand. A face to the outside never brings sediment in.
// (`advect_channel_contaminants` moves each part of its step so.)
void channel_contaminant_fluxes(const wash_load_view& state, const matrix1& conc, const cube1& mass, matrix1& flux);
// With lakes: the lakes gain what the faces bring and lose what they carry
// away (`SS_vol_chan_to_lake`, `SS_vol_lake_to_chan` of the step), and gain
// what the cells brought (`sed_vol_overland_to_lake`).
void channel_contaminant_junctions(const wash_load_view& state);

// The wash load that the state holds in the channel network and its lakes,
// for the wash-load balance: in = lateral inflow (+ lakes' inflow from the
// cells); out = outlet + `nodes` + `lakes` + `dry_deposit` + settled in the
// lakes, each from the run's start.
struct wash_load_storage {
    double nodes = 0;        // suspended in the nodes of the routed links, m3
    double lakes = 0;        // suspended in the lakes, m3
    double dry_deposit = 0;  // left on the bed of nodes that dried since the run's start, m3
};
// Fine ordinal `k` (1..num_fine_classes), or 0 for all fine classes.
wash_load_storage channel_wash_load_storage(const wash_load_view& state, int k = 0);

// The faces of the network as the routing sees them now, links in order
// (`faces` is emptied first; its storage is kept).
void list_wash_load_faces(const wash_load_view& state, std::vector<wash_face>& faces);

// A cell that lake `lake` takes in: the suspended sediment of the cell moves,
// a fine class into the lake (`sed_vol_overland_to_lake`), a sand class into
// the cell's deposited pool, where it settles. Nothing without overland
// sediment (no soil erosion, `soil_erosion_given` 0, or no overland pools).
// A cell a lake gives back keeps its pools.
void move_cell_sediment_into_lake(const wash_load_view& state, int soil_erosion_given, int lake, int cell);

// After the lake evaporation of an hour: the suspended sediment stays in the
// lake, its concentration follows the smaller volume; a lake that has lost
// all its water settles all it holds onto its cells. Nothing without the
// lake sediment arrays.
void lake_sediment_after_evaporation(const wash_load_view& state);

}  // namespace zavro
