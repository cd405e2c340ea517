#include "overland/overland_ade.hpp"

#include <algorithm>
#include <cmath>

#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/process_context.hpp"
#include "input/lake_files.hpp"
#include "input/parameter_tables.hpp"
#include "overland/dike_low_spots.hpp"
#include "overland/manning_power.hpp"

namespace zavro {

namespace {

constexpr double negligible = 1e-16;  // depths and remaining times at or below this count as none

// The longest step, as a share of 1 / (outflow rate), that a direction's
// update may take: half the length at which a cell's explicit update turns
// oscillatory. At 1 the outlet hydrograph of a fine V-plane wavered by 5 %
// about its equilibrium; at 0.5 both forms stay within 3 % of their 1 s runs
// at steps of 5 to 30 s.
constexpr double ade_outflow_courant = 0.5;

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
    auto lake_level = [&](int k, double& level) {
        if (form == lake_form::overland && g.oland_lake_new[k] > 0) {
            level = g.overland_lakes[g.oland_lake_new[k]].water_surface_elevation;
            return true;
        }
        if (form == lake_form::channel && g.lake_mask[k] > 0) {
            level = g.lake_elev[g.lake_mask[k]];
            return true;
        }
        return false;
    };
    auto surface = [&](int k) {
        double level = 0;
        return lake_level(k, level) ? level : h[k] + z[k];
    };
    const double S = (surface(i) - surface(j)) / dx;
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
    const bool lakes = form != lake_form::none;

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
        const double n = wi == 0 ? (y ? n_of[i] : n_of[j]) : (lakes ? n_of[i] : n_of[j]);
        return -power_5_3(e) * root_s / n * dx;
    }
    if (wi == 0) {  // S < 0, out of a wetland j into i
        const wetland& w = g.wetlands[wj];
        if (h[j] <= w.layer_depth) return 0.0;
        const double e = h[j] - w.layer_depth;
        if (lakes) return -power_5_3(e) * root_s / (y ? n_of[i] : n_of[j]) * dx;
        const double qs = -root_s / w.surface_roughness * power_5_3(e) * dx;
        if (e < w.blend_depth)
            return (1.0 - e / w.blend_depth) * S * w.linear_coefficient * e * dx + (e / w.blend_depth) * qs;
        return qs;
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

const int* upstream_of(const explicit_overland_cells& g, face_direction d) {
    return d == face_direction::x ? g.leftcon : g.abovecon;
}
const int* downstream_of(const explicit_overland_cells& g, face_direction d) {
    return d == face_direction::x ? g.rightcon : g.belowcon;
}
double* flux_of(const explicit_overland_cells& g, face_direction d) {
    return d == face_direction::x ? g.overland_flux_x : g.overland_flux_y;
}

// How fast a cell's outflow of one direction answers a change of its depth,
// 1/s: d(outflow)/dh / A = 5/3 outflow / (e A) for Manning flow, e the depth
// above retention. Over a sub-step longer than 1 / rate the cell gives back
// more than the change that drove it and the direction's update oscillates
// (the kinematic Courant number passes 1); 0 for a cell with no such outflow.
inline double outflow_rate(const explicit_overland_cells& g, const double* flux, const int* up, int k, double A) {
    const double e = g.overland_depth[k] - g.retent_dep[k];
    if (!(e > 0)) return 0.0;
    const double out = std::max(flux[k], 0.0) + std::max(-flux[up[k]], 0.0);
    return 5.0 / 3.0 * out / (e * A);
}

// The largest outflow rate of a direction's current flows, 1/s.
double largest_outflow_rate(const ade_overland_cells& c, face_direction d) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    const double A = g.gridsize * g.gridsize;
    const int* const up = upstream_of(g, d);
    const double* const flux = flux_of(g, d);
    double rate = 0.0;
#pragma omp parallel for schedule(static) reduction(max : rate) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k)
        if (moves_water(g, k)) rate = std::max(rate, outflow_rate(g, flux, up, k, A));
    return rate;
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
    double rate = 0.0;
#pragma omp parallel for schedule(static) reduction(| : flag) reduction(max : rate) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        if (!moves_water(g, k)) continue;
        rate = std::max(rate, outflow_rate(g, flux, up, k, A));
        const double dh = (flux[up[k]] - flux[k]) * D / A;
        const double next = h[k] + dh;
        if (next < 0) flag |= next > -1e-5 ? 1 : 2;
        else if (k != outlet && std::fabs(dh) > 0.5 * previous[k] && previous[k] > 0.01 && D > 0.1) flag |= 1;
    }
    m.outflow_rate = std::max(m.outflow_rate, rate);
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

// The step D shortened, where the outflow rate (1/s) asks for it, to the
// length over which no cell's outflow oscillates; counted for the summary.
double bounded_sub_step(double D, double rate, ade_overland_memory& m) {
    if (!(D * rate > ade_outflow_courant * (1.0 + 1e-9))) return D;
    const double bound = std::max(ade_outflow_courant / rate, 0.0011);
    ++m.bounded_sub_steps;
    if (m.shortest_bound_s == 0.0 || bound < m.shortest_bound_s) m.shortest_bound_s = bound;
    return bound;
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
    const double trial_rate =
        std::max(largest_outflow_rate(c, face_direction::x), largest_outflow_rate(c, face_direction::y));
    D = bounded_sub_step(D, trial_rate, m);

    // A negative depth handed in is reported, cell by cell in order, and
    // routed as 0; the scan that finds one runs in parallel.
    int negative = 0;
#pragma omp parallel for schedule(static) reduction(| : negative) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k)
        if (!in_lake(g, k) && h[k] < -negligible) negative = 1;
    if (negative)
        for (int k = 1; k <= n; ++k)
            if (!in_lake(g, k) && h[k] < -negligible) {
                print_out("A negative number for water depth has been sent to overland routing for overland cell %d \n",
                          k);
                print_out("Value being set to zero\n");
                h[k] = 0;
            }
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) m.step_start_depth[k] = h[k];

    const face_direction first = c.sweep_order == 1 ? face_direction::x : face_direction::y;
    const face_direction second = c.sweep_order == 1 ? face_direction::y : face_direction::x;
    for (;;) {  // (re)start of the interval
        m.shrink_flag = 0;
        m.outflow_rate = trial_rate;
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
            D = bounded_sub_step(D, m.outflow_rate, m);
            m.outflow_rate = 0.0;
            m.last_substep = D;
            R -= D;
            if (D * 0.5 > R) {
                D += R;
                R = 0;
            }
            m.shrink_flag = 0;
            for (face_direction d : {first, second}) {
                fill_roughness(c, h, m);
                double* const flux = flux_of(g, d);
                ade_sweep(d, h, c, m, flux);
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
                double* const volume = d == face_direction::x ? m.step_volume_x.data() : m.step_volume_y.data();
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
                for (int k = 1; k <= n; ++k)
                    if (!in_lake(g, k)) volume[k] += flux[k] * D;
            }
            if (!restart) total.outlet += drain_outlet(c, D);
        }
        if (!restart) break;
    }
    transfer_lake_sums(c, m);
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

// "ade-pc" takes each interval whole. Where that is longer than a cell's
// outflow can follow (interval x outflow rate above 1) its update
// oscillates; the run is told so, and how far beyond it went.
void note_pc_step_length(double ratio, ade_overland_memory& m) {
    if (!(ratio > 1.0)) return;
    ++m.pc_long_steps;
    m.pc_longest_ratio = std::max(m.pc_longest_ratio, ratio);
}

// "ade-pc": one predictor-corrector pass per direction over the whole interval.
void route_ade_pc(double dt, const ade_overland_cells& c, ade_overland_memory& m, update_volumes& total) {
    const explicit_overland_cells& g = c.grid;
    const int n = g.num_cells;
    const double A = g.gridsize * g.gridsize;
    double* const h = g.overland_depth;
    double* const predicted = m.predicted_depth.data();
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        predicted[k] = h[k];
        if (in_lake(g, k)) continue;
        g.overland_depth_change[k] = 0;
        g.overland_flux_x[k] = g.overland_flux_y[k] = 0;
    }
    const face_direction first = c.sweep_order == 1 ? face_direction::x : face_direction::y;
    const face_direction second = c.sweep_order == 1 ? face_direction::y : face_direction::x;
    const int outlet = g.outlet_cell;
    const bool drains = outlet_drains(g);
    for (face_direction d : {first, second}) {
        const int* const up = upstream_of(g, d);
        double* const flux = flux_of(g, d);
        double* const saved = m.flux_saved.data();
        fill_roughness(c, h, m);
        ade_sweep(d, h, c, m, flux);
        double rate = 0.0;
#pragma omp parallel for schedule(static) reduction(max : rate) if (n >= min_parallel_cells)
        for (int k = 1; k <= n; ++k) {
            saved[k] = flux[k];
            if (!moves_water(g, k)) {
                predicted[k] = h[k];
                continue;
            }
            predicted[k] = h[k] + (flux[up[k]] - flux[k]) * dt / A;
            rate = std::max(rate, outflow_rate(g, flux, up, k, A));
        }
        note_pc_step_length(dt * rate, m);
        // The predicted outlet depth loses this direction's half of the outflow.
        if (drains) predicted[outlet] -= outlet_drop(c, predicted[outlet], 0.5 * dt);
        fill_roughness(c, predicted, m);
        ade_sweep(d, predicted, c, m, flux);
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int k = 1; k <= n; ++k) flux[k] = (saved[k] + flux[k]) * 0.5;
        limit_outflow_to_water_held(c, up, downstream_of(g, d), dt, flux, m);
        const update_volumes v = apply_flows(c, up, flux, dt);
        total.gained += v.gained;
        total.lost += v.lost;
        total.outlet += v.outlet;
    }
    // The outlet drains once, from the depth both directions left: draining
    // half after each direction would make the outflow of a step depend on
    // which direction came first, and the order alternates from step to step.
    total.outlet += drain_outlet(c, dt);

    // Lakes take the final flows across their edges.
    for (int k = 1; k <= n; ++k) {
        if (!in_lake(g, k)) continue;
        const int others[4] = {g.leftcon[k], g.abovecon[k], g.rightcon[k], g.belowcon[k]};
        const double volumes[4] = {dt * g.overland_flux_x[g.leftcon[k]], dt * g.overland_flux_y[g.abovecon[k]],
                                   -dt * g.overland_flux_x[k], -dt * g.overland_flux_y[k]};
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
    if (summary == nullptr || (m.bounded_sub_steps == 0 && m.pc_long_steps == 0)) return;
    std::fputs("ALTERNATING-DIRECTION OVERLAND STEPS\n", summary);
    if (m.bounded_sub_steps > 0) {
        std::fprintf(summary, "Steps shortened so no outflow oscillates=       %14lld\n", m.bounded_sub_steps);
        std::fprintf(summary, "Shortest shortened step (s)=                    %14.4lf\n", m.shortest_bound_s);
    }
    if (m.pc_long_steps > 0) {
        std::fprintf(summary, "Passes longer than the outflow can follow=      %14lld\n", m.pc_long_steps);
        std::fprintf(summary, "Longest pass over what the outflow can follow=  %14.4lf\n", m.pc_longest_ratio);
    }
    std::fputs("\n", summary);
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
    head_volumes.into_head_cells += total.lost;
    head_volumes.out_of_head_cells += total.gained;
    return total.outlet;
}

}  // namespace zavro
