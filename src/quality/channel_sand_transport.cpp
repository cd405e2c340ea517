// Channel sand transport: set-up of the channel and lake sediment arrays and
// the per-step bed-material transport of the sand classes.
#include "quality/channel_sand_transport.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "channel/channel_flows.hpp"
#include "channel/channel_lake_data.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/run_warning_sink.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;         // "zero" of depths, areas, flows and rates
constexpr double gravity = 9.81;       // m/s2
constexpr double ppm = 1e-6;           // parts per million by weight

// Links whose nodes take no part in the sand transport: lakes, structures
// and channel links overtaken by a lake.
bool skipped_link(int ltype) { return (ltype & (link_lake | link_structure)) != 0 || link_is_overtaken(ltype); }
bool lake_like(int ltype) { return (ltype & link_lake) != 0 || link_is_overtaken(ltype); }
// Links whose bed gives and takes sand: erodible trapezoids and break-point sections.
bool bed_link(int ltype) {
    return (ltype & link_erodible) != 0 && (ltype & (link_trapezoid | link_breakpoint)) != 0 && !skipped_link(ltype);
}

int flat_node(const run_state& s, int link, int node) { return link * s.maxnodes_plus_one + node; }

// The lake that sand leaving the last routed node of `link` reaches: the
// lake holding the link's taken nodes, or that of a lake-like downstream
// link; 0 when the water below is a channel's.
int lake_below(const run_state& s, int link) {
    if (!s.og_nx1.empty() && s.nx[link] < s.og_nx1[link]) return lake_of_taken_nodes(s, link);
    const int ds = s.dslink[link];
    if (ds >= 1 && lake_like(s.ltype[ds]) && !s.lake2link.empty()) return s.lake2link[ds];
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
bool node_section(const run_state& s, int i, int k, double h, double& area, double& perimeter) {
    const int type = s.ltype[i];
    if (type & link_trapezoid) {
        const int column = s.ldex[i];
        const double b = s.bottom[k][column], z = s.sslope[k][column];
        area = z * h * h + b * h;
        perimeter = std::sqrt(z * z + 1.0) * 2.0 * h + b;
        return true;
    }
    if (type & link_breakpoint) {
        breakpoint_area_perimeter(s, k, i, h, area, perimeter);
        return true;
    }
    return false;
}

// Energy slope at node k of link i (magnitude); `previous` where the
// network gives no downstream water surface to compare with.
double node_slope(const run_state& s, int i, int k, double previous) {
    const double dx = s.node_spacing[i];
    const double surface = s.bel[k][i] + s.chan_depth[k][i];  // m
    if (k < s.nx[i]) return std::fabs(surface - (s.bel[k + 1][i] + s.chan_depth[k + 1][i])) / dx;
    if (i == s.links) return k > 1 ? std::fabs(s.bel[k - 1][i] - s.bel[k][i]) / dx : previous;
    const int lake = lake_below(s, i);
    if (lake >= 1 && !s.lake_elev.empty()) return std::fabs(surface - s.lake_elev[lake]) / (2.0 * dx);
    const int ds = s.dslink[i];
    if (ds >= 1 && link_has_section_nodes(s.ltype[ds]) && !link_is_overtaken(s.ltype[ds]))
        return std::fabs(surface - (s.bel[1][ds] + s.chan_depth[1][ds])) / ((dx + s.node_spacing[ds]) * 0.5);
    return previous;
}

// Step 1 of the transport: the lateral sand of the step joins the stores of
// every node (a dry node too: the sand has left its cell), and every wet
// node gets its transport rate per layer.
void lateral_sand_and_rates(run_state& s) {
    const int nsand = s.num_sand_classes, nfine = s.num_fine_classes, parent = nsand + 1;
    const double nu = s.kinematic_viscosity;
    for (int i = 1; i <= s.links; ++i) {
        if (skipped_link(s.ltype[i])) continue;
        double area = 0, perimeter = 0, slope = 0;  // carried to forms without a section law
        for (int k = 1; k <= s.nx[i]; ++k) {
            double* const rate = s.sand_rate[flat_node(s, i, k)];
            for (int l = 1; l <= parent; ++l) rate[l] = 0.0;
            double* const store = s.ch_sand_vol[k][i];
            for (int m = 1; m <= nsand; ++m) {
                const double v = s.qlat_sed[k][i][s.ov_sed->sed_class[nfine + m]];  // m3
                store[m] += v;
                s.sand_to_chan_by_class[m] += v;
            }
            const double h = s.chan_depth[k][i];
            if (!(h >= tiny)) continue;
            double a = area, p = perimeter;
            if (node_section(s, i, k, h, a, p)) {
                area = a;
                perimeter = p;
            }
            slope = node_slope(s, i, k, slope);
            const double radius = perimeter > tiny ? area / perimeter : 0.0;  // m
            const double stress = radius * 9810.0 * slope;                      // N/m2
            const double u_star = stress > tiny ? std::sqrt(stress / 1000.0) : 0.0;
            const double q = s.qp[k][i];
            const double velocity = area > tiny ? std::fabs(q) / area : 0.0;
            const double sign = q < -tiny ? -1.0 : 1.0;
            double sum = 0;
            for (int m = 1; m <= nsand; ++m) {
                const int c = s.ov_sed->sed_class[nfine + m];
                const double grav = s.ov_sed->spec_grav[c];
                const double ct =
                    yang_sand_concentration(s.ov_sed->part_diam[c] / 1000.0, grav, nu, u_star, velocity, slope);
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
bool reverse_giver(const run_state& s, int i, int j, int& giver_node, int& giver_link) {
    if (j < s.nx[i]) {
        giver_node = j + 1;
        giver_link = i;
    } else {
        if (lake_below(s, i) >= 1) return false;
        const int ds = s.dslink[i];
        if (ds < 1 || lake_like(s.ltype[ds])) return false;
        if (s.ltype[ds] & link_structure) {
            if (!(s.chan_depth[1][ds] >= tiny)) return false;
            const int below = s.dslink[ds];
            if (below < 1 || lake_like(s.ltype[below])) return false;
            if (below == s.links && s.nx[below] == 1) return false;  // node 1 below is the outlet
            giver_node = 1;
            giver_link = below;
        } else {
            giver_node = 1;
            giver_link = ds;
        }
    }
    return s.chan_depth[giver_node][giver_link] >= tiny;
}

// Sand that reached node 1 of structure link `st` passes through it at once.
void pass_through_structure(run_state& s, int st, double dt) {
    const int parent = s.num_sand_classes + 1;
    double* const row = s.ch_sand_vol[1][st];
    const int below = s.dslink[st];
    if (below < 1) {
        move_whole_store(row, s.outlet_sand_rate.data(), 1.0 / dt, parent);
    } else if (lake_like(s.ltype[below])) {
        const int lake = s.lake2link.empty() ? 0 : s.lake2link[below];
        if (lake >= 1 && !s.lake_depo_vol.empty()) move_whole_store(row, s.lake_depo_vol[lake], 1.0, parent);
    } else {
        move_whole_store(row, s.ch_sand_vol[1][below], 1.0, parent);
    }
}

// Step 2: the moves of the erodible links, links in order and nodes in
// order, so a node may pass on sand it received earlier in the pass.
void move_sand(run_state& s, double dt) {
    const int nfine = s.num_fine_classes, parent = s.num_sand_classes + 1;
    for (int i = 1; i <= s.links; ++i) {
        if (!bed_link(s.ltype[i])) continue;
        for (int j = 1; j <= s.nx[i]; ++j) {
            double* const qs = s.qsmax[flat_node(s, i, j)];
            for (int l = 1; l <= parent; ++l) qs[nfine + l] = 0.0;
        }
    }
    for (int i = 1; i <= s.links; ++i) {
        if (!bed_link(s.ltype[i])) continue;
        for (int j = 1; j <= s.nx[i]; ++j) {
            const double* const rate = s.sand_rate[flat_node(s, i, j)];
            double forward = 0, backward = 0;
            for (int l = 1; l <= parent; ++l) {
                if (rate[l] > tiny) forward = 1;
                if (rate[l] < -tiny) backward = 1;
            }
            double* const qs = s.qsmax[flat_node(s, i, j)];
            double* const store = s.ch_sand_vol[j][i];
            const bool outlet = i == s.links && j == s.nx[i];
            if (forward > 0) {
                if (!(s.chan_depth[j][i] >= tiny)) continue;
                if (j < s.nx[i]) {
                    take_sand(store, s.ch_sand_vol[j + 1][i], 1.0, rate, parent, dt, qs, nfine, 1.0);
                } else if (outlet) {
                    take_sand(store, s.outlet_sand_rate.data(), 1.0 / dt, rate, parent, dt, qs, nfine, 1.0);
                } else if (const int lake = lake_below(s, i); lake >= 1) {
                    if (!s.lake_depo_vol.empty())
                        take_sand(store, s.lake_depo_vol[lake], 1.0, rate, parent, dt, qs, nfine, 1.0);
                } else if (const int ds = s.dslink[i]; ds >= 1) {
                    take_sand(store, s.ch_sand_vol[1][ds], 1.0, rate, parent, dt, qs, nfine, 1.0);
                    if (s.ltype[ds] & link_structure) pass_through_structure(s, ds, dt);
                }
            } else if (backward > 0 && !outlet) {
                int gn = 0, gl = 0;
                if (!reverse_giver(s, i, j, gn, gl)) continue;
                take_sand(s.ch_sand_vol[gn][gl], store, 1.0, rate, parent, dt, qs, nfine, -1.0);
            }
        }
    }
}

// Step 3: layer 0 of every store is the sum of its layers.
void sum_layers(run_state& s) {
    const int parent = s.num_sand_classes + 1;
    for (int i = 1; i <= s.links; ++i) {
        const int last = std::max(s.nx[i], s.og_nx1.empty() ? 0 : s.og_nx1[i]);
        for (int j = 1; j <= last; ++j) {
            double* const row = s.ch_sand_vol[j][i];
            double sum = 0;
            for (int l = 1; l <= parent; ++l) sum += row[l];
            row[0] = sum;
        }
    }
}

// Initial bed store of erodible trapezoid node k of link i, m3: the parent
// material of depth `max_eros` under the bottom width over the node spacing.
double trapezoid_initial_store(const run_state& s, int i, int k) {
    return (1.0 - s.sed_porosity) * s.max_eros[k][i] * s.bottom[k][s.ldex[i]] * s.node_spacing[i];
}

// Step 4: the bed of erodible trapezoid nodes from the change of their store
// since set-up, spread as a layer of the section's shape, never deeper than
// `max_eros` below the initial bed.
void estimate_trapezoid_beds(run_state& s) {
    const double solid = 1.0 - s.sed_porosity;
    for (int i = 1; i <= s.links; ++i) {
        if (!bed_link(s.ltype[i]) || (s.ltype[i] & link_trapezoid) == 0) continue;
        const int column = s.ldex[i];
        const double dx = s.node_spacing[i];
        for (int k = 1; k <= s.nx[i]; ++k) {
            const double change = s.ch_sand_vol[k][i][0] - trapezoid_initial_store(s, i, k);  // m3 of solids
            const double d_area = change / (dx * solid);                                        // m2 of bed
            const double rise = trapezoid_bed_change(s.bottom[k][column], s.sslope[k][column], d_area);
            s.new_bel[k][i] = std::max(s.org_bel[k][i] + rise, s.org_bel[k][i] - s.max_eros[k][i]);
        }
    }
}

bool refuse(const std::string& text) {
    stop_with_message(text);
    return false;
}

// The values the transport divides by or takes roots of.
bool sand_inputs_usable(const run_state& s) {
    if (!(s.sed_porosity >= 0.0 && s.sed_porosity < 1.0))
        return refuse(format_text("Error: SED_POROSITY %g: the channel sand transport needs a bed porosity of at "
                                  "least 0 and below 1.\n",
                                  s.sed_porosity));
    if (s.num_sand_classes < 1) return true;
    if (!s.ov_sed || s.ov_sed->sed_class.empty())
        return refuse("Error: the channel sand transport has sand classes but no sediment class table.\n");
    if (!(s.kinematic_viscosity > 0.0))
        return refuse(format_text("Error: the kinematic viscosity of the water is %g m2/s; the channel sand "
                                  "transport needs a positive value (check WATER_TEMP).\n",
                                  s.kinematic_viscosity));
    for (int m = 1; m <= s.num_sand_classes; ++m) {
        const int c = s.ov_sed->sed_class[s.num_fine_classes + m];
        if (!(s.ov_sed->part_diam[c] > 0.0))
            return refuse(format_text("Error: sand class %d (size class %d of the sediment table) has no grain "
                                      "diameter; the channel sand transport needs the diameter of every sand "
                                      "class.\n",
                                      m, c));
        if (!(s.ov_sed->spec_grav[c] > 1.0))
            return refuse(format_text("Error: sand class %d (size class %d of the sediment table) has the specific "
                                      "gravity %g; a grain that moves as bed material must be heavier than water "
                                      "(above 1).\n",
                                      m, c, s.ov_sed->spec_grav[c]));
    }
    return true;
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

void alloc_channel_lake_sediment_arrays(run_state& s) {
    if (!sand_inputs_usable(s)) return;
    const int nsand = s.num_sand_classes, nfine = s.num_fine_classes, n = std::max(s.num_sed, 1);
    const int parent = nsand + 1, fine = std::max(nfine, 1);
    const int rows = s.maxnodes_plus_one, cols = s.links_plus_one, flat = s.link_node_slots;

    alloc_double_matrix_named(rows, cols, s.new_bel, "new_bel");
    alloc_double_matrix_named(rows, cols, s.org_bel, "org_bel");
    alloc_double_cube_named(rows, cols, fine, s.ch_wash_vol, "ch_wash_vol");
    alloc_double_cube_named(rows, cols, parent, s.ch_sand_vol, "ch_sand_vol");
    alloc_double_cube_named(rows, cols, n, s.qlat_sed, "qlat_sed");
    alloc_double_cube_named(rows, cols, n, s.qlat_tot_sed, "qlat_tot_sed");
    alloc_double_matrix_named(flat, fine, s.SS_node_conc, "SS_node_conc");
    alloc_double_matrix_named(flat, fine, s.SS_node_conc_vol, "SS_node_conc_vol");
    alloc_double_matrix_named(flat, n, s.chan_sed_conc, "chan_sed_conc");
    alloc_double_matrix_named(flat, n + 1, s.qsmax, "qsmax");
    alloc_double_matrix_named(flat, parent, s.sand_rate, "sand_rate");
    alloc_double_matrix_named(rows, cols, s.qsmax_total, "qsmax_total");
    // Every sand layer and the parent bed, with slot 0 their sum.
    alloc_double_vector(s.outlet_sand_rate, parent, "outlet_sand_rate");
    alloc_double_vector(s.outlet_fine_rate, fine, "outlet_fine_rate");
    alloc_double_vector(s.sand_to_chan_by_class, parent, "sand_to_chan_by_class");
    alloc_double_vector(s.sed_vol_overland_to_channel, n, "sed_vol_overland_to_channel");
    alloc_double_vector(s.event_sed_vol_overland_to_channel, n, "event_sed_vol_overland_to_channel");

    if (s.chan_lakes_on && s.num_lakes >= 1) {
        const int lakes = s.num_lakes;
        alloc_double_vector(s.tot_lake_depo_in, lakes, "tot_lake_depo_in");
        alloc_double_vector(s.tot_lake_sand_in, lakes, "tot_lake_sand_in");
        alloc_double_vector(s.event_lake_sand_in, lakes, "event_lake_sand_in");
        alloc_double_vector(s.event_lake_depo_in, lakes, "event_lake_depo_in");
        alloc_double_matrix_named(lakes, parent, s.lake_depo_vol, "lake_depo_vol");
        alloc_double_matrix_named(lakes, n, s.qlat_lake_sed, "qlat_lake_sed");
        alloc_double_matrix_named(lakes, n, s.sed_vol_overland_to_lake, "sed_vol_overland_to_lake");
        for (matrix1* m : {&s.SS_conc_lake, &s.SS_conc_vol_lake, &s.SS_vol_lake, &s.SS_vol_lake_to_overland,
                           &s.SS_vol_overland_to_lake, &s.SS_vol_lake_settled, &s.SS_vol_chan_to_lake,
                           &s.SS_vol_lake_to_chan, &s.GLOBAL_SS_vol_lake_to_chan, &s.GLOBAL_SS_vol_chan_to_lake,
                           &s.GLOBAL_SS_vol_lake_to_overland, &s.GLOBAL_SS_vol_lake_settled,
                           &s.GLOBAL_SS_vol_overland_to_lake})
            alloc_double_matrix_named(lakes, fine, *m, "lake suspended sediment");
        alloc_double_matrix_named(lakes, n, s.GLOBAL_sed_vol_overland_to_lake, "GLOBAL_sed_vol_overland_to_lake");
        alloc_double_vector(s.volm, fine, "volm");
        alloc_double_vector(s.init_sed_vol_lake, lakes, "init_sed_vol_lake");
        alloc_int_vector(s.num_lake_cells, lakes, "num_lake_cells");
        if (s.ov_sed) alloc_double_matrix_named(lakes, n, s.ov_sed->sand_vol_deposited_lakebank, "sand_vol_deposited_lakebank");
    }
    if (s.sed_vol_overland_to_channel.empty() || s.qsmax.empty() || s.sand_rate.empty() || s.new_bel.empty()) {
        stop_with_message("Error: the channel sediment arrays could not be allocated.\n");
        return;
    }

    s.total_sand_outlet_discharge = s.total_wash_load_outlet_discharge = 0.0;
    s.total_wash_load_settled_in_lakes = s.total_sand_to_chan_from_overland = 0.0;
    s.net_wash_load_into_lakes_from_overland = 0.0;
    s.initial_volume_of_sand_in_channels = 0.0;

    const double solid = 1.0 - s.sed_porosity;
    for (int i = 1; i <= s.links; ++i) {
        const int type = s.ltype[i];
        if ((type & link_erodible) == 0 || skipped_link(type)) continue;
        for (int k = 1; k <= s.nx[i]; ++k) s.new_bel[k][i] = s.org_bel[k][i] = s.bel[k][i];
        const double dx = s.node_spacing[i];
        for (int k = 1; k <= s.nx[i]; ++k) {
            double store = 0;  // m3 of solids
            if (type & link_trapezoid) {
                store = trapezoid_initial_store(s, i, k);
            } else if ((type & link_breakpoint) && s.bplink[i] >= 1 && !s.xbp_lnn.empty()) {
                const int t = s.table_num[k][i], ordinal = s.bplink[i], points = s.numpairs[t];
                const double width = std::fabs(s.xbp_lnn[ordinal][k][points] - s.xbp_lnn[ordinal][k][1]);
                const double full = s.numhts[t] * s.ht_spc[t];  // m, the section's height
                store = solid * ((width * (full + s.max_eros[k][i]) - s.xarea[s.numhts[t]][t]) * dx);
                s.ch_sand_vol0[ordinal][k] = store;
                // The bed update measures the channel depth from the highest
                // water surface; before any water it is the bed itself.
                s.max_yp[ordinal][k] = s.bel[k][i];
            } else {
                continue;
            }
            s.ch_sand_vol[k][i][parent] = store;
            s.ch_sand_vol[k][i][0] = store;
            s.initial_volume_of_sand_in_channels += store;
        }
    }
}

void channel_sediment_transport(run_state& s, double dt) {
    if (s.outlet_sand_rate.empty()) return;
    const int parent = s.num_sand_classes + 1;
    for (int l = 0; l <= parent; ++l) s.outlet_sand_rate[l] = 0.0;
    if (s.ch_sand_vol.empty() || !(dt > 0.0)) return;
    lateral_sand_and_rates(s);
    move_sand(s, dt);
    sum_layers(s);
    estimate_trapezoid_beds(s);
    double out = 0;
    for (int l = 1; l <= parent; ++l) out += s.outlet_sand_rate[l];
    s.outlet_sand_rate[0] = out;
}

}  // namespace zavro
