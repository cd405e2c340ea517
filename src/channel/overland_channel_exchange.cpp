// Water exchanged between the grid cells and the channel nodes whose length crosses them, once per channel routing
// step before the routing.
#include "channel/overland_channel_exchange.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_section.hpp"
#include "channel/channel_state.hpp"
#include "channel/grid_stream_file.hpp"
#include "overland/dike_low_spots.hpp"
#include "overland/implicit_drain.hpp"

namespace zavro {

namespace {

// Depths, heads and mean depths at or below this count as none, m.
constexpr double negligible = 1e-16;
// A submergence ratio below this leaves the weir free.
constexpr double free_weir_ratio = 1e-7;
// Downstream over upstream head up to which the weir law holds alone; above
// it the flow is the smaller of the weir and the Manning flow.
constexpr double weir_only_head_ratio = 0.66;
// Newton steps towards the common level of node and cell, and the change of
// level (m) below which they stop.
constexpr int common_level_iterations = 4;
constexpr double common_level_tolerance = 1e-9;

// Submergence table: r = (downstream / upstream head)^1.5 against the factor.
constexpr int submergence_points = 11;
constexpr double submergence_r[submergence_points] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.76, 0.8, 0.95, 1.0};
constexpr double submergence_f[submergence_points] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.947, 0.75, 0.0};
// A ratio this close to a table point takes that point's factor.
constexpr double submergence_point_tolerance = 1e-4;

// What one grid-stream entry sees: the cell and the node.
struct entry_view {
    double L;         // bank length of the entry, p x dx, m
    double dx;        // node spacing, m
    double p;         // share of the node's length in the cell
    double h;         // overland depth, m
    double zg;        // ground, m
    double Wo;        // overland water surface, m
    double Wc;        // channel water surface, m
    double zt;        // bank top, m
    double hc;        // channel water surface above the ground, m
    double n_c;       // the cell's Manning n at its depth
    double gridsize;  // cell side, m
};

// Weir flow over a crest with upstream head H and downstream head d (m3/s).
double weir(const entry_view& e, double H, double d) {
    d = std::max(d, 0.0);
    const double r = std::pow(d / H, 1.5);
    const double s = r < free_weir_ratio ? 1.0 : submergence_factor(r);
    return bank_weir_coefficient * e.L * std::pow(H, 1.5) * s;
}

// Manning flow across half a cell between the two water surfaces over the
// mean depth of cell and channel, both banks of the entry's length (m3/s).
double manning(const entry_view& e) {
    const double ym = (e.h + e.hc) * 0.5;
    if (ym <= negligible) return 0.0;
    return std::sqrt(std::fabs(e.Wc - e.Wo) / (e.gridsize * 0.5)) * std::pow(ym, 2.0 / 3.0) / e.n_c * ym * e.dx *
           2.0 * e.p;
}

// Flow from the cell into the channel under backwater: over the bank top,
// or over the ground where the bank top lies below it. 0 without overland
// head above the crest.
double backwater_inflow(const entry_view& e) {
    if (!(e.Wo > e.Wc && e.Wo > e.zt)) return 0.0;
    const bool ground_crest = e.zt < e.zg;
    const double H = ground_crest ? e.h : e.Wo - e.zt;
    const double d = ground_crest ? e.hc : e.Wc - e.zt;
    if (H <= negligible) return 0.0;
    const double cap = weir(e, H, d);
    return d / H <= weir_only_head_ratio ? cap : std::min(manning(e), cap);
}

// The free weir over the bank on the cell's own depth, taken implicitly
// over the step: the cell ends at the depth h1 with
// h1 + Q(h1) dt / A = h (Q the weir law), and the flow is what it gave,
// (h - h1) A / dt. A cell whose inflow changes slowly then drains at the
// rate it fills whatever the step, where a whole step's weir flow on the
// depth at its start overdrew the cell and ran the channel's rising limb
// early by about a step. The cell's depth is set to h1. m3/s.
double free_weir_inflow(const entry_view& e, double dt, double A_cell, double& depth) {
    const double h1 = implicit_drain_depth(e.h, dt / A_cell, 1.5, [&e](double d) {
        return bank_weir_coefficient * e.L * d * std::sqrt(d);
    });
    depth = h1;
    return (e.h - h1) * A_cell / dt;
}

// The most water (m3) the entry can move over the step from the higher of
// node and cell to the lower without turning the difference of their levels:
// the volume that brings both to their common level, the cell keeping its
// level when it is a fixed head (`A_cell` 0). The node's side is the part of
// its section along the entry (its area between two levels times L, so its
// surface is the top width times L), the cell's the cell area. The receiving
// side rises and the giving side falls by the same volume; the giving side
// falls at most to `floor` (the crest a spilling channel cannot drop below,
// or the ground of an emptying cell). The level is found by Newton steps from
// the giving side's level; whatever level they reach, the smaller of the two
// sides' volumes at it never exceeds the volume at the common level, so the
// exchange cannot overshoot. 0 when the section has no law for the depths.
double common_level_volume(const channel_state& s, int i, int j, const entry_view& e, double A_cell, double floor) {
    const double bel = s.bel[j][i];
    const double a_now = section_area_at_depth(s, i, j, e.Wc - bel);  // m2
    if (a_now < 0.0) return 0.0;
    const bool spill = e.Wc > e.Wo;
    const double giving = spill ? e.Wc : e.Wo;   // m
    const double lowest = std::max(floor, spill ? e.Wo : e.Wc);  // the giving side stops here at the latest
    if (!(giving > lowest)) return 0.0;
    // Volume that left the node (spill) or reached it (inflow) with the node at W, m3.
    auto node_volume = [&](double W) {
        const double a = section_area_at_depth(s, i, j, W - bel);
        return a < 0.0 ? 0.0 : (spill ? a_now - a : a - a_now) * e.L;
    };
    // Volume the cell took (spill) or gave (inflow) at the level W, m3.
    auto cell_volume = [&](double W) { return (spill ? W - e.Wo : e.Wo - W) * A_cell; };
    if (A_cell <= 0.0) return std::max(spill ? node_volume(lowest) : node_volume(e.Wo), 0.0);
    double W = giving;
    for (int it = 0; it < common_level_iterations; ++it) {
        // g(W): the giving side's volume less the receiving side's, 0 at the common level.
        const double g = spill ? node_volume(W) - cell_volume(W) : cell_volume(W) - node_volume(W);
        const double width = section_top_width_at_depth(s, i, j, W - bel);  // m
        const double slope = (width > 0.0 ? width * e.L : 0.0) + A_cell;   // |dg/dW|, m2
        const double step = g / slope;  // m, <= 0: the level falls from the giving side's
        W = std::max(W + step, lowest);
        if (std::fabs(step) < common_level_tolerance || W == lowest) break;
    }
    return std::max(std::min(node_volume(W), cell_volume(W)), 0.0);
}

// The flow an entry's laws give at the levels of `e`, m3/s: an inflow from
// the cell into the channel, or a spill from the channel onto the cell (at
// most critical flow over its head); `spill_head` (m) is the upstream head
// of a spill, negative for an inflow; `free_weir` marks the free weir on the
// cell's own depth (no backwater, and with overbank flow a channel standing
// no higher than the ground), which does not see the channel.
struct entry_flow {
    double Q = 0.0;
    double spill_head = -1.0;
    bool free_weir = false;
};

entry_flow flow_by_law(const entry_view& e, bool backwater, bool overbank, double bel) {
    entry_flow f;
    if (!backwater && !overbank) {
        if (e.h > negligible) f.Q = bank_weir_coefficient * e.L * std::pow(e.h, 1.5);
        f.free_weir = true;
    } else if (!overbank) {
        f.Q = backwater_inflow(e);
    } else if (e.zt > e.zg && e.zt < e.Wc && e.Wo < e.Wc) {
        // The channel stands over its bank and above the cell.
        const double H = e.Wc - e.zt;
        if (H > negligible) f.Q = std::min(manning(e), weir(e, H, e.Wo - e.zt));
        f.spill_head = H;
    } else if (e.zt > e.zg || e.Wo >= e.Wc) {
        if (backwater) {
            f.Q = backwater_inflow(e);
        } else if (e.h > negligible) {
            const double cap = weir(e, e.h, e.hc);
            f.Q = e.hc / e.h <= weir_only_head_ratio ? cap : std::min(manning(e), cap);
            f.free_weir = e.hc <= 0.0;
        }
    } else if (e.zg > bel) {
        // Bank top at or below the ground: the channel spills over the ground.
        if (e.hc > negligible) f.Q = std::min(manning(e), weir(e, e.hc, e.h));
        f.spill_head = e.hc;
    }
    if (f.spill_head >= 0.0 && f.Q > 0.0) {
        const double yc = 2.0 / 3.0 * f.spill_head;  // critical depth over the crest, m
        f.Q = std::min(f.Q, 0.8944 * yc * std::sqrt(9.81 * yc) * 2.0 * e.L);
    }
    return f;
}

// Root-finding steps of the implicit level-driven flow, and its tolerance as
// a share of the flow at the start.
constexpr int implicit_flow_iterations = 40;
constexpr double implicit_flow_tolerance = 1e-9;

// A flow that follows the levels of node and cell, taken implicitly over
// `reach` seconds: the flow q (m3/s, 0..`start`, in the direction of the
// flow `start` the laws give now) that the laws give at the levels node and
// cell reach once q has moved for `reach` seconds, the cell over
// `cell_area` (0: a fixed head, whose level stays) and the node over
// `node_area` (its top width times the entry's length), m2. Taken on the
// levels of the start, a flow the levels answer steeply (a weir whose
// submergence follows the channel's level, or the step from the weir to the
// Manning law at a downstream head of 0.66 of the upstream one) swings from
// one evaluation to the next; the implicit flow moves the levels onto the
// point where the law's flow and the levels agree, and rests there while
// node and cell change slowly, whatever the step. The laws fall as the
// levels near each other, so the root is bracketed by 0 and `start`; it is
// found by regula falsi (Illinois), which also settles onto a step of the
// law.
double implicit_level_flow(const entry_view& e, const entry_flow& now, bool backwater, bool overbank, double bel,
                           double reach, double cell_area, double node_area) {
    const double start = now.Q;
    const bool spill = now.spill_head >= 0.0;
    if (!(start > 0.0) || !(reach > 0.0) || !(node_area > 0.0)) return start;
    // The law's flow in the direction of the start after q has moved for `reach`.
    auto flow_after = [&](double q) {
        const double v = q * reach;  // m3
        entry_view m = e;
        const double cell_rise = cell_area > 0.0 ? v / cell_area : 0.0;  // m
        if (spill) {
            m.Wc -= v / node_area;
            m.Wo += cell_rise;
        } else {
            m.Wo = std::max(m.Wo - cell_rise, m.zg);
            m.Wc += v / node_area;
        }
        m.h = m.Wo - m.zg;
        m.hc = m.Wc - m.zg;
        const entry_flow f = flow_by_law(m, backwater, overbank, bel);
        if ((f.spill_head >= 0.0) != spill || f.free_weir) return 0.0;
        return f.Q;
    };
    // g(q) = q - flow_after(q): -start at 0, and at `start` at least 0 where the law falls.
    double a = 0.0, ga = -start;
    double b = start, gb = start - flow_after(start);
    if (!(gb > 0.0)) return start;
    int side = 0;  // the end kept in the last two steps (Illinois halving)
    for (int it = 0; it < implicit_flow_iterations && b - a > implicit_flow_tolerance * start; ++it) {
        const double q = b - gb * (b - a) / (gb - ga);
        const double gq = q - flow_after(q);
        if (gq == 0.0) return q;
        if (gq < 0.0) {
            a = q;
            ga = gq;
            if (side == -1) gb *= 0.5;
            side = -1;
        } else {
            b = q;
            gb = gq;
            if (side == 1) ga *= 0.5;
            side = 1;
        }
    }
    // The lower end: its flow is at most what the levels there give.
    return a;
}

}  // namespace

double submergence_factor(double r) {
    if (r > 1.0 - free_weir_ratio) return 0.0;
    if (r < submergence_r[0]) return 0.0;
    for (int k = 0; k < submergence_points; ++k)
        if (std::fabs(r - submergence_r[k]) < submergence_point_tolerance) return submergence_f[k];
    for (int k = 1; k < submergence_points; ++k)
        if (r < submergence_r[k]) {
            const double f = (r - submergence_r[k - 1]) / (submergence_r[k] - submergence_r[k - 1]);
            return submergence_f[k - 1] + f * (submergence_f[k] - submergence_f[k - 1]);
        }
    return 0.0;
}

double exchange_overland_with_channels(channel_state& s, grid_stream_state& g, const exchange_cells& cells, double dt,
                                      head_boundary_volumes& head, double horizon) {
    const int n = cells.num_cells;
    // The roughness array belongs to the run; a record of a later run with
    // more cells gets its own.
    if (s.cell_roughness.size() < n) alloc_double_vector(s.cell_roughness, n, "cell_roughness");
    if (g.streamcells < 1 || g.gst_max_nodes < 1) return 0.0;
    // The Manning n at the depths before the exchange, of the cells the
    // channels cross: the only ones the exchange reads (a refresh of the
    // whole grid cost several times the exchange itself).
    for (int k = 1; k <= g.streamcells; ++k)
        for (int en = 1; en <= g.gst_ncellsingrid[k]; ++en) {
            const int c = g.gst_gnum[k][en];
            s.cell_roughness[c] = cells.roughness_exp.empty()
                                      ? cells.dist_rough[c]
                                      : depth_dependent_roughness(cells.dist_rough[c], cells.roughness_exp[c],
                                                                  cells.overland_depth[c]);
        }
    if (s.gst_qlat.rows() != g.streamcells || s.gst_qlat.cols() != g.gst_max_nodes)
        alloc_double_matrix_named(g.streamcells, g.gst_max_nodes, s.gst_qlat, "gst_qlat");
    else
        fill_double_matrix(s.gst_qlat, g.streamcells, g.gst_max_nodes, 0.0);

    if (!(dt > 0.0)) return 0.0;  // no time, no exchange

    const double A_cell = cells.gridsize * cells.gridsize;  // m2
    // The time over which a level-driven flow may at most bring node and cell to their common level, s.
    const double reach = horizon > 0.0 ? std::min(horizon, dt) : dt;
    const bool tracking = s.lateral_volume_tracking && s.chan_lateral_cell_volume.size() >= n;
    const bool channel_lakes = cells.chan_lakes_on && !cells.lake_mask.empty();
    const int* const boundary_type =
        cells.ov_boundary && !cells.boundary_type.empty() ? cells.boundary_type.data() : nullptr;
    double* const depth = cells.overland_depth.data();

    for (int k = 1; k <= g.streamcells; ++k) {
        for (int en = 1; en <= g.gst_ncellsingrid[k]; ++en) {
            const int i = g.gst_link[k][en];
            const int j = g.gst_node[k][en];
            const int c = g.gst_gnum[k][en];
            const int type = s.ltype[i];
            const bool section = link_has_section_nodes(type);
            if ((type & (link_structure | link_lake)) != 0) continue;
            if (section && (type & link_overtaken) != 0) continue;
            if (j > s.nx[i]) continue;
            if (channel_lakes && cells.lake_mask[c] >= 1) continue;

            const bool fixed = boundary_type != nullptr && is_head_boundary_type(boundary_type[c]);
            const bool backwater = cells.overland_backwater || (section && (type & link_backwater) != 0);
            const bool overbank = cells.overbank_flow || (section && (type & link_overbank) != 0);

            entry_view e;
            e.dx = s.node_spacing[i];
            e.p = g.gst_pct[k][en];
            e.L = e.p * e.dx;
            e.h = depth[c];
            e.zg = cells.elevation[c];
            e.Wo = e.zg + e.h;
            e.Wc = s.yp[j][i];
            e.zt = s.bel[j][i] + s.bankfull_dep[j][i];
            e.hc = e.Wc - e.zg;
            e.n_c = s.cell_roughness[c];
            e.gridsize = cells.gridsize;

            const entry_flow law = flow_by_law(e, backwater, overbank, s.bel[j][i]);
            double Q = law.Q;                          // m3/s, positive into the channel
            const double spill_head = law.spill_head;  // m; negative: the flow is an inflow
            const bool free_weir = law.free_weir;

            // Where the channel may spill, a flow that answers the levels of
            // node and cell moves within the horizon at most the water that
            // brings them to their common level: the flow on the levels of
            // the start would otherwise carry the receiving side past the
            // giving one, and the next evaluation would send it back. (A free
            // weir into a channel below the ground does not see the channel.)
            const bool level_driven = overbank && !free_weir;
            const double cell_side = fixed ? 0.0 : A_cell;  // a fixed-head cell keeps its level, m2
            // Such a flow is taken implicitly over the horizon (see
            // `implicit_level_flow`), the node's side its surface along the entry.
            if (level_driven && Q > 0.0) {
                const double width = section_top_width_at_depth(s, i, j, e.Wc - s.bel[j][i]);  // m
                Q = implicit_level_flow(e, law, backwater, overbank, s.bel[j][i], reach, cell_side,
                                        width > 0.0 ? width * e.L : 0.0);
            }
            if (spill_head < 0.0) {
                // Inflow: a cell gives at most its water; a head cell keeps its
                // depth (its weir flow is that of its depth over the whole
                // step) and the boundary supplies the water.
                if (Q > 0.0) {
                    const double most = level_driven ? common_level_volume(s, i, j, e, cell_side, e.zg) : -1.0;  // m3
                    if (most >= 0.0) Q = std::min(Q, most / reach);
                    if (fixed) {
                        head.out_of_head_cells += Q * dt;
                    } else if (free_weir) {
                        Q = free_weir_inflow(e, dt, A_cell, depth[c]);
                    } else if (e.h * A_cell - Q * dt < -negligible) {
                        Q = e.h * A_cell / dt;
                        depth[c] = 0.0;
                    } else {
                        depth[c] = e.h - Q * dt / A_cell;
                    }
                }
            } else if (Q > 0.0) {
                // Spill: at most critical flow over the head (in the law), and
                // at most the water that brings node and cell to their common
                // level, the node falling no lower than the crest; a node
                // holding no water above the crest spills nothing.
                const double most = common_level_volume(s, i, j, e, cell_side, e.Wc - spill_head);  // m3
                Q = most > negligible ? -std::min(Q, most / reach) : 0.0;
                if (fixed)
                    head.into_head_cells += -Q * dt;
                else
                    depth[c] = e.h - Q * dt / A_cell;
            }

            s.qlat[j][i] += Q / e.dx;
            s.gst_qlat[k][en] += Q;
            if (tracking) {
                s.chan_lateral_cell_volume[c] += Q * dt;
                g.gst_Vlat[k][en] += Q * dt;
            }
        }
    }
    return 0.0;
}

}  // namespace zavro
