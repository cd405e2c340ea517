// Channel advection-dispersion of one constituent over a channel step.
#include "quality/channel_water_quality.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_state.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;             // presence threshold of the constituent kernels
constexpr double corrector_tolerance = 1e-6;  // largest change of a concentration between passes, g/m3

bool is_lake_like(int ltype) { return (ltype & (link_lake | link_overtaken)) != 0; }
bool is_structure(int ltype) { return (ltype & link_structure) != 0; }
bool is_normal(int ltype) { return !is_lake_like(ltype) && !is_structure(ltype); }

// Calls f(j, i) for every node j of every normal link i.
template <class Fn>
void for_normal_nodes(const channel_wq_network& net, Fn&& f) {
    const ivec1& nx = *net.nx;
    const ivec1& ltype = *net.ltype;
    for (int i = 1; i <= net.links; ++i) {
        if (!is_normal(ltype[i])) continue;
        for (int j = 1; j <= nx[i]; ++j) f(j, i);
    }
}

// Calls f(s) for every structure link s with nodes.
template <class Fn>
void for_structures(const channel_wq_network& net, Fn&& f) {
    for (int i = 1; i <= net.links; ++i)
        if (is_structure((*net.ltype)[i]) && !is_lake_like((*net.ltype)[i]) && (*net.nx)[i] >= 1) f(i);
}

int flat(const channel_wq_network& net, int j, int i) { return i * net.maxnodes_plus_one + j; }

double lake_concentration(const channel_wq_network& net, const vec1& lake_conc, int link) {
    const int lake = net.lake2link != nullptr ? (*net.lake2link)[link] : 0;
    return lake >= 1 && lake <= net.num_lakes ? lake_conc[lake] : 0.0;
}

// Concentration of the water that flows into structure `s`: from the first
// end upstream (forward flow) or downstream (reverse flow) that is not a
// structure: the lake of a lake-like link, the last node of a normal link
// upstream, node 1 of a normal link downstream; 0 past the network's ends.
double structure_inflow_concentration(const channel_wq_network& net, const vec1& conc, const vec1& lake_conc,
                                      int s, bool forward) {
    const ivec1& ltype = *net.ltype;
    int link = s;
    for (int hops = 0; hops < net.links && link >= 1 && is_structure(ltype[link]); ++hops)
        link = forward ? ((*net.ndep)[link] >= 1 ? (*net.uslinks)[link][1] : 0) : (*net.dslink)[link];
    if (link < 1 || is_structure(ltype[link])) return 0.0;
    if (is_lake_like(ltype[link])) return lake_concentration(net, lake_conc, link);
    const int n = (*net.nx)[link];
    if (n < 1) return 0.0;
    return conc[flat(net, forward ? n : 1, link)];
}

void sub_step_structure(const channel_wq_network& net, const vec1& conc, const vec1& lake_conc, vec1& F, vec1& G,
                        int s, double h, double dt) {
    const double q1 = (*net.qp_vol)[1][s];
    double through = 0;  // advective mass through the structure in the sub-step, g
    if (q1 >= tiny || q1 <= -tiny)
        through = q1 * structure_inflow_concentration(net, conc, lake_conc, s, q1 > 0.0) * h / dt;
    for (int j = 1; j <= (*net.nx)[s]; ++j) {
        F[flat(net, j, s)] = through;
        G[flat(net, j, s)] = 0.0;
    }
    // The face into the structure from its first upstream link, when that is
    // a normal link (a lake's side is the lake mixing's).
    if ((*net.ndep)[s] < 1) return;
    const int u = (*net.uslinks)[s][1];
    if (u < 1 || !is_normal((*net.ltype)[u]) || (*net.nx)[u] < 1) return;
    F[flat(net, (*net.nx)[u], u)] = through;
}

// Upwind advective flux and dispersive flux of the face from node (ju, iu)
// into node (jd, id), stored at the upstream node; `dx` of the downstream side's link.
void face_rule(const channel_wq_network& net, const vec1& conc, const vec1& disp, vec1& F, vec1& G, int ju, int iu,
               int jd, int id, double dx, double h, double dt) {
    const int up = flat(net, ju, iu), dn = flat(net, jd, id);
    const double q = (*net.qp_vol)[ju][iu];
    F[up] = q * (q >= 0.0 ? conc[up] : conc[dn]) * h / dt;
    const double a_up = (*net.area_old)[ju][iu], a_dn = (*net.area_old)[jd][id];
    G[up] = (a_up > 0.0 && a_dn > 0.0)
                ? std::min(a_up * disp[up], a_dn * disp[dn]) * (conc[up] - conc[dn]) / dx
                : 0.0;
}

// Courant number of the sub-step candidate `h`, and the rate at which the
// Courant and dispersion numbers together grow with the sub-step.
struct sub_step_numbers {
    double courant = 0;        // largest Courant number at `h`
    double combined_rate = 0;  // largest (N + 2d) / h of a wet node with dispersion, 1/s
    double dispersion_rate = 0;  // largest d / h = D / dx^2 of a wet node, 1/s
};

sub_step_numbers numbers_of(const channel_wq_network& net, const channel_wq_work& w, double h, double dt) {
    sub_step_numbers out;
    for_normal_nodes(net, [&](int j, int i) {
        const double dx = (*net.node_spacing)[i];
        const double rate = std::abs((*net.qp_vol)[j][i]) / dt;  // m3/s through the downstream face
        const double volume = dx * w.area_adt[j][i];
        double n = 0;
        if (volume > 1e-6) {
            n = h * rate / volume;
            const double d_rate = w.disp[flat(net, j, i)] / (dx * dx);
            if (d_rate > 0.0) out.combined_rate = std::max(out.combined_rate, rate / volume + 2.0 * d_rate);
            out.dispersion_rate = std::max(out.dispersion_rate, d_rate);
        } else {
            n = dx * (*net.area)[j][i] > 1e-6 ? 5.0 : h * rate;  // a node that fills during the step
        }
        out.courant = std::max(out.courant, n);
    });
    return out;
}

// Copies the node values of the normal links.
void copy_nodes(const channel_wq_network& net, const vec1& conc, const vec1& mass, vec1& conc_to, vec1& mass_to) {
    for_normal_nodes(net, [&](int j, int i) {
        const int k = flat(net, j, i);
        conc_to[k] = conc[k];
        mass_to[k] = mass[k];
    });
}

void size_vector(vec1& v, int n) {
    if (v.size() != n) v = vec1::zeroed(n);
}

}  // namespace

void size_channel_wq_work(channel_wq_work& w, const channel_wq_network& net) {
    const int slots = (net.links + 1) * net.maxnodes_plus_one;
    for (vec1* v : {&w.conc, &w.mass, &w.disp, &w.source_rate, &w.conc_iter, &w.mass_iter, &w.conc_work,
                    &w.mass_work, &w.F_start, &w.G_start, &w.F_mean, &w.G_mean, &w.flux_mass})
        size_vector(*v, slots);
    const int rows = net.maxnodes_plus_one, cols = net.links + 1;
    if (w.area_adt.empty() || w.area_adt.rows() != rows || w.area_adt.cols() != cols)
        w.area_adt = matrix1::zeroed(rows, cols);
    if (net.num_lakes >= 1) {
        for (vec1* v : {&w.lake_mass, &w.lake_conc, &w.lake_source_rate, &w.lake_inflow_mass,
                        &w.lake_outflow_mass, &w.lake_volume_adt})
            size_vector(*v, net.num_lakes);
    }
}

double structure_passing_concentration(const channel_wq_network& net, const channel_wq_work& w, int s) {
    if (s < 1 || s > net.links || !is_structure((*net.ltype)[s]) || (*net.nx)[s] < 1) return 0.0;
    const bool forward = !((*net.qp_vol)[1][s] <= -tiny);
    return structure_inflow_concentration(net, w.conc, w.lake_conc, s, forward);
}

void channel_wq_face_fluxes(const channel_wq_network& net, const vec1& conc, const vec1& disp,
                            const vec1& lake_conc, vec1& F, vec1& G, double h, double dt) {
    const ivec1& nx = *net.nx;
    const ivec1& ltype = *net.ltype;
    // Every face starts empty: what no rule below sets carries nothing.
    for (int i = 1; i <= net.links; ++i)
        for (int j = 1; j <= nx[i]; ++j) F[flat(net, j, i)] = G[flat(net, j, i)] = 0.0;

    for (int i = net.links; i >= 1; --i) {
        const int type = ltype[i];
        if (is_lake_like(type)) {
            // The faces from the last nodes of the normal upstream links into the lake.
            for (int k = 1; k <= (*net.ndep)[i]; ++k) {
                const int u = (*net.uslinks)[i][k];
                if (u < 1 || !is_normal(ltype[u]) || nx[u] < 1) continue;
                const int last = flat(net, nx[u], u);
                const double q = (*net.qp_vol)[nx[u]][u];
                const double c = q > tiny ? conc[last] : (q < -tiny ? lake_concentration(net, lake_conc, i) : 0.0);
                F[last] = q * c * h / dt;
            }
            continue;
        }
        if (is_structure(type)) {
            sub_step_structure(net, conc, lake_conc, F, G, i, h, dt);
            continue;
        }
        const double dx = (*net.node_spacing)[i];
        for (int k = nx[i]; k >= 2; --k) face_rule(net, conc, disp, F, G, k - 1, i, k, i, dx, h, dt);
        if (nx[i] < 1) continue;
        // The outlet node's downstream face: the water that leaves the network
        // takes the node's concentration (water coming back in brings none).
        if (i == net.links) {
            const int last = flat(net, nx[i], i);
            const double q = (*net.qp_vol)[nx[i]][i];
            F[last] = q > 0.0 ? q * conc[last] * h / dt : 0.0;
        }
        // Faces from the normal upstream links into node 1 (a structure sets
        // its own; a lake passes nothing into a plain channel link).
        for (int k = 1; k <= (*net.ndep)[i]; ++k) {
            const int u = (*net.uslinks)[i][k];
            if (u < 1 || !is_normal(ltype[u]) || nx[u] < 1) continue;
            face_rule(net, conc, disp, F, G, nx[u], u, 1, i, dx, h, dt);
        }
    }
}

double channel_wq_node_balance(const channel_wq_network& net, const vec1& mass_start, const vec1& F,
                               const vec1& G, const vec1& source_rate, const matrix1& area_adt, double h,
                               vec1& conc_out, vec1& mass_out) {
    const ivec1& nx = *net.nx;
    double removed = 0;
    for_normal_nodes(net, [&](int j, int i) {
        const int k = flat(net, j, i);
        double dm = (source_rate[k] - G[k]) * h - F[k];
        if (j > 1) {
            dm += G[k - 1] * h + F[k - 1];
        } else {
            for (int m = 1; m <= (*net.ndep)[i]; ++m) {
                const int u = (*net.uslinks)[i][m];
                if (u < 1 || nx[u] < 1) continue;
                const int last = flat(net, nx[u], u);
                dm += h * G[last] + F[last];
            }
        }
        const double mass = mass_start[k] + dm;
        const double volume = area_adt[j][i] * (*net.node_spacing)[i];
        if (volume < tiny) {
            removed += mass;
            conc_out[k] = mass_out[k] = 0.0;
        } else {
            mass_out[k] = mass;
            conc_out[k] = mass / volume;
        }
    });
    return removed;
}

void channel_wq_lake_mixing(const channel_wq_network& net, const vec1& F, const vec1& lake_volume, double h,
                            channel_wq_work& w) {
    const ivec1& nx = *net.nx;
    const ivec1& ltype = *net.ltype;
    for (int i = 1; i <= net.links; ++i) {
        if (!is_lake_like(ltype[i])) continue;
        const int lake = (*net.lake2link)[i];
        if (lake < 1 || lake > net.num_lakes) continue;
        for (int k = 1; k <= (*net.ndep)[i]; ++k) {
            const int u = (*net.uslinks)[i][k];
            if (u < 1 || is_lake_like(ltype[u]) || nx[u] < 1) continue;
            const double in = F[flat(net, nx[u], u)];
            w.lake_mass[lake] += in;
            w.lake_inflow_mass[lake] += in;
        }
        const int d = (*net.dslink)[i];
        if (d >= 1 && is_structure(ltype[d]) && nx[d] >= 1) {
            const double out = F[flat(net, 1, d)];
            w.lake_mass[lake] -= out;
            w.lake_outflow_mass[lake] += out;
        }
    }
    for (int lake = 1; lake <= net.num_lakes; ++lake) {
        w.lake_mass[lake] += h * w.lake_source_rate[lake];
        w.lake_conc[lake] = lake_volume[lake] > tiny ? w.lake_mass[lake] / lake_volume[lake] : 0.0;
    }
}

channel_wq_report route_channel_water_quality(const channel_wq_network& net, channel_wq_work& w, double dt) {
    channel_wq_report report;
    if (!(dt > 0.0)) return report;
    const bool lakes = net.num_lakes >= 1;
    double h = dt, remaining = dt;
    enum class bound { none, courant, dispersion, corrector } set_by = bound::none;
    bool at_floor = false;
    for_normal_nodes(net, [&](int j, int i) {
        w.area_adt[j][i] = (*net.area_old)[j][i];
        w.flux_mass[flat(net, j, i)] = 0.0;
    });
    for_structures(net, [&](int s) { w.flux_mass[flat(net, 1, s)] = 0.0; });
    if (lakes)
        for (int l = 1; l <= net.num_lakes; ++l) w.lake_volume_adt[l] = (*net.lake_volume_last_chan)[l];

    while (remaining > tiny) {
        copy_nodes(net, w.conc, w.mass, w.conc_iter, w.mass_iter);

        // ---- the sub-step: Courant bound (down to its floor), then the bound with dispersion
        const sub_step_numbers n = numbers_of(net, w, h, dt);
        if (n.courant > max_wq_courant_number && h > shortest_courant_sub_step) {
            const double wanted = h * max_wq_courant_number / n.courant;
            h = std::max(wanted, shortest_courant_sub_step);
            at_floor = wanted < h;
            set_by = bound::courant;
        }
        if (n.combined_rate * h > max_wq_courant_dispersion_sum && h > shortest_dispersion_sub_step) {
            // Below the Courant floor only dispersion may shorten the sub-step
            // further (d <= 0.25): a nearly dry node's Courant number must not.
            const double with_courant = max_wq_courant_dispersion_sum / n.combined_rate;
            const double dispersion_alone = 0.5 * max_wq_courant_dispersion_sum / n.dispersion_rate;
            const double wanted = std::max(with_courant, std::min(dispersion_alone, shortest_courant_sub_step));
            if (wanted < h) {
                h = std::max(wanted, shortest_dispersion_sub_step);
                at_floor = at_floor || wanted < h;
                set_by = bound::dispersion;
            }
        }
        double step = h;
        remaining -= h;
        if (remaining < 0.0) step += remaining;  // the last sub-step ends with the step

        for_normal_nodes(net, [&](int j, int i) {
            w.area_adt[j][i] += ((*net.area)[j][i] - (*net.area_old)[j][i]) * step / dt;
        });
        if (lakes)
            for (int l = 1; l <= net.num_lakes; ++l)
                w.lake_volume_adt[l] += ((*net.lake_volume)[l] - (*net.lake_volume_last_chan)[l]) * step / dt;

        // ---- predictor: explicit Euler with the start fluxes
        channel_wq_face_fluxes(net, w.conc, w.disp, w.lake_conc, w.F_start, w.G_start, step, dt);
        channel_wq_node_balance(net, w.mass, w.F_start, w.G_start, w.source_rate, w.area_adt, step, w.conc_iter,
                                w.mass_iter);
        for_normal_nodes(net, [&](int j, int i) {
            const int k = flat(net, j, i);
            if (w.conc_iter[k] < -tiny) w.conc_iter[k] = 0.0;
            if (w.mass_iter[k] < -tiny) w.mass_iter[k] = 0.0;
        });

        // ---- corrector: the mean of the start fluxes and the iterate's, from the start state
        int passes = 0;
        double change = 0, dried = 0, clipped = 0;
        do {
            ++passes;
            channel_wq_face_fluxes(net, w.conc_iter, w.disp, w.lake_conc, w.F_mean, w.G_mean, step, dt);
            // Every face, structures' included: the lakes read the structures' faces.
            for (int i = 1; i <= net.links; ++i) {
                for (int j = 1; j <= (*net.nx)[i]; ++j) {
                    const int k = flat(net, j, i);
                    w.F_mean[k] = (w.F_start[k] + w.F_mean[k]) * 0.5;
                    w.G_mean[k] = (w.G_start[k] + w.G_mean[k]) * 0.5;
                }
            }
            dried = channel_wq_node_balance(net, w.mass, w.F_mean, w.G_mean, w.source_rate, w.area_adt, step,
                                            w.conc_work, w.mass_work);
            change = 0;
            clipped = 0;
            for_normal_nodes(net, [&](int j, int i) {
                const int k = flat(net, j, i);
                change = std::max(change, std::abs(w.conc_work[k] - w.conc_iter[k]));
                w.conc_iter[k] = w.conc_work[k] < -tiny ? 0.0 : w.conc_work[k];
                if (w.mass_work[k] < -tiny) {
                    clipped -= w.mass_work[k];
                    w.mass_iter[k] = 0.0;
                } else {
                    w.mass_iter[k] = w.mass_work[k];
                }
            });
        } while (!(change <= corrector_tolerance) && passes < max_wq_corrector_passes);
        const bool converged = change <= corrector_tolerance;

        // ---- the sub-step is done
        copy_nodes(net, w.conc_iter, w.mass_iter, w.conc, w.mass);
        for_normal_nodes(net, [&](int j, int i) {
            const int k = flat(net, j, i);
            w.flux_mass[k] += w.F_mean[k] + w.G_mean[k] * step;
        });
        for_structures(net, [&](int s) { w.flux_mass[flat(net, 1, s)] += w.F_mean[flat(net, 1, s)]; });
        if (lakes) channel_wq_lake_mixing(net, w.F_mean, w.lake_volume_adt, step, w);

        ++report.sub_steps;
        report.corrector_passes += passes;
        report.dry_node_mass += dried;
        report.clipped_mass += clipped;
        if (report.sub_steps == 1) report.first_sub_step = step;
        // The last sub-step only ends the step: its length says nothing of the bounds.
        report.shortest_sub_step = report.sub_steps == 1 ? h : std::min(report.shortest_sub_step, h);
        if (set_by == bound::courant) ++report.courant_sub_steps;
        if (set_by == bound::dispersion) ++report.dispersion_sub_steps;
        if (at_floor) ++report.floor_sub_steps;
        if (!converged) {
            ++report.unconverged_sub_steps;
            if (remaining > tiny && h > shortest_courant_sub_step) {
                h *= 0.5;
                set_by = bound::corrector;
                at_floor = false;
            }
        }
    }
    return report;
}

}  // namespace zavro
