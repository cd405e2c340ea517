// Constituents carried by the water of the drain network: what the inlets
#include "quality/drain_constituents.hpp"

#include <algorithm>

#include "groundwater/superlink_network.hpp"

namespace zavro {

namespace {

constexpr double tiny_volume = 1e-12;  // m3

// Calls `visit(cell, volume)` for every junction and node the last network
// step exchanged water with its cell (volume m3, positive taken from it).
template <class Visit>
void each_surface_exchange(const superlink_network& net, Visit visit) {
    if (net.sjunc_surface_volume.empty() || net.node_surface_volume.empty()) return;
    for (int j = 1; j <= net.n_sjunc; ++j)
        if (net.sjunc_surface_volume[j] != 0 && net.superlink_junc_gnum[j] >= 1)
            visit(net.superlink_junc_gnum[j], net.sjunc_surface_volume[j]);
    for (int k = 1; k <= net.superlinks; ++k)
        for (int i = 2; i <= net.superlink_cnodes[k]; ++i)
            if (net.node_surface_volume[i][k] != 0 && net.superlink_node_gnum[i][k] >= 1)
                visit(net.superlink_node_gnum[i][k], net.node_surface_volume[i][k]);
}

}  // namespace

void make_drain_constituent_store(drain_constituent_store& store, int constituents, int cells) {
    store.drain_mass = vec1::zeroed(constituents);
    store.drain_tile_mass = vec1::zeroed(constituents);
    store.drain_cell_volume = vec1::zeroed(cells);
    store.drain_pending_volume = 0;
}

double drain_mixed_volume(const drain_constituent_store& store, double held_volume) {
    return std::max(held_volume - store.drain_pending_volume, 0.0);
}

double drain_concentration(const drain_constituent_store& store, int row, double held_volume) {
    const double W = drain_mixed_volume(store, held_volume);
    return W > tiny_volume ? std::max(store.drain_mass[row], 0.0) / W : 0.0;
}

void take_drain_inlet_water(drain_constituent_store& store, const superlink_network& net) {
    if (!store.active()) return;
    each_surface_exchange(net, [&store](int cell, double volume) {
        if (volume > 0) {
            store.drain_cell_volume[cell] += volume;
            store.drain_pending_volume += volume;
        }
    });
}

drain_step_masses move_drain_constituent(drain_constituent_store& store, const superlink_network& net, int row,
                                         double tile_mass, double to_boundaries, double held_volume,
                                         double* cell_mass) {
    drain_step_masses moved;
    double given = 0;  // m3 the cells got
    each_surface_exchange(net, [&given](int, double volume) {
        if (volume < 0) given -= volume;
    });
    const double out = given + std::max(to_boundaries, 0.0);  // m3 that left the store
    double& M = store.drain_mass[row];
    const double mixed = drain_mixed_volume(store, held_volume) + out;  // m3
    const double available = std::max(M + tile_mass, 0.0);            // g
    const double C = mixed > tiny_volume ? available / mixed : 0.0;    // g/m3 of the water that left
    if (C > 0) {
        each_surface_exchange(net, [&](int cell, double volume) {
            if (volume >= 0) return;
            const double m = -volume * C;
            if (cell_mass != nullptr) cell_mass[cell] += m;
            moved.to_cells += m;
        });
        moved.to_boundaries = std::max(to_boundaries, 0.0) * C;
    }
    M = std::max(M + tile_mass - moved.to_cells - moved.to_boundaries, 0.0);
    return moved;
}

}  // namespace zavro
