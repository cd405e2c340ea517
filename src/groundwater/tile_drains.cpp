// Groundwater inflow into leaky drain pipes (tile drains) that lie in the saturated zone.
#include "groundwater/tile_drains.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "core/base/error_state.hpp"
#include "groundwater/superlink_network.hpp"

namespace zavro {

namespace {
constexpr double drain_pi = 3.14;
constexpr double presence = 1e-16;
}  // namespace

double hooghoudt_equivalent_depth(double d, double L, double r) {
    if (d <= 0) return 0;
    const double ratio = d / L;
    if (ratio >= 0.3) return drain_pi * L / (8 * (std::log(L / r) - 1.15));
    const double alpha = 3.55 - 1.6 * ratio + 2 * ratio * ratio;
    return d / (1 + ratio * (2.5477707006369426 * std::log(d / r) - alpha));
}

double kirkham_factor(double d, double L, double diameter) {
    const double a = L / 2;
    const double x = 6.28 * d / a;
    auto term = [x](double m) {
        const double e = std::exp(-m * x);
        return 4 * e / (1 - e);
    };
    return (drain_pi * a / 8) / (std::log(a / (drain_pi * diameter / 2)) + term(6) + term(2) + term(10));
}

double hooghoudt_tile_inflow(double K, double L, double diameter, double d, double dh, double share, double length) {
    const double de = hooghoudt_equivalent_depth(d, L, diameter / 2);
    const double flux = (8 * K * de * dh + 4 * K * dh * dh) / (L * L);  // m/h over the drained strip
    return flux * L * length * share / 3600;
}

double kirkham_tile_inflow(double K, double L, double diameter, double d, double dh, double share, double length) {
    const double a = L / 2;
    const double F = kirkham_factor(d, L, diameter);
    return (2 * dh * F + dh * dh) * (K / a) * 2 / 3600 * share * length;
}

namespace {

// Where the water in one input pipe stands, seen from the cell it crosses.
struct drain_position {
    int na = 0, nb = 0, pp = 0;  // end nodes and property pipe
    double invert = 0;           // drain invert under the cell, m
    double surface = 0;          // water surface in the drain, m
};

drain_position locate_drain(const tile_drain_network& net, const tile_drain_cells& cells, int k, int p, int c) {
    drain_position pos;
    if (net.superlink_c_opt) {
        pos.na = net.otc_node[p][k];
        pos.nb = net.otc_node[p + 1][k];
        pos.pp = net.otc_pipe[p][k];
    } else {
        pos.na = p;
        pos.nb = p + 1;
        pos.pp = p;
    }
    // Depth of the drain below the ground, the mean of its two end nodes,
    // laid under the ground of the crossed cell.
    const double cover_a = cells.elevation[net.superlink_node_gnum[pos.na][k]] - net.slink_node_Zinv[pos.na][k];
    const double cover_b = cells.elevation[net.superlink_node_gnum[pos.nb][k]] - net.slink_node_Zinv[pos.nb][k];
    pos.invert = cells.elevation[c] - 0.5 * (cover_a + cover_b);
    pos.surface = 0.5 * (net.slink_node_depth[pos.na][k] + net.slink_node_depth[pos.nb][k]) + pos.invert;
    return pos;
}

}  // namespace

int exchange_tile_aquifer(const tile_drain_network& net, const tile_drain_cells& cells,
                          matrix1& superlink_tile_flow, vec1& Q_tile_grid) {
    if (!superlink_tile_flow.empty())
        std::memset(superlink_tile_flow.data(), 0, superlink_tile_flow.element_count() * sizeof(double));

    bool any_above = false;
    for (int r = 1; r <= net.gpi_pipecells && !any_above; ++r) {
        for (int j = 1; j <= net.gpi_ncellsingrid[r]; ++j) {
            const int k = net.gpi_link[r][j], p = net.gpi_node[r][j], c = net.gpi_gnum[r][j];
            if (cells.elevgw[c] > locate_drain(net, cells, k, p, c).surface) {
                any_above = true;
                break;
            }
        }
    }
    if (!any_above) return 0;

    for (int r = 1; r <= net.gpi_pipecells; ++r) {
        for (int j = 1; j <= net.gpi_ncellsingrid[r]; ++j) {
            const int k = net.gpi_link[r][j], p = net.gpi_node[r][j], c = net.gpi_gnum[r][j];
            const drain_position pos = locate_drain(net, cells, k, p, c);
            const double dh = cells.elevgw[c] - pos.surface;
            const double K = net.superlink_pipe_conductivity[pos.pp][k] / 100;  // cm/h -> m/h
            const double L = net.drain_spacing[pos.pp][k];
            if (!(dh > presence) || !(K >= presence) || !(L >= presence)) continue;

            const double d = pos.invert - cells.bottom_elev[c];
            if (d < 0) {
                store_error(276, std::to_string(pos.na), {}, k, p);
                return 1;
            }
            const double dia = net.diameter[pos.pp][k];
            const double share = net.gpi_pct[r][j];
            const double length = net.dx[p][k];
            const double q = net.superlink_drainmod ? hooghoudt_tile_inflow(K, L, dia, d, dh, share, length)
                                                    : kirkham_tile_inflow(K, L, dia, d, dh, share, length);
            if (std::isnan(q)) {
                store_error(277, std::to_string(pos.na), {}, k, p);
                return 1;
            }
            Q_tile_grid[c] += q;
            superlink_tile_flow[p][k] += q;
        }
    }
    return 1;
}

tile_drain_network tile_drain_network_of(const superlink_network& net, int c_opt, int drainmod) {
    return {net.gpi_pipecells, net.gpi_ncellsingrid, net.gpi_link, net.gpi_node,
            net.gpi_gnum, net.gpi_pct, net.superlink_pipe_conductivity, net.drain_spacing,
            net.diameter, net.dx, net.slink_node_depth, net.slink_node_Zinv,
            net.superlink_node_gnum, net.otc_node, net.otc_pipe, c_opt, drainmod};
}

}  // namespace zavro
