// Explicit diffusive-wave routing of the channel network: sub-steps within
// the Courant and stability limits, predictor-corrector passes, halved
// retries, the lateral re-split and the step volumes.
#include "channel/channel_routing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_section.hpp"
#include "simulation/lake_nodes.hpp"
#include "channel/lake_booking.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "simulation/stream_aquifer_exchange.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;               // "positive" and "zero" of areas, depths and flows
constexpr double area_retry_limit = -1e-8;   // m2: an area below this repeats the sub-step at half length
constexpr double pass_tolerance = 0.01;      // m2: a second pass only when the first changed an area more
constexpr double shortest_sub_step = 0.001;  // s
constexpr double default_courant = 0.04;
constexpr double shortest_cut_sub_step = 0.0015;  // s: where a cut below `shortest_sub_step` lands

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
constexpr double stability_margin = 0.9;  // share of that limit a sub-step may take
// Water surfaces of level neighbours flicker by about this much, m: the
// square-root law is stiff without bound on level water, and the drop of a
// face is floored here.
constexpr double level_flicker = 0.001;

// Calls `f(j, i)` for every node of every routed link, links in order.
template <class F>
void for_routed_nodes(const channel_state& c, F&& f) {
    for (int i = 1; i <= c.links; ++i) {
        if (!link_is_routed(c.ltype[i], c.nx[i])) continue;
        for (int j = 1; j <= c.nx[i]; ++j) f(j, i);
    }
}

// Every node 1..nx of the links that are neither lake links nor overtaken
// (structure links included): the nodes whose discharge is carried.
template <class F>
void for_flow_nodes(const channel_state& c, F&& f) {
    for (int i = 1; i <= c.links; ++i) {
        if ((c.ltype[i] & link_lake) || link_is_overtaken(c.ltype[i])) continue;
        for (int j = 1; j <= c.nx[i]; ++j) f(j, i);
    }
}

void size_matrix(matrix1& m, int rows, int cols, const char* name) {
    if (m.empty() || m.rows() != rows || m.cols() != cols) alloc_double_matrix_named(rows, cols, m, name);
}

// Sizes the work arrays by the run's network (first call of the run, or a
// network of other dimensions) and the cell count.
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

// What the state at the start of a sub-step allows.
struct sub_step_limits {
    double courant = 0;      // largest Courant number bc |Q| / (A dx), upstream flow included
    double rate = 0;         // largest response rate, 1/s (see `stability_margin`)
    int node = 0, link = 0;  // where the rate is largest
};

// Measures both limits over the routed nodes in one walk. A fixed-head
// outlet node keeps its area and has no rate; structure faces are left to
// their own volume caps. `junction_rate` (per link) takes what the junctions
// give the first nodes. False after a stop on an area that is not a number
// or a negative depth (links then nodes in order, the first one found).
bool measure_sub_step_limits(run_state& c, double bc, int head_bound, vec1& junction_rate, sub_step_limits& out) {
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
            const int lake = c.lake2link.empty() ? 0 : c.lake2link[ds];
            if (lake >= 1 && !c.lake_elev.empty()) rate += last_face_rates(c, n, i, c.lake_elev[lake], 0.0, 0.0).upper;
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

// Cuts the sub-step `bc` (s) to the stability limit `l` of the current
// state, into a whole number of parts like the Courant cut; true when it
// did. A limit below `shortest_cut_sub_step` holds the sub-step there and
// gives a warning, once in the run. Keeps the run's account of the limit.
bool limit_to_stability(run_state& s, channel_routing_memory& m, const sub_step_limits& l, double& bc) {
    if (!(bc * l.rate > stability_margin)) return false;
    const double stable = stability_margin / l.rate;  // s
    if (m.smallest_stable_step_s == 0.0 || stable < m.smallest_stable_step_s) m.smallest_stable_step_s = stable;
    if (stable < shortest_cut_sub_step && m.steps_held_at_floor++ == 0)
        give_run_warning(s, format_text("Warning: to stay stable the explicit channel routing needed a sub-step of "
                                        "%.6lf s at link %d node %d, but it takes none shorter than %.4lf s; the "
                                        "channel flow may oscillate there. Longer node spacings (DX) allow longer "
                                        "sub-steps.\n",
                                        stable, l.link, l.node, shortest_cut_sub_step));
    bc = std::max(bc / std::floor(bc / stable + 1.0), std::min(bc, shortest_cut_sub_step));
    return true;
}

// The drain network's channel outlets give their nodes the volume they hold
// for this step (`sjunc_chan_exchange`, m3) spread evenly over the step of
// `dt` s, as the channel step first put it into `qlat`.
void add_drain_outflow(run_state& s, double dt) {
    if (!s.storm_sewer_given) return;
    const superlink_network& net = s.superlink_network;
    if (net.sjunc_chan_exchange.empty() || net.superlink_chan_con_link.empty()) return;
    for (int k = 1; k <= net.n_sjunc; ++k) {
        const int i = net.superlink_chan_con_link[k], j = net.superlink_chan_con_node[k];
        if (i < 1 || j < 1 || !link_is_routed(s.ltype[i], s.nx[i]) || j > s.nx[i]) continue;
        s.qlat[j][i] += net.sjunc_chan_exchange[k] / (dt * s.node_spacing[i]);
    }
}

// The lateral re-split after a sub-step with overbank flow: `qlat` is built
// again from the entries, and an entry spilling out of a channel that no
// longer stands above both its bank top and its cell's water surface stops
// spilling for the `remaining` seconds of the step. The exchange had put the
// whole step's spill on the cell at once; the part not spilled is taken back
// from the cell (from the fixed-head total for a fixed-head cell, as a
// negative volume in `lost_to_boundary`). The drains' outflow of the step
// is added again as it was.
void resplit_lateral_inflow(run_state& s, double dt, double remaining, double& lost_to_boundary) {
    for (int i = 1; i <= s.links; ++i)
        for (int j = 1; j <= s.nx[i]; ++j) s.qlat[j][i] = 0.0;
    if (s.gst_qlat.empty()) return add_drain_outflow(s, dt);
    const double cell_area = s.gridsize * s.gridsize;
    for (int k = s.streamcells; k >= 1; --k) {
        for (int e = s.gst_ncellsingrid[k]; e >= 1; --e) {
            const int i = s.gst_link[k][e];
            const int j = s.gst_node[k][e];
            if (!link_is_routed(s.ltype[i], s.nx[i])) continue;
            if (j > s.nx[i]) {
                s.qlat[j][i] = 0.0;
                continue;
            }
            double& q = s.gst_qlat[k][e];
            const int cell = s.gst_gnum[k][e];
            const double bank_top = s.bel[j][i] + s.bankfull_dep[j][i];
            const double cell_surface = s.elevation[cell] + s.overland_depth[cell];
            if (q < -tiny && (s.yp[j][i] < bank_top || s.yp[j][i] < cell_surface)) {
                const double volume = q * remaining;  // m3, negative: the spill not made
                const bool fixed_head = s.ov_boundary && !s.boundary_type.empty() &&
                                        (s.boundary_type[cell] == 2 || s.boundary_type[cell] == 3 ||
                                         s.boundary_type[cell] == 9);
                if (fixed_head) {
                    lost_to_boundary += volume;
                } else {
                    double& h = s.overland_depth[cell];
                    h += volume / cell_area;
                    if (h < -tiny) h = 0.0;
                }
                q = 0.0;
            }
            s.qlat[j][i] += q / s.node_spacing[i];
        }
    }
    add_drain_outflow(s, dt);
}

// Each grid-stream entry's share of the bed exchange applied in the sub-step
// `bc`, scaled where the continuity cut its node's loss, added to the
// entry's cell (m3, positive from the aquifer).
void book_entry_seepage(run_state& s, const matrix1& qriv_old, double bc) {
    if (s.cell_river_exchange.empty()) return;
    for (int k = s.streamcells; k >= 1; --k)
        for (int e = s.gst_ncellsingrid[k]; e >= 1; --e) {
            const int i = s.gst_link[k][e], j = s.gst_node[k][e];
            if (!link_is_routed(s.ltype[i], s.nx[i])) continue;
            double& g = s.gst_qriv[k][e];
            if (j > s.nx[i]) {
                g = 0.0;
                continue;
            }
            g = std::fabs(qriv_old[j][i]) < tiny ? 0.0 : g * s.qriv[j][i] / qriv_old[j][i];
            const double v = s.node_spacing[i] * g * bc * s.gst_pct[k][e];  // m3
            s.cell_river_exchange[s.gst_gnum[k][e]] += v;
            if (s.chan_con_trans && !s.gst_qriv_vol.empty()) s.gst_qriv_vol[k][e] += v;
        }
}

}  // namespace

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

int ex_flow_route(run_state& s, double dt, ex_flow_route_volumes& out) {
    out = ex_flow_route_volumes{};
    channel_routing_memory& m = s.routing_memory;
    size_routing_memory(m, s.maxnodes_plus_one, s.links_plus_one, s.num_cells, s.chan_lakes_on != 0);
    if (s.overbank_flow == 1 || s.overbank_links_on == 1) m.qlat_iteration_on = 1;
    const bool resplit = m.qlat_iteration_on && !s.gst_qlat.empty() && !s.overland_depth.empty();
    const int passes = m.qlat_iteration_on || s.chan_sediment_on || s.chan_con_trans || s.chan_lakes_on ? 2 : 1;

    // Lakes take over the nodes they flood and give back those they left.
    lake_node_volumes lake_nodes;
    if (s.chan_lakes_on && lake_nodes_before_routing(s, dt, lake_nodes) < 0) return -1;

    s.outlet_step_volume = 0.0;
    if (dt <= tiny) return 0;
    out.lateral_in = lake_nodes.lateral_in;
    out.lateral_out = lake_nodes.lateral_out;

    channel_flow_context ctx;
    ctx.time = s.current_time;
    ctx.head_bound = s.head_bound;
    ctx.first_order_chan_q = s.first_order_chan_q;
    if (s.chan_lakes_on && !s.lake_elev.empty()) {
        ctx.lake_elev = s.lake_elev.data();
        ctx.lake2link = s.lake2link.data();
        if (!s.lake_volume.empty()) ctx.lake_volume = s.lake_volume.data();
    }
    if (s.chan_point_input_on && !s.chan_point_flow.empty()) ctx.chan_point_flow = s.chan_point_flow.data();
    ctx.stream_loss = s.stream_loss && !s.qriv.empty() && !s.gst_qriv.empty() && !s.Krb.empty() ? 1 : 0;
    const bool lake_beds = lake_bed_seepage_on(s);
    int seepage_state = 0;
    const double max_courant = s.max_courant_number > 0.0 ? s.max_courant_number : default_courant;
    const int outlet_link = s.links;

    double remaining = dt;
    double bc = dt;
    bool stability_set_bc = false;  // the stability limit set the current `bc`
    while (remaining > tiny) {
        // ---- start of a sub-step: Courant limit and saved state
        sub_step_limits limits;
        if (!measure_sub_step_limits(s, bc, ctx.head_bound, m.junction_rate, limits)) return -1;
        const double cmax = limits.courant;
        if (cmax >= max_courant) {
            bc = bc / static_cast<int>(cmax / max_courant + 1.0);
            if (bc < shortest_sub_step) bc = shortest_cut_sub_step;
            stability_set_bc = false;
        }
        if (limit_to_stability(s, m, limits, bc)) stability_set_bc = true;
        if (stability_set_bc) ++m.stable_sub_steps;
        if (m.shortest_sub_step_s == 0.0 || bc < m.shortest_sub_step_s) m.shortest_sub_step_s = bc;
        if (ctx.stream_loss || lake_beds) {
            seepage_state = compute_stream_aquifer_exchange(s);
            if (seepage_state < 0) return -1;
        }
        for_routed_nodes(s, [&](int j, int i) {
            m.area_old[j][i] = s.area[j][i];
            m.qp_old[j][i] = s.qp[j][i];
            if (m.ex_flow_route_calls == 0) m.qp_last[j][i] = m.qp_iter[j][i] = s.qp[j][i];
            if (m.qlat_iteration_on) m.qlat_old[j][i] = s.qlat[j][i];
            if (ctx.stream_loss) m.qriv_old[j][i] = s.qriv[j][i];
        });
        if (m.ex_flow_route_calls == 0) {
            // Structure links carry discharges too; start their matrices from
            // the state as well.
            for_flow_nodes(s, [&](int j, int i) { m.qp_last[j][i] = m.qp_iter[j][i] = s.qp[j][i]; });
        }
        if (resplit) std::copy_n(&s.overland_depth[1], s.num_cells, &m.ov_depth_saved[1]);
        ++m.ex_flow_route_calls;

        area_update_volumes step;
        for (;;) {
            // ---- an attempt of the sub-step
            if (bc < shortest_sub_step) {
                stop_with_message("The channel routing time step is getting really small\n"
                                  "less than 1/1000 of a second\n"
                                  "Reduce the model time step and/or MAX_COURANT_NUMBER (default=0.04) \n"
                                  "Program stopped.\n");
                return -1;
            }
            remaining -= bc;
            if (remaining <= shortest_sub_step) {
                bc += remaining;
                remaining = 0.0;
            }

            int k = 0;
            double dev = 1.0;
            bool negative = false;
            while (dev > pass_tolerance && k < passes) {
                if (k > 0 && ex_section(s, section_area_to_depth, s.area) < 0) return -1;
                // Predictor from the current state.
                if (compute_channel_flows(s, ctx, m.qp_last, bc) < 0) return -1;
                for_routed_nodes(s, [&](int j, int i) {
                    s.area[j][i] = m.area_iter[j][i] = m.area_old[j][i];
                    if (ctx.stream_loss) s.qriv[j][i] = m.qriv_old[j][i];
                });
                if (ex_section(s, section_area_to_depth, m.area_iter) < 0) return -1;
                area_update_volumes scratch;
                update_channel_areas(s, ctx, m.qp_last, m.area_iter, bc, scratch);
                for_routed_nodes(s, [&](int j, int i) { m.area_iter[j][i] = std::max(m.area_iter[j][i], 0.0); });
                if (ex_section(s, section_area_to_depth, m.area_iter) < 0) return -1;
                // Corrector from the predicted state; the step takes the mean.
                if (compute_channel_flows(s, ctx, m.qp_iter, bc) < 0) return -1;
                for_flow_nodes(s, [&](int j, int i) { s.qp[j][i] = (m.qp_last[j][i] + m.qp_iter[j][i]) * 0.5; });
                if (ctx.stream_loss) for_routed_nodes(s, [&](int j, int i) { s.qriv[j][i] = m.qriv_old[j][i]; });
                update_channel_areas(s, ctx, s.qp, s.area, bc, step);
                ++k;
                dev = 0.0;
                for_routed_nodes(s, [&](int j, int i) {
                    dev = std::max(dev, std::fabs(s.area[j][i] - m.area_iter[j][i]));
                    if (s.area[j][i] < area_retry_limit) negative = true;
                });
                if (negative) break;
            }
            if (!negative) break;

            // Give the sub-step back and repeat it at half length from the saved state.
            remaining += bc;
            for_routed_nodes(s, [&](int j, int i) {
                s.area[j][i] = m.area_old[j][i];
                s.qp[j][i] = m.qp_last[j][i] = m.qp_iter[j][i] = m.qp_old[j][i];
                if (m.qlat_iteration_on) s.qlat[j][i] = m.qlat_old[j][i];
                if (ctx.stream_loss) s.qriv[j][i] = m.qriv_old[j][i];
            });
            bc *= 0.5;
            stability_set_bc = false;
            if (bc < m.shortest_sub_step_s) m.shortest_sub_step_s = bc;
            ++out.retries;
            if (ex_section(s, section_area_to_depth, s.area) < 0) return -1;
            if (resplit) std::copy_n(&m.ov_depth_saved[1], s.num_cells, &s.overland_depth[1]);
        }

        // ---- after the passes
        out.lateral_in += step.lateral_in;
        out.lateral_out += step.lateral_out;
        out.headwater_in += step.headwater_in;
        out.point_in += step.point_in;
        out.seepage += step.seepage;
        for_routed_nodes(s, [&](int j, int i) { s.area[j][i] = std::max(s.area[j][i], 0.0); });
        if (ex_section(s, section_area_to_depth, s.area) < 0) return -1;
        if (s.chan_lakes_on) book_lake_sub_step(s, bc);
        if (lake_beds) apply_lake_bed_seepage(s, bc);
        if (ctx.stream_loss) book_entry_seepage(s, m.qriv_old, bc);

        if (resplit && remaining > tiny) resplit_lateral_inflow(s, dt, remaining, out.lost_to_boundary);

        // ---- volumes of the sub-step
        if (s.chan_con_trans) for_flow_nodes(s, [&](int j, int i) { s.qp_vol[j][i] += bc * s.qp[j][i]; });
        if (s.chan_con_trans && s.chan_point_input_on && !s.chan_point_volume.empty() && ctx.chan_point_flow != nullptr)
            for_routed_nodes(s, [&](int j, int i) {
                const int x = j + i * s.maxnodes_plus_one;
                s.chan_point_volume[x] += bc * ctx.chan_point_flow[x];
            });
        if (s.chan_sediment_on) for_flow_nodes(s, [&](int j, int i) { s.qp_vol_sed[j][i] += bc * s.qp[j][i]; });
        if (outlet_link >= 1 && s.nx[outlet_link] >= 1) out.outlet += bc * s.qp[s.nx[outlet_link]][outlet_link];
        // The volume past each hydrograph location goes straight into the
        // optimisation table that the event end hands to the calibration.
        if (s.optimize_given && !s.optimize_sed && s.in_hyd_location_given) {
            const int locations = std::min(s.num_hyd_locations, static_cast<int>(s.optimize_volumes.size()) - 1);
            for (int h = 1; h <= locations; ++h) {
                const int link = s.hlink[h], node = s.hnode[h];
                if (link < 1 || link > s.links || node < 1 || node > s.nx[link]) continue;
                s.optimize_volumes[static_cast<std::size_t>(h)] += bc * s.qp[node][link];
            }
        }
        ++out.sub_steps;
    }

    s.outlet_step_volume = out.outlet;
    s.total_lateral_flow_into_channels += out.lateral_in;
    s.total_lateral_flow_out_of_channels += out.lateral_out;
    return seepage_state;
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
