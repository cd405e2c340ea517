// Explicit diffusive-wave routing of the channel network over one channel
// step, on the run's network, cells, lakes and drains: sub-steps within the
// Courant and stability limits, predictor-corrector passes, halved retries,
// the lateral re-split and the step volumes; and the lakes' books.
#include "simulation/channel_flow_route.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_routing.hpp"
#include "channel/channel_section.hpp"
#include "channel/lake_booking.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "groundwater/stream_aquifer.hpp"
#include "core/state/run_warnings.hpp"
#include "overland/dike_low_spots.hpp"
#include "simulation/channel_routing_step.hpp"
#include "simulation/lake_nodes.hpp"
#include "simulation/stream_aquifer_exchange.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;               // "positive" and "zero" of areas, depths and flows
constexpr double area_retry_limit = -1e-8;   // m2: an area below this repeats the sub-step at half length
constexpr double pass_tolerance = 0.01;      // m2: a second pass only when the first changed an area more
constexpr double shortest_sub_step = 0.001;  // s
constexpr double default_courant = 0.04;
// Share of the stability limit (see `measure_sub_step_limits`) a sub-step
// may take.
constexpr double stability_margin = 0.9;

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

// The lateral re-split before each sub-step with overbank flow. The exchange
// had put each entry's flow of the whole step on its cell at once; the part
// of it the `remaining` seconds have not yet moved is given back (to the
// cell, or to the fixed-head totals for a fixed-head cell), and the exchange
// is evaluated again for the remaining seconds from the levels the nodes and
// cells have now, its level-driven flows reaching the common level of node
// and cell at the earliest within `horizon` seconds. `qlat` is built again
// from the entries: a channel that fell below its cell stops spilling onto
// it, and one the spill has brought to the cell's level spills no further,
// within a sub-step. The drains' outflow of the step is added again as it
// was.
void resplit_lateral_inflow(run_state& s, double dt, double remaining, double horizon, ex_flow_route_volumes& out) {
    for (int i = 1; i <= s.links; ++i)
        for (int j = 1; j <= s.nx[i]; ++j) s.qlat[j][i] = 0.0;
    if (s.gst_qlat.empty()) return add_drain_outflow(s, dt);
    const double cell_area = s.gridsize * s.gridsize;  // m2
    const bool tracking = s.lateral_volume_tracking && s.chan_lateral_cell_volume.size() >= s.num_cells;
    matrix1& moved = s.routing_memory.lateral_moved;
    for (int k = 1; k <= s.streamcells; ++k)
        for (int e = 1; e <= s.gst_ncellsingrid[k]; ++e) {
            // A node a lake took before the sub-steps gave the lake the whole step's inflow.
            const int i = s.gst_link[k][e], j = s.gst_node[k][e];
            if (!link_is_routed(s.ltype[i], s.nx[i]) || j > s.nx[i]) continue;
            const double v = s.gst_qlat[k][e] * remaining;  // m3 not yet moved, positive into the channel
            if (v == 0.0) continue;
            moved[k][e] -= v;
            const int cell = s.gst_gnum[k][e];
            if (s.ov_boundary && !s.boundary_type.empty() && is_head_boundary_type(s.boundary_type[cell])) {
                if (v > 0.0)
                    out.gained_from_boundary -= v;
                else
                    out.lost_to_boundary += v;
            } else {
                double& h = s.overland_depth[cell];
                h = std::max(h + v / cell_area, 0.0);
            }
            if (tracking) {
                s.chan_lateral_cell_volume[cell] -= v;
                s.gst_Vlat[k][e] -= v;
            }
        }
    head_boundary_volumes head;
    compute_overland_to_channel_inflow(s, remaining, head, horizon);
    out.lost_to_boundary += head.into_head_cells;
    out.gained_from_boundary += head.out_of_head_cells;
    for (int k = 1; k <= s.streamcells; ++k)
        for (int e = 1; e <= s.gst_ncellsingrid[k]; ++e) moved[k][e] += s.gst_qlat[k][e] * remaining;
    add_drain_outflow(s, dt);
}

// With the lateral re-split, what each entry moves over the step: its flow
// of the exchange before the routing, over the whole step, to start with.
void start_lateral_volumes(run_state& s, double dt) {
    matrix1& moved = s.routing_memory.lateral_moved;
    if (moved.rows() != s.gst_qlat.rows() || moved.cols() != s.gst_qlat.cols())
        alloc_double_matrix_named(s.gst_qlat.rows(), s.gst_qlat.cols(), moved, "lateral_moved");
    for (int k = 1; k <= s.streamcells; ++k)
        for (int e = 1; e <= s.gst_ncellsingrid[k]; ++e) moved[k][e] = s.gst_qlat[k][e] * dt;
}

// After the routing each entry's flow is the mean of the step (m3/s): the
// volume it moved over the step's length, as the channel sediment reads it.
void finish_lateral_volumes(run_state& s, double dt) {
    const matrix1& moved = s.routing_memory.lateral_moved;
    for (int k = 1; k <= s.streamcells; ++k)
        for (int e = 1; e <= s.gst_ncellsingrid[k]; ++e) s.gst_qlat[k][e] = moved[k][e] / dt;
}

// Each grid-stream entry's share of the bed exchange applied in the sub-step
// `bc`, scaled where the continuity cut its node's loss, added to the
// entry's cell and to its node's exchange since the last series line (m3,
// positive from the aquifer).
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
            if (!s.av_qriv.empty()) s.av_qriv[j][i] += v;
        }
}

}  // namespace

void book_lake_sub_step(run_state& s, double bc) {
    book_lake_sub_step(s, s, bc, s.volume_from_channels_to_lakes, s.volume_from_lakes_to_channels);
}

void apply_lake_bed_seepage(run_state& s, double seconds) {
    apply_lake_bed_seepage(s, s.num_lakes, s.lake_mask, s.num_cells, s.gridsize, s.lake_cell_gw_volume, seconds,
                           s.volume_of_flow_into_lakes, s.volume_of_flow_from_lakes);
}

void book_lake_exchange(run_state& s) {
    book_lake_exchange(s, s.num_lakes, s.volume_of_flow_into_lakes, s.volume_overland_to_lake,
                       s.volume_of_flow_from_lakes, s.volume_overland_from_lake);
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

    s.outlet_step_volume = s.outlet_step_inflow = 0.0;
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

    if (resplit) start_lateral_volumes(s, dt);
    double remaining = dt;
    double bc = dt;
    bool stability_set_bc = false;  // the stability limit set the current `bc`
    // The horizon of the level-driven exchange, s: the step's first sub-step,
    // for all its sub-steps. A Courant cut within the step shortens the
    // sub-steps after it, and the exchange taken implicitly over a shorter
    // horizon jumped by up to a third for that one step, the outlet flow with
    // it; a sub-step shorter than the horizon moves less than the levels
    // allow, so they still do not turn over.
    double horizon = 0.0;
    while (remaining > tiny) {
        // ---- start of a sub-step: Courant limit and saved state
        sub_step_limits limits;
        if (!measure_sub_step_limits(s, s.lake2link, s.lake_elev, bc, ctx.head_bound, m.junction_rate, limits))
            return -1;
        const double cmax = limits.courant;
        if (cmax >= max_courant) {
            bc = bc / static_cast<int>(cmax / max_courant + 1.0);
            if (bc < shortest_sub_step) bc = shortest_cut_sub_step;
            stability_set_bc = false;
        }
        if (limit_to_stability(s, m, limits, bc)) stability_set_bc = true;
        if (stability_set_bc) ++m.stable_sub_steps;
        if (m.shortest_sub_step_s == 0.0 || bc < m.shortest_sub_step_s) m.shortest_sub_step_s = bc;
        // With overbank flow the exchange with the cells is evaluated again
        // for the rest of the step from the levels reached, held within the
        // horizon to the common level of node and cell.
        if (horizon == 0.0) horizon = bc;
        if (resplit) resplit_lateral_inflow(s, dt, remaining, std::max(bc, horizon), out);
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


        // ---- volumes of the sub-step
        if (s.chan_con_trans) for_flow_nodes(s, [&](int j, int i) { s.qp_vol[j][i] += bc * s.qp[j][i]; });
        if (s.chan_con_trans && s.chan_point_input_on && !s.chan_point_volume.empty() && ctx.chan_point_flow != nullptr)
            for_routed_nodes(s, [&](int j, int i) {
                const int x = j + i * s.maxnodes_plus_one;
                s.chan_point_volume[x] += bc * ctx.chan_point_flow[x];
            });
        if (s.chan_sediment_on) for_flow_nodes(s, [&](int j, int i) { s.qp_vol_sed[j][i] += bc * s.qp[j][i]; });
        // A held outlet passes water either way: what leaves and what it lets
        // in are booked apart, each in the sub-step it flows.
        if (outlet_link >= 1 && s.nx[outlet_link] >= 1) {
            const double q = s.qp[s.nx[outlet_link]][outlet_link];  // m3/s, + out of the network
            if (ctx.head_bound && q < 0.0) out.outlet_in -= bc * q;
            else out.outlet += bc * q;
        }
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

    if (resplit) finish_lateral_volumes(s, dt);
    s.outlet_step_volume = out.outlet;
    s.outlet_step_inflow = out.outlet_in;
    s.total_lateral_flow_into_channels += out.lateral_in;
    s.total_lateral_flow_out_of_channels += out.lateral_out;
    return seepage_state;
}

}  // namespace zavro
