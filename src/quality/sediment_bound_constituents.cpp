#include "quality/sediment_bound_constituents.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_routing.hpp"
#include "core/base/run_warning_sink.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

namespace {

constexpr double present = 1e-16;  // a volume, depth or mass above this counts
constexpr double kd_per_partition_coefficient = 1e-6;  // L/kg to m3/g

int flat(const run_state& s, int j, int i) { return i * s.maxnodes_plus_one + j; }
bool fine(const run_state& s, int size_class) { return s.sand.empty() || s.sand[size_class] == 0; }
bool in_channel_lake(const run_state& s, int cell) {
    return s.chan_lakes_on && !s.lake_mask.empty() && cell >= 1 && s.lake_mask[cell] > 0;
}
bool has_row(const array2d<double>& t, int c) { return t.count >= c && t.rows != nullptr && t.rows[c] != nullptr; }

// Prints the not-a-number report of the bound kernels (no line end, the run
// goes on) and lists it once in the summary's warnings.
void report_bad_number() {
    std::fputs("bad number", stdout);
    std::fflush(stdout);
    keep_run_warning("Sediment-bound constituent masses that are not a number were found (\"bad number\" on the "
                     "console).\n");
}

// The solids of the soil mixing layer of `cell`, m3: its thickness (the
// mixing layer; with multi-layer soils at most the soil type's first layer)
// x dx^2 x (1 - porosity of that layer).
double mixing_layer_solids(const run_state& s, int cell) {
    double depth_cm = s.mixing_layer_depth, porosity = 0;
    if (s.inf_layered_soil && !s.soiltype.empty()) {
        const soil_layer_record& soil = s.soil_layer_block[static_cast<std::size_t>(s.soiltype[cell])];
        if (!(depth_cm > present && depth_cm < soil.thickness[0])) depth_cm = soil.thickness[0];
        porosity = soil.THETAS[0];
    } else if (!s.porosity.empty()) {
        porosity = s.porosity[cell];
    }
    return s.gridsize * s.gridsize * depth_cm / 100.0 * (1.0 - porosity);
}

// The bound mass the soil top layer of `cell` holds for constituent c, g,
// with what the soil has still to take in from earlier sediment moves.
double soil_bound_mass(const run_state& s, int c, int cell) {
    double held = has_row(s.sed_soil_exchange_mass, c) ? s.sed_soil_exchange_mass.rows[c][cell] : 0.0;
    if (s.soil_con_trans && s.soil_mass.count >= c && s.soil_frac_diss.count >= c)
        held += s.soil_mass.planes[c][cell][1] * (1.0 - s.soil_frac_diss.planes[c][cell][1]);
    return std::max(held, 0.0);
}

// Linear partitioning of `total` over the fine classes of one water body.
// `S`[class] g/m3 and `W`[class] m3 of suspended sediment; writes the bound
// fractions `f` and the bound mass per sediment volume `B` by class (column
// 0 their sums) and returns the dissolved fraction. A class without
// suspended sediment binds nothing. Sand columns get 0.
template <class Conc, class Volume>
double partition_one(const run_state& s, double kd, int first, int last, const int* cls, Conc&& S, Volume&& W,
                     double total, double* f, double* B) {
    double sum = 0;
    for (int k = first; k <= last; ++k) {
        const int c = cls != nullptr ? cls[k] : k;
        if (fine(s, c) && W(k) > present) sum += kd * S(k);
    }
    double attached = 0, bound_conc = 0;
    for (int k = first; k <= last; ++k) {
        const int c = cls != nullptr ? cls[k] : k;
        double fk = 0, bk = 0;
        if (fine(s, c) && W(k) > present) {
            fk = kd * S(k) / (sum + 1.0);
            bk = fk * total / W(k);
        }
        f[c] = fk;
        B[c] = bk;
        attached += fk;
        bound_conc += bk;
    }
    f[0] = attached;
    B[0] = bound_conc;
    return 1.0 - attached;
}

void clear_by_class(double* f, double* B, int n) {
    for (int k = 0; k <= n; ++k) f[k] = B[k] = 0.0;
}

// The overland partition of constituent c with the suspended volumes
// `susp` [cell][class].
void partition_overland(run_state& s, int c, const matrix1& susp) {
    const double kd = s.water_soil_partition_coef[c] * kd_per_partition_coefficient;
    const double area = s.gridsize * s.gridsize;
    const int n = s.num_sed;
    double* const T = s.ov_tot_mass.rows[c];
    double* const fd = s.ov_fraction_dissolved.rows[c];
    double** const F = s.ov_sed_fract_attached.planes[c];
    double** const B = s.ov_sed_contam_conc.planes[c];
    const bool conc_out = !s.ov_sed_conc.empty();
    bool bad = false;
    for (int i = 1; i <= s.num_cells; ++i) {
        if (in_channel_lake(s, i)) continue;
        const double* const W = susp[i];
        const double h = s.overland_depth[i];
        if (!(h > present)) {
            bool suspended = false;
            for (int k = 1; k <= n; ++k)
                if (fine(s, k) && W[k] > present) suspended = true;
            if (suspended) continue;  // keeps its fractions until its sediment settles
            clear_by_class(F[i], B[i], n);
            fd[i] = 1.0;
            continue;
        }
        const double V = area * h;
        if (conc_out) {
            double sum = 0;
            for (int k = 1; k <= n; ++k) {
                s.ov_sed_conc[i][k] = s.sed_mass_per_volume[k] * W[k] / V;
                if (fine(s, k)) sum += s.ov_sed_conc[i][k];
            }
            s.ov_sed_conc[i][0] = sum;
        }
        fd[i] = partition_one(
            s, kd, 1, n, nullptr, [&](int k) { return s.sed_mass_per_volume[k] * W[k] / V; },
            [&](int k) { return W[k]; }, T[i], F[i], B[i]);
        for (int k = 0; k <= n; ++k)
            if (std::isnan(B[i][k])) bad = true;
    }
    if (bad) report_bad_number();
}

template <class F>
void for_routed_nodes(const run_state& s, F&& f) {
    for (int i = 1; i <= s.links; ++i) {
        if (!link_is_routed(s.ltype[i], s.nx[i])) continue;
        for (int j = 1; j <= s.nx[i]; ++j) f(j, i, flat(s, j, i));
    }
}

double dissolved_node_mass(const run_state& s, int c, int x) {
    return has_row(s.chan_node_mass, c) ? s.chan_node_mass.rows[c][x] : 0.0;
}

// Bound mass per sediment volume at one end of a face, by class.
double end_bound_conc(const run_state& s, int c, const wash_face_end& e, int size_class) {
    if (e.lake) return s.lake_sed_contam_conc[c][e.lake][size_class];
    return s.chan_sed_contam_node_conc[c][flat(s, e.node, e.link)][size_class];
}
double& end_demand(run_state& s, const wash_face_end& e, int k) {
    return e.lake ? s.bound_demand_lake[e.lake][k] : s.bound_demand_node[flat(s, e.node, e.link)][k];
}

}  // namespace

void alloc_overland_sediment_constituent_arrays(run_state& s) {
    if (!s.sediment_contam || s.num_sed < 1 || s.num_cells < 1) return;
    alloc_double_vector(s.ov_sed_outlet_step, s.num_sed, "ov_sed_outlet_step");
    // Made here as well for a nutrient run, which has no contaminant set-up.
    for (matrix1* m : {&s.ov_sed_vol_qsx, &s.ov_sed_vol_qsy, &s.ov_sed_vol_susp, &s.ov_vol_sed_susp})
        if (m->empty()) alloc_double_matrix_named(s.num_cells, s.num_sed, *m, "overland bound volumes");
    alloc_double_matrix_named(s.num_cells, s.num_sed, s.ov_bound_outflow, "ov_bound_outflow");
    alloc_double_matrix_named(s.num_cells, s.num_sed, s.ov_bound_conc, "ov_bound_conc");
}

void alloc_sediment_constituent_arrays(run_state& s) {
    if (!s.sediment_contam || !s.chan_con_trans || s.num_constituents < 1 || s.num_sed < 1) return;
    const int C = s.num_constituents, n = s.num_sed, slots = s.link_node_slots;
    alloc_double_vector(s.chan_soil_water_partition, C, "chan_soil_water_partition");
    for (int c = 1; c <= C; ++c)
        s.chan_soil_water_partition[c] = c <= s.water_soil_partition_coef.count ? s.water_soil_partition_coef[c] : 0.0;
    for (matrix1* m : {&s.chan_tot_node_mass, &s.chan_node_fraction_dissolved, &s.chan_node_sed_source_mass,
                       &s.attached_chan_flux})
        alloc_double_matrix_named(C, slots, *m, "sediment-bound channel table");
    for (cube1* m : {&s.chan_qlat_sed_mass, &s.chan_sed_contam_node_conc, &s.chan_sed_fract_attached})
        alloc_double_cube_named(C, slots, n, *m, "sediment-bound channel table");
    for (int c = 1; c <= C; ++c)
        for (int x = 0; x <= slots; ++x) s.chan_node_fraction_dissolved[c][x] = 1.0;
    alloc_double_vector(s.chan_attached_out_mass, slots, "chan_attached_out_mass");
    alloc_double_vector(s.bound_lateral, slots, "bound_lateral");
    alloc_double_matrix_named(slots, n, s.chan_wash_vol_partitioned, "chan_wash_vol_partitioned");
    alloc_double_matrix_named(slots, n, s.bound_demand_node, "bound_demand_node");
    if (s.chan_lakes_on && s.num_lakes >= 1) {
        const int L = s.num_lakes, fine_n = std::max(s.num_fine_classes, 1);
        for (matrix1* m : {&s.ov_lake_sed_source, &s.chan_lake_sed_source, &s.lake_tot_mass, &s.lake_settled_sed_mass,
                           &s.lake_sed_contam_source, &s.lake_fraction_dissolved})
            alloc_double_matrix_named(C, L, *m, "sediment-bound lake table");
        for (int c = 1; c <= C; ++c)
            for (int l = 0; l <= L; ++l) s.lake_fraction_dissolved[c][l] = 1.0;
        for (cube1* m : {&s.lake_sed_contam_conc, &s.lake_sed_fract_attached})
            alloc_double_cube_named(C, L, n, *m, "sediment-bound lake table");
        alloc_double_matrix_named(L, n, s.lake_wash_vol_partitioned, "lake_wash_vol_partitioned");
        alloc_double_matrix_named(L, n, s.bound_demand_lake, "bound_demand_lake");
        alloc_double_matrix_named(L, fine_n, s.lake_settled_seen, "lake_settled_seen");
        alloc_double_matrix_named(L, fine_n, s.lake_settled_step, "lake_settled_step");
    }
}

double soil_bound_concentration(const run_state& s, int c, int cell) {
    if (!s.soil_con_trans || s.soil_mass.count < c || s.soil_frac_diss.count < c || !s.ov_sed) return 0.0;
    double fine_share = 0;
    for (int k = 1; k <= s.num_sed; ++k)
        if (fine(s, k)) fine_share += s.ov_sed->sed_fract[cell][k][1];
    const double solids = fine_share * mixing_layer_solids(s, cell);
    if (!(solids > present)) return 0.0;
    const double bound = s.soil_mass.planes[c][cell][1] * (1.0 - s.soil_frac_diss.planes[c][cell][1]);
    return std::max(bound / solids, 0.0);
}

void partition_contaminant_sediment_overland(run_state& s, int c) { partition_overland(s, c, s.ov_sed_vol_susp); }

void update_constituent_mass_ov(run_state& s, int c) {
    const int N = s.num_cells, n = s.num_sed;
    matrix1& S = s.ov_vol_sed_susp;
    double* const T = s.ov_tot_mass.rows[c];
    double* const soil = s.sed_soil_exchange_mass.rows[c];
    double* const out = s.ov_sed_outlet_mass.rows[c];
    double** const B = s.ov_sed_contam_conc.planes[c];
    const matrix1& E = s.ov_sed_vol_eroded;
    const matrix1& D = s.ov_sed_vol_deposited;
    const matrix1& qx = s.ov_sed_vol_qsx;
    const matrix1& qy = s.ov_sed_vol_qsy;
    bool bad = false;

    // 1. Erosion lifts bound mass from the soil top layer, at most what it holds.
    for (int i = 1; i <= N; ++i) {
        if (in_channel_lake(s, i)) continue;
        for (int k = 1; k <= n; ++k) {
            S[i][k] = std::max(S[i][k] + E[i][k], 0.0);
            if (fine(s, k)) S[i][0] += E[i][k];
        }
        const double b = soil_bound_concentration(s, c, i);
        if (!(b > 0.0)) continue;
        double lifted = 0;
        for (int k = 1; k <= n; ++k)
            if (fine(s, k)) lifted += b * E[i][k];
        lifted = std::min(lifted, soil_bound_mass(s, c, i));
        if (std::isnan(lifted)) bad = true;
        if (!(lifted > present)) continue;
        T[i] += lifted;
        soil[i] -= lifted;
    }

    // 2. Partition.
    partition_overland(s, c, S);

    // 3. The faces carry the bound concentration of the cell (or lake) the
    // sediment leaves; a cell gives at most what it holds on each class, the
    // share of its outflow beyond its suspended volume carrying none.
    matrix1& out_volume = s.ov_bound_outflow;
    matrix1& C = s.ov_bound_conc;
    for (int i = 1; i <= N; ++i)
        for (int k = 0; k <= n; ++k) out_volume[i][k] = 0.0;
    for (int i = 1; i <= N; ++i) {
        const int r = s.rightcon[i], b = s.belowcon[i];
        for (int k = 1; k <= n; ++k) {
            if (!fine(s, k)) continue;
            const double vx = qx[i][k], vy = qy[i][k];
            if (vx > 0.0) out_volume[i][k] += vx;
            else if (vx < 0.0 && r != 0) out_volume[r][k] -= vx;
            if (vy > 0.0) out_volume[i][k] += vy;
            else if (vy < 0.0 && b != 0) out_volume[b][k] -= vy;
        }
    }
    const bool lakes = s.chan_lakes_on && !s.lake_sed_contam_conc.empty();
    for (int i = 1; i <= N; ++i) {
        for (int k = 0; k <= n; ++k) C[i][k] = 0.0;
        if (in_channel_lake(s, i)) {
            if (lakes)
                for (int k = 1; k <= n; ++k) C[i][k] = s.lake_sed_contam_conc[c][s.lake_mask[i]][k];
            continue;
        }
        for (int k = 1; k <= n; ++k) {
            if (!fine(s, k)) continue;
            const double o = out_volume[i][k];
            C[i][k] = o > S[i][k] ? (S[i][k] > 0.0 ? B[i][k] * S[i][k] / o : 0.0) : B[i][k];
        }
    }
    for (int i = 1; i <= N; ++i) {
        if (in_channel_lake(s, i)) continue;
        const int faces[4][2] = {{s.leftcon[i], 1}, {s.rightcon[i], -1}, {s.abovecon[i], 1}, {s.belowcon[i], -1}};
        for (int k = 1; k <= n; ++k) {
            if (!fine(s, k)) continue;
            // Volume into cell i through each face (the neighbour's own face
            // for the left and upper ones, cell i's for the right and lower).
            const double in[4] = {faces[0][0] ? qx[faces[0][0]][k] : 0.0, -qx[i][k],
                                  faces[2][0] ? qy[faces[2][0]][k] : 0.0, -qy[i][k]};
            for (int f = 0; f < 4; ++f) {
                const int nb = faces[f][0];
                const double v = in[f];
                // Without the lake tables a lake takes no bound mass: none moves.
                if (nb == 0 || v == 0.0 || (!lakes && in_channel_lake(s, nb))) continue;
                const int upwind = v > 0.0 ? nb : i;
                const double m = v * C[upwind][k];
                T[i] += m;
                S[i][k] += v;
                S[i][0] += v;
                if (in_channel_lake(s, nb)) s.ov_lake_sed_source[c][s.lake_mask[nb]] -= m;
            }
        }
        if (std::isnan(T[i])) bad = true;
    }

    // 4. Partition again.
    partition_overland(s, c, S);

    // 5. Deposits return bound mass to the soil top layer.
    for (int i = 1; i <= N; ++i) {
        if (in_channel_lake(s, i)) continue;
        for (int k = 1; k <= n; ++k) {
            if (!fine(s, k)) continue;
            const double d = D[i][k];
            if (!(d > 0.0)) continue;
            const double m = B[i][k] * std::min(d, std::max(S[i][k], 0.0));
            soil[i] += m;
            T[i] -= m;
            S[i][k] = std::max(S[i][k] - d, 0.0);
            S[i][0] -= d;
        }
        if (std::isnan(T[i])) bad = true;
        T[i] = std::max(T[i], 0.0);
    }

    // 6. Without channel routing the outlet's sediment leaves with its bound mass.
    const int o = s.outlet_cell;
    if (!s.chan_explic && o >= 1 && o <= N && !s.ov_sed_outlet_step.empty()) {
        for (int k = 1; k <= n; ++k) {
            if (!fine(s, k)) continue;
            const double v = std::min(s.ov_sed_outlet_step[k], std::max(S[o][k], 0.0));
            const double m = B[o][k] * v;
            out[o] += m;
            T[o] -= m;
            S[o][k] -= v;
        }
    }
    if (bad) report_bad_number();
}

double partition_contaminant_sediment_channel(run_state& s, int c) {
    const double kd = s.chan_soil_water_partition[c] * kd_per_partition_coefficient;
    const int K = s.num_fine_classes;
    const int* const cls = s.ov_sed->sed_class.data();
    double deposited = 0;
    bool bad = false;
    for_routed_nodes(s, [&](int j, int i, int x) {
        double* const T = &s.chan_tot_node_mass[c][x];
        double* const f = s.chan_sed_fract_attached[c][x];
        double* const B = s.chan_sed_contam_node_conc[c][x];
        const double* const W = s.ch_wash_vol[j][i];
        for (int k = 1; k <= K; ++k) s.chan_wash_vol_partitioned[x][k] = W[k];
        const double V = s.area[j][i] * s.node_spacing[i];
        if (!(V > present)) {
            const double bed = std::max(*T - dissolved_node_mass(s, c, x), 0.0);
            deposited += bed;
            *T -= bed;
            clear_by_class(f, B, s.num_sed);
            s.chan_node_fraction_dissolved[c][x] = 1.0;
            return;
        }
        double sum = 0;
        for (int k = 1; k <= K; ++k) {
            const double g = s.sed_mass_per_volume[cls[k]] * W[k] / V;
            if (!s.chan_sed_conc.empty()) s.chan_sed_conc[x][cls[k]] = g;
            sum += g;
        }
        if (!s.chan_sed_conc.empty()) s.chan_sed_conc[x][0] = sum;
        s.chan_node_fraction_dissolved[c][x] = partition_one(
            s, kd, 1, K, cls, [&](int k) { return s.sed_mass_per_volume[cls[k]] * W[k] / V; },
            [&](int k) { return W[k]; }, *T, f, B);
        if (std::isnan(B[0])) bad = true;
    });
    if (bad) report_bad_number();
    return deposited;
}

void partition_contaminant_sediment_lake(run_state& s, int c) {
    if (s.lake_tot_mass.empty() || s.SS_conc_lake.empty() || s.SS_vol_lake.empty()) return;
    const double kd = (c <= s.water_soil_partition_coef.count ? s.water_soil_partition_coef[c] : 0.0) *
                      kd_per_partition_coefficient;
    const int K = s.num_fine_classes;
    const int* const cls = s.ov_sed->sed_class.data();
    bool bad = false;
    for (int l = 1; l <= s.num_lakes; ++l) {
        for (int k = 1; k <= K; ++k) s.lake_wash_vol_partitioned[l][k] = s.SS_vol_lake[l][k];
        double* const B = s.lake_sed_contam_conc[c][l];
        s.lake_fraction_dissolved[c][l] = partition_one(
            s, kd, 1, K, cls, [&](int k) { return s.SS_conc_lake[l][k]; }, [&](int k) { return s.SS_vol_lake[l][k]; },
            s.lake_tot_mass[c][l], s.lake_sed_fract_attached[c][l], B);
        if (std::isnan(B[0])) bad = true;
    }
    if (bad) report_bad_number();
}

bound_route_result route_channel_constituent_mass(run_state& s, int c, double dt) {
    bound_route_result result;
    const int K = s.num_fine_classes;
    const int* const cls = s.ov_sed->sed_class.data();
    const bool lakes = s.chan_lakes_on && s.num_lakes >= 1 && !s.lake_tot_mass.empty();
    const auto held_at = [&](const wash_face_end& e, int k) {
        const int size_class = cls[k];
        if (e.lake) return s.lake_sed_contam_conc[c][e.lake][size_class] * s.lake_wash_vol_partitioned[e.lake][k];
        const int x = flat(s, e.node, e.link);
        return s.chan_sed_contam_node_conc[c][x][size_class] * s.chan_wash_vol_partitioned[x][k] +
               std::max(s.chan_qlat_sed_mass[c][x][size_class], 0.0);
    };

    // What each face asks of the end it leaves; an end asked for more than it
    // holds gives all it holds, shared by demand.
    for (const wash_face& f : s.bound_faces)
        for (const wash_face_end* e : {&f.up, &f.down})
            if (!e->outside())
                for (int k = 1; k <= K; ++k) end_demand(s, *e, k) = 0.0;
    for (const wash_face& f : s.bound_faces) {
        for (int k = 1; k <= K; ++k) {
            const double w = s.qsmax[f.slot][k] * dt;  // m3, positive downstream
            const wash_face_end* giver = w > 0.0 ? &f.up : (w < 0.0 && !f.down.outside() ? &f.down : nullptr);
            if (giver == nullptr) continue;
            end_demand(s, *giver, k) += std::fabs(w) * end_bound_conc(s, c, *giver, cls[k]);
        }
    }
    // The demand of each end becomes the share of it each face takes,
    // stored as -1 - share so that an end met again is left alone.
    for (const wash_face& f : s.bound_faces)
        for (const wash_face_end* e : {&f.up, &f.down}) {
            if (e->outside()) continue;
            for (int k = 1; k <= K; ++k) {
                double& d = end_demand(s, *e, k);
                if (d < 0.0) continue;
                const double held = std::max(held_at(*e, k), 0.0);
                d = -1.0 - (d > held ? held / d : 1.0);
            }
        }

    // Lateral bound mass into the nodes.
    std::fill_n(s.chan_attached_out_mass.data(), s.chan_attached_out_mass.size() + 1, 0.0);
    std::fill_n(s.bound_lateral.data(), s.bound_lateral.size() + 1, 0.0);
    for_routed_nodes(s, [&](int, int, int x) {
        double* const q = s.chan_qlat_sed_mass[c][x];
        double lateral = 0;
        for (int k = 1; k <= K; ++k) {
            lateral += q[cls[k]];
            q[cls[k]] = 0.0;
        }
        q[0] = 0.0;
        s.bound_lateral[x] = lateral;
        s.chan_tot_node_mass[c][x] += lateral;
    });

    // The faces move the bound mass.
    for (const wash_face& f : s.bound_faces) {
        for (int k = 1; k <= K; ++k) {
            const double w = s.qsmax[f.slot][k] * dt;
            const wash_face_end* giver = w > 0.0 ? &f.up : (w < 0.0 && !f.down.outside() ? &f.down : nullptr);
            if (giver == nullptr) continue;
            const double share = -1.0 - end_demand(s, *giver, k);
            const double m = w * end_bound_conc(s, c, *giver, cls[k]) * share;  // g, positive downstream
            if (f.up.lake) s.chan_lake_sed_source[c][f.up.lake] -= m;
            else s.chan_tot_node_mass[c][flat(s, f.up.node, f.up.link)] -= m;
            if (f.down.lake) s.chan_lake_sed_source[c][f.down.lake] += m;
            else if (f.down.link) s.chan_tot_node_mass[c][flat(s, f.down.node, f.down.link)] += m;
            else result.outlet += m;
            s.chan_attached_out_mass[f.slot] += m;
        }
    }

    // The lakes take their inflows and lose what settles with their sediment.
    if (lakes) {
        for (int l = 1; l <= s.num_lakes; ++l) {
            double& total = s.lake_tot_mass[c][l];
            total += s.ov_lake_sed_source[c][l] + s.chan_lake_sed_source[c][l];
            const double dissolved = has_row(s.lake_mass, c) ? s.lake_mass.rows[c][l] : 0.0;
            double settled = 0;
            for (int k = 1; k <= K; ++k)
                settled += s.lake_sed_contam_conc[c][l][cls[k]] * s.lake_settled_step[l][k];
            settled = std::clamp(settled, 0.0, std::max(total - dissolved, 0.0));
            s.lake_settled_sed_mass[c][l] += settled;
            total -= settled;
            result.settled += settled;
        }
    }
    return result;
}

void carry_bound_mass_into_channel(run_state& s, int cell, int x, int k, double suspended, double deposited) {
    if (!s.sediment_contam || s.chan_qlat_sed_mass.empty() || !fine(s, k)) return;
    const int C = std::min(s.chan_qlat_sed_mass.planes(), s.num_constituents);
    for (int c = 1; c <= C; ++c) {
        double from_soil = 0, from_water = 0;
        if (deposited > 0.0 && has_row(s.sed_soil_exchange_mass, c))
            from_soil = std::min(soil_bound_concentration(s, c, cell) * deposited, soil_bound_mass(s, c, cell));
        if (suspended > 0.0 && has_row(s.ov_tot_mass, c) && s.ov_sed_contam_conc.count >= c) {
            // The cell's total holds its dissolved mass as well: take at most the rest.
            const double dissolved = has_row(s.constituent_mass, c) ? s.constituent_mass.rows[c][cell] : 0.0;
            from_water = std::clamp(suspended * s.ov_sed_contam_conc.planes[c][cell][k], 0.0,
                                    std::max(s.ov_tot_mass.rows[c][cell] - dissolved, 0.0));
        }
        const double m = from_soil + from_water;
        if (!(m > 0.0)) continue;
        if (from_soil > 0.0) s.sed_soil_exchange_mass.rows[c][cell] -= from_soil;
        if (from_water > 0.0) s.ov_tot_mass.rows[c][cell] -= from_water;
        s.chan_qlat_sed_mass[c][x][k] += m;
        s.chan_qlat_sed_mass[c][x][0] += m;
        s.chan_attached_in[c] += m / 1000.0;
        s.event_chan_attached_in[c] += m / 1000.0;
    }
}

}  // namespace zavro
