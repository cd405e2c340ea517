// Channel sand transport: the per-step bed-material transport of the sand
// classes and the bed laws it uses.
#include "quality/channel_sand_transport.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_flows.hpp"
#include "channel/channel_lake_data.hpp"
#include "core/base/run_warning_sink.hpp"
#include "quality/channel_sediment_state.hpp"
#include "quality/sediment_state.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;         // "zero" of depths, areas, flows and rates
constexpr double gravity = 9.81;       // m/s2
constexpr double ppm = 1e-6;           // parts per million by weight

// The records one transport step works on.
struct sand_step {
    channel_sediment_state& w;    // the node and lake sediment stores
    const sediment_state& sed;    // the size classes
    const channel_state& c;       // the network and its hydraulic state
    const channel_lake_state& k;  // the lakes below the network's links
    double porosity;              // SED_POROSITY of the bed
};

bool skipped_link(int ltype) { return sand_skipped_link(ltype); }
bool lake_like(int ltype) { return (ltype & link_lake) != 0 || link_is_overtaken(ltype); }
// Links whose bed gives and takes sand: erodible trapezoids and break-point sections.
bool bed_link(int ltype) {
    return (ltype & link_erodible) != 0 && (ltype & (link_trapezoid | link_breakpoint)) != 0 && !skipped_link(ltype);
}

int flat_node(const channel_state& c, int link, int node) { return link * c.maxnodes_plus_one + node; }

// The lake that sand leaving the last routed node of `link` reaches: the
// lake holding the link's taken nodes, or that of a lake-like downstream
// link; 0 when the water below is a channel's.
int lake_below(const sand_step& s, int link) {
    const channel_state& c = s.c;
    if (!c.og_nx1.empty() && c.nx[link] < c.og_nx1[link]) return lake_of_taken_nodes(c, s.k.lake2link, link);
    const int ds = c.dslink[link];
    if (ds >= 1 && lake_like(c.ltype[ds]) && !s.k.lake2link.empty()) return s.k.lake2link[ds];
    return 0;
}

// Takes from the store `from` what the flow of rates `rate` (m3/s per layer,
// magnitude used) carries in `dt` seconds and adds it, times `to_factor`, to
// `to`. The layers give in order, deposited sand first and the parent bed
// last; a layer that runs out passes the unused share of the step's
// capacity on to the next one (with one sand class this takes the volume
// rate x dt through the layers). Each layer's volume / dt is added to `qs`
// at position `first_position` + layer, times `sign`.
void take_sand(double* from, double* to, double to_factor, const double* rate, int layers, double dt, double* qs,
               int first_position, double sign) {
    double unused = 1.0;  // share of the step's capacity not yet spent
    for (int l = 1; l <= layers && unused > 0.0; ++l) {
        const double capacity = std::fabs(rate[l]) * dt;  // m3
        if (!(capacity > tiny)) continue;
        const double want = unused * capacity, have = from[l];
        double given;
        if (have > want) {
            given = want;
            unused = 0.0;
        } else {
            given = have;
            unused -= have / capacity;
        }
        from[l] -= given;
        to[l] += given * to_factor;
        qs[first_position + l] += sign * given / dt;
    }
}

// Moves every layer of `row` into `to` (times `to_factor`) and empties it.
void move_whole_store(double* row, double* to, double to_factor, int layers) {
    for (int l = 1; l <= layers; ++l) {
        to[l] += row[l] * to_factor;
        row[l] = 0.0;
    }
    row[0] = 0.0;
}

// Flow area and wetted perimeter of node k of link i at depth h, for the
// sections that have them; false for other forms.
bool node_section(const channel_state& c, int i, int k, double h, double& area, double& perimeter) {
    const int type = c.ltype[i];
    if (type & link_trapezoid) {
        const int column = c.ldex[i];
        const double b = c.bottom[k][column], z = c.sslope[k][column];
        area = z * h * h + b * h;
        perimeter = std::sqrt(z * z + 1.0) * 2.0 * h + b;
        return true;
    }
    if (type & link_breakpoint) {
        breakpoint_area_perimeter(c, k, i, h, area, perimeter);
        return true;
    }
    return false;
}

// Energy slope at node k of link i (magnitude); `previous` where the
// network gives no downstream water surface to compare with.
double node_slope(const sand_step& s, int i, int k, double previous) {
    const channel_state& c = s.c;
    const double dx = c.node_spacing[i];
    const double surface = c.bel[k][i] + c.chan_depth[k][i];  // m
    if (k < c.nx[i]) return std::fabs(surface - (c.bel[k + 1][i] + c.chan_depth[k + 1][i])) / dx;
    if (i == c.links) return k > 1 ? std::fabs(c.bel[k - 1][i] - c.bel[k][i]) / dx : previous;
    const int lake = lake_below(s, i);
    if (lake >= 1 && !s.k.lake_elev.empty()) return std::fabs(surface - s.k.lake_elev[lake]) / (2.0 * dx);
    const int ds = c.dslink[i];
    if (ds >= 1 && link_has_section_nodes(c.ltype[ds]) && !link_is_overtaken(c.ltype[ds]))
        return std::fabs(surface - (c.bel[1][ds] + c.chan_depth[1][ds])) / ((dx + c.node_spacing[ds]) * 0.5);
    return previous;
}

// Step 1 of the transport: the lateral sand of the step joins the stores of
// every node (a dry node too: the sand has left its cell), and every wet
// node gets its transport rate per layer.
void lateral_sand_and_rates(const sand_step& s) {
    const channel_state& c = s.c;
    channel_sediment_state& w = s.w;
    const overland_sediment* const ov = s.sed.ov_sed.get();  // set whenever there are sand classes
    const int nsand = s.sed.num_sand_classes, nfine = s.sed.num_fine_classes, parent = nsand + 1;
    const double nu = s.sed.kinematic_viscosity;
    for (int i = 1; i <= c.links; ++i) {
        if (skipped_link(c.ltype[i])) continue;
        double area = 0, perimeter = 0, slope = 0;  // carried to forms without a section law
        for (int k = 1; k <= c.nx[i]; ++k) {
            double* const rate = w.sand_rate[flat_node(c, i, k)];
            for (int l = 1; l <= parent; ++l) rate[l] = 0.0;
            double* const store = w.ch_sand_vol[k][i];
            for (int m = 1; m <= nsand; ++m) {
                const double v = w.qlat_sed[k][i][ov->sed_class[nfine + m]];  // m3
                store[m] += v;
                w.sand_to_chan_by_class[m] += v;
            }
            const double h = c.chan_depth[k][i];
            if (!(h >= tiny)) continue;
            double a = area, p = perimeter;
            if (node_section(c, i, k, h, a, p)) {
                area = a;
                perimeter = p;
            }
            slope = node_slope(s, i, k, slope);
            const double radius = perimeter > tiny ? area / perimeter : 0.0;  // m
            const double stress = radius * 9810.0 * slope;                      // N/m2
            const double u_star = stress > tiny ? std::sqrt(stress / 1000.0) : 0.0;
            const double q = c.qp[k][i];
            const double velocity = area > tiny ? std::fabs(q) / area : 0.0;
            const double sign = q < -tiny ? -1.0 : 1.0;
            double sum = 0;
            for (int m = 1; m <= nsand; ++m) {
                const int cls = ov->sed_class[nfine + m];
                const double grav = ov->spec_grav[cls];
                const double ct =
                    yang_sand_concentration(ov->part_diam[cls] / 1000.0, grav, nu, u_star, velocity, slope);
                double x = ct * ppm * std::fabs(q) / grav;  // m3/s of sand
                if (std::isnan(x)) {
                    give_run_warning("bed load NaN\n");
                    x = 0.0;  // a rate that is not a number moves nothing
                }
                rate[m] = sign * x;
                sum += x;
            }
            // The parent bed is taken as an even mix of the sand classes.
            rate[parent] = nsand > 0 ? sign * sum / nsand : 0.0;
        }
    }
}

// The node whose store feeds node j of link i under reverse flow, or false
// when nothing may come back (see the conditions below).
bool reverse_giver(const sand_step& s, int i, int j, int& giver_node, int& giver_link) {
    const channel_state& c = s.c;
    if (j < c.nx[i]) {
        giver_node = j + 1;
        giver_link = i;
    } else {
        if (lake_below(s, i) >= 1) return false;
        const int ds = c.dslink[i];
        if (ds < 1 || lake_like(c.ltype[ds])) return false;
        if (c.ltype[ds] & link_structure) {
            if (!(c.chan_depth[1][ds] >= tiny)) return false;
            const int below = c.dslink[ds];
            if (below < 1 || lake_like(c.ltype[below])) return false;
            if (below == c.links && c.nx[below] == 1) return false;  // node 1 below is the outlet
            giver_node = 1;
            giver_link = below;
        } else {
            giver_node = 1;
            giver_link = ds;
        }
    }
    return c.chan_depth[giver_node][giver_link] >= tiny;
}

// Sand that reached node 1 of structure link `st` passes through it at once.
void pass_through_structure(const sand_step& s, int st, double dt) {
    const channel_state& c = s.c;
    channel_sediment_state& w = s.w;
    const int parent = s.sed.num_sand_classes + 1;
    double* const row = w.ch_sand_vol[1][st];
    const int below = c.dslink[st];
    if (below < 1) {
        move_whole_store(row, w.outlet_sand_rate.data(), 1.0 / dt, parent);
    } else if (lake_like(c.ltype[below])) {
        const int lake = s.k.lake2link.empty() ? 0 : s.k.lake2link[below];
        if (lake >= 1 && !w.lake_depo_vol.empty()) move_whole_store(row, w.lake_depo_vol[lake], 1.0, parent);
    } else {
        move_whole_store(row, w.ch_sand_vol[1][below], 1.0, parent);
    }
}

// Step 2: the moves of the erodible links, links in order and nodes in
// order, so a node may pass on sand it received earlier in the pass.
void move_sand(const sand_step& s, double dt) {
    const channel_state& c = s.c;
    channel_sediment_state& w = s.w;
    const int nfine = s.sed.num_fine_classes, parent = s.sed.num_sand_classes + 1;
    for (int i = 1; i <= c.links; ++i) {
        if (!bed_link(c.ltype[i])) continue;
        for (int j = 1; j <= c.nx[i]; ++j) {
            double* const qs = w.qsmax[flat_node(c, i, j)];
            for (int l = 1; l <= parent; ++l) qs[nfine + l] = 0.0;
        }
    }
    for (int i = 1; i <= c.links; ++i) {
        if (!bed_link(c.ltype[i])) continue;
        for (int j = 1; j <= c.nx[i]; ++j) {
            const double* const rate = w.sand_rate[flat_node(c, i, j)];
            double forward = 0, backward = 0;
            for (int l = 1; l <= parent; ++l) {
                if (rate[l] > tiny) forward = 1;
                if (rate[l] < -tiny) backward = 1;
            }
            double* const qs = w.qsmax[flat_node(c, i, j)];
            double* const store = w.ch_sand_vol[j][i];
            const bool outlet = i == c.links && j == c.nx[i];
            if (forward > 0) {
                if (!(c.chan_depth[j][i] >= tiny)) continue;
                if (j < c.nx[i]) {
                    take_sand(store, w.ch_sand_vol[j + 1][i], 1.0, rate, parent, dt, qs, nfine, 1.0);
                } else if (outlet) {
                    take_sand(store, w.outlet_sand_rate.data(), 1.0 / dt, rate, parent, dt, qs, nfine, 1.0);
                } else if (const int lake = lake_below(s, i); lake >= 1) {
                    if (!w.lake_depo_vol.empty())
                        take_sand(store, w.lake_depo_vol[lake], 1.0, rate, parent, dt, qs, nfine, 1.0);
                } else if (const int ds = c.dslink[i]; ds >= 1) {
                    take_sand(store, w.ch_sand_vol[1][ds], 1.0, rate, parent, dt, qs, nfine, 1.0);
                    if (c.ltype[ds] & link_structure) pass_through_structure(s, ds, dt);
                }
            } else if (backward > 0 && !outlet) {
                int gn = 0, gl = 0;
                if (!reverse_giver(s, i, j, gn, gl)) continue;
                take_sand(w.ch_sand_vol[gn][gl], store, 1.0, rate, parent, dt, qs, nfine, -1.0);
            }
        }
    }
}

// Step 3: layer 0 of every store is the sum of its layers.
void sum_layers(const sand_step& s) {
    const channel_state& c = s.c;
    const int parent = s.sed.num_sand_classes + 1;
    for (int i = 1; i <= c.links; ++i) {
        const int last = std::max(c.nx[i], c.og_nx1.empty() ? 0 : c.og_nx1[i]);
        for (int j = 1; j <= last; ++j) {
            double* const row = s.w.ch_sand_vol[j][i];
            double sum = 0;
            for (int l = 1; l <= parent; ++l) sum += row[l];
            row[0] = sum;
        }
    }
}

// Step 4: the bed of erodible trapezoid nodes from the change of their store
// since set-up, spread as a layer of the section's shape, never deeper than
// `max_eros` below the initial bed.
void estimate_trapezoid_beds(const sand_step& s) {
    const channel_state& c = s.c;
    channel_sediment_state& w = s.w;
    const double solid = 1.0 - s.porosity;
    for (int i = 1; i <= c.links; ++i) {
        if (!bed_link(c.ltype[i]) || (c.ltype[i] & link_trapezoid) == 0) continue;
        const int column = c.ldex[i];
        const double dx = c.node_spacing[i];
        for (int k = 1; k <= c.nx[i]; ++k) {
            const double initial = trapezoid_initial_store(s.porosity, c.max_eros[k][i], c.bottom[k][column], dx);
            const double change = w.ch_sand_vol[k][i][0] - initial;  // m3 of solids
            const double d_area = change / (dx * solid);             // m2 of bed
            const double rise = trapezoid_bed_change(c.bottom[k][column], c.sslope[k][column], d_area);
            w.new_bel[k][i] = std::max(w.org_bel[k][i] + rise, w.org_bel[k][i] - c.max_eros[k][i]);
        }
    }
}

}  // namespace

double sand_settling_velocity(double d, double spec_grav, double nu) {
    if (!(d > 0.0 && nu > 0.0 && spec_grav > 1.0)) return 0.0;
    const double d_star = std::cbrt(gravity * (spec_grav - 1.0) / (nu * nu)) * d;
    return (std::sqrt(1.0 + 0.0139 * d_star * d_star * d_star) - 1.0) * 8.0 * nu / d;
}

double yang_sand_concentration(double d, double spec_grav, double nu, double u_star, double velocity, double slope) {
    const double w = sand_settling_velocity(d, spec_grav, nu);  // m/s
    if (!(w > 0.0) || !(u_star > 0.0)) return 0.0;
    const double re_star = u_star * d / nu;
    if (re_star < 1.2) return 0.0;
    const double critical = re_star < 70.0 ? 2.5 / (std::log10(re_star) - 0.06) + 0.66 : 2.05;  // Vc / w
    if (velocity / w < critical) return 0.0;
    // V S / w - Vc S / w: the unit stream power above its critical value, over w.
    const double excess = slope * (velocity / w - critical);
    if (!(excess > 0.0)) return 0.0;
    const double a1 = std::log10(w * d / nu), b1 = std::log10(u_star / w);
    const double log_ct = 5.435 - 0.286 * a1 - 0.457 * b1 + (1.799 - 0.409 * a1 - 0.314 * b1) * std::log10(excess);
    return std::pow(10.0, log_ct);
}

void breakpoint_area_perimeter(const channel_state& c, int node, int link, double depth, double& area,
                               double& perimeter) {
    area = perimeter = 0.0;
    const int t = c.table_num[node][link];
    if (t < 1) return;
    const double a = c.ht_spc[t];
    const int n = c.numhts[t];
    if (!(a > 0.0) || n < 1 || !(depth > 0.0)) return;
    if (depth < a) {
        const double f = std::pow(depth / a, 1.6666666666666667);
        area = c.xarea[1][t] * f;
        perimeter = c.xp[1][t] * f;
    } else if (depth >= n * a) {
        const double f = (depth - n * a) / a;
        area = c.xarea[n][t] + (c.xarea[n][t] - c.xarea[n - 1][t]) * f;
        perimeter = c.xp[n][t] + (c.xp[n][t] - c.xp[n - 1][t]) * f;
    } else {
        const int e = static_cast<int>(depth / a);
        const double f = (depth - e * a) / a;
        area = c.xarea[e][t] + (c.xarea[e + 1][t] - c.xarea[e][t]) * f;
        perimeter = c.xp[e][t] + (c.xp[e + 1][t] - c.xp[e][t]) * f;
    }
}

double trapezoid_bed_change(double b, double z, double d_area) {
    const double root = std::sqrt(b * b + 4.0 * z * std::fabs(d_area)) + b;
    if (!(root > 0.0)) return 0.0;
    // h = (sqrt(b^2 + 4 z |dA|) - b) / (2 z), written without the cancellation
    // of small z, and equal to |dA| / b for z = 0.
    const double h = 2.0 * std::fabs(d_area) / root;
    return d_area < 0.0 ? -h : h;
}

void channel_sediment_transport(channel_sediment_state& chan_sed, const sediment_state& sed,
                                const channel_state& channel, const channel_lake_state& lakes, double sed_porosity,
                                double dt) {
    if (chan_sed.outlet_sand_rate.empty()) return;
    const int parent = sed.num_sand_classes + 1;
    for (int l = 0; l <= parent; ++l) chan_sed.outlet_sand_rate[l] = 0.0;
    if (chan_sed.ch_sand_vol.empty() || !(dt > 0.0)) return;
    const sand_step s{chan_sed, sed, channel, lakes, sed_porosity};
    lateral_sand_and_rates(s);
    move_sand(s, dt);
    sum_layers(s);
    estimate_trapezoid_beds(s);
    double out = 0;
    for (int l = 1; l <= parent; ++l) out += chan_sed.outlet_sand_rate[l];
    chan_sed.outlet_sand_rate[0] = out;
}

}  // namespace zavro
