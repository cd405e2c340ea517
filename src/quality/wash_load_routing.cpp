// Wash-load routing through the channel nodes and lakes, the lake settling,
// and the suspended sediment of the cells a lake takes in.
//
// The advection is a predictor-corrector of upwind face volumes (Heun's
// scheme): predictor fluxes F(c) from the concentrations c = volume / water
// volume of the step's start, predicted stores from them, corrector fluxes
// F(c*) from the predicted stores, and the stores of the step's start moved
// by the mean (F(c) + F(c*)) / 2. The mean of the two slopes is what makes
// the step second order in time; both stages must see the true
// concentration (volume / water volume), or the corrector's fluxes, and the
// speed of a pulse, come out wrong. Each stage takes from an end at most what
// it holds, so no store goes below zero.
#include "quality/wash_load_routing.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_routing.hpp"
#include "channel/channel_lake_data.hpp"
#include "core/state/run_state.hpp"
#include "channel/channel_lake_cells.hpp"

namespace zavro {

namespace {

constexpr double present = 1e-16;  // a water volume (m3) above this holds sediment

bool lake_like(int ltype) { return (ltype & link_lake) != 0 || link_is_overtaken(ltype); }
bool routed(const run_state& s, int i) { return link_is_routed(s.ltype[i], s.nx[i]); }
int flat(const run_state& s, int j, int i) { return i * s.maxnodes_plus_one + j; }
bool lakes_on(const run_state& s) {
    return s.chan_lakes_on != 0 && s.num_lakes >= 1 && !s.SS_vol_lake.empty() && !s.SS_conc_vol_lake.empty() &&
           !s.SS_vol_chan_to_lake.empty() && !s.SS_vol_lake_to_chan.empty();
}
int lake_of_link(const run_state& s, int link) {
    const int lake = s.lake2link.empty() ? 0 : s.lake2link[link];
    return lake >= 1 && lake <= s.num_lakes ? lake : 0;
}

using face_end = wash_face_end;

// What receives the water leaving the last node of a link whose downstream
// link is `t`: node 1 of a routed link, a lake, or the outside; structures
// and links without nodes pass it on.
face_end end_below(const run_state& s, int t) {
    for (int hops = 0; t >= 1 && t <= s.links && hops <= s.links; ++hops) {
        if (lake_like(s.ltype[t])) {
            const int lake = lake_of_link(s, t);
            if (lake >= 1 && lakes_on(s)) return {0, 0, lake};
        } else if (routed(s, t)) {
            return {t, 1, 0};
        }
        t = s.dslink[t];
    }
    return {};
}

// Calls f(slot, water volume of the step through the face, upstream end,
// downstream end) for every face of the network, links in order.
template <class F>
void for_each_face(const run_state& s, F&& f) {
    for (int i = 1; i <= s.links; ++i) {
        if (routed(s, i)) {
            const int n = s.nx[i];
            for (int j = 1; j < n; ++j) f(flat(s, j, i), s.qp_vol_sed[j][i], face_end{i, j, 0}, face_end{i, j + 1, 0});
            f(flat(s, n, i), s.qp_vol_sed[n][i], face_end{i, n, 0}, end_below(s, s.dslink[i]));
        } else if ((s.ltype[i] & link_lake) && lakes_on(s)) {
            // A lake's water leaves over the structure below it.
            const int lake = lake_of_link(s, i), ds = s.dslink[i];
            if (lake < 1 || ds < 1 || !(s.ltype[ds] & link_structure)) continue;
            f(flat(s, 1, ds), s.qp_vol_sed[1][ds], face_end{0, 0, lake}, end_below(s, s.dslink[ds]));
        }
    }
}

template <class F>
void for_routed_nodes(const run_state& s, F&& f) {
    for (int i = 1; i <= s.links; ++i) {
        if (!routed(s, i)) continue;
        for (int j = 1; j <= s.nx[i]; ++j) f(j, i);
    }
}

double water_volume(const run_state& s, int j, int i) { return s.area[j][i] * s.node_spacing[i]; }  // m3

// A part of the channel step: the share of the step's face and lateral
// volumes it moves, and where its end lies between the water of the step's
// start (0) and end (1). The whole step is {1, 1}.
struct step_part {
    double share = 1.0;
    double end = 1.0;
};

// The water volume of node j of link i at the end of the part (m3): the
// routing moved the water at an even rate over the step, so the volume
// goes linearly from the step's start to its end.
double water_volume(const run_state& s, int j, int i, const step_part& part) {
    if (part.end >= 1.0 || s.area_old.empty()) return water_volume(s, j, i);
    const double a0 = s.area_old[j][i], a1 = s.area[j][i];
    return (a0 + part.end * (a1 - a0)) * s.node_spacing[i];
}

double end_mass(const run_state& s, const cube1& mass, const face_end& e, int k) {
    return e.lake ? s.SS_vol_lake[e.lake][k] : mass[e.node][e.link][k];
}
double end_conc(const run_state& s, const matrix1& conc, const face_end& e, int k) {
    return e.lake ? s.SS_conc_vol_lake[e.lake][k] : conc[flat(s, e.node, e.link)][k];
}
double& end_demand(run_state& s, const face_end& e, int k) {
    return e.lake ? s.wash_lake_demand[e.lake][k] : s.wash_node_demand[flat(s, e.node, e.link)][k];
}

void size_matrix(matrix1& m, int rows, int cols, const char* name) {
    if (m.empty() || m.rows() != rows || m.cols() != cols) alloc_double_matrix_named(rows, cols, m, name);
}

// The work arrays and the dry-node deposit, made at the run's first call.
void size_work_arrays(run_state& s) {
    const int K = s.num_fine_classes;
    const int rows = (s.links + 1) * s.maxnodes_plus_one;
    size_matrix(s.advect_flux, rows, K, "advect_flux");
    size_matrix(s.wash_part_flux, rows, K, "wash_part_flux");
    size_matrix(s.temp_flux, rows, K, "temp_flux");
    size_matrix(s.temp_conc, rows, K, "temp_conc");
    size_matrix(s.wash_node_demand, rows, K, "wash_node_demand");
    const cube1& w = s.ch_wash_vol;
    if (s.temp_mass.empty() || s.temp_mass.planes() != w.planes() || s.temp_mass.rows() != w.rows() ||
        s.temp_mass.cols() != w.cols())
        alloc_double_cube_named(w.planes(), w.rows(), w.cols(), s.temp_mass, "temp_mass");
    if (lakes_on(s)) size_matrix(s.wash_lake_demand, s.num_lakes, K, "wash_lake_demand");
    if (s.wash_deposited_at_dry_nodes.size() != K)
        alloc_double_vector(s.wash_deposited_at_dry_nodes, K, "wash_deposited_at_dry_nodes");
}

// The most water a part of the step may take from a node, as a share of
// what the node holds: the limit of the predictor-corrector's stability.
constexpr double most_part_courant = 1.0;
// The most parts a step is cut into; a node so nearly dry that it would
// need more gives what it holds, as the faces' limits allow.
constexpr int most_parts = 64;

// The parts the step needs: the largest share of its upwind node's water
// that a face passes in the step, over the limit, rounded up.
int wash_load_parts(const run_state& s) {
    double courant = 0;
    for_each_face(s, [&](int, double q, const face_end& up, const face_end& down) {
        const face_end& from = q > 0.0 ? up : down;
        if (q == 0.0 || from.lake || from.link == 0) return;
        double V = water_volume(s, from.node, from.link);
        if (!s.area_old.empty()) V = std::max(V, s.area_old[from.node][from.link] * s.node_spacing[from.link]);
        if (V > present) courant = std::max(courant, std::fabs(q) / V);
    });
    const double parts = std::ceil(courant / most_part_courant);
    return parts <= 1.0 ? 1 : parts >= most_parts ? most_parts : static_cast<int>(parts);
}

// Suspended volume, volumetric and mass concentration of lake `j` from its
// volumes; 0 for a lake without water.
void set_lake_concentrations(run_state& s, int j) {
    const double V = s.lake_volume[j];
    const bool wet = V > present;
    double volume = 0, conc_vol = 0, conc = 0;
    for (int k = 1; k <= s.num_fine_classes; ++k) {
        const int c = s.ov_sed->sed_class[k];
        const double cv = wet ? s.SS_vol_lake[j][k] / V : 0.0;
        s.SS_conc_vol_lake[j][k] = cv;
        if (!s.SS_conc_lake.empty()) s.SS_conc_lake[j][k] = cv * s.sed_mass_per_volume[c];  // g/m3
        volume += s.SS_vol_lake[j][k];
        conc_vol += cv;
        conc += cv * s.sed_mass_per_volume[c];
    }
    s.SS_vol_lake[j][0] = volume;
    s.SS_conc_vol_lake[j][0] = conc_vol;
    if (!s.SS_conc_lake.empty()) s.SS_conc_lake[j][0] = conc;
}

// The cells lake `j` holds now (those its list walks and `lake_mask` gives it).
template <class F>
void for_cells_of_lake(const run_state& s, int j, F&& f) {
    for_each_lake_cell(s, s.mask, s.lake_mask, j, [&](int cell) {
        if (s.lake_mask[cell] == j) f(cell);
    });
}

int count_lake_cells(const run_state& s, int j) {
    int n = 0;
    for_cells_of_lake(s, j, [&](int) { ++n; });
    return n;
}

// Moves `volume` of fine ordinal k out of lake j's suspension into the
// deposited pool of its `cells` cells, 1/cells each.
void settle(run_state& s, int j, int k, double volume, int cells) {
    if (!(volume > 0.0) || cells < 1) return;
    const int c = s.ov_sed->sed_class[k];
    s.SS_vol_lake[j][k] -= volume;
    if (!s.SS_vol_lake_settled.empty()) s.SS_vol_lake_settled[j][k] += volume;
    const double share = volume / cells;
    for_cells_of_lake(s, j, [&](int cell) { s.ov_sed->vol_sed[cell][c][3] += share; });
}

bool lake_sediment_ready(const run_state& s) {
    return lakes_on(s) && s.num_fine_classes >= 1 && s.ov_sed && !s.ov_sed->vol_sed.empty();
}

// The nodes' part of the lateral inflow and their concentrations, for one
// part of the step.
void prepare_nodes(run_state& s, const step_part& part) {
    const int K = s.num_fine_classes;
    const ivec1& cls = s.ov_sed->sed_class;
    const bool lateral = !s.qlat_sed.empty();
    for_routed_nodes(s, [&](int j, int i) {
        const double V = water_volume(s, j, i, part);
        double* const m = s.ch_wash_vol[j][i];
        double* const conc = s.SS_node_conc_vol[flat(s, j, i)];
        double sum = 0, conc_sum = 0;
        for (int k = 1; k <= K; ++k) {
            if (lateral) m[k] += part.share < 1.0 ? s.qlat_sed[j][i][cls[k]] * part.share : s.qlat_sed[j][i][cls[k]];
            conc[k] = V > present ? m[k] / V : 0.0;
            sum += m[k];
            conc_sum += conc[k];
        }
        m[0] = sum;
        conc[0] = conc_sum;
    });
}

// Lateral inflow of the nodes a lake has taken into that lake, and the
// lakes' concentrations.
void prepare_lakes(run_state& s) {
    const int K = s.num_fine_classes;
    const ivec1& cls = s.ov_sed->sed_class;
    const bool lateral = !s.qlat_sed.empty();
    if (!lakes_on(s)) return;
    // Nodes a lake has taken (beyond `nx`) hand their lateral inflow to the
    // lake, as their water does.
    if (lateral && !s.og_nx1.empty()) {
        for (int i = 1; i <= s.links; ++i) {
            if (s.ltype[i] & (link_lake | link_structure)) continue;
            for (int j = std::max(s.nx[i], 0) + 1; j <= s.og_nx1[i]; ++j) {
                for (int k = 1; k <= K; ++k) {
                    const double v = s.qlat_sed[j][i][cls[k]];
                    if (v == 0.0) continue;
                    const int lake = lake_of_taken_nodes(s, i);
                    if (lake < 1) {
                        s.wash_deposited_at_dry_nodes[k] += v;
                        s.wash_deposited_at_dry_nodes[0] += v;
                        continue;
                    }
                    s.SS_vol_lake[lake][k] += v;
                    if (v > 0.0) s.SS_vol_chan_to_lake[lake][k] += v;
                    else s.SS_vol_lake_to_chan[lake][k] -= v;
                }
            }
        }
    }
    for (int j = 1; j <= s.num_lakes; ++j) set_lake_concentrations(s, j);
}

// The face volumes of a part of the step moving `share` of the step's
// water (channel_contaminant_fluxes for the whole step).
void part_fluxes(run_state& s, const matrix1& conc, const cube1& mass, matrix1& flux, double share) {
    const int K = s.num_fine_classes;
    for_routed_nodes(s, [&](int j, int i) {
        double* const d = s.wash_node_demand[flat(s, j, i)];
        for (int k = 0; k <= K; ++k) d[k] = 0.0;
    });
    if (lakes_on(s))
        for (int j = 1; j <= s.num_lakes; ++j)
            for (int k = 0; k <= K; ++k) s.wash_lake_demand[j][k] = 0.0;

    // What each face asks of its upwind end.
    for_each_face(s, [&](int slot, double q, const face_end& up, const face_end& down) {
        if (share < 1.0) q *= share;
        for (int k = 1; k <= K; ++k) {
            double v = 0.0;
            if (q > 0.0) {
                v = std::max(q * end_conc(s, conc, up, k), 0.0);
                end_demand(s, up, k) += v;
            } else if (q < 0.0 && !down.outside()) {
                v = std::min(q * end_conc(s, conc, down, k), 0.0);
                end_demand(s, down, k) -= v;
            }
            flux[slot][k] = v;
        }
    });
    // An end asked for more than it holds gives all it holds, shared by demand.
    for_each_face(s, [&](int slot, double, const face_end& up, const face_end& down) {
        for (int k = 1; k <= K; ++k) {
            const double v = flux[slot][k];
            if (v == 0.0) continue;
            const face_end& giver = v > 0.0 ? up : down;
            const double demand = end_demand(s, giver, k);
            const double held = std::max(end_mass(s, mass, giver, k), 0.0);
            if (demand > held) flux[slot][k] = held > 0.0 ? v * (held / demand) : 0.0;
        }
    });
}

// The node update of a part of the step whose end lies at `end` of the
// step (channel_contaminant_update_mass for the whole step).
void part_update_mass(run_state& s, const matrix1& flux, matrix1& conc, cube1& mass, bool book_dry, double end) {
    const int K = s.num_fine_classes;
    const step_part part{1.0, end};
    for_each_face(s, [&](int slot, double, const face_end& up, const face_end& down) {
        for (int k = 1; k <= K; ++k) {
            const double v = flux[slot][k];
            if (up.link) mass[up.node][up.link][k] -= v;
            if (down.link) mass[down.node][down.link][k] += v;
        }
    });
    for_routed_nodes(s, [&](int j, int i) {
        const double V = water_volume(s, j, i, part);
        double* const m = mass[j][i];
        double* const c = conc[flat(s, j, i)];
        double sum = 0, conc_sum = 0;
        for (int k = 1; k <= K; ++k) {
            if (!(V > present)) {
                // A node without water keeps no suspended sediment: it lies
                // on the bed of the node.
                if (book_dry && m[k] > 0.0) {
                    s.wash_deposited_at_dry_nodes[k] += m[k];
                    s.wash_deposited_at_dry_nodes[0] += m[k];
                }
                m[k] = 0.0;
            } else if (m[k] < 0.0) {
                m[k] = 0.0;  // round-off of a store emptied by its faces
            }
            c[k] = V > present ? m[k] / V : 0.0;
            sum += m[k];
            conc_sum += c[k];
        }
        m[0] = sum;
        c[0] = conc_sum;
    });
}

}  // namespace

void channel_contaminant_prepare(run_state& s) {
    prepare_nodes(s, step_part{});
    prepare_lakes(s);
}

void channel_contaminant_fluxes(run_state& s, const matrix1& conc, const cube1& mass, matrix1& flux) {
    part_fluxes(s, conc, mass, flux, 1.0);
}

void channel_contaminant_update_mass(run_state& s, const matrix1& flux, matrix1& conc, cube1& mass,
                                     bool book_dry) {
    part_update_mass(s, flux, conc, mass, book_dry, 1.0);
}

void channel_contaminant_junctions(run_state& s) {
    if (!lakes_on(s)) return;
    const int K = s.num_fine_classes;
    for_each_face(s, [&](int slot, double, const face_end& up, const face_end& down) {
        for (int k = 1; k <= K; ++k) {
            const double v = s.advect_flux[slot][k];
            if (v == 0.0) continue;
            if (down.lake) {
                s.SS_vol_lake[down.lake][k] += v;
                if (v > 0.0) s.SS_vol_chan_to_lake[down.lake][k] += v;
                else s.SS_vol_lake_to_chan[down.lake][k] -= v;
            }
            if (up.lake) {
                s.SS_vol_lake[up.lake][k] -= v;
                if (v > 0.0) s.SS_vol_lake_to_chan[up.lake][k] += v;
                else s.SS_vol_chan_to_lake[up.lake][k] -= v;
            }
        }
    });
    if (s.sed_vol_overland_to_lake.empty()) return;
    const ivec1& cls = s.ov_sed->sed_class;
    for (int j = 1; j <= s.num_lakes; ++j)
        for (int k = 1; k <= K; ++k) s.SS_vol_lake[j][k] += s.sed_vol_overland_to_lake[j][cls[k]];
}

void channel_contaminant_store(run_state& s, double dt) {
    if (!lakes_on(s)) return;
    const int K = s.num_fine_classes;
    const bool cells_on = !s.ov_sed->vol_sed.empty() && !s.lake_mask.empty();
    for (int j = 1; j <= s.num_lakes; ++j) {
        const int n = cells_on ? count_lake_cells(s, j) : 0;
        if (!s.num_lake_cells.empty()) s.num_lake_cells[j] = n;
        const bool wet = s.lake_volume[j] > present;
        for (int k = 1; k <= K; ++k) {
            const int c = s.ov_sed->sed_class[k];
            const double held = std::max(s.SS_vol_lake[j][k], 0.0);
            const double swept = dt * s.settling_velocity[c] * s.lake_area[j];  // m3 of water cleared
            if (!s.volm.empty()) s.volm[k] = swept;
            const double settled = wet ? std::min(swept * s.SS_conc_vol_lake[j][k], held) : held;
            settle(s, j, k, settled, n);
        }
        set_lake_concentrations(s, j);
    }
}

void advect_channel_contaminants(run_state& s, double dt) {
    const int K = s.num_fine_classes;
    if (K < 1 || !s.ov_sed || s.ch_wash_vol.empty() || s.SS_node_conc_vol.empty() || s.links < 1) return;
    size_work_arrays(s);

    // The routing keeps each of its sub-steps within its stability limit;
    // the wash load, moved with the water of the whole step, keeps within
    // its own: a part of the step may pass at most the water its upwind
    // node holds. Longer steps are cut into equal parts, each moving its
    // share of the step's face and lateral volumes with the water the nodes
    // hold at its end.
    const int parts = wash_load_parts(s);
    prepare_lakes(s);
    const bool rates = dt > 0.0;
    if (!s.outlet_fine_rate.empty())
        for (int k = 0; k <= std::min(K, s.outlet_fine_rate.size()); ++k) s.outlet_fine_rate[k] = 0.0;
    for (int p = 1; p <= parts; ++p) {
        const step_part part{parts == 1 ? 1.0 : 1.0 / parts, p == parts ? 1.0 : static_cast<double>(p) / parts};
        prepare_nodes(s, part);
        for_routed_nodes(s, [&](int j, int i) {
            const int x = flat(s, j, i);
            for (int k = 0; k <= K; ++k) {
                s.temp_conc[x][k] = s.SS_node_conc_vol[x][k];
                s.temp_mass[j][i][k] = s.ch_wash_vol[j][i][k];
            }
        });
        // Predictor, corrector, and the mean of their face volumes.
        part_fluxes(s, s.SS_node_conc_vol, s.ch_wash_vol, s.temp_flux, part.share);
        part_update_mass(s, s.temp_flux, s.temp_conc, s.temp_mass, false, part.end);
        part_fluxes(s, s.temp_conc, s.temp_mass, s.wash_part_flux, part.share);
        for_each_face(s, [&](int slot, double, const face_end&, const face_end&) {
            for (int k = 1; k <= K; ++k)
                s.wash_part_flux[slot][k] = (s.temp_flux[slot][k] + s.wash_part_flux[slot][k]) * 0.5;
        });
        part_update_mass(s, s.wash_part_flux, s.SS_node_conc_vol, s.ch_wash_vol, true, part.end);
        // The step's face volumes: the sum of its parts'.
        for_each_face(s, [&](int slot, double, const face_end&, const face_end&) {
            double* const step = s.advect_flux[slot];
            const double* const part_volume = s.wash_part_flux[slot];
            for (int k = 1; k <= K; ++k) step[k] = p == 1 ? part_volume[k] : step[k] + part_volume[k];
        });
    }
    for_each_face(s, [&](int slot, double, const face_end&, const face_end& down) {
        double rate_sum = 0;
        for (int k = 1; k <= K; ++k) {
            const double rate = rates ? s.advect_flux[slot][k] / dt : 0.0;  // m3/s
            if (!s.qsmax.empty()) s.qsmax[slot][k] = rate;
            rate_sum += rate;
            if (down.outside() && !s.outlet_fine_rate.empty()) s.outlet_fine_rate[k] += rate;
        }
        if (!s.qsmax.empty()) s.qsmax[slot][0] = rate_sum;
    });
    if (!s.outlet_fine_rate.empty()) {
        double sum = 0;
        for (int k = 1; k <= K; ++k) sum += s.outlet_fine_rate[k];
        s.outlet_fine_rate[0] = sum;
    }

    if (!s.chan_sed_conc.empty()) {
        for_routed_nodes(s, [&](int j, int i) {
            const double V = water_volume(s, j, i);
            double* const g = s.chan_sed_conc[flat(s, j, i)];
            double sum = 0;
            for (int k = 1; k <= K; ++k) {
                const int c = s.ov_sed->sed_class[k];
                g[c] = V > present ? s.ch_wash_vol[j][i][k] * s.sed_mass_per_volume[c] / V : 0.0;  // g/m3
                sum += g[c];
            }
            g[0] = sum;
        });
    }
    // The lakes take the step's exchange first and settle after it, so that a
    // lake settles at most what it holds at the step's end.
    if (lakes_on(s)) {
        channel_contaminant_junctions(s);
        channel_contaminant_store(s, dt);
    }
}

wash_load_storage channel_wash_load_storage(const run_state& s, int k) {
    wash_load_storage out;
    const int K = s.num_fine_classes;
    const int first = k >= 1 ? k : 1, last = k >= 1 ? std::min(k, K) : K;
    if (!s.ch_wash_vol.empty())
        for_routed_nodes(s, [&](int j, int i) {
            for (int m = first; m <= last; ++m) out.nodes += s.ch_wash_vol[j][i][m];
        });
    if (lakes_on(s))
        for (int j = 1; j <= s.num_lakes; ++j)
            for (int m = first; m <= last; ++m) out.lakes += s.SS_vol_lake[j][m];
    if (s.wash_deposited_at_dry_nodes.size() >= last)
        for (int m = first; m <= last; ++m) out.dry_deposit += s.wash_deposited_at_dry_nodes[m];
    return out;
}

void list_wash_load_faces(const run_state& s, std::vector<wash_face>& faces) {
    faces.clear();
    for_each_face(s, [&](int slot, double, const face_end& up, const face_end& down) {
        faces.push_back({slot, up, down});
    });
}

void move_cell_sediment_into_lake(run_state& s, int lake, int cell) {
    if (!s.soil_erosion_given || !s.ov_sed || s.ov_sed->vol_sed.empty()) return;
    const bool to_lake = !s.sed_vol_overland_to_lake.empty() && lake >= 1;
    for (int c = 1; c <= s.num_sed; ++c) {
        double* const pools = s.ov_sed->vol_sed[cell][c];
        const double x = pools[2];  // suspended, m3
        if (x == 0.0) continue;
        const bool sand = !s.sand.empty() && s.sand[c] != 0;
        if (sand || !to_lake) pools[3] += x;  // settles where it is, now the lake bed
        else s.sed_vol_overland_to_lake[lake][c] += x;
        pools[2] = 0.0;
    }
}

void lake_sediment_after_evaporation(run_state& s) {
    if (!lake_sediment_ready(s)) return;
    const bool cells_on = !s.lake_mask.empty();
    for (int j = 1; j <= s.num_lakes; ++j) {
        if (!(s.lake_volume[j] > present) && cells_on) {
            const int n = count_lake_cells(s, j);
            for (int k = 1; k <= s.num_fine_classes; ++k) settle(s, j, k, std::max(s.SS_vol_lake[j][k], 0.0), n);
        }
        set_lake_concentrations(s, j);
    }
}

}  // namespace zavro
