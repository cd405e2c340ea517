// Alternating-direction overland routing.
#include "overland/overland_ade.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "overland/overland_lake_extent.hpp"
#include "overland/wetland.hpp"
#include "overland/dike_low_spots.hpp"
#include "overland/manning_power.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

constexpr double negligible = 1e-16;  // depths and remaining times at or below this count as none

// The longest step, as a share of 1 / (response rate), that a direction's
// update may take: half the length at which a cell's explicit update turns
// oscillatory. At 1 the outlet hydrograph of a fine V-plane wavered by 5 %
// about its equilibrium; at 0.5 both forms stay within 2 % of their 1 s runs
// at steps of 5 to 30 s.
constexpr double ade_outflow_courant = 0.5;

// The response rate of a cell counts a depth below 0.01 m (the depth at
// which the step checks start) as 0.01 m, and a drop of the water surface
// across a face below a tenth of the flowing depth as that tenth.
constexpr double shallowest_rated_depth = 0.01;  // m
constexpr double level_drop_share = 0.1;

// The shortest step the bound sets, s, just above the stop of "ade".
constexpr double shortest_bounded_step = 0.0011;

enum class lake_form { none, channel, overland };

lake_form lake_form_of(const explicit_overland_cells& g) {
    if (g.oland_lake_new != nullptr && g.overland_lakes != nullptr) return lake_form::overland;
    if (g.lake_mask != nullptr && g.lake_elev != nullptr && g.num_lakes > 0) return lake_form::channel;
    return lake_form::none;
}

bool in_lake(const explicit_overland_cells& g, int k) {
    return (g.oland_lake_new != nullptr && g.oland_lake_new[k] > 0) || (g.lake_mask != nullptr && g.lake_mask[k] > 0);
}

bool is_head_cell(const explicit_overland_cells& g, int k) {
    return g.boundary_type != nullptr && is_head_boundary_type(g.boundary_type[k]);
}

// Cells whose depth this scheme moves: outside the lakes and not holding a head.
bool moves_water(const explicit_overland_cells& g, int k) { return !in_lake(g, k) && !is_head_cell(g, k); }

void fill_roughness(const ade_overland_cells& c, const double* depth, ade_overland_memory& m) {
    const int n = c.grid.num_cells;
    double* const out = m.roughness.data();
    if (c.roughness_exp != nullptr) {
        depth_dependent_roughness(1, n, c.grid.dist_rough, c.roughness_exp, depth, out);
    } else {
        std::copy(c.grid.dist_rough + 1, c.grid.dist_rough + n + 1, out + 1);
    }
}

double roughness_at(const ade_overland_cells& c, int k, double depth) {
    return c.roughness_exp != nullptr ? depth_dependent_roughness(c.grid.dist_rough[k], c.roughness_exp[k], depth)
                                      : c.grid.dist_rough[k];
}

double power_5_3(double e) { return manning_power(e); }

// The water surface a cell presents to its faces, m: its lake's level for a
// lake cell of the form in use, else depth plus ground.
double water_surface(const explicit_overland_cells& g, lake_form form, const double* h, int k) {
    if (form == lake_form::overland && g.oland_lake_new[k] > 0)
        return g.overland_lakes[g.oland_lake_new[k]].water_surface_elevation;
    if (form == lake_form::channel && g.lake_mask[k] > 0) return g.lake_elev[g.lake_mask[k]];
    return h[k] + g.elevation[k];
}

// Flow through the layer of an upstream wetland cell and over it (m3/s,
// signed like S). `exponent` is that of the surface Manning term.
double two_layer_flow(const wetland& w, double depth, double S, double dx, double exponent) {
    const double e = depth - w.layer_depth;
    const double q1 = S * w.layer_depth * w.layer_conductivity * dx;
    const double ql = S * e * w.linear_coefficient * dx;
    const double qm = (S > 0 ? 1.0 : -1.0) * std::sqrt(std::fabs(S)) / w.surface_roughness * std::pow(e, exponent) * dx;
    if (e < w.blend_depth) return (1.0 - e / w.blend_depth) * ql + (e / w.blend_depth) * qm + q1;
    return q1 + qm;
}

// The flow across the face from cell i to its neighbour j of one direction.
double face_flow(const ade_overland_cells& c, const double* h, const double* n_of, lake_form form, bool y, int i,
                 int j) {
    const explicit_overland_cells& g = c.grid;
    if (j == 0) return 0.0;
    if (form == lake_form::overland && g.oland_lake_new[i] > 0 && g.oland_lake_new[j] > 0) return 0.0;
    if (form == lake_form::channel && g.lake_mask[i] > 0 && g.lake_mask[j] > 0) return 0.0;
    if (g.dike_mask != nullptr && (g.dike_mask[i] & (y ? 4 : 2)) != 0) return 0.0;

    const double dx = g.gridsize;
    const double* const z = g.elevation;
    const double S = (water_surface(g, form, h, i) - water_surface(g, form, h, j)) / dx;
    if (S == 0.0) return 0.0;

    // Lateral flow through the snow pack of the upstream cell, down the water surface.
    if (c.snow_swe != nullptr) {
        const int u = S > 0 ? i : j;
        if (c.snow_swe[u] > negligible) {
            const double K = c.snow_darcy > 0 ? c.snow_darcy : default_snow_darcy;
            const double fraction = c.snow_state[u][10];
            const double q = fraction > 0 ? K * std::fabs(S) / fraction * dx * std::max(h[u], 0.0) : 0.0;
            return S > 0 ? q : -q;
        }
    }

    const int wi = g.wetland_mask != nullptr && g.wetland_mask[i] > 0 ? g.wetland_mask[i] : 0;
    const int wj = g.wetland_mask != nullptr && g.wetland_mask[j] > 0 ? g.wetland_mask[j] : 0;

    // An overland lake spills onto a lower cell that is no wetland on its
    // level over the crest, by Manning's law with the outside cell's roughness.
    if (form == lake_form::overland) {
        const int u = S > 0 ? i : j, v = S > 0 ? j : i;
        if (g.oland_lake_new[u] > 0 && (v == j ? wj : wi) == 0) {
            const double e = lake_spill_depth(g.overland_lakes[g.oland_lake_new[u]], z[u], z[v]);
            if (e <= 0) return 0.0;
            const double q = power_5_3(e) * std::sqrt(std::fabs(S)) / n_of[v] * dx;
            return S > 0 ? q : -q;
        }
    }

    // Depth above retention of an upstream cell; a channel-lake cell offers its lake's depth.
    auto flowing_depth = [&](int u) {
        if (form == lake_form::channel && g.lake_mask[u] > 0) return g.lake_elev[g.lake_mask[u]] - z[u];
        return h[u] - g.retent_dep[u];
    };
    const double root_s = std::sqrt(std::fabs(S));
    const double layer_exponent = y ? 1.25 : 5.0 / 3.0;

    if (wi == 0 && S > 0) {  // out of i
        const double e = flowing_depth(i);
        if (e <= 0) return 0.0;
        if (y) return std::cbrt(e * e) * h[i] * root_s / n_of[i] * dx;
        return power_5_3(e) * root_s / n_of[i] * dx;
    }
    if (S < 0 && wj == 0) {  // out of a non-wetland j
        const double e = flowing_depth(j);
        if (e <= 0) return 0.0;
        // Into a wetland cell, the giving cell's roughness, as when a
        // dry-land cell owning the face gives to a wetland.
        const double n = wi == 0 ? (y ? n_of[i] : n_of[j]) : n_of[j];
        return -power_5_3(e) * root_s / n * dx;
    }
    if (wi == 0) {  // S < 0, out of a wetland j into i
        const wetland& w = g.wetlands[wj];
        if (h[j] <= w.layer_depth) return 0.0;
        // The law of a wetland cell that gives to a dry-land neighbour, as
        // below when the wetland owns the face: a marsh drains alike to
        // every side, beside a lake or not.
        return two_layer_flow(w, h[j], S, dx, layer_exponent);
    }
    // i is a wetland: the two-layer law of the upstream wetland cell. Below
    // its layer depth only the layer carries water, through the face width.
    const int u = S > 0 ? i : j;
    const wetland& w = g.wetlands[S > 0 ? wi : wj];
    if (h[u] > w.layer_depth) return two_layer_flow(w, h[u], S, dx, layer_exponent);
    if (S > 0) return wj > 0 ? S * h[i] * g.wetlands[wj].layer_conductivity * dx : 0.0;
    return S * h[j] * w.layer_conductivity * dx;
}

// Share of its planned outflow each moving cell can give without going below
// zero, from the direction's flows over `t` seconds; 1 where the cell holds enough.
void limit_outflow_to_water_held(const ade_overland_cells& c, const int* up, const int* down, double t,
                                 double* flux, ade_overland_memory& m) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    const double A = g.gridsize * g.gridsize;
    const double* const h = g.overland_depth;
    double* const factor = m.donor_factor.data();
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        factor[k] = 1.0;
        if (!moves_water(g, k)) continue;
        const double given = (std::max(flux[k], 0.0) + std::max(-flux[up[k]], 0.0)) * t;  // m3
        const double held = std::max(h[k], 0.0) * A;
        if (given > held) factor[k] = held / given;
    }
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        const int donor = flux[k] > 0 ? k : down[k];
        if (donor != 0) flux[k] *= factor[donor];
    }
}

// Volumes of one direction's depth update.
struct update_volumes {
    double gained = 0, lost = 0, outlet = 0;
};

// Applies the direction's (limited) flows over `t` to the moving cells and
// books what head cells receive and give.
update_volumes apply_flows(const ade_overland_cells& c, const int* up, const double* flux, double t) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    const double A = g.gridsize * g.gridsize;
    double* const h = g.overland_depth;
    double* const change = g.overland_depth_change;
    const int outlet = g.outlet_cell;
    const int chan = g.chan_explic;
    double gained = 0, lost = 0, out = 0;
#pragma omp parallel for schedule(static) reduction(+ : gained, lost, out) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        if (in_lake(g, k)) continue;
        const double dh = (flux[up[k]] - flux[k]) * t / A;
        change[k] = dh;
        if (is_head_cell(g, k)) {
            if (k == outlet && !chan) out += dh * A;
            else if (dh > 0) lost += dh * A;
            else gained -= dh * A;
            continue;
        }
        h[k] += dh;
        if (h[k] < 0) h[k] = 0;  // round-off only: the outflow was limited to the water held
    }
    return {gained, lost, out};
}

// The outlet's Manning outflow over `t` seconds, integrated exactly: with
// dh/dt = -h^(5/3) sqrt(S) dx / (n A), h^(-2/3) grows linearly in time, so
// h(t) = h0 (1 + x)^(-3/2) with x = 2/3 Q(h0) t / (h0 A). The roughness is
// that of the depth at the start. However long `t`, the outlet neither
// empties nor overshoots: a single explicit step of Q(h0) t, longer than
// about h0 A / Q(h0) on small cells, would flood and empty the outlet by
// turns and report the alternation as discharge. The fall of depth h, m.
double outlet_drop(const ade_overland_cells& c, double h, double t) {
    const explicit_overland_cells& g = c.grid;
    const int o = g.outlet_cell;
    if (!(h > 0) || !(t > 0)) return 0.0;
    const double A = g.gridsize * g.gridsize;
    const double Q = power_5_3(h) / roughness_at(c, o, h) * std::sqrt(g.outslope) * g.gridsize;
    const double x = 2.0 / 3.0 * Q * t / (h * A);
    return -h * std::expm1(-1.5 * std::log1p(x));  // h0 - h(t), without cancellation for small x
}

bool outlet_drains(const explicit_overland_cells& g) {
    return !g.chan_explic && g.outlet_cell > 0 && moves_water(g, g.outlet_cell);
}

// Drains the outlet over `t`; the volume that left, m3.
double drain_outlet(const ade_overland_cells& c, double t) {
    const explicit_overland_cells& g = c.grid;
    if (!outlet_drains(g)) return 0.0;
    const int o = g.outlet_cell;
    const double dh = outlet_drop(c, g.overland_depth[o], t);
    g.overland_depth_change[o] = dh;
    g.overland_depth[o] -= dh;
    return dh * g.gridsize * g.gridsize;
}

// An overland lake that has grown over the outlet cell drains through it
// over `t` by the outlet's Manning law, on its level over its floor (the
// roughness that of the lake's depth over the outlet's ground); the volume
// that left, m3.
double drain_lake_outlet(const ade_overland_cells& c, double t) {
    const explicit_overland_cells& g = c.grid;
    const int o = g.outlet_cell;
    if (g.chan_explic || o <= 0 || lake_form_of(g) != lake_form::overland || g.oland_lake_new[o] <= 0) return 0.0;
    const overland_lake& lake = g.overland_lakes[g.oland_lake_new[o]];
    if (lake.num_cells <= 0) return 0.0;
    const double A = g.gridsize * g.gridsize;
    const double depth = lake.water_surface_elevation + lake.pending_volume_change / (lake.num_cells * A) -
                         g.elevation[o];  // m
    if (!(depth > 0)) return 0.0;
    const lake_outlet outlet{o, std::sqrt(g.outslope) * g.gridsize / roughness_at(c, o, depth), 5.0 / 3.0};
    return drain_lake_through_outlet(g.overland_lakes, g.oland_lake_new, g.elevation, g.num_cells, g.gridsize, outlet,
                                     t);
}

const int* upstream_of(const explicit_overland_cells& g, face_direction d) {
    return d == face_direction::x ? g.leftcon : g.abovecon;
}
const int* downstream_of(const explicit_overland_cells& g, face_direction d) {
    return d == face_direction::x ? g.rightcon : g.belowcon;
}
double* flux_of(const explicit_overland_cells& g, face_direction d) {
    return d == face_direction::x ? g.overland_flux_x : g.overland_flux_y;
}

// Drains the outlet over `t` before a step whose first direction's flows
// `flux` were computed on the depths before; the two faces of the outlet in
// that direction are computed again on its new depth, so that the flows
// into the outlet do not depend on which direction comes first. The volume
// that left, m3.
double drain_outlet_before(const ade_overland_cells& c, face_direction d, double t, ade_overland_memory& m,
                           double* flux) {
    const double out = drain_outlet(c, t);
    if (out == 0.0) return 0.0;
    const explicit_overland_cells& g = c.grid;
    const int o = g.outlet_cell;
    const double* const h = g.overland_depth;
    m.roughness[o] = roughness_at(c, o, h[o]);
    const bool y = d == face_direction::y;
    const lake_form form = lake_form_of(g);
    flux[o] = face_flow(c, h, m.roughness.data(), form, y, o, downstream_of(g, d)[o]);
    const int u = upstream_of(g, d)[o];
    if (u != 0) flux[u] = face_flow(c, h, m.roughness.data(), form, y, u, o);
    return out;
}

// How fast a cell's depth answers the face flows of one direction, 1/s: the
// change of its net outflow with its own depth, per cell area. A face flow q
// out of an upstream cell of flowing depth e grows as 5/3 q / e with that
// depth (Manning), and as q / (2 drop) with the drop of the water surface
// across the face, which each of its two cells moves: q / (A drop) in all. A
// step longer than 1 / rate gives back more than the change that drove it,
// and the update oscillates; at a face whose two surfaces are nearly level
// (a flat valley floor) the drop term dominates by far.
//
// Below a depth of 0.01 m, the depth at which the step checks start, the
// rate is taken at 0.01 m, and a drop below a tenth of the flowing depth
// counts as that tenth: the rate of a draining sheet (the law of the y faces
// grows without bound as its depth nears the retention depth) or of two
// nearly level cells would otherwise ask for ever shorter steps and never
// finish; the outflow limit and the levelling limit below hold those cells,
// and what they change is within that share of the depth.
inline double response_rate(const explicit_overland_cells& g, lake_form form, const double* depth,
                            const double* flux, const int* up, const int* down, int k, double A) {
    double rate = 0.0;
    auto face = [&](int a, int b, double q) {
        if (q == 0.0 || a == 0 || b == 0) return;
        const int u = q > 0 ? a : b;
        const double e = std::max(depth[u] - g.retent_dep[u], shallowest_rated_depth);
        const double drop = std::fabs(water_surface(g, form, depth, a) - water_surface(g, form, depth, b));
        const double magnitude = std::fabs(q);
        if (u == k) rate += 5.0 / 3.0 * magnitude / (e * A);
        rate += 0.5 * magnitude / (std::max(drop, level_drop_share * e) * A);
    };
    face(k, down[k], flux[k]);
    face(up[k], k, flux[up[k]]);
    return rate;
}

// The largest response rate of the moving cells to a direction's flows
// `flux`, computed on `depth`, 1/s.
double largest_response_rate(const ade_overland_cells& c, face_direction d, const double* depth, const double* flux) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    const double A = g.gridsize * g.gridsize;
    const int* const up = upstream_of(g, d);
    const int* const down = downstream_of(g, d);
    const lake_form form = lake_form_of(g);
    double rate = 0.0;
#pragma omp parallel for schedule(static) reduction(max : rate) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k)
        if (moves_water(g, k)) rate = std::max(rate, response_rate(g, form, depth, flux, up, down, k, A));
    return rate;
}

// A face flows down its water surface; over `t` it moves at most the water
// that brings its two surfaces level (half the drop times the cell area when
// both cells move, the whole drop when one of them holds its level). More
// would turn the drop over within one update, and the face would send the
// water back in the next: at a flat valley floor the two cells then flood
// each other by turns. Flows that run up the surface (through a snow pack)
// are left as they are.
void limit_to_level(const ade_overland_cells& c, face_direction d, const double* depth, double t, double* flux) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    const double A = g.gridsize * g.gridsize;
    const int* const down = downstream_of(g, d);
    const lake_form form = lake_form_of(g);
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        const int j = down[k];
        if (j == 0 || flux[k] == 0.0) continue;
        const bool k_moves = moves_water(g, k), j_moves = moves_water(g, j);
        if (!k_moves && !j_moves) continue;
        const double drop = water_surface(g, form, depth, k) - water_surface(g, form, depth, j);
        if (!(drop * flux[k] > 0)) continue;
        const double share = k_moves && j_moves ? 0.5 : 1.0;
        const double cap = share * A * std::fabs(drop) / t;
        if (std::fabs(flux[k]) > cap) flux[k] = flux[k] > 0 ? cap : -cap;
    }
}

// "ade": the limit of one cell's depth change over a trial sub-step; the
// largest excess ratio (at least 1) when some cell exceeds it, else 0.
double trial_excess(const ade_overland_cells& c, face_direction d, double D) {
    const explicit_overland_cells& g = c.grid;
    if (D <= 0.1) return 0.0;
    const int n = g.num_cells;
    const double A = g.gridsize * g.gridsize;
    const int* const up = upstream_of(g, d);
    const double* const flux = flux_of(g, d);
    const int outlet = outlet_drains(g) ? g.outlet_cell : 0;
    double ratio = 0.0;
#pragma omp parallel for schedule(static) reduction(max : ratio) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        if (!moves_water(g, k) || k == outlet) continue;
        const double h = g.overland_depth[k];
        if (h <= 0.01) continue;
        const double dh = (flux[up[k]] - flux[k]) * D / A;
        g.overland_depth_change[k] = dh;
        if (std::fabs(dh) / h > 0.25) ratio = std::max(ratio, std::max(std::fabs(dh) / (0.25 * h), 1.0));
    }
    return ratio;
}

// "ade": one direction over sub-step D. Returns 2 when a depth would fall
// below -1e-5 m without the outflow limit (the interval restarts, nothing is
// changed), 1 when the next sub-step should be halved, else 0.
int ade_update_depths(const ade_overland_cells& c, face_direction d, double D, ade_overland_memory& m,
                      update_volumes& volumes) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    const double A = g.gridsize * g.gridsize;
    const int* const up = upstream_of(g, d);
    double* const flux = flux_of(g, d);
    const double* const h = g.overland_depth;
    const double* const previous = m.previous_depth.data();
    const int outlet = outlet_drains(g) ? g.outlet_cell : 0;
    int flag = 0;
#pragma omp parallel for schedule(static) reduction(| : flag) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        if (!moves_water(g, k)) continue;
        const double dh = (flux[up[k]] - flux[k]) * D / A;
        const double next = h[k] + dh;
        if (next < 0) flag |= next > -1e-5 ? 1 : 2;
        else if (k != outlet && std::fabs(dh) > 0.5 * previous[k] && previous[k] > 0.01 && D > 0.1) flag |= 1;
    }
    if (flag > 1) {
        volumes = {};
        return 2;
    }
    limit_outflow_to_water_held(c, up, downstream_of(g, d), D, flux, m);
    volumes = apply_flows(c, up, flux, D);
    std::copy(h + 1, h + n + 1, m.previous_depth.begin() + 1);
    return flag;
}

// "ade": the net gain of every lake of the interval from its non-lake neighbours.
void gather_lake_flows(const ade_overland_cells& c, face_direction d, double D, ade_overland_memory& m) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    const int* const up = upstream_of(g, d);
    const int* const down = downstream_of(g, d);
    const double* const flux = flux_of(g, d);
    if (g.oland_lake_new != nullptr) {
        const int* const lake = g.oland_lake_new;
        for (int k = 1; k <= n; ++k) {
            if (lake[k] <= 0) continue;
            if (lake[up[k]] == 0) m.overland_lake_flow_sum[lake[k]] += D * flux[up[k]];
            if (lake[down[k]] == 0) m.overland_lake_flow_sum[lake[k]] -= D * flux[k];
        }
    }
    if (g.lake_mask != nullptr && g.num_lakes > 0) {
        const int* const lake = g.lake_mask;
        for (int k = 1; k <= n; ++k) {
            const int L = lake[k];
            if (L <= 0) continue;
            if (lake[up[k]] == 0) {
                const double v = D * flux[up[k]];
                m.lake_flow_sum[L] += v;
                (v > 0 ? m.lake_in_sum[L] : m.lake_out_sum[L]) += std::fabs(v);
            }
            if (lake[down[k]] == 0) {
                const double v = D * flux[k];
                m.lake_flow_sum[L] -= v;
                (v < 0 ? m.lake_in_sum[L] : m.lake_out_sum[L]) += std::fabs(v);
            }
        }
    }
}

void prepare_memory(const ade_overland_cells& c, ade_overland_memory& m) {
    const std::size_t cells = static_cast<std::size_t>(std::max(c.grid.num_cells, 0)) + 1;
    for (std::vector<double>* v : {&m.roughness, &m.donor_factor, &m.step_start_depth, &m.previous_depth,
                                   &m.step_volume_x, &m.step_volume_y, &m.predicted_depth, &m.flux_saved})
        if (v->size() != cells) v->assign(cells, 0.0);
    const std::size_t lakes = static_cast<std::size_t>(std::max(c.grid.num_lakes, 0)) + 1;
    for (std::vector<double>* v : {&m.lake_flow_sum, &m.lake_in_sum, &m.lake_out_sum})
        if (v->size() != lakes) v->assign(lakes, 0.0);
    const std::size_t overland = static_cast<std::size_t>(std::max(c.num_overland_lakes, 0)) + 1;
    if (m.overland_lake_flow_sum.size() != overland) m.overland_lake_flow_sum.assign(overland, 0.0);
}

void zero_lake_sums(ade_overland_memory& m) {
    for (std::vector<double>* v : {&m.lake_flow_sum, &m.lake_in_sum, &m.lake_out_sum, &m.overland_lake_flow_sum})
        std::fill(v->begin(), v->end(), 0.0);
}

void transfer_lake_sums(const ade_overland_cells& c, const ade_overland_memory& m) {
    const explicit_overland_cells& g = c.grid;
    if (g.lake_mask != nullptr && g.lake_volume != nullptr)
        for (int L = 1; L <= g.num_lakes; ++L) {
            g.lake_volume[L] += m.lake_flow_sum[L];
            if (g.lake_in_dv != nullptr) g.lake_in_dv[L] += m.lake_in_sum[L];
            if (g.lake_out_dv != nullptr) g.lake_out_dv[L] += m.lake_out_sum[L];
        }
    if (g.overland_lakes != nullptr)
        for (int L = 1; L <= c.num_overland_lakes; ++L)
            g.overland_lakes[L].pending_volume_change += m.overland_lake_flow_sum[L];
}

// The length of the next step of an interval with `R` seconds left, the
// step `D` proposed: where `rate` (1/s) asks for it, the time left is cut
// into equal steps no longer than the courant share of 1 / rate, and no
// shorter than 0.0011 s; counted for the summary, as are the steps that the
// shortest is still too long for. A proposed step that leaves less than half
// of itself takes the rest with it, unless that makes it too long.
double bounded_step(double D, double R, double rate, ade_overland_memory& m) {
    double step = D * 0.5 > R - D ? R : D;
    if (!(step * rate > ade_outflow_courant * (1.0 + 1e-9))) return step;
    const double longest = std::max(ade_outflow_courant / rate, shortest_bounded_step);
    step = std::min(R / std::ceil(R / longest - 1e-9), step);
    ++m.bounded_sub_steps;
    if (m.shortest_bound_s == 0.0 || step < m.shortest_bound_s) m.shortest_bound_s = step;
    const double beyond = step * rate / ade_outflow_courant;
    if (beyond > 1.0 + 1e-9) {
        ++m.long_steps;
        m.longest_ratio = std::max(m.longest_ratio, beyond);
    }
    return step;
}

// The response rate that bounds the next step, 1/s, once the flows of its
// first direction are known: the larger of their rate and the rates of both
// directions' flows when each was last applied second. Those come after the
// other direction has moved the water, which on a flat valley floor changes
// them much: bounding by them keeps the steps from changing their length
// from call to call with the order of the directions, and the outflow with it.
double step_rate(const ade_overland_memory& m, double first_rate) {
    return std::max({first_rate, m.second_rate[0], m.second_rate[1]});
}

void note_second_rate(ade_overland_memory& m, face_direction d, double rate) {
    m.second_rate[d == face_direction::x ? 0 : 1] = rate;
}

// "ade": the adaptive sub-steps of one interval. False after the stop.
bool route_ade(double dt, const ade_overland_cells& c, ade_overland_memory& m, update_volumes& total) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    double* const h = g.overland_depth;

    double D = dt;
    if (m.call_count > 1) {
        if (dt - m.last_substep > ade_smallest_sub_step_s) D = m.last_substep;
        const double ratio = std::max(trial_excess(c, face_direction::y, D), trial_excess(c, face_direction::x, D));
        if (ratio > 0) {
            D /= ratio;
            if (D < ade_smallest_sub_step_s) D = 0.0011;
        } else if (dt - 2.0 * D > -negligible) {
            D *= 2.0;
        }
    }

    // A negative depth handed in is reported, cell by cell in order, and
    // routed as 0; the scan that finds one runs in parallel.
    int negative = 0;
#pragma omp parallel for schedule(static) reduction(| : negative) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k)
        if (!in_lake(g, k) && h[k] < -negligible) negative = 1;
    if (negative)
        for (int k = 1; k <= n; ++k)
            if (!in_lake(g, k) && h[k] < -negligible) {
                give_run_warning(format_text("A negative number for water depth has been sent to overland routing "
                                             "for overland cell %d \nValue being set to zero\n",
                                             k));
                h[k] = 0;
            }
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) m.step_start_depth[k] = h[k];

    const face_direction first = c.sweep_order == 1 ? face_direction::x : face_direction::y;
    const face_direction second = c.sweep_order == 1 ? face_direction::y : face_direction::x;
    for (;;) {  // (re)start of the interval
        m.shrink_flag = 0;
        zero_lake_sums(m);
        total = {};
        if (D < ade_smallest_sub_step_s) {
            stop_with_message(
                "The ADE overland routing time step is getting really small\n"
                "Reduce the model time step by a factor of 2 and try again.\n"
                "Program stopped.\n");
            return false;
        }
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int k = 1; k <= n; ++k) {
            if (!in_lake(g, k)) h[k] = m.step_start_depth[k];
            m.previous_depth[k] = m.step_start_depth[k];
            m.step_volume_x[k] = m.step_volume_y[k] = 0.0;
        }
        double R = dt;
        bool restart = false;
        while (R > negligible && !restart) {
            if (m.shrink_flag == 1) {
                D *= 0.5;
                if (D < ade_smallest_sub_step_s) D = 0.0011;
            }
            m.shrink_flag = 0;
            for (face_direction d : {first, second}) {
                fill_roughness(c, h, m);
                double* const flux = flux_of(g, d);
                ade_sweep(d, h, c, m, flux);
                const double rate = largest_response_rate(c, d, h, flux);
                if (d == second) note_second_rate(m, d, rate);
                if (d == first) {
                    // The step is set once the first direction's flows are
                    // known. The outlet drains half of it before the two
                    // directions and half after them, by the exact recession
                    // of its outflow: the water they bring it then drains for
                    // half the step on average, as it does when it comes in
                    // at an even rate, and what it holds does not depend on
                    // the length of the step nor on which direction came first.
                    D = bounded_step(D, R, step_rate(m, rate), m);
                    m.last_substep = D;
                    R = D < R ? R - D : 0.0;
                    total.outlet += drain_outlet_before(c, d, 0.5 * D, m, flux);
                }
                limit_to_level(c, d, h, D, flux);
                update_volumes v;
                const int flag = ade_update_depths(c, d, D, m, v);
                if (flag > 1) {
                    D *= 0.5;
                    restart = true;
                    break;
                }
                total.gained += v.gained;
                total.lost += v.lost;
                total.outlet += v.outlet;
                m.shrink_flag = std::max(m.shrink_flag, flag);
                gather_lake_flows(c, d, D, m);
                // Every face, the lakes' edges too: the transport of what the
                // water carries books what crosses them.
                double* const volume = d == face_direction::x ? m.step_volume_x.data() : m.step_volume_y.data();
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
                for (int k = 1; k <= n; ++k) volume[k] += flux[k] * D;
            }
            if (!restart) total.outlet += drain_outlet(c, 0.5 * D);
        }
        if (!restart) break;
    }
    transfer_lake_sums(c, m);
    if (g.face_volume_x != nullptr && g.face_volume_y != nullptr) {
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int k = 1; k <= n; ++k) {
            g.face_volume_x[k] += m.step_volume_x[k];
            g.face_volume_y[k] += m.step_volume_y[k];
        }
    }
    // Without lakes the face flows left behind are the interval's mean flows.
    if (lake_form_of(g) == lake_form::none && dt > 0) {
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int k = 1; k <= n; ++k) {
            g.overland_flux_x[k] = m.step_volume_x[k] / dt;
            g.overland_flux_y[k] = m.step_volume_y[k] / dt;
        }
    }
    return true;
}

// "ade-pc": lakes take the final flows of a pass of `t` seconds across their edges.
void pass_flows_to_lakes(const ade_overland_cells& c, double t) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    for (int k = 1; k <= n; ++k) {
        if (!in_lake(g, k)) continue;
        const int others[4] = {g.leftcon[k], g.abovecon[k], g.rightcon[k], g.belowcon[k]};
        const double volumes[4] = {t * g.overland_flux_x[g.leftcon[k]], t * g.overland_flux_y[g.abovecon[k]],
                                   -t * g.overland_flux_x[k], -t * g.overland_flux_y[k]};
        for (int f = 0; f < 4; ++f) {
            const int other = others[f];
            if (g.oland_lake_new != nullptr && g.oland_lake_new[k] > 0) {
                if (g.oland_lake_new[other] == 0)
                    g.overland_lakes[g.oland_lake_new[k]].pending_volume_change += volumes[f];
            } else if (g.lake_mask != nullptr && g.lake_mask[k] > 0 && g.lake_mask[other] == 0) {
                const int L = g.lake_mask[k];
                if (g.lake_volume != nullptr) g.lake_volume[L] += volumes[f];
                double* account = volumes[f] > 0 ? g.lake_in_dv : g.lake_out_dv;
                if (account != nullptr) account[L] += std::fabs(volumes[f]);
            }
        }
    }
}

// "ade-pc": predictor-corrector passes, each of both directions, over the
// interval: one pass of the whole interval where the cells' response allows
// it, else equal passes no longer than it allows.
void route_ade_pc(double dt, const ade_overland_cells& c, ade_overland_memory& m, update_volumes& total) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    const double A = g.gridsize * g.gridsize;
    double* const h = g.overland_depth;
    double* const predicted = m.predicted_depth.data();
    const face_direction first = c.sweep_order == 1 ? face_direction::x : face_direction::y;
    const face_direction second = c.sweep_order == 1 ? face_direction::y : face_direction::x;
    const int outlet = g.outlet_cell;
    const bool drains = outlet_drains(g);
    double R = dt;
    while (R > negligible) {
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int k = 1; k <= n; ++k) {
            predicted[k] = h[k];
            if (in_lake(g, k)) continue;
            g.overland_depth_change[k] = 0;
            g.overland_flux_x[k] = g.overland_flux_y[k] = 0;
        }
        double t = R;
        for (face_direction d : {first, second}) {
            const int* const up = upstream_of(g, d);
            double* const flux = flux_of(g, d);
            double* const saved = m.flux_saved.data();
            fill_roughness(c, h, m);
            ade_sweep(d, h, c, m, flux);
            const double rate = largest_response_rate(c, d, h, flux);
            if (d == second) note_second_rate(m, d, rate);
            if (d == first) {
                // The pass is set once the first direction's flows are known;
                // the outlet drains as in "ade".
                t = bounded_step(R, R, step_rate(m, rate), m);
                R = t < R ? R - t : 0.0;
                total.outlet += drain_outlet_before(c, d, 0.5 * t, m, flux);
            }
            limit_to_level(c, d, h, t, flux);
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
            for (int k = 1; k <= n; ++k) {
                saved[k] = flux[k];
                predicted[k] = moves_water(g, k) ? h[k] + (flux[up[k]] - flux[k]) * t / A : h[k];
            }
            // The predicted outlet depth loses this direction's half of the outflow.
            if (drains) predicted[outlet] -= outlet_drop(c, predicted[outlet], 0.5 * t);
            fill_roughness(c, predicted, m);
            ade_sweep(d, predicted, c, m, flux);
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
            for (int k = 1; k <= n; ++k) flux[k] = (saved[k] + flux[k]) * 0.5;
            limit_to_level(c, d, h, t, flux);
            limit_outflow_to_water_held(c, up, downstream_of(g, d), t, flux, m);
            const update_volumes v = apply_flows(c, up, flux, t);
            if (double* const volume = d == face_direction::x ? g.face_volume_x : g.face_volume_y) {
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
                for (int k = 1; k <= n; ++k) volume[k] += flux[k] * t;
            }
            total.gained += v.gained;
            total.lost += v.lost;
            total.outlet += v.outlet;
        }
        total.outlet += drain_outlet(c, 0.5 * t);
        pass_flows_to_lakes(c, t);
    }
}

}  // namespace

void ade_sweep(face_direction direction, const double* depth, const ade_overland_cells& c,
               const ade_overland_memory& m, double* flux) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    const bool y = direction == face_direction::y;
    const int* const neighbour = y ? g.belowcon : g.rightcon;
    const double* const n_of = m.roughness.data();
    const lake_form form = lake_form_of(g);
    flux[0] = 0.0;
    if (form == lake_form::overland) {
        for (int k = 1; k <= n; ++k) flux[k] = face_flow(c, depth, n_of, form, y, k, neighbour[k]);
        return;
    }
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) flux[k] = face_flow(c, depth, n_of, form, y, k, neighbour[k]);
}

void write_ade_step_report(std::FILE* summary, const ade_overland_memory& m) {
    if (summary == nullptr || m.bounded_sub_steps == 0) return;
    std::fputs("ALTERNATING-DIRECTION OVERLAND STEPS\n", summary);
    std::fprintf(summary, "Steps shortened so no outflow oscillates=       %14lld\n", m.bounded_sub_steps);
    std::fprintf(summary, "Shortest shortened step (s)=                    %14.4lf\n", m.shortest_bound_s);
    if (m.long_steps > 0) {
        std::fprintf(summary, "Steps longer than the outflow can follow=       %14lld\n", m.long_steps);
        std::fprintf(summary, "Longest step over what the outflow can follow=  %14.4lf\n", m.longest_ratio);
    }
    std::fputs("\n", summary);
}

std::string ade_long_step_warning(const ade_overland_memory& m) {
    if (m.long_steps == 0) return {};
    char text[400];
    std::snprintf(text, sizeof text,
                  "Warning: alternating-direction overland steps are up to %.0f times longer than the outflow of "
                  "some cells can follow, even at the shortest step of %.4f s: the depths of those cells "
                  "oscillate. Choose OVERTYPE explicit, or larger cells.\n",
                  std::ceil(m.longest_ratio), shortest_bounded_step);
    return text;
}

double route_overland_ade(double dt_seconds, const ade_overland_cells& c, ade_overland_memory& m,
                          head_boundary_volumes& head_volumes) {
    const explicit_overland_cells& g = c.grid;
    prepare_memory(c, m);
    ++m.call_count;
    update_volumes total;
    if (c.overtype == 2) {
        if (!route_ade(dt_seconds, c, m, total)) return -1.0;
    } else if (c.overtype == 3) {
        route_ade_pc(dt_seconds, c, m, total);
    }

    route_low_spots(dt_seconds, g, lake_form_of(g) == lake_form::channel, head_volumes);
    total.outlet += drain_lake_outlet(c, dt_seconds);
    head_volumes.into_head_cells += total.lost;
    head_volumes.out_of_head_cells += total.gained;
    return total.outlet;
}

}  // namespace zavro
