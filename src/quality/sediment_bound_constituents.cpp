// Constituents bound to the fine suspended sediment.
#include "quality/sediment_bound_constituents.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_routing.hpp"
#include "core/base/run_warning_sink.hpp"
#include "channel/channel_state.hpp"
#include "quality/channel_constituent_state.hpp"
#include "quality/channel_sediment_state.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/constituent_totals.hpp"
#include "quality/sediment_constituent_state.hpp"
#include "quality/sediment_state.hpp"
#include "quality/soil_column_constituents.hpp"  // soil_layer_record

namespace zavro {

namespace {

constexpr double present = 1e-16;  // a volume, depth or mass above this counts
constexpr double kd_per_partition_coefficient = 1e-6;  // L/kg to m3/g

int flat(const sediment_bound_view& s, int j, int i) { return i * s.channel.maxnodes_plus_one + j; }
bool fine(const sediment_bound_view& s, int size_class) { return s.sed.sand.empty() || s.sed.sand[size_class] == 0; }
bool in_channel_lake(const sediment_bound_view& s, int cell) {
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
double mixing_layer_solids(const sediment_bound_view& s, int cell) {
    double depth_cm = s.mixing_layer_depth, porosity = 0;
    if (traits_of(s.infiltration_scheme).has_layers && !s.soiltype.empty()) {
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
double soil_bound_mass(const sediment_bound_view& s, int c, int cell) {
    double held = has_row(s.con.sed_soil_exchange_mass, c) ? s.con.sed_soil_exchange_mass.rows[c][cell] : 0.0;
    if (s.soil_con_trans && s.soil_mass.count >= c && s.con.soil_frac_diss.count >= c)
        held += s.soil_mass.planes[c][cell][1] * (1.0 - s.con.soil_frac_diss.planes[c][cell][1]);
    return std::max(held, 0.0);
}

// Linear partitioning of `total` over the fine classes of one water body.
// `S`[class] g/m3 and `W`[class] m3 of suspended sediment; writes the bound
// fractions `f` and the bound mass per sediment volume `B` by class (column
// 0 their sums) and returns the dissolved fraction. A class without
// suspended sediment binds nothing. Sand columns get 0.
template <class Conc, class Volume>
double partition_one(const sediment_bound_view& s, double kd, int first, int last, const int* cls, Conc&& S, Volume&& W,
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
void partition_overland(const sediment_bound_view& s, int c, const matrix1& susp) {
    const double kd = s.water_soil_partition_coef[c] * kd_per_partition_coefficient;
    const double area = s.gridsize * s.gridsize;
    const int n = s.sed.num_sed;
    double* const T = s.con.ov_tot_mass.rows[c];
    double* const fd = s.con.ov_fraction_dissolved.rows[c];
    double** const F = s.con.ov_sed_fract_attached.planes[c];
    double** const B = s.con.ov_sed_contam_conc.planes[c];
    const bool conc_out = !s.sed.ov_sed_conc.empty();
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
                s.sed.ov_sed_conc[i][k] = s.sed.sed_mass_per_volume[k] * W[k] / V;
                if (fine(s, k)) sum += s.sed.ov_sed_conc[i][k];
            }
            s.sed.ov_sed_conc[i][0] = sum;
        }
        fd[i] = partition_one(
            s, kd, 1, n, nullptr, [&](int k) { return s.sed.sed_mass_per_volume[k] * W[k] / V; },
            [&](int k) { return W[k]; }, T[i], F[i], B[i]);
        for (int k = 0; k <= n; ++k)
            if (std::isnan(B[i][k])) bad = true;
    }
    if (bad) report_bad_number();
}

template <class F>
void for_routed_nodes(const sediment_bound_view& s, F&& f) {
    for (int i = 1; i <= s.channel.links; ++i) {
        if (!link_is_routed(s.channel.ltype[i], s.channel.nx[i])) continue;
        for (int j = 1; j <= s.channel.nx[i]; ++j) f(j, i, flat(s, j, i));
    }
}

double dissolved_node_mass(const sediment_bound_view& s, int c, int x) {
    return has_row(s.chan_con.chan_node_mass, c) ? s.chan_con.chan_node_mass.rows[c][x] : 0.0;
}

// Bound mass per sediment volume at one end of a face, by class.
double end_bound_conc(const sediment_bound_view& s, int c, const wash_face_end& e, int size_class) {
    if (e.lake) return s.bound.lake_sed_contam_conc[c][e.lake][size_class];
    return s.bound.chan_sed_contam_node_conc[c][flat(s, e.node, e.link)][size_class];
}
double& end_demand(const sediment_bound_view& s, const wash_face_end& e, int k) {
    return e.lake ? s.bound.bound_demand_lake[e.lake][k] : s.bound.bound_demand_node[flat(s, e.node, e.link)][k];
}

}  // namespace

double soil_bound_concentration(const sediment_bound_view& s, int c, int cell) {
    if (!s.soil_con_trans || s.soil_mass.count < c || s.con.soil_frac_diss.count < c || !s.sed.ov_sed) return 0.0;
    double fine_share = 0;
    for (int k = 1; k <= s.sed.num_sed; ++k)
        if (fine(s, k)) fine_share += s.sed.ov_sed->sed_fract[cell][k][1];
    const double solids = fine_share * mixing_layer_solids(s, cell);
    if (!(solids > present)) return 0.0;
    const double bound = s.soil_mass.planes[c][cell][1] * (1.0 - s.con.soil_frac_diss.planes[c][cell][1]);
    return std::max(bound / solids, 0.0);
}

void partition_contaminant_sediment_overland(const sediment_bound_view& s, int c) {
    partition_overland(s, c, s.con.ov_sed_vol_susp);
}

void update_constituent_mass_ov(const sediment_bound_view& s, int c) {
    const int N = s.num_cells, n = s.sed.num_sed;
    matrix1& S = s.con.ov_vol_sed_susp;
    double* const T = s.con.ov_tot_mass.rows[c];
    double* const soil = s.con.sed_soil_exchange_mass.rows[c];
    double* const out = s.con.ov_sed_outlet_mass.rows[c];
    double** const B = s.con.ov_sed_contam_conc.planes[c];
    const matrix1& E = s.sed.ov_sed_vol_eroded;
    const matrix1& D = s.sed.ov_sed_vol_deposited;
    const matrix1& qx = s.con.ov_sed_vol_qsx;
    const matrix1& qy = s.con.ov_sed_vol_qsy;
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
    matrix1& out_volume = s.bound.ov_bound_outflow;
    matrix1& C = s.bound.ov_bound_conc;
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
    const bool lakes = s.chan_lakes_on && !s.bound.lake_sed_contam_conc.empty();
    for (int i = 1; i <= N; ++i) {
        for (int k = 0; k <= n; ++k) C[i][k] = 0.0;
        if (in_channel_lake(s, i)) {
            if (lakes)
                for (int k = 1; k <= n; ++k) C[i][k] = s.bound.lake_sed_contam_conc[c][s.lake_mask[i]][k];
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
                if (in_channel_lake(s, nb)) s.bound.ov_lake_sed_source[c][s.lake_mask[nb]] -= m;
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
    if (!s.chan_explic && o >= 1 && o <= N && !s.bound.ov_sed_outlet_step.empty()) {
        for (int k = 1; k <= n; ++k) {
            if (!fine(s, k)) continue;
            const double v = std::min(s.bound.ov_sed_outlet_step[k], std::max(S[o][k], 0.0));
            const double m = B[o][k] * v;
            out[o] += m;
            T[o] -= m;
            S[o][k] -= v;
        }
    }
    if (bad) report_bad_number();
}

double partition_contaminant_sediment_channel(const sediment_bound_view& s, int c) {
    const double kd = s.bound.chan_soil_water_partition[c] * kd_per_partition_coefficient;
    const int K = s.sed.num_fine_classes;
    const int* const cls = s.sed.ov_sed->sed_class.data();
    double deposited = 0;
    bool bad = false;
    for_routed_nodes(s, [&](int j, int i, int x) {
        double* const T = &s.bound.chan_tot_node_mass[c][x];
        double* const f = s.bound.chan_sed_fract_attached[c][x];
        double* const B = s.bound.chan_sed_contam_node_conc[c][x];
        const double* const W = s.chan_sed.ch_wash_vol[j][i];
        for (int k = 1; k <= K; ++k) s.bound.chan_wash_vol_partitioned[x][k] = W[k];
        const double V = s.channel.area[j][i] * s.channel.node_spacing[i];
        if (!(V > present)) {
            const double bed = std::max(*T - dissolved_node_mass(s, c, x), 0.0);
            deposited += bed;
            *T -= bed;
            clear_by_class(f, B, s.sed.num_sed);
            s.bound.chan_node_fraction_dissolved[c][x] = 1.0;
            return;
        }
        double sum = 0;
        for (int k = 1; k <= K; ++k) {
            const double g = s.sed.sed_mass_per_volume[cls[k]] * W[k] / V;
            if (!s.chan_sed.chan_sed_conc.empty()) s.chan_sed.chan_sed_conc[x][cls[k]] = g;
            sum += g;
        }
        if (!s.chan_sed.chan_sed_conc.empty()) s.chan_sed.chan_sed_conc[x][0] = sum;
        s.bound.chan_node_fraction_dissolved[c][x] = partition_one(
            s, kd, 1, K, cls, [&](int k) { return s.sed.sed_mass_per_volume[cls[k]] * W[k] / V; },
            [&](int k) { return W[k]; }, *T, f, B);
        if (std::isnan(B[0])) bad = true;
    });
    if (bad) report_bad_number();
    return deposited;
}

void partition_contaminant_sediment_lake(const sediment_bound_view& s, int c) {
    if (s.bound.lake_tot_mass.empty() || s.chan_sed.SS_conc_lake.empty() || s.chan_sed.SS_vol_lake.empty()) return;
    const double kd = (c <= s.water_soil_partition_coef.count ? s.water_soil_partition_coef[c] : 0.0) *
                      kd_per_partition_coefficient;
    const int K = s.sed.num_fine_classes;
    const int* const cls = s.sed.ov_sed->sed_class.data();
    bool bad = false;
    for (int l = 1; l <= s.channel.num_lakes; ++l) {
        for (int k = 1; k <= K; ++k) s.bound.lake_wash_vol_partitioned[l][k] = s.chan_sed.SS_vol_lake[l][k];
        double* const B = s.bound.lake_sed_contam_conc[c][l];
        s.bound.lake_fraction_dissolved[c][l] = partition_one(
            s, kd, 1, K, cls, [&](int k) { return s.chan_sed.SS_conc_lake[l][k]; },
            [&](int k) { return s.chan_sed.SS_vol_lake[l][k]; }, s.bound.lake_tot_mass[c][l],
            s.bound.lake_sed_fract_attached[c][l], B);
        if (std::isnan(B[0])) bad = true;
    }
    if (bad) report_bad_number();
}

bound_route_result route_channel_constituent_mass(const sediment_bound_view& s, int c, double dt) {
    bound_route_result result;
    const int K = s.sed.num_fine_classes;
    const int* const cls = s.sed.ov_sed->sed_class.data();
    const bool lakes = s.chan_lakes_on && s.channel.num_lakes >= 1 && !s.bound.lake_tot_mass.empty();
    const auto held_at = [&](const wash_face_end& e, int k) {
        const int size_class = cls[k];
        if (e.lake)
            return s.bound.lake_sed_contam_conc[c][e.lake][size_class] * s.bound.lake_wash_vol_partitioned[e.lake][k];
        const int x = flat(s, e.node, e.link);
        return s.bound.chan_sed_contam_node_conc[c][x][size_class] * s.bound.chan_wash_vol_partitioned[x][k] +
               std::max(s.bound.chan_qlat_sed_mass[c][x][size_class], 0.0);
    };

    // What each face asks of the end it leaves; an end asked for more than it
    // holds gives all it holds, shared by demand.
    for (const wash_face& f : s.bound.bound_faces)
        for (const wash_face_end* e : {&f.up, &f.down})
            if (!e->outside())
                for (int k = 1; k <= K; ++k) end_demand(s, *e, k) = 0.0;
    for (const wash_face& f : s.bound.bound_faces) {
        for (int k = 1; k <= K; ++k) {
            const double w = s.chan_sed.qsmax[f.slot][k] * dt;  // m3, positive downstream
            const wash_face_end* giver = w > 0.0 ? &f.up : (w < 0.0 && !f.down.outside() ? &f.down : nullptr);
            if (giver == nullptr) continue;
            end_demand(s, *giver, k) += std::fabs(w) * end_bound_conc(s, c, *giver, cls[k]);
        }
    }
    // The demand of each end becomes the share of it each face takes,
    // stored as -1 - share so that an end met again is left alone.
    for (const wash_face& f : s.bound.bound_faces)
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
    std::fill_n(s.bound.chan_attached_out_mass.data(), s.bound.chan_attached_out_mass.size() + 1, 0.0);
    std::fill_n(s.bound.bound_lateral.data(), s.bound.bound_lateral.size() + 1, 0.0);
    for_routed_nodes(s, [&](int, int, int x) {
        double* const q = s.bound.chan_qlat_sed_mass[c][x];
        double lateral = 0;
        for (int k = 1; k <= K; ++k) {
            lateral += q[cls[k]];
            q[cls[k]] = 0.0;
        }
        q[0] = 0.0;
        s.bound.bound_lateral[x] = lateral;
        s.bound.chan_tot_node_mass[c][x] += lateral;
    });

    // The faces move the bound mass.
    for (const wash_face& f : s.bound.bound_faces) {
        for (int k = 1; k <= K; ++k) {
            const double w = s.chan_sed.qsmax[f.slot][k] * dt;
            const wash_face_end* giver = w > 0.0 ? &f.up : (w < 0.0 && !f.down.outside() ? &f.down : nullptr);
            if (giver == nullptr) continue;
            const double share = -1.0 - end_demand(s, *giver, k);
            const double m = w * end_bound_conc(s, c, *giver, cls[k]) * share;  // g, positive downstream
            if (f.up.lake) s.bound.chan_lake_sed_source[c][f.up.lake] -= m;
            else s.bound.chan_tot_node_mass[c][flat(s, f.up.node, f.up.link)] -= m;
            if (f.down.lake) s.bound.chan_lake_sed_source[c][f.down.lake] += m;
            else if (f.down.link) s.bound.chan_tot_node_mass[c][flat(s, f.down.node, f.down.link)] += m;
            else result.outlet += m;
            s.bound.chan_attached_out_mass[f.slot] += m;
        }
    }

    // The lakes take their inflows and lose what settles with their sediment.
    if (lakes) {
        for (int l = 1; l <= s.channel.num_lakes; ++l) {
            double& total = s.bound.lake_tot_mass[c][l];
            total += s.bound.ov_lake_sed_source[c][l] + s.bound.chan_lake_sed_source[c][l];
            const double dissolved = has_row(s.chan_con.lake_mass, c) ? s.chan_con.lake_mass.rows[c][l] : 0.0;
            double settled = 0;
            for (int k = 1; k <= K; ++k)
                settled += s.bound.lake_sed_contam_conc[c][l][cls[k]] * s.bound.lake_settled_step[l][k];
            settled = std::clamp(settled, 0.0, std::max(total - dissolved, 0.0));
            s.bound.lake_settled_sed_mass[c][l] += settled;
            total -= settled;
            result.settled += settled;
        }
    }
    return result;
}

void carry_bound_mass_into_channel(const sediment_bound_view& s, int cell, int x, int k, double suspended,
                                   double deposited) {
    if (!s.sediment_contam || s.bound.chan_qlat_sed_mass.empty() || !fine(s, k)) return;
    const int C = std::min(s.bound.chan_qlat_sed_mass.planes(), s.con.num_constituents);
    for (int c = 1; c <= C; ++c) {
        double from_soil = 0, from_water = 0;
        if (deposited > 0.0 && has_row(s.con.sed_soil_exchange_mass, c))
            from_soil = std::min(soil_bound_concentration(s, c, cell) * deposited, soil_bound_mass(s, c, cell));
        if (suspended > 0.0 && has_row(s.con.ov_tot_mass, c) && s.con.ov_sed_contam_conc.count >= c) {
            // Between partitionings the cell's total is its bound mass alone: take at most that.
            from_water = std::clamp(suspended * s.con.ov_sed_contam_conc.planes[c][cell][k], 0.0,
                                    std::max(s.con.ov_tot_mass.rows[c][cell], 0.0));
        }
        const double m = from_soil + from_water;
        if (!(m > 0.0)) continue;
        if (from_soil > 0.0) s.con.sed_soil_exchange_mass.rows[c][cell] -= from_soil;
        if (from_water > 0.0) s.con.ov_tot_mass.rows[c][cell] -= from_water;
        s.bound.chan_qlat_sed_mass[c][x][k] += m;
        s.bound.chan_qlat_sed_mass[c][x][0] += m;
        s.totals.chan_attached_in[c] += m / 1000.0;
        s.totals.event_chan_attached_in[c] += m / 1000.0;
    }
}

}  // namespace zavro
