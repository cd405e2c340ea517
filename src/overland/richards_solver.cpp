// The one-dimensional Richards soil column under every cell.
#include "overland/richards_solver.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>

#include "core/base/cell_chunks.hpp"
#include "core/base/error_state.hpp"
#include "overland/richards_soil_law.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;
constexpr double first_saturated_substep = 0.001388888888888889;  // 5 s, h
constexpr double limited_substep = 0.02;                          // h
constexpr double converged_percent = 0.1;  // largest relative head change, %

// Warnings of the column step: a face flux or a water content that is not a number.
constexpr int code_content_not_number = 160;
constexpr int code_flux_not_number = 161;

bool holds_head(const int* boundary_type, int k) {
    if (boundary_type == nullptr) return false;
    const int type = boundary_type[k];
    return type == 2 || type == 3 || type == 9;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The memo of node 0 of cell k's column; its nodes follow.
richards_node_memo* memo_of(richards_columns& c, int k) {
    return c.node_memo.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(c.max_nodes + 1);
}

// Kr and Cw of nodes 1..N of cell k (node 0 takes node 1's), as
// richards_hydraulics_brooks_corey and richards_hydraulics_haverkamp give
// them, from the memo where a node's arguments are unchanged.
void update_hydraulics(richards_columns& c, int k) {
    const int option = c.richards_c_option;
    if (option != richards_brooks_corey && option != richards_haverkamp) return;
    const int n = c.numcells[k];
    const double* h = c.PHEAD[k];
    double* theta = c.THETA[k];
    double* kr = c.KHEAD[k];
    double* cw = c.WATCAP[k];
    richards_node_memo* memo = memo_of(c, k);
    for (int l = 1; l <= n; ++l) {
        richards_node_memo& m = memo[l];
        const std::uint64_t hb = bits(h[l]);
        // The Haverkamp law does not read the content.
        const std::uint64_t tb = option == richards_brooks_corey ? bits(theta[l]) : 0;
        if (!m.hydraulics_known || m.hydraulics_h != hb || m.hydraulics_theta != tb) {
            m.hydraulics = option == richards_brooks_corey
                               ? brooks_corey_hydraulics_of(c, k, l, h[l], theta[l], m.junction)
                               : haverkamp_hydraulics_of(c, k, l, h[l]);
            m.hydraulics_h = hb;
            m.hydraulics_theta = tb;
            m.hydraulics_known = true;
        }
        kr[l] = m.hydraulics.kr;
        cw[l] = m.hydraulics.cw;
        if (option == richards_haverkamp && h[l] >= 0.0) theta[l] = c.THETAS[k][l];
    }
    kr[0] = kr[1];
    cw[0] = cw[1];
}

// head_from_moisture of node l of cell k, from the memo where its content is unchanged. A head
// on the Brooks-Corey power law leaves its Kr and Cw in the memo too, for update_hydraulics to
// find at that head and content. Inlined into the node loops that call it for every node and
// iteration: as a call, the column's row pointers and the memo's address were fetched again for
// each node (about 2 % of the Richards storm).
[[gnu::always_inline]] inline void update_head(richards_columns& c, int k, int l, int kind) {
    richards_node_memo& m = memo_of(c, k)[l];
    const double theta = c.THETA[k][l];
    if (!m.head_known || m.head_theta != bits(theta)) {
        std::optional<node_hydraulics> power_law;
        m.head_defined = head_of_content(c, k, l, kind, theta, m.head, m.junction, &power_law);
        m.head_theta = bits(theta);
        m.head_known = true;
        if (m.head_defined && power_law) {
            m.hydraulics = *power_law;
            m.hydraulics_h = bits(m.head);
            m.hydraulics_theta = bits(theta);
            m.hydraulics_known = true;
        }
    }
    if (m.head_defined) c.PHEAD[k][l] = m.head;
}

// moisture_from_head of node l of cell k, from the memo where its head is unchanged.
void update_content(richards_columns& c, int k, int l, int kind) {
    richards_node_memo& m = memo_of(c, k)[l];
    const double h = c.PHEAD[k][l];
    if (!m.content_known || m.content_h != bits(h)) {
        m.content = content_of_head(c, k, l, kind, h, m.junction);
        m.content_h = bits(h);
        m.content_known = true;
    }
    c.THETA[k][l] = m.content;
}

// Solves the implicit step over s hours with face conductivities K for the
// heads of nodes 1..n-1, left in the work's D. Each row is eliminated as soon
// as it is assembled (the Thomas algorithm of solve_tridiagonal, the same
// operations in the same order), so that the divisions of the assembly run
// while the elimination waits on the row above.
void solve_rows(const richards_columns& c, richards_work& w, int k, double s, const double* K) {
    const int n = c.numcells[k];
    const int m = n - 1;  // unknowns
    const double* __restrict h = c.PHEAD[k];
    const double* __restrict dz = c.DZ[k];
    const double* __restrict cw = c.WATCAP[k];
    const double* __restrict src = c.SOURCE[k];
    const double* __restrict theta = c.THETA[k];
    const double* __restrict tsave = w.richards_theta_save.data();
    double* __restrict A = w.A.data();  // upper diagonal
    double* __restrict B = w.B.data();  // main diagonal
    double* __restrict C = w.C.data();  // lower diagonal
    double* __restrict D = w.D.data();  // right side, then solution
    // Where a node is as thick as the one above (within a layer), its lower coefficient and
    // K[l] / d are the upper coefficient and K[l + 1] / d of the row above, from the same operands:
    // the divider, which bounds this loop, skips them.
    double upper_above = 0.0, k_below_above = 0.0;
    for (int l = 1; l <= m; ++l) {
        const double d = dz[l];
        const double du = 0.5 * (d + dz[l + 1]);
        const double upper = K[l + 1] / (d * du);
        const double k_below = K[l + 1] / d;
        double lower = upper_above, k_above = k_below_above;
        if (l == 1 || bits(d) != bits(dz[l - 1])) {
            const double dl = 0.5 * (d + dz[l - 1]);
            lower = K[l] / (d * dl);
            k_above = K[l] / d;
        }
        upper_above = upper;
        k_below_above = k_below;
        A[l] = -upper;
        C[l] = -lower;
        B[l] = upper + cw[l] / s + lower;
        // The content the iterate's head already holds beyond the sub-step's start is part of the
        // storage change (zero where the iteration restarted from the start: a zero over s is
        // itself, s > 0, so that the division is skipped).
        const double beyond = theta[l] - tsave[l];
        const double held = beyond != 0.0 ? beyond / s : beyond;
        D[l] = cw[l] * h[l] / s - k_below + k_above + src[l] - held;
        if (l == 1) D[1] -= C[1] * h[0];
        if (l == m) {
            if (c.water_table_given) {
                D[m] -= A[m] * h[n];
            } else {
                B[m] += A[m];  // the bottom node follows the node above: unit gradient
                A[m] = 0.0;
            }
        }
        if (l >= 2) {
            const double f = C[l] / B[l - 1];
            B[l] -= f * A[l - 1];
            D[l] -= f * D[l - 1];
        }
    }
    D[m] /= B[m];
    for (int l = m - 1; l >= 1; --l) D[l] = (D[l] - A[l] * D[l + 1]) / B[l];
}

// Slots past the last one used in each work vector (16: a cache line of 64
// bytes of ints, two of doubles), so that no two threads' vectors share a
// line whatever the allocator puts between them: every iteration writes
// them, and a shared line moves between cores at each write (it cost an
// eight-thread run a fifth of its time).
constexpr int work_line_padding = 16;

}  // namespace

bool allocate_richards_columns(richards_columns& c, int num_cells, int max_nodes, int threads) {
    // The matrices and the memo are mapped together, on huge pages where they are large, when the
    // batch closes (after `made`, which frees what it holds should a block be refused).
    detail::block_batch batch;
    richards_columns made;
    made.richards_k_option = c.richards_k_option;
    made.richards_weight = c.richards_weight;
    made.richards_c_option = c.richards_c_option;
    made.richards_upper_option = c.richards_upper_option;
    made.richards_iter_max = c.richards_iter_max;
    made.richards_dtheta_max = c.richards_dtheta_max;
    made.water_table_given = c.water_table_given;
    made.num_cells = num_cells;
    made.max_nodes = max_nodes;
    // The Haverkamp parameters exist only with that soil law.
    const bool haverkamp = c.richards_c_option != richards_brooks_corey;
    matrix1* matrices[] = {&made.PHEAD, &made.KHEAD, &made.THETA,  &made.WATCAP, &made.WATFLUX,
                           &made.SOURCE, &made.DZ,   &made.KS,     &made.THETAS, &made.THETAR,
                           &made.THETAFC, &made.THETAWP, &made.LAM, &made.BP,    &made.BChc,
                           &made.thehac, haverkamp ? &made.ALPHA : nullptr, haverkamp ? &made.BETA : nullptr,
                           haverkamp ? &made.AHAV : nullptr, haverkamp ? &made.BHAV : nullptr};
    for (matrix1* m : matrices) {
        if (m == nullptr) continue;
        *m = matrix1::zeroed(num_cells, max_nodes);
        if (m->empty()) return false;
    }
    made.numcells = ivec1::zeroed(num_cells);
    made.bound_type = ivec1::zeroed(num_cells);
    made.dtr = vec1::zeroed(num_cells);
    made.gw_column_release = vec1::zeroed(num_cells);
    if (made.numcells.empty() || made.bound_type.empty() || made.dtr.empty() || made.gw_column_release.empty())
        return false;
    for (int k = 1; k <= num_cells; ++k) made.bound_type[k] = 1;
    made.work.resize(static_cast<std::size_t>(std::max(threads, 1)));
    for (richards_work& w : made.work) {
        vec1* vectors[] = {&w.richards_k_face, &w.richards_head_prev, &w.A, &w.B, &w.C, &w.D, &w.PHEADOLD,
                           &w.richards_theta_save, &w.richards_theta_flux};
        for (vec1* v : vectors) {
            *v = vec1::zeroed(max_nodes + 1 + work_line_padding);
            if (v->empty()) return false;
        }
        w.richards_near_saturation = ivec1::zeroed(max_nodes + 1 + work_line_padding);
        if (w.richards_near_saturation.empty()) return false;
    }
    try {
        made.node_memo.resize(static_cast<std::size_t>(num_cells + 1) * static_cast<std::size_t>(max_nodes + 1));
        made.memo_held.assign(static_cast<std::size_t>(num_cells) + 1, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    c = std::move(made);
    return true;
}

void richards_forget_memo(richards_columns& c, int k) { c.memo_held[static_cast<std::size_t>(k)] = 0; }

void richards_save_substep_start(richards_columns& c, richards_work& w, int k) {
    const int n = c.numcells[k];
    for (int l = 0; l <= n; ++l) {
        w.PHEADOLD[l] = c.PHEAD[k][l];
        w.richards_theta_save[l] = c.THETA[k][l];
        c.SOURCE[k][l] = 0.0;
    }
}

namespace {

// Nodes at or next to saturation: their heads come from the solve, not from their contents.
void mark_near_saturation(const richards_columns& c, richards_work& w, int k) {
    const int n = c.numcells[k];
    const double* theta = c.THETA[k];
    const double* ts = c.THETAS[k];
    int* near = w.richards_near_saturation.data();
    if (n < 2) return;
    // Each node compared once, its result carried to the rows below; without short-circuits:
    // the comparisons are cheaper than branches on them.
    int above = static_cast<int>(theta[0] >= ts[0]);
    int here = static_cast<int>(theta[1] >= ts[1]);
    for (int l = 1; l <= n - 1; ++l) {
        const int below = static_cast<int>(theta[l + 1] >= ts[l + 1]);
        near[l] = here | above | below;
        above = here;
        here = below;
    }
}

// Starts an iteration at nodes near saturation from the content of their current head, so that
// the linear solve corrects the difference between that content and the one the fluxes left.
void contents_of_near_saturated_heads(richards_columns& c, richards_work& w, int k, int kind) {
    const int n = c.numcells[k];
    mark_near_saturation(c, w, k);
    for (int l = 1; l <= n - 1; ++l)
        if (w.richards_near_saturation[l]) update_content(c, k, l, kind);
}

}  // namespace

double richards_iterate_substep(richards_columns& c, richards_work& w, int k, double s, int& state, double supply,
                                int limit, double& proposal) {
    const int n = c.numcells[k];
    double* h = c.PHEAD[k];
    double* theta = c.THETA[k];
    double* kr = c.KHEAD[k];
    double* q = c.WATFLUX[k];
    double* src = c.SOURCE[k];
    const double* dz = c.DZ[k];
    const double* ks = c.KS[k];
    const double* ts = c.THETAS[k];
    const double* tr = c.THETAR[k];
    double* K = w.richards_k_face.data();
    double* hprev = w.richards_head_prev.data();
    double* tflux = w.richards_theta_flux.data();
    int* near_saturation = w.richards_near_saturation.data();
    const double* hold = w.PHEADOLD.data();
    const double* tsave = w.richards_theta_save.data();
    const int kind = c.richards_c_option;
    const double wgt = c.richards_weight;
    if (!c.memo_held[static_cast<std::size_t>(k)]) {
        // Only the nodes of this column (the memo's capacity is that of the deepest column), and
        // only what says a result is held: the results are read only where it does.
        richards_node_memo* memo = memo_of(c, k);
        for (int l = 0; l <= n; ++l) {
            richards_node_memo& m = memo[l];
            m.hydraulics_known = m.head_known = m.content_known = false;
            m.junction.known = false;
        }
        c.memo_held[static_cast<std::size_t>(k)] = 1;
    }

    // The surface supply of the flux state enters node 1 as a source. It is set again at every
    // iteration: each iteration restarts from the sub-step's initial state and must take the
    // whole supply.
    const double top_source = src[1];
    // The first iteration measures its change against this column's own heads at the sub-step start.
    for (int l = 1; l <= n; ++l) hprev[l] = hold[l];

    // Every node's content ends as its start content plus the divergence of the face fluxes
    // (times s), so the column's storage change is the surface flux minus the bottom flux to
    // round-off. Unsaturated nodes take their heads from those contents and restart every
    // iteration from the sub-step's start. Near saturation a head is poorly defined by its
    // content, so there the heads come from the solve and the iteration goes on from them, each
    // iteration solving C (h_new - h) + (theta(h) - theta_start) = s (flux divergence + source)
    // (the modified Picard form of Celia, Bouloutas and Zarba): on convergence the contents of
    // the heads and of the fluxes agree, and what they still differ by is corrected in the next
    // sub-step.
    contents_of_near_saturated_heads(c, w, k, kind);

    double largest_change = 1e-4;
    w.node_iterations += n;
    double q1 = 0.0;
    double measure = 1.0;
    for (int j = 1; measure > converged_percent; ++j) {
        // Face conductivities, cm/h.
        if (c.bound_type[k] == 2) {
            if (c.richards_upper_option == richards_face_average)
                kr[0] = 1.0;
            else if (c.richards_upper_option != richards_face_green_ampt)
                kr[0] = kr[1];
        }
        for (int l = 1; l <= n; ++l) {
            const double mean = c.richards_k_option == 2 ? std::sqrt(kr[l - 1] * kr[l])
                                                         : (1.0 - wgt) * kr[l] + wgt * kr[l - 1];
            K[l] = ks[l] * mean;
        }
        if (c.bound_type[k] == 2 && c.richards_upper_option == richards_face_green_ampt) K[1] = 1.0;

        bool switch_flag = false;
        bool assemble = true;
        while (assemble) {
            assemble = false;
            const bool flux_state = state == 1;
            const double k1 = K[1];
            if (flux_state) K[1] = 0.0;  // the supply enters as a source, the top face is closed
            if (n > 1) {
                solve_rows(c, w, k, s, K);
                for (int l = 1; l <= n - 1; ++l) {
                    if (std::isnan(w.D[l])) {
                        if (flux_state) switch_flag = true;
                        continue;
                    }
                    h[l] = w.D[l];
                    if (flux_state && h[l] < -1e7 && theta[l] > 0.95 * ts[l]) switch_flag = true;
                }
                if (!c.water_table_given) h[n] = h[n - 1];
            }
            K[1] = k1;
            for (int l = 1; l <= n; ++l) {
                q[l] = K[l] - K[l] * (h[l] - h[l - 1]) / (0.5 * (dz[l - 1] + dz[l]));
                if (std::isnan(q[l])) w.flux_not_number = 1;
            }
            if (flux_state) {
                if (dz[1] * src[1] > q[1] || switch_flag) {
                    // The surface cannot take the supply: hold the surface water as a head instead,
                    // starting again from the sub-step's start.
                    h[0] = supply - dz[0] * 0.5;
                    src[1] = 0.0;
                    for (int l = 1; l <= n; ++l) h[l] = hold[l];
                    for (int l = 1; l <= n - 1; ++l) theta[l] = tsave[l];
                    theta[0] = theta[1];
                    contents_of_near_saturated_heads(c, w, k, kind);
                    c.bound_type[k] = 2;
                    state = 2;
                    switch_flag = false;
                    assemble = true;
                } else {
                    q[1] = dz[1] * src[1];
                    src[1] = 0.0;  // delivered through the top face for the content update
                }
            }
        }
        q1 = q[1];

        bool limited = false;
        if (q1 > 0.0 && supply < q1 * s) {
            q1 = std::max(supply / s, 0.0);
            q[1] = q1;
            limited = true;
        }
        // Nor more than the top node can hold besides what it passes on in the sub-step: a
        // surface face far more conductive than a dry top node would overfill it.
        if (q1 > 0.0 && n > 1) {
            const double room = q[2] + ((ts[1] - tsave[1]) / s - src[1]) * dz[1];  // cm/h
            if (q1 > room) {
                q1 = std::max(room, 0.0);
                q[1] = q1;
                limited = true;
            }
        }

        double largest = largest_change;  // a local: the stores to theta cannot alias it
        for (int l = 1; l <= n - 1; ++l) {
            const double change = ((q[l] - q[l + 1]) / dz[l] + src[l]) * s;
            theta[l] = tsave[l] + change;
            if (std::isnan(theta[l])) w.content_not_number = 1;
            if (theta[l] < tr[l]) theta[l] = tr[l];
            largest = std::max(largest, std::fabs(change));
        }
        largest_change = largest;
        theta[0] = theta[1];
        if (!c.water_table_given) theta[n] = theta[n - 1];

        proposal = s * c.richards_dtheta_max / largest_change;
        if (limited) proposal = std::min(proposal, limited_substep);

        mark_near_saturation(c, w, k);
        for (int l = 1; l <= n - 1; ++l) {
            tflux[l] = theta[l];
            if (l == 1 && limited && theta[1] < 0.999999 * ts[1] && h[1] >= 0.0) {
                update_head(c, k, 1, kind);
                near_saturation[1] = 0;
                limited = false;
            } else if (!near_saturation[l]) {
                update_head(c, k, l, kind);
            }
        }
        if (!c.water_table_given && n > 1) {
            h[n] = h[n - 1];
            theta[n] = theta[n - 1];
        }
        update_hydraulics(c, k);
        // The hydraulics may set a saturated node to its saturated content: the fluxes decide it.
        for (int l = 1; l <= n - 1; ++l) theta[l] = tflux[l];
        theta[0] = theta[1];

        // Convergence: the largest relative head change in either direction, %.
        measure = 0.0;
        for (int l = 1; l <= n - 1; ++l) {
            if (h[l] != 0.0) measure = std::max(measure, std::fabs(100.0 * (h[l] - hprev[l]) / h[l]));
            hprev[l] = h[l];
        }
        if (j >= limit) break;
        if (measure > converged_percent) {
            for (int l = 1; l <= n - 1; ++l) {
                if (near_saturation[l]) continue;
                h[l] = hold[l];
                theta[l] = tsave[l];
            }
            theta[0] = theta[1];
            contents_of_near_saturated_heads(c, w, k, kind);
            if (state == 1) src[1] = top_source;
        }
    }
    return q1;
}

namespace {

// Advances the column of cell k over dt_h hours; returns the depth, m, that left upwards or
// evaporated from the surface water.
double step_cell(richards_columns& c, richards_cells& cells, richards_work& w, int k, double dt_h, double& gained) {
    if (cells.long_term && cells.frozen_ground_index != nullptr && cells.frozen_ground_index[k] > 83.0) return 0.0;
    if (cells.lake_mask != nullptr && cells.lake_mask[k] >= 1) return 0.0;
    const bool boundary = holds_head(cells.boundary_type, k);
    const double area = cells.gridsize * cells.gridsize;
    double upward = 0.0;

    double e = 0.0;
    double root = 0.0;
    if (cells.long_term) {
        if (!(cells.rain_rate[k] > 0.0)) e = cells.richards_et_rate[k] * 3600.0;
        root = cells.root_depth[k] * 100.0;
    }

    double s = std::min(c.dtr[k], dt_h);
    if (!(s > 0.0)) s = dt_h;
    if (s > 0.001 && c.PHEAD[k][1] >= tiny) s = first_saturated_substep;
    double remaining = dt_h;
    double& depth = cells.overland_depth[k];

    if (cells.yes_exfil != nullptr && cells.yes_exfil[k] == 1) {
        if (!cells.long_term) return 0.0;
        const double demand = e * dt_h;
        const double left = 100.0 * depth - demand;
        if (left < 0.0) {
            cells.cell_direct_evap_depth[k] += 100.0 * depth;
            upward += depth;
            if (boundary)
                gained += depth * area;
            else
                depth = 0.0;
        } else {
            cells.cell_direct_evap_depth[k] += demand;
            upward += demand / 100.0;
            if (boundary)
                gained += demand / 100.0 * area;
            else
                depth = left / 100.0;
        }
        return upward;
    }

    const int n = c.numcells[k];
    double* h = c.PHEAD[k];
    double* theta = c.THETA[k];
    double* src = c.SOURCE[k];
    const double* dz = c.DZ[k];
    double proposal = s;
    while (remaining > tiny) {
        richards_save_substep_start(c, w, k);
        h[0] = 0.0;
        theta[0] = theta[1];
        int state = 1;

        double supply = 100.0 * depth - e * s;
        if (cells.long_term) {
            if (supply < 0.0) {
                cells.cell_direct_evap_depth[k] += e * s + supply;
                upward += (e * s + supply) / 100.0;
                supply = e > 0.0 ? -(s - s * 100.0 * depth / e) * cells.richards_root_et_rate[k] * 3600.0 : 0.0;
            } else {
                cells.cell_direct_evap_depth[k] += e * s;
                upward += e * s / 100.0;
            }
        }

        double root_total = 0.0;
        bool root_zone_demand = false;  // the demand on the soil is spread over the root zone
        int& bt = c.bound_type[k];
        if (bt == 2 && supply > tiny) {
            h[0] = supply - dz[0] * 0.5;
            state = 2;
        } else if ((bt == 2 && h[1] >= 0.0) || bt == 3) {
            h[0] = -dz[0] * 0.5;
            state = 2;
        } else if (supply >= 0.0) {
            src[1] = supply / remaining / dz[1];
            bt = 1;
        } else if (root > tiny) {
            // Root-zone demand, spread from the top down over the root depth; a root zone deeper
            // than the column ends at its last solved node (N - 1: node N follows the node above or
            // holds the water table).
            root_zone_demand = true;
            double uncovered = root;
            const int last = std::max(n - 1, 1);
            for (int i = 1; i <= last && uncovered > tiny; ++i) {
                src[i] = supply / (root * s);
                uncovered -= dz[i];
                const double fc = c.THETAFC[k][i];
                const double wp = c.THETAWP[k][i];
                const double stress = theta[i] >= fc ? 1.0 : theta[i] <= wp ? 0.0 : (theta[i] - wp) / (fc - wp);
                src[i] *= stress;
                root_total += src[i] * dz[i];
            }
        }
        const int limit = (bt == 2 || bt == 3) ? 5 : c.richards_iter_max;

        double q1 = richards_iterate_substep(c, w, k, s, state, supply, limit, proposal);

        cells.infiltration_rate[k] = q1;
        if (supply <= 0.0) {
            if (boundary)
                gained += depth * area;
            else
                depth = 0.0;
            bt = 1;
            // Under a root-zone demand node 1's sink left through the top face: the whole root-zone
            // uptake is what left upwards. Water a saturated top node pushed up through an empty
            // surface left upwards as it is (replaced by a root total of 0 it would be lost).
            if (q1 < 0.0 && root_zone_demand) q1 = root_total;
        } else {
            const double new_depth = depth - (q1 + e) * s / 100.0;
            if (new_depth > tiny) {
                if (boundary)
                    gained += (depth - new_depth) * area;
                else
                    depth = new_depth;
                if (e + q1 > 0.0) proposal = std::min(proposal, 100.0 * new_depth / (e + q1));
            } else {
                // Node 1 saturated: its content may stand a round-off above or below theta_s, as
                // the fluxes left it.
                if ((theta[1] >= c.THETAS[k][1] || h[1] >= 0.0) && bt == 2) {
                    bt = 3;
                    proposal = std::min(proposal, limited_substep);
                } else if (!boundary) {
                    bt = 1;
                }
                if (boundary)
                    gained += depth * area;
                else
                    depth = 0.0;
            }
        }

        if (q1 >= 0.0)
            cells.infiltration_depth[k] += q1 * s / 100.0;
        else
            upward += -q1 * s / 100.0;
        cells.inf_rich[k] += q1 * s / 100.0;
        const double bottom = c.WATFLUX[k][n] * s;
        cells.gw_recharge[k] += bottom;
        cells.gw_recharge_cum[k] += bottom;

        remaining -= s;
        if (remaining <= tiny) break;
        const double m = std::min(dt_h, proposal);
        s = (remaining < m || remaining - m < 1e-8) ? remaining : m;
    }
    c.dtr[k] = proposal;
    return upward;
}

}  // namespace

// A column step costs far more than a cell's Green-Ampt update, but a team
// of threads woken for a handful of columns at every step still costs more
// than it saves.
constexpr int min_parallel_columns = 256;

double solve_richards_column(double dt, richards_columns& c, richards_cells& cells) {
    if (c.work.empty()) return 0.0;
    const double dt_h = dt / 3600.0;
    const int threads = std::min(omp_get_max_threads(), static_cast<int>(c.work.size()));
    first_failure flux_failure;
    first_failure content_failure;
    // The upward depth and the boundary volume are summed by fixed chunks of
    // cells, so they do not depend on the thread count.
    std::array<double, cell_chunk_count> chunk_upward{}, chunk_gained{};
    const int n = cells.num_cells;
    // Columns under ponded water take many more iterations than dry ones, so
    // the chunks go to whichever thread is free, the costliest of the last
    // step first; each chunk's sums stay its own, whatever thread adds them.
    std::array<int, cell_chunk_count> order{};
    for (int i = 0; i < cell_chunk_count; ++i) order[static_cast<std::size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [&c](int a, int b) {
        const long long cost_a = c.chunk_cost[static_cast<std::size_t>(a)];
        const long long cost_b = c.chunk_cost[static_cast<std::size_t>(b)];
        return cost_a != cost_b ? cost_a > cost_b : a < b;
    });
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) if (n >= min_parallel_columns)
    for (int turn = 0; turn < cell_chunk_count; ++turn) {
        const int chunk_index = order[static_cast<std::size_t>(turn)];
        richards_work& w = c.work[static_cast<std::size_t>(omp_get_thread_num())];
        w.node_iterations = 0;
        const cell_chunk chunk = chunk_of_cells(n, chunk_index);
        double upward = 0.0;  // m
        double gained = 0.0;  // m3
        for (int k = chunk.first; k <= chunk.last; ++k) {
            w.flux_not_number = 0;
            w.content_not_number = 0;
            upward += step_cell(c, cells, w, k, dt_h, gained);
            // Here, while the column is in this core's cache: a pass of its own after the step
            // would fetch a line per cell again.
            if (cells.surface_moisture != nullptr && (cells.overland_lakes == nullptr || cells.overland_lakes[k] <= 0))
                cells.surface_moisture[k] = c.THETA[k][1];
            if (w.flux_not_number) flux_failure.note(k);
            if (w.content_not_number) content_failure.note(k);
        }
        c.chunk_cost[static_cast<std::size_t>(chunk_index)] = w.node_iterations;
        chunk_upward[static_cast<std::size_t>(chunk_index)] = upward;
        chunk_gained[static_cast<std::size_t>(chunk_index)] = gained;
    }
    double upward = 0.0, gained = 0.0;
    for (int chunk_index = 0; chunk_index < cell_chunk_count; ++chunk_index) {
        upward += chunk_upward[static_cast<std::size_t>(chunk_index)];
        gained += chunk_gained[static_cast<std::size_t>(chunk_index)];
    }
    cells.volume_gained_from_specified_head_boundary += gained;
    if (flux_failure.failed()) raise_error(code_flux_not_number, {}, {}, flux_failure.item());
    if (content_failure.failed()) raise_error(code_content_not_number, {}, {}, content_failure.item());
    return upward;
}

}  // namespace zavro
