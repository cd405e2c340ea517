// Groundwater inflow into leaky drain pipes (tile drains) that lie in the
// saturated zone: steady drainage by Hooghoudt's equation with Moody's
// equivalent depth, or by Kirkham's equation. pi is taken as 3.14 in both.
//
// Symbols: K conductivity (cm/h in the network tables), L drain spacing (m),
// d depth from the drain to the aquifer bottom (m), dh height of the water
// table above the water surface in the drain (m), r drain radius (m).
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct superlink_network;

// Moody's equivalent depth d_e (m) of the layer below a drain: for
// d/L >= 0.3, 3.14 L / (8 (ln(L/r) - 1.15)); below,
// d / (1 + (d/L) ((8/3.14) ln(d/r) - alpha)) with
// alpha = 3.55 - 1.6 d/L + 2 (d/L)^2. A drain on the bottom (d = 0) has none.
double hooghoudt_equivalent_depth(double d, double L, double r);

// Kirkham's geometry factor F (m) with half spacing a = L/2 and x = 6.28 d/a.
double kirkham_factor(double d, double L, double diameter);

// Inflow (m3/s) into `length` m of drain that drains `share` of a cell.
// Hooghoudt: the steady flux per unit area (8 K d_e dh + 4 K dh^2) / L^2
// times the drained strip (spacing x length) and the share.
// Kirkham: (2 dh F + dh^2) (2 K / a) per unit length of drain, times the
// length and the share. K in m/h.
double hooghoudt_tile_inflow(double K, double L, double diameter, double d, double dh, double share, double length);
double kirkham_tile_inflow(double K, double L, double diameter, double d, double dh, double share, double length);

// The network tables that the exchange reads, by reference. Tables [n][k]
// are indexed by pipe or node n and superlink k.
struct tile_drain_network {
    int gpi_pipecells;                 // grid-pipe records (cells crossed by pipes)
    const ivec1& gpi_ncellsingrid;     // pipes in each record
    const imatrix1& gpi_link;          // [record][j]: superlink
    const imatrix1& gpi_node;          // [record][j]: input pipe number
    const imatrix1& gpi_gnum;          // [record][j]: cell number
    const matrix1& gpi_pct;            // [record][j]: share of the cell drained by the pipe
    const matrix1& superlink_pipe_conductivity;  // cm/h
    const matrix1& drain_spacing;      // m
    const matrix1& diameter;           // m
    const matrix1& dx;                 // input pipe length, m
    const matrix1& slink_node_depth;   // water depth in the pipe at a node, m
    const matrix1& slink_node_Zinv;    // invert elevation of a node, m
    const imatrix1& superlink_node_gnum;  // cell of a node
    const imatrix1& otc_node;          // input node -> computational node
    const imatrix1& otc_pipe;          // input pipe -> first computational pipe
    int superlink_c_opt;               // 1: the network runs on computational pipes
    int superlink_drainmod;            // 1: Hooghoudt, 0: Kirkham
};

// The exchange's view of a network's tables; `c_opt` and `drainmod` are the
// run's SUPERLINK_C_OPT and drainage formula (1 Hooghoudt, 0 Kirkham).
tile_drain_network tile_drain_network_of(const superlink_network& net, int c_opt, int drainmod);

// The aquifer cells that the exchange reads, by cell number.
struct tile_drain_cells {
    const vec1& elevgw;       // water-table elevation, m
    const vec1& bottom_elev;  // aquifer bottom, m
    const vec1& elevation;    // ground, m
};

// One drain step of exchange: rebuilds `superlink_tile_flow` (m3/s into each
// input pipe) and adds each cell's outflow to `Q_tile_grid` (m3/s). Returns 0
// when no cell's water table stands above the water in a drain crossing it
// (nothing changed), 1 otherwise. A drain below the aquifer bottom (code 276)
// or an inflow that is not a number (code 277) stores its code naming the
// superlink, pipe and computational node, and stops the exchange (result 1).
int exchange_tile_aquifer(const tile_drain_network& net, const tile_drain_cells& cells,
                          matrix1& superlink_tile_flow, vec1& Q_tile_grid);

}  // namespace zavro
