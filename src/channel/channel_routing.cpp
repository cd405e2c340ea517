// Explicit diffusive-wave routing of the channel network: Courant sub-steps,
// predictor-corrector passes, halved retries, the lateral re-split and the
// step volumes.
#include "channel/channel_routing.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_section.hpp"
#include "channel/lake_nodes.hpp"
#include "channel/lake_booking.hpp"
#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "groundwater/stream_aquifer.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;               // "positive" and "zero" of areas, depths and flows
constexpr double area_retry_limit = -1e-8;   // m2: an area below this repeats the sub-step at half length
constexpr double pass_tolerance = 0.01;      // m2: a second pass only when the first changed an area more
constexpr double shortest_sub_step = 0.001;  // s
constexpr double default_courant = 0.04;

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

// The largest Courant number bc |Q| / (A dx) of the routed nodes, upstream
// flow included; -1 after a stop on an area that is not a number or a
// negative depth.
double courant_number(channel_state& c, double bc) {
    double cmax = 0;
    for (int i = 1; i <= c.links; ++i) {
        if (!link_is_routed(c.ltype[i], c.nx[i])) continue;
        const double dx = c.node_spacing[i];
        for (int j = 1; j <= c.nx[i]; ++j) {
            const double a = c.area[j][i];
            if (std::isnan(a)) {
                c.area[j][i] = 0.0;
                c.yp[j][i] = c.bel[j][i];
                stop_with_message(format_text(
                    "In ex_flow_route 1:  cross-sectional area is not a number at link %d node %d\n", i, j));
                return -1;
            }
            if (c.yp[j][i] - c.bel[j][i] < 0.0) {
                stop_with_message(
                    format_text("in ex_flow_route 2, negative depth at link %d node %d\nprogram stopped.\n", i, j));
                return -1;
            }
            if (a > tiny) cmax = std::max(cmax, bc * std::fabs(c.qp[j][i]) / (a * dx));
        }
    }
    return cmax;
}

// The lateral re-split after a sub-step with overbank flow: `qlat` is built
// again from the entries, and an entry spilling out of a channel that no
// longer stands above both its bank top and its cell's water surface stops
// spilling for the `remaining` seconds of the step. The exchange had put the
// whole step's spill on the cell at once; the part not spilled is taken back
// from the cell (from the fixed-head total for a fixed-head cell, as a
// negative volume in `lost_to_boundary`).
void resplit_lateral_inflow(run_state& s, double remaining, double& lost_to_boundary) {
    for (int i = 1; i <= s.links; ++i)
        for (int j = 1; j <= s.nx[i]; ++j) s.qlat[j][i] = 0.0;
    if (s.gst_qlat.empty()) return;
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
            s.cell_river_exchange[s.gst_gnum[k][e]] += s.node_spacing[i] * g * bc * s.gst_pct[k][e];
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
    }
    if (s.chan_point_input_on && !s.chan_point_flow.empty()) ctx.chan_point_flow = s.chan_point_flow.data();
    ctx.stream_loss = s.stream_loss && !s.qriv.empty() && !s.gst_qriv.empty() && !s.Krb.empty() ? 1 : 0;
    const bool lake_beds = lake_bed_seepage_on(s);
    int seepage_state = 0;
    const double max_courant = s.max_courant_number > 0.0 ? s.max_courant_number : default_courant;
    const int outlet_link = s.links;

    double remaining = dt;
    double bc = dt;
    while (remaining > tiny) {
        // ---- start of a sub-step: Courant limit and saved state
        const double cmax = courant_number(s, bc);
        if (cmax < 0.0) return -1;
        if (cmax >= max_courant) {
            bc = bc / static_cast<int>(cmax / max_courant + 1.0);
            if (bc < shortest_sub_step) bc = 0.0015;
        }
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

        if (resplit && remaining > tiny) resplit_lateral_inflow(s, remaining, out.lost_to_boundary);

        // ---- volumes of the sub-step
        // The per-node point volumes of the constituent transport come with
        // that transport; the discharge volumes it reads are kept here.
        if (s.chan_con_trans) for_flow_nodes(s, [&](int j, int i) { s.qp_vol[j][i] += bc * s.qp[j][i]; });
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

}  // namespace zavro
