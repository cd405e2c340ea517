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

#include "channel/channel_lake_cells.hpp"
#include "channel/channel_lake_data.hpp"
#include "channel/channel_routing.hpp"
#include "quality/channel_sediment_state.hpp"
#include "quality/sediment_state.hpp"

namespace zavro {

namespace {

constexpr double present = 1e-16;  // a water volume (m3) above this holds sediment

bool lake_like(int ltype) { return (ltype & link_lake) != 0 || link_is_overtaken(ltype); }
bool routed(const channel_state& c, int i) { return link_is_routed(c.ltype[i], c.nx[i]); }
int flat(const channel_state& c, int j, int i) { return i * c.maxnodes_plus_one + j; }
bool lakes_on(const wash_load_view& s) {
    const channel_sediment_state& w = s.chan_sed;
    return s.chan_lakes_on != 0 && s.channel.num_lakes >= 1 && !w.SS_vol_lake.empty() &&
           !w.SS_conc_vol_lake.empty() && !w.SS_vol_chan_to_lake.empty() && !w.SS_vol_lake_to_chan.empty();
}
int lake_of_link(const wash_load_view& s, int link) {
    const int lake = s.lakes.lake2link.empty() ? 0 : s.lakes.lake2link[link];
    return lake >= 1 && lake <= s.channel.num_lakes ? lake : 0;
}

using face_end = wash_face_end;

// What receives the water leaving the last node of a link whose downstream
// link is `t`: node 1 of a routed link, a lake, or the outside; structures
// and links without nodes pass it on.
face_end end_below(const wash_load_view& s, int t) {
    const channel_state& c = s.channel;
    for (int hops = 0; t >= 1 && t <= c.links && hops <= c.links; ++hops) {
        if (lake_like(c.ltype[t])) {
            const int lake = lake_of_link(s, t);
            if (lake >= 1 && lakes_on(s)) return {0, 0, lake};
        } else if (routed(c, t)) {
            return {t, 1, 0};
        }
        t = c.dslink[t];
    }
    return {};
}

// Calls f(slot, water volume of the step through the face, upstream end,
// downstream end) for every face of the network, links in order.
template <class F>
void for_each_face(const wash_load_view& s, F&& f) {
    const channel_state& c = s.channel;
    for (int i = 1; i <= c.links; ++i) {
        if (routed(c, i)) {
            const int n = c.nx[i];
            for (int j = 1; j < n; ++j) f(flat(c, j, i), c.qp_vol_sed[j][i], face_end{i, j, 0}, face_end{i, j + 1, 0});
            f(flat(c, n, i), c.qp_vol_sed[n][i], face_end{i, n, 0}, end_below(s, c.dslink[i]));
        } else if ((c.ltype[i] & link_lake) && lakes_on(s)) {
            // A lake's water leaves over the structure below it.
            const int lake = lake_of_link(s, i), ds = c.dslink[i];
            if (lake < 1 || ds < 1 || !(c.ltype[ds] & link_structure)) continue;
            f(flat(c, 1, ds), c.qp_vol_sed[1][ds], face_end{0, 0, lake}, end_below(s, c.dslink[ds]));
        }
    }
}

double water_volume(const channel_state& c, int j, int i) { return c.area[j][i] * c.node_spacing[i]; }  // m3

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
double water_volume(const channel_state& c, int j, int i, const step_part& part) {
    if (part.end >= 1.0 || c.area_old.empty()) return water_volume(c, j, i);
    const double a0 = c.area_old[j][i], a1 = c.area[j][i];
    return (a0 + part.end * (a1 - a0)) * c.node_spacing[i];
}

double end_mass(const wash_load_view& s, const cube1& mass, const face_end& e, int k) {
    return e.lake ? s.chan_sed.SS_vol_lake[e.lake][k] : mass[e.node][e.link][k];
}
double end_conc(const wash_load_view& s, const matrix1& conc, const face_end& e, int k) {
    return e.lake ? s.chan_sed.SS_conc_vol_lake[e.lake][k] : conc[flat(s.channel, e.node, e.link)][k];
}
double& end_demand(const wash_load_view& s, const face_end& e, int k) {
    return e.lake ? s.chan_sed.wash_lake_demand[e.lake][k]
                  : s.chan_sed.wash_node_demand[flat(s.channel, e.node, e.link)][k];
}

void size_matrix(matrix1& m, int rows, int cols, const char* name) {
    if (m.empty() || m.rows() != rows || m.cols() != cols) alloc_double_matrix_named(rows, cols, m, name);
}

// The work arrays and the dry-node deposit, made at the run's first call.
void size_work_arrays(const wash_load_view& s) {
    channel_sediment_state& cs = s.chan_sed;
    const int K = s.sed.num_fine_classes;
    const int rows = (s.channel.links + 1) * s.channel.maxnodes_plus_one;
    size_matrix(cs.advect_flux, rows, K, "advect_flux");
    size_matrix(cs.wash_part_flux, rows, K, "wash_part_flux");
    size_matrix(cs.temp_flux, rows, K, "temp_flux");
    size_matrix(cs.temp_conc, rows, K, "temp_conc");
    size_matrix(cs.wash_node_demand, rows, K, "wash_node_demand");
    const cube1& w = cs.ch_wash_vol;
    if (cs.temp_mass.empty() || cs.temp_mass.planes() != w.planes() || cs.temp_mass.rows() != w.rows() ||
        cs.temp_mass.cols() != w.cols())
        alloc_double_cube_named(w.planes(), w.rows(), w.cols(), cs.temp_mass, "temp_mass");
    if (lakes_on(s)) {
        size_matrix(cs.wash_lake_demand, s.channel.num_lakes, K, "wash_lake_demand");
        size_matrix(cs.wash_lake_start, s.channel.num_lakes, K, "wash_lake_start");
    }
    if (cs.wash_deposited_at_dry_nodes.size() != K)
        alloc_double_vector(cs.wash_deposited_at_dry_nodes, K, "wash_deposited_at_dry_nodes");
}

// The most water a part of the step may take from a node, as a share of
// what the node holds: the limit of the predictor-corrector's stability.
constexpr double most_part_courant = 1.0;
// The most parts a step is cut into; a node so nearly dry that it would
// need more gives what it holds, as the faces' limits allow.
constexpr int most_parts = 64;

// The parts the step needs: the largest share of its upwind node's water
// that a face passes in the step, over the limit, rounded up.
int wash_load_parts(const wash_load_view& s) {
    const channel_state& c = s.channel;
    double courant = 0;
    for_each_face(s, [&](int, double q, const face_end& up, const face_end& down) {
        const face_end& from = q > 0.0 ? up : down;
        if (q == 0.0 || from.lake || from.link == 0) return;
        double V = water_volume(c, from.node, from.link);
        if (!c.area_old.empty()) V = std::max(V, c.area_old[from.node][from.link] * c.node_spacing[from.link]);
        if (V > present) courant = std::max(courant, std::fabs(q) / V);
    });
    const double parts = std::ceil(courant / most_part_courant);
    return parts <= 1.0 ? 1 : parts >= most_parts ? most_parts : static_cast<int>(parts);
}

// Suspended volume, volumetric and mass concentration of lake `j` from its
// volumes; 0 for a lake without water.
void set_lake_concentrations(const wash_load_view& s, int j) {
    channel_sediment_state& w = s.chan_sed;
    const double V = s.lakes.lake_volume[j];
    const bool wet = V > present;
    double volume = 0, conc_vol = 0, conc = 0;
    for (int k = 1; k <= s.sed.num_fine_classes; ++k) {
        const int c = s.sed.ov_sed->sed_class[k];
        const double cv = wet ? w.SS_vol_lake[j][k] / V : 0.0;
        w.SS_conc_vol_lake[j][k] = cv;
        if (!w.SS_conc_lake.empty()) w.SS_conc_lake[j][k] = cv * s.sed.sed_mass_per_volume[c];  // g/m3
        volume += w.SS_vol_lake[j][k];
        conc_vol += cv;
        conc += cv * s.sed.sed_mass_per_volume[c];
    }
    w.SS_vol_lake[j][0] = volume;
    w.SS_conc_vol_lake[j][0] = conc_vol;
    if (!w.SS_conc_lake.empty()) w.SS_conc_lake[j][0] = conc;
}

// The cells lake `j` holds now (those its list walks and `lake_mask` gives it).
template <class F>
void for_cells_of_lake(const wash_load_view& s, int j, F&& f) {
    for_each_lake_cell(s.lakes, s.mask, s.lake_mask, j, [&](int cell) {
        if (s.lake_mask[cell] == j) f(cell);
    });
}

int count_lake_cells(const wash_load_view& s, int j) {
    int n = 0;
    for_cells_of_lake(s, j, [&](int) { ++n; });
    return n;
}

// Moves `volume` of fine ordinal k out of lake j's suspension into the
// deposited pool of its `cells` cells, 1/cells each.
void settle(const wash_load_view& s, int j, int k, double volume, int cells) {
    if (!(volume > 0.0) || cells < 1) return;
    channel_sediment_state& w = s.chan_sed;
    const int c = s.sed.ov_sed->sed_class[k];
    w.SS_vol_lake[j][k] -= volume;
    if (!w.SS_vol_lake_settled.empty()) w.SS_vol_lake_settled[j][k] += volume;
    const double share = volume / cells;
    for_cells_of_lake(s, j, [&](int cell) { s.sed.ov_sed->vol_sed[cell][c][3] += share; });
}

bool lake_sediment_ready(const wash_load_view& s) {
    return lakes_on(s) && s.sed.num_fine_classes >= 1 && s.sed.ov_sed && !s.sed.ov_sed->vol_sed.empty();
}

// Adds the nodes' part of the step's lateral inflow to the suspended
// volumes `mass` (`share` of the step's).
void add_lateral(const wash_load_view& s, cube1& mass, double share) {
    channel_sediment_state& w = s.chan_sed;
    if (w.qlat_sed.empty()) return;
    const int K = s.sed.num_fine_classes;
    const ivec1& cls = s.sed.ov_sed->sed_class;
    for_routed_nodes(s.channel, [&](int j, int i) {
        double* const m = mass[j][i];
        double sum = 0;
        for (int k = 1; k <= K; ++k) {
            m[k] += share < 1.0 ? w.qlat_sed[j][i][cls[k]] * share : w.qlat_sed[j][i][cls[k]];
            sum += m[k];
        }
        m[0] = sum;
    });
}

// The nodes' volumetric concentrations from their suspended volumes and the
// water they hold at `at` of the step (0 its start, 1 its end).
void node_concentrations(const wash_load_view& s, double at) {
    const channel_state& c = s.channel;
    channel_sediment_state& w = s.chan_sed;
    const int K = s.sed.num_fine_classes;
    const step_part part{1.0, at};
    for_routed_nodes(c, [&](int j, int i) {
        const double V = water_volume(c, j, i, part);
        const double* const m = w.ch_wash_vol[j][i];
        double* const conc = w.SS_node_conc_vol[flat(c, j, i)];
        double conc_sum = 0;
        for (int k = 1; k <= K; ++k) {
            conc[k] = V > present ? m[k] / V : 0.0;
            conc_sum += conc[k];
        }
        conc[0] = conc_sum;
    });
}

// Lateral inflow of the nodes a lake has taken into that lake, and the
// lakes' concentrations.
void prepare_lakes(const wash_load_view& s) {
    const channel_state& c = s.channel;
    channel_sediment_state& w = s.chan_sed;
    const int K = s.sed.num_fine_classes;
    const ivec1& cls = s.sed.ov_sed->sed_class;
    const bool lateral = !w.qlat_sed.empty();
    if (!lakes_on(s)) return;
    // Nodes a lake has taken (beyond `nx`) hand their lateral inflow to the
    // lake, as their water does.
    if (lateral && !c.og_nx1.empty()) {
        for (int i = 1; i <= c.links; ++i) {
            if (c.ltype[i] & (link_lake | link_structure)) continue;
            for (int j = std::max(c.nx[i], 0) + 1; j <= c.og_nx1[i]; ++j) {
                for (int k = 1; k <= K; ++k) {
                    const double v = w.qlat_sed[j][i][cls[k]];
                    if (v == 0.0) continue;
                    const int lake = lake_of_taken_nodes(c, s.lakes.lake2link, i);
                    if (lake < 1) {
                        w.wash_deposited_at_dry_nodes[k] += v;
                        w.wash_deposited_at_dry_nodes[0] += v;
                        continue;
                    }
                    w.SS_vol_lake[lake][k] += v;
                    if (v > 0.0) w.SS_vol_chan_to_lake[lake][k] += v;
                    else w.SS_vol_lake_to_chan[lake][k] -= v;
                }
            }
        }
    }
    for (int j = 1; j <= c.num_lakes; ++j) set_lake_concentrations(s, j);
}

// The face volumes of a part of the step moving `share` of the step's
// water (channel_contaminant_fluxes for the whole step).
void part_fluxes(const wash_load_view& s, const matrix1& conc, const cube1& mass, matrix1& flux, double share) {
    const channel_state& c = s.channel;
    channel_sediment_state& w = s.chan_sed;
    const int K = s.sed.num_fine_classes;
    for_routed_nodes(c, [&](int j, int i) {
        double* const d = w.wash_node_demand[flat(c, j, i)];
        for (int k = 0; k <= K; ++k) d[k] = 0.0;
    });
    if (lakes_on(s))
        for (int j = 1; j <= c.num_lakes; ++j)
            for (int k = 0; k <= K; ++k) w.wash_lake_demand[j][k] = 0.0;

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

// The node update of a part of the step: its share of the lateral inflow
// and the face volumes `flux`, and the concentrations with the water of the
// part's end.
void part_update_mass(const wash_load_view& s, const matrix1& flux, matrix1& conc, cube1& mass, bool book_dry,
                      const step_part& part) {
    const channel_state& ch = s.channel;
    channel_sediment_state& w = s.chan_sed;
    const int K = s.sed.num_fine_classes;
    add_lateral(s, mass, part.share);
    for_each_face(s, [&](int slot, double, const face_end& up, const face_end& down) {
        for (int k = 1; k <= K; ++k) {
            const double v = flux[slot][k];
            if (up.link) mass[up.node][up.link][k] -= v;
            if (down.link) mass[down.node][down.link][k] += v;
        }
    });
    for_routed_nodes(ch, [&](int j, int i) {
        const double V = water_volume(ch, j, i, part);
        double* const m = mass[j][i];
        double* const c = conc[flat(ch, j, i)];
        double sum = 0, conc_sum = 0;
        for (int k = 1; k <= K; ++k) {
            if (!(V > present)) {
                // A node without water keeps no suspended sediment: it lies
                // on the bed of the node.
                if (book_dry && m[k] > 0.0) {
                    w.wash_deposited_at_dry_nodes[k] += m[k];
                    w.wash_deposited_at_dry_nodes[0] += m[k];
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

void channel_contaminant_fluxes(const wash_load_view& s, const matrix1& conc, const cube1& mass, matrix1& flux) {
    part_fluxes(s, conc, mass, flux, 1.0);
}

void channel_contaminant_junctions(const wash_load_view& s) {
    if (!lakes_on(s)) return;
    channel_sediment_state& w = s.chan_sed;
    const int K = s.sed.num_fine_classes;
    for_each_face(s, [&](int slot, double, const face_end& up, const face_end& down) {
        for (int k = 1; k <= K; ++k) {
            const double v = w.advect_flux[slot][k];
            if (v == 0.0) continue;
            if (down.lake) {
                w.SS_vol_lake[down.lake][k] += v;
                if (v > 0.0) w.SS_vol_chan_to_lake[down.lake][k] += v;
                else w.SS_vol_lake_to_chan[down.lake][k] -= v;
            }
            if (up.lake) {
                w.SS_vol_lake[up.lake][k] -= v;
                if (v > 0.0) w.SS_vol_lake_to_chan[up.lake][k] += v;
                else w.SS_vol_chan_to_lake[up.lake][k] -= v;
            }
        }
    });
    if (w.sed_vol_overland_to_lake.empty()) return;
    const ivec1& cls = s.sed.ov_sed->sed_class;
    for (int j = 1; j <= s.channel.num_lakes; ++j)
        for (int k = 1; k <= K; ++k) w.SS_vol_lake[j][k] += w.sed_vol_overland_to_lake[j][cls[k]];
}

namespace {

// The volume a lake settles in a step of `a` = settling velocity x step /
// mean depth (swept volume over lake volume) that began the step holding
// `start` and now, after the step's exchange, holds `held` (m3). Settling
// drains the suspension at the rate a / step, so over the step what the
// lake held at its start keeps exp(-a) of itself, and the net exchange
// `held` - `start`, arriving at an even rate, keeps (1 - exp(-a)) / a: the
// exact solution of that store, where the swept volume times the
// concentration is its first-order form. At most what it holds.
double settled_in_step(double start, double held, double a) {
    if (!(a > 0.0)) return 0.0;
    const double lost = -std::expm1(-a);  // share of the start's load that settles
    const double exchange = held - start;
    const double settled = start * lost + exchange * (1.0 - lost / a);
    return std::clamp(settled, 0.0, held);
}

// Settling of every lake over `dt` seconds; `start`, when given, holds the
// lakes' suspended volumes at the step's start (without it, all the lake
// holds counts as held from the start).
void settle_lakes(const wash_load_view& s, double dt, const matrix1* start) {
    channel_sediment_state& w = s.chan_sed;
    const int K = s.sed.num_fine_classes;
    const bool cells_on = !s.sed.ov_sed->vol_sed.empty() && !s.lake_mask.empty();
    for (int j = 1; j <= s.channel.num_lakes; ++j) {
        const int n = cells_on ? count_lake_cells(s, j) : 0;
        if (!w.num_lake_cells.empty()) w.num_lake_cells[j] = n;
        const double V = s.lakes.lake_volume[j];  // m3
        const bool wet = V > present;
        for (int k = 1; k <= K; ++k) {
            const int c = s.sed.ov_sed->sed_class[k];
            const double held = std::max(w.SS_vol_lake[j][k], 0.0);
            const double swept = dt * s.sed.settling_velocity[c] * s.lakes.lake_area[j];  // m3 of water cleared
            if (!w.volm.empty()) w.volm[k] = swept;
            const double from_start = start ? std::max((*start)[j][k], 0.0) : held;
            const double settled = wet ? settled_in_step(from_start, held, swept / V) : held;
            settle(s, j, k, settled, n);
        }
        set_lake_concentrations(s, j);
    }
}

}  // namespace

void advect_channel_contaminants(const wash_load_view& s, double dt) {
    const channel_state& c = s.channel;
    channel_sediment_state& w = s.chan_sed;
    const int K = s.sed.num_fine_classes;
    if (K < 1 || !s.sed.ov_sed || w.ch_wash_vol.empty() || w.SS_node_conc_vol.empty() || c.links < 1) return;
    size_work_arrays(s);

    // The routing keeps each of its sub-steps within its stability limit;
    // the wash load, moved with the water of the whole step, keeps within
    // its own: a part of the step may pass at most the water its upwind
    // node holds. Longer steps are cut into equal parts, each moving its
    // share of the step's face and lateral volumes with the water the nodes
    // hold at its end.
    const int parts = wash_load_parts(s);
    const bool lakes = lakes_on(s);
    if (lakes)
        for (int j = 1; j <= c.num_lakes; ++j)
            for (int k = 0; k <= K; ++k) w.wash_lake_start[j][k] = w.SS_vol_lake[j][k];
    prepare_lakes(s);
    const bool rates = dt > 0.0;
    if (!w.outlet_fine_rate.empty())
        for (int k = 0; k <= std::min(K, w.outlet_fine_rate.size()); ++k) w.outlet_fine_rate[k] = 0.0;
    for (int p = 1; p <= parts; ++p) {
        const step_part part{parts == 1 ? 1.0 : 1.0 / parts, p == parts ? 1.0 : static_cast<double>(p) / parts};
        // The slopes of the part's start: its stores over the water the
        // nodes hold then.
        node_concentrations(s, static_cast<double>(p - 1) / parts);
        for_routed_nodes(c, [&](int j, int i) {
            const int x = flat(c, j, i);
            for (int k = 0; k <= K; ++k) {
                w.temp_conc[x][k] = w.SS_node_conc_vol[x][k];
                w.temp_mass[j][i][k] = w.ch_wash_vol[j][i][k];
            }
        });
        // Predictor, corrector, and the mean of their face volumes. The
        // lateral inflow enters at an even rate over the part, as the water
        // that brings it: both stages add it, and neither the predictor's
        // slope nor the store its faces may draw on holds it yet (added
        // before the predictor, it would leave as if it had been in the
        // node from the part's start: a step-long lead of the load).
        part_fluxes(s, w.SS_node_conc_vol, w.ch_wash_vol, w.temp_flux, part.share);
        part_update_mass(s, w.temp_flux, w.temp_conc, w.temp_mass, false, part);
        part_fluxes(s, w.temp_conc, w.temp_mass, w.wash_part_flux, part.share);
        for_each_face(s, [&](int slot, double, const face_end&, const face_end&) {
            for (int k = 1; k <= K; ++k)
                w.wash_part_flux[slot][k] = (w.temp_flux[slot][k] + w.wash_part_flux[slot][k]) * 0.5;
        });
        part_update_mass(s, w.wash_part_flux, w.SS_node_conc_vol, w.ch_wash_vol, true, part);
        // The step's face volumes: the sum of its parts'.
        for_each_face(s, [&](int slot, double, const face_end&, const face_end&) {
            double* const step = w.advect_flux[slot];
            const double* const part_volume = w.wash_part_flux[slot];
            for (int k = 1; k <= K; ++k) step[k] = p == 1 ? part_volume[k] : step[k] + part_volume[k];
        });
    }
    for_each_face(s, [&](int slot, double, const face_end&, const face_end& down) {
        double rate_sum = 0;
        for (int k = 1; k <= K; ++k) {
            const double rate = rates ? w.advect_flux[slot][k] / dt : 0.0;  // m3/s
            if (!w.qsmax.empty()) w.qsmax[slot][k] = rate;
            rate_sum += rate;
            if (down.outside() && !w.outlet_fine_rate.empty()) w.outlet_fine_rate[k] += rate;
        }
        if (!w.qsmax.empty()) w.qsmax[slot][0] = rate_sum;
    });
    if (!w.outlet_fine_rate.empty()) {
        double sum = 0;
        for (int k = 1; k <= K; ++k) sum += w.outlet_fine_rate[k];
        w.outlet_fine_rate[0] = sum;
    }

    if (!w.chan_sed_conc.empty()) {
        for_routed_nodes(c, [&](int j, int i) {
            const double V = water_volume(c, j, i);
            double* const g = w.chan_sed_conc[flat(c, j, i)];
            double sum = 0;
            for (int k = 1; k <= K; ++k) {
                const int cls = s.sed.ov_sed->sed_class[k];
                g[cls] = V > present ? w.ch_wash_vol[j][i][k] * s.sed.sed_mass_per_volume[cls] / V : 0.0;  // g/m3
                sum += g[cls];
            }
            g[0] = sum;
        });
    }
    // The lakes take the step's exchange first and settle after it, so that a
    // lake settles at most what it holds at the step's end; what settles is
    // that of the step's start and of the exchange spread over the step.
    if (lakes) {
        channel_contaminant_junctions(s);
        settle_lakes(s, dt, &w.wash_lake_start);
    }
}

wash_load_storage channel_wash_load_storage(const wash_load_view& s, int k) {
    const channel_sediment_state& w = s.chan_sed;
    wash_load_storage out;
    const int K = s.sed.num_fine_classes;
    const int first = k >= 1 ? k : 1, last = k >= 1 ? std::min(k, K) : K;
    if (!w.ch_wash_vol.empty())
        for_routed_nodes(s.channel, [&](int j, int i) {
            for (int m = first; m <= last; ++m) out.nodes += w.ch_wash_vol[j][i][m];
        });
    if (lakes_on(s))
        for (int j = 1; j <= s.channel.num_lakes; ++j)
            for (int m = first; m <= last; ++m) out.lakes += w.SS_vol_lake[j][m];
    if (w.wash_deposited_at_dry_nodes.size() >= last)
        for (int m = first; m <= last; ++m) out.dry_deposit += w.wash_deposited_at_dry_nodes[m];
    return out;
}

void list_wash_load_faces(const wash_load_view& s, std::vector<wash_face>& faces) {
    faces.clear();
    for_each_face(s, [&](int slot, double, const face_end& up, const face_end& down) {
        faces.push_back({slot, up, down});
    });
}

void move_cell_sediment_into_lake(const wash_load_view& s, int soil_erosion_given, int lake, int cell) {
    overland_sediment* const ov = s.sed.ov_sed.get();
    if (!soil_erosion_given || !ov || ov->vol_sed.empty()) return;
    matrix1& to_lakes = s.chan_sed.sed_vol_overland_to_lake;
    const bool to_lake = !to_lakes.empty() && lake >= 1;
    for (int c = 1; c <= s.sed.num_sed; ++c) {
        double* const pools = ov->vol_sed[cell][c];
        const double x = pools[2];  // suspended, m3
        if (x == 0.0) continue;
        const bool sand = !s.sed.sand.empty() && s.sed.sand[c] != 0;
        if (sand || !to_lake) pools[3] += x;  // settles where it is, now the lake bed
        else to_lakes[lake][c] += x;
        pools[2] = 0.0;
    }
}

void lake_sediment_after_evaporation(const wash_load_view& s) {
    if (!lake_sediment_ready(s)) return;
    const bool cells_on = !s.lake_mask.empty();
    for (int j = 1; j <= s.channel.num_lakes; ++j) {
        if (!(s.lakes.lake_volume[j] > present) && cells_on) {
            const int n = count_lake_cells(s, j);
            for (int k = 1; k <= s.sed.num_fine_classes; ++k)
                settle(s, j, k, std::max(s.chan_sed.SS_vol_lake[j][k], 0.0), n);
        }
        set_lake_concentrations(s, j);
    }
}

}  // namespace zavro
