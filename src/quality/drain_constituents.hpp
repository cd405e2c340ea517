// Constituents carried by the water of the drain network: what the inlets
// take from the cells and the tiles from the aquifer enters one well-mixed
// store per network, which gives it back with the water at the outfalls, at
// the surcharged inlets, at the channel outlets and through held heads.
//
// The store's water is the water the network holds by its state
// (`superlink_held_volume`: nodes, junctions, and what the channel outlets
// hold for their nodes until the routing takes it). The water the inlets
// took since the last overland transport is in that volume already, but its
// mass comes with the transport, at the end concentration of the cell it
// left (the transport counts it as water that left the cell, like the water
// through the outlet): until then it is the store's pending water, and the
// store's concentration is its mass over the rest.
//
// Units: masses g, volumes m3, concentrations g/m3.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct superlink_network;

struct drain_constituent_store {
    vec1 drain_mass;          // [constituent]: mass in the network's mixed water, g
    vec1 drain_tile_mass;     // [constituent]: brought by the tiles in the drain step under way, g
    vec1 drain_cell_volume;   // [cell]: water the inlets took from the cell since the last overland transport, m3
    double drain_pending_volume = 0;  // the sum of `drain_cell_volume`, m3

    bool active() const { return !drain_mass.empty(); }
};

// Makes the store of a run with `constituents` constituents over `cells`
// cells; every mass and volume 0 (the network's starting water is clean).
void make_drain_constituent_store(drain_constituent_store& store, int constituents, int cells);

// The mixed water of the store when the network holds `held_volume` m3, m3.
double drain_mixed_volume(const drain_constituent_store& store, double held_volume);

// The concentration of the store's water (g/m3) for constituent `row` when
// the network holds `held_volume` m3; 0 when it holds no mixed water.
double drain_concentration(const drain_constituent_store& store, int row, double held_volume);

// What one drain step moved of one constituent, g.
struct drain_step_masses {
    double to_cells = 0;       // with the water the outfalls and surcharged inlets gave the cells
    double to_boundaries = 0;  // with the water that left through held heads
};

// Adds the water the last network step took from each cell
// (`sjunc_surface_volume` and `node_surface_volume`, positive) to the
// pending volumes. Once per drain step, before the constituents.
void take_drain_inlet_water(drain_constituent_store& store, const superlink_network& net);

// One drain step of constituent `row`: the tile water brings `tile_mass` g;
// the water the step gave the cells (the same tables, negative) and
// `to_boundaries` m3 that left through held heads leave at the store's
// concentration, mixed with what it held and what came in: with W the mixed
// water the network now holds and V what left, the water that leaves has
// (M + tile_mass) / (W + V), so a store at one concentration stays at it.
// The cells' masses (`cell_mass`, g, 1-based by cell) grow by what they got.
drain_step_masses move_drain_constituent(drain_constituent_store& store, const superlink_network& net, int row,
                                         double tile_mass, double to_boundaries, double held_volume,
                                         double* cell_mass);

}  // namespace zavro
