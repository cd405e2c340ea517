// Kernels of the explicit diffusive-wave routing of the channel network: the
// work arrays, the Courant and stability limits of a sub-step, the
// continuity update of the node areas and the run's sub-step report.
#include "channel/channel_routing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_section.hpp"
#include "channel/channel_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;               // "positive" and "zero" of areas, depths and flows

// Water surfaces of level neighbours flicker by about this much, m: the
// square-root law is stiff without bound on level water, and the drop of a
// face is floored here.
constexpr double level_flicker = 0.001;

void size_matrix(matrix1& m, int rows, int cols, const char* name) {
    if (m.empty() || m.rows() != rows || m.cols() != cols) alloc_double_matrix_named(rows, cols, m, name);
}

}  // namespace

void size_routing_memory(channel_routing_memory& m, int rows, int cols, int cells, bool lakes) {
    if (m.rows != rows || m.cols != cols) {
        size_matrix(m.area_old, rows, cols, "area_old");
        size_matrix(m.area_iter, rows, cols, "area_iter");
        size_matrix(m.qp_old, rows, cols, "qp_old");
        size_matrix(m.qp_iter, rows, cols, "qp_iter");
        size_matrix(m.qp_last, rows, cols, "qp_last");
        size_matrix(m.qlat_old, rows + 1, cols + 1, "qlat_old");
        size_matrix(m.qriv_old, rows, cols, "qriv_old");
        alloc_double_vector(m.junction_rate, cols, "junction_rate");
        m.status_node = imatrix1{};
        m.rows = rows;
        m.cols = cols;
    }
    if (lakes && m.status_node.empty()) alloc_int_matrix_named(m.status_node, rows, cols, "status_node");
    if (m.cells != cells) {
        if (cells > 0) alloc_double_vector(m.ov_depth_saved, cells, "ov_depth_saved");
        m.cells = cells;
    }
}

namespace {

// The top width (m) of node j of link i at `depth`; a section without a
// width law takes its mean width A / y, below the top width of sections that
// widen upwards.
double top_width_of(const channel_state& c, int j, int i, double area, double depth) {
    const double top = (c.ltype[i] & link_trapezoid)
                           ? trapezoid_top_width(c.bottom[j][c.ldex[i]], c.sslope[j][c.ldex[i]], depth)
                           : section_top_width_at_depth(c, i, j, depth);
    if (top > 0.0) return top;
    return depth > tiny ? area / depth : 0.0;
}

// dQ/dy of a face carrying `q` (m3/s) down a water-surface drop `drop` (m)
// by the square-root law, m2/s.
inline double face_conductance(double q, double drop) {
    return std::fabs(q) / (2.0 * std::max(std::fabs(drop), level_flicker));
}

// The rate a face from the last node (n, i) to a side whose level is
// `level` and whose top width x spacing is `lower_width_length` (m2; 0 for a
// lake, whose level the routing does not change) adds to (upper, lower).
struct face_rates {
    double upper = 0, lower = 0;
};

face_rates last_face_rates(const channel_state& c, int n, int i, double level, double lower_width_length,
                           double lower_volume) {
    const double q = c.qp[n][i];
    if (q == 0.0) return {};
    const double depth = c.yp[n][i] - c.bel[n][i], a = c.area[n][i], dx = c.node_spacing[i];
    const double g = face_conductance(q, c.yp[n][i] - level);
    const double top = top_width_of(c, n, i, a, depth);
    face_rates r{top > 0.0 ? g / (top * dx) : 0.0, lower_width_length > 0.0 ? g / lower_width_length : 0.0};
    if (q > 0.0 && a > tiny) r.upper += 5.0 / 3.0 * q / (a * dx);
    if (q < 0.0 && lower_volume > tiny) r.lower -= 5.0 / 3.0 * q / lower_volume;
    return r;
}

// The face from the last node of link i into node 1 of its downstream link.
face_rates junction_rates(const channel_state& c, int i) {
    const int ds = c.dslink[i];
    const double a = c.area[1][ds], depth = c.yp[1][ds] - c.bel[1][ds];
    return last_face_rates(c, c.nx[i], i, c.yp[1][ds], top_width_of(c, 1, ds, a, depth) * c.node_spacing[ds],
                           a * c.node_spacing[ds]);
}

// True when the last node of link i feeds node 1 of a routed link.
inline bool joins_routed_link(const channel_state& c, int i) {
    const int ds = c.dslink[i];
    return ds >= 1 && link_is_routed(c.ltype[ds], c.nx[ds]) && link_has_section_nodes(c.ltype[ds]);
}

}  // namespace

// The stability limit of the sub-step. Linearised about the current state,
// a node's area answers a change of its own at the rate
//   sum over its faces of  dQ/dy / (T dx)   +   c / dx on the faces it feeds,
// with dQ/dy = |Q| / (2 |drop|) for the square-root law of a face whose
// water surface falls by `drop` (the diffusive part, D / dx^2 per face, with
// D = Q / (2 S T)), T the node's top width and c = 5/3 |Q| / A the
// kinematic celerity of Manning's law in a wide channel (at or above that of
// narrower sections). The predictor-corrector pair is the second-order
// Runge-Kutta step, stable for bc x rate <= 1 on the fastest mode. Measured
// on uniform flow with a bump (rectangles and trapezoids, dx 10 to 100 m,
// bed slopes 1e-4 to 0.02), the scheme turns unstable at bc x rate = 0.97
// to 1.16 of this rate, where the Courant number is anything from 0.001 to
// 0.55: the Courant limit alone does not bound it.
bool measure_sub_step_limits(channel_state& c, const ivec1& lake2link, const vec1& lake_elev, double bc,
                             int head_bound, vec1& junction_rate, sub_step_limits& out) {
    for (int i = 1; i <= c.links; ++i) junction_rate[i] = 0.0;
    for (int i = 1; i <= c.links; ++i)
        if (link_is_routed(c.ltype[i], c.nx[i]) && joins_routed_link(c, i))
            junction_rate[c.dslink[i]] += junction_rates(c, i).lower;
    double courant = 0, largest = 0;
    int fastest_node = 0, fastest_link = 0;
    auto keep = [&](double rate, int j, int i) {
        if (rate > largest) {
            largest = rate;
            fastest_node = j;
            fastest_link = i;
        }
    };
    // The kinematic rate 5/3 |Q| / (A dx) of a node feeding its lower face is
    // 5/3 / bc times its Courant number.
    const double kinematic_per_courant = 5.0 / 3.0 / bc;
    for (int i = 1; i <= c.links; ++i) {
        if (!link_is_routed(c.ltype[i], c.nx[i])) continue;
        const double dx = c.node_spacing[i];
        const int n = c.nx[i];
        double rate = junction_rate[i];  // of the node above the face, so far
        double q = 0;                    // leaving the node above, m3/s
        double upper_level = 0, upper_per_width_length = 0, upper_courant = 0;
        for (int j = 1; j <= n; ++j) {
            const double a = c.area[j][i], level = c.yp[j][i], depth = level - c.bel[j][i];
            if (std::isnan(a)) {
                c.area[j][i] = 0.0;
                c.yp[j][i] = c.bel[j][i];
                stop_with_message(format_text(
                    "In ex_flow_route 1:  cross-sectional area is not a number at link %d node %d\n", i, j));
                return false;
            }
            if (depth < 0.0) {
                stop_with_message(
                    format_text("in ex_flow_route 2, negative depth at link %d node %d\nprogram stopped.\n", i, j));
                return false;
            }
            const double top = top_width_of(c, j, i, a, depth);
            const double per_width_length = top > 0.0 ? 1.0 / (top * dx) : 0.0;  // 1/m2
            if (j > 1) {
                // The face from node j - 1 to node j.
                double upper = 0, lower = 0;
                if (q != 0.0) {
                    const double g = face_conductance(q, upper_level - level);
                    upper = g * upper_per_width_length;
                    lower = g * per_width_length;
                    if (q > 0.0) upper += kinematic_per_courant * upper_courant;
                    else if (a > tiny) lower -= 5.0 / 3.0 * q / (a * dx);
                }
                keep(rate + upper, j - 1, i);
                rate = lower;
            }
            q = c.qp[j][i];
            const double node_courant = a > tiny ? bc * std::fabs(q) / (a * dx) : 0.0;
            courant = std::max(courant, node_courant);
            upper_level = level;
            upper_per_width_length = per_width_length;
            upper_courant = node_courant;
        }
        const int ds = c.dslink[i];
        const int ds_type = ds >= 1 ? c.ltype[ds] : 0;
        if (joins_routed_link(c, i)) {
            rate += junction_rates(c, i).upper;
        } else if (ds >= 1 && ((ds_type & link_lake) || link_is_overtaken(ds_type))) {
            const int lake = lake2link.empty() ? 0 : lake2link[ds];
            if (lake >= 1 && !lake_elev.empty()) rate += last_face_rates(c, n, i, lake_elev[lake], 0.0, 0.0).upper;
        } else if (ds < 1 && i == c.links) {
            if (head_bound) continue;  // the fixed-head node keeps its area
            // The outlet's normal-depth rule: kinematic only.
            rate += kinematic_per_courant * upper_courant;
        }
        keep(rate, n, i);
    }
    out = {courant, largest, fastest_node, fastest_link};
    return true;
}

double update_channel_areas(channel_state& c, const channel_flow_context& ctx, const matrix1& Q, matrix1& A,
                            double bc, area_update_volumes& v) {
    v = area_update_volumes{};
    const int outlet_link = c.links;
    for (int i = 1; i <= c.links; ++i) {
        if (!link_is_routed(c.ltype[i], c.nx[i])) continue;
        const double dx = c.node_spacing[i];
        for (int j = 1; j <= c.nx[i]; ++j) {
            const double lateral = dx * c.qlat[j][i] * bc;  // m3
            if (lateral > 0.0) v.lateral_in += lateral;
            else v.lateral_out += lateral;
            if (ctx.head_bound && i == outlet_link && j == c.nx[i]) {
                if (ctx.stream_loss) v.seepage += c.qriv[j][i] * bc * dx;
                // Everything reaching the fixed-head node leaves by the outlet
                // rule; count what enters it here as it is passed on.
                if (j == 1 && c.ndep[i] < 1) v.headwater_in += ctx.first_order_chan_q * bc;
                v.point_in += channel_point_inflow(c, ctx, j, i) * bc;
                continue;
            }
            if (j == 1 && c.ndep[i] < 1) v.headwater_in += ctx.first_order_chan_q * bc;
            const double point = channel_point_inflow(c, ctx, j, i) * bc;
            v.point_in += point;
            const double net = lateral + (channel_upstream_inflow(c, ctx, Q, j, i) - Q[j][i]) * bc + point;
            const double held = A[j][i] * dx;  // m3
            if (ctx.stream_loss) {
                double& q = c.qriv[j][i];
                if (q < 0.0 && q * bc * dx + net + held < 0.0) {
                    // The bed cannot take more than the node holds; never a gain.
                    const double available = net < 0.0 ? net + held : held;
                    q = -std::max(available, 0.0) / (dx * bc);
                }
                v.seepage += q * bc * dx;
                A[j][i] = (net + q * bc * dx + held) / dx;
            } else {
                A[j][i] = (net + held) / dx;
            }
        }
    }
    return v.lateral_in;
}

void write_channel_step_report(std::FILE* summary, const channel_routing_memory& m) {
    if (summary == nullptr || m.ex_flow_route_calls == 0) return;
    std::fputs("CHANNEL ROUTING SUB-STEPS\n", summary);
    std::fprintf(summary, "Explicit channel sub-steps=                     %14d\n", m.ex_flow_route_calls);
    std::fprintf(summary, "Shortest explicit channel sub-step (s)=         %14.4lf\n", m.shortest_sub_step_s);
    std::fprintf(summary, "Sub-steps shortened by the stability limit=     %14lld\n", m.stable_sub_steps);
    if (m.stable_sub_steps > 0)
        std::fprintf(summary, "Stability limit at its tightest (s)=            %14.6lf\n", m.smallest_stable_step_s);
    if (m.steps_held_at_floor > 0)
        std::fprintf(summary, "Sub-steps the limit wanted below %.4lf s=      %14lld\n", shortest_cut_sub_step,
                     m.steps_held_at_floor);
    std::fputs("\n", summary);
}

}  // namespace zavro
