// Computational subdivision of superlinks.
#include "groundwater/superlink_subdivision.hpp"

#include <cmath>
#include <functional>

#include "groundwater/superlink_network.hpp"

namespace zavro {

namespace {

// A superlink no longer than this keeps its input pipes, m.
constexpr double shortest_subdivided = 10.0;

// One pipe of length L (> 0), m.
std::vector<computational_pipe> subdivide_single_pipe(double L) {
    std::vector<double> m;
    if (L <= 10) {
        m = {L};
    } else if (L < 30) {
        m = {L / 2, L / 2};
    } else if (L < 60) {
        m = {10, L - 20, 10};
    } else if (L < 80) {
        m = {10, L / 2 - 10, L / 2 - 10, 10};
    } else if (L < 160) {
        m = {10, 20, L - 60, 20, 10};
    } else if (L < 210) {
        m = {10, 20, L / 2 - 30, L / 2 - 30, 20, 10};
    } else if (L < 360) {
        m = {10, 20, 50, L - 160, 50, 20, 10};
    } else {
        // Pipes of 100 m fill the middle; the last of the upstream run takes
        // the rest, so the longest pipes stand upstream of the middle.
        const int hundreds = static_cast<int>(std::floor((L - 360) / 100));
        m = {10, 20, 50};
        for (int i = 0; i < hundreds; ++i) m.push_back(100);
        m.push_back(100 + (L - 360 - 100.0 * hundreds));
        for (double tail : {100.0, 50.0, 20.0, 10.0}) m.push_back(tail);
    }
    std::vector<computational_pipe> out;
    for (double length : m) out.push_back({length, 1});
    return out;
}

// Cuts computational pipes from one end of a superlink, from pipe `first`
// towards the middle in steps of `dir`, through the levels 10, 20, 50 and
// 100 m. `available` says whether a pipe may still be cut. The pipes come
// out in cutting order (from the end inwards). `strict_hundred`: the last
// level halves its piece only above 100 m, not at 100 m.
std::vector<computational_pipe> carve(const std::vector<double>& lengths, int first, int dir,
                                      const std::function<bool(int)>& available, bool strict_hundred) {
    std::vector<computational_pipe> out;
    int p = first;
    double piece = 0;
    bool whole = false;  // the piece is a whole input pipe
    auto cut = [&](double length) { out.push_back({length, p}); };
    auto next_whole = [&]() {
        const int q = p + dir;
        if (!available(q)) return false;
        p = q;
        piece = lengths[q - 1];
        whole = true;
        return true;
    };

    // Level 10: the end pipe, or its first 10 m when what is left is worth a pipe.
    const double d = lengths[p - 1];
    if (d <= 10) {
        cut(d);
        if (!next_whole()) return out;
    } else {
        const double r = d - 10;
        if (r >= 10) {
            cut(10);
            piece = r;
            whole = false;
        } else if (r >= 5) {
            cut(r);
            piece = 10;
            whole = false;
        } else {
            cut(d);
            if (!next_whole()) return out;
        }
    }

    // Level 20.
    if (piece > 20) {
        const double c = piece - 20 < 20 ? piece / 2 : 20;
        cut(c);
        piece -= c;
        whole = false;
    } else {
        cut(piece);
        if (!next_whole()) return out;
    }
    const std::size_t level_20 = out.size() - 1;

    // Level 50: a short rest of the pipe cut at level 20 joins that pipe.
    for (;;) {
        if (piece > 50) {
            const double c = piece - 50 < 50 ? piece / 2 : 50;
            cut(c);
            piece -= c;
            whole = false;
            break;
        }
        if (piece < 15 && !whole) {
            out[level_20].length += piece;
            if (!next_whole()) return out;
            continue;
        }
        cut(piece);
        if (!next_whole()) return out;
        break;
    }

    // Level 100: the rest is one or two pipes.
    if (strict_hundred ? piece > 100 : piece >= 100) {
        const double c = piece - 100 < 100 ? piece / 2 : 100;
        cut(c);
        cut(piece - c);
    } else {
        cut(piece);
    }
    return out;
}

}  // namespace

std::vector<computational_pipe> whole_input_pipes(const std::vector<double>& lengths) {
    std::vector<computational_pipe> out;
    for (std::size_t p = 0; p < lengths.size(); ++p) out.push_back({lengths[p], static_cast<int>(p) + 1});
    return out;
}

std::vector<computational_pipe> subdivide_superlink(const std::vector<double>& lengths) {
    const int n = static_cast<int>(lengths.size());
    if (n == 0) return {};
    if (n == 1) return subdivide_single_pipe(lengths[0]);
    double total = 0;
    for (double length : lengths) total += length;
    if (total <= shortest_subdivided) return whole_input_pipes(lengths);

    std::vector<computational_pipe> upstream =
        carve(lengths, 1, +1, [n](int q) { return q <= n; }, false);
    const int upstream_last = upstream.back().input_pipe;
    std::vector<computational_pipe> downstream;
    if (upstream_last < n)
        downstream = carve(lengths, n, -1, [upstream_last](int q) { return q > upstream_last; }, true);
    const int downstream_first = downstream.empty() ? n + 1 : downstream.back().input_pipe;

    std::vector<computational_pipe> out = std::move(upstream);
    for (int p = upstream_last + 1; p < downstream_first; ++p) out.push_back({lengths[p - 1], p});
    for (auto it = downstream.rbegin(); it != downstream.rend(); ++it) out.push_back(*it);
    return out;
}

void fill_superlink_tables(superlink_network& net, int k, const superlink_input_link& link,
                           const std::vector<computational_pipe>& pipes) {
    const int n_input = link.pipes_declared;
    const int nc = static_cast<int>(pipes.size());
    net.nnodes[k] = n_input;
    net.superlink_cnodes[k] = nc;
    for (int p = 1; p <= n_input; ++p) net.dx[p][k] = link.pipes[p].length;

    auto set_node = [&](int m, const superlink_node_values& v) {
        net.node_ground_elev[m][k] = v.ground;
        net.slink_node_Zinv[m][k] = v.invert;
        net.As[m][k] = v.area;
        net.inlet_type[m][k] = v.code;
        net.superlink_node_i[m][k] = v.row;
        net.superlink_node_j[m][k] = v.col;
        net.grate_sidelength_node[m][k] = v.grate_side;
        net.grate_dia_node[m][k] = v.grate_dia;
    };

    double along = 0;  // distance of computational node m from the input node of its pipe, m
    for (int m = 1; m <= nc; ++m) {
        const computational_pipe& c = pipes[m - 1];
        const int p = c.input_pipe;
        const superlink_pipe_values& v = link.pipes[p];
        net.sec_type[m][k] = v.type;
        net.diameter[m][k] = v.diameter;
        net.width[m][k] = v.width;
        net.S0[m][k] = v.slope;
        net.M_n[m][k] = v.roughness;
        net.superlink_pipe_conductivity[m][k] = v.conductivity;
        net.drain_spacing[m][k] = v.spacing;
        net.dxc[m][k] = c.length;

        const bool first_of_input = m == 1 || pipes[m - 2].input_pipe != p;
        if (first_of_input) {
            // The computational node lies at input node p: it is that node.
            along = 0;
            net.otc_node[p][k] = net.otc_pipe[p][k] = m;
            set_node(m, link.nodes[p]);
        } else {
            // An interior node: on the line between the input pipe's end
            // nodes, with no inlet, no area and no grate.
            const superlink_node_values& a = link.nodes[p];
            const superlink_node_values& b = link.nodes[p + 1];
            const double share = along / v.length;
            superlink_node_values interior;
            interior.ground = a.ground - (a.ground - b.ground) * share;
            interior.invert = a.invert - (a.invert - b.invert) * share;
            set_node(m, interior);
        }
        along += c.length;
    }
    set_node(nc + 1, link.nodes[n_input + 1]);
    net.otc_node[n_input + 1][k] = nc + 1;
    net.us_Zinv[k] = net.slink_node_Zinv[1][k];
    net.ds_Zinv[k] = net.slink_node_Zinv[nc + 1][k];
}

}  // namespace zavro
