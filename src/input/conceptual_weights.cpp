// Channel weights of the lumped models. Both are normalised to sum 1, so the
// basin's outflow given to the channels is the outflow the model released.
#include "input/conceptual_weights.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

namespace {

bool progress_printed(const run_state& s) { return !s.super_quiet && process_context.rank == 0; }

// Every weight over the sum of all; false when the sum is not positive.
bool normalise(run_state& s, matrix1& weight, double& sum) {
    sum = 0.0;
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) sum += weight[r][e];
    if (!(sum > 0.0) || !std::isfinite(sum)) return false;
    const double total = sum;
    sum = 0.0;
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
            weight[r][e] /= total;
            sum += weight[r][e];
        }
    return true;
}

// Channel length of every entry: the share when nothing better is known.
void length_weights(run_state& s, matrix1& weight) {
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e)
            weight[r][e] = s.node_spacing[s.gst_link[r][e]] * s.gst_pct[r][e];
}

}  // namespace

void compute_sacramento_weights(run_state& s) {
    if (!s.sacramento_given || !s.chan_explic) return;
    if (s.gst_sac_weight.empty()) alloc_double_matrix_named(s.streamcells, s.gst_max_nodes, s.gst_sac_weight, "gst_sac_weight");
    // The share of a cell: its topographic index over the sum of the indices
    // of the channel cells (each cell once); without the index every cell
    // counts alike and the outflow is spread by channel length.
    std::vector<double> share(static_cast<std::size_t>(s.num_cells) + 1, 0.0);
    double T = 0.0;
    const bool by_index = s.topo_index && !s.topo_dex.empty();
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
            const int c = s.gst_gnum[r][e];
            if (share[static_cast<std::size_t>(c)] < 1e-10) {
                const double v = by_index ? s.topo_dex[c] : 1.0;
                share[static_cast<std::size_t>(c)] = v;
                T += v;
            }
        }
    if (T < 1e-10)
        return stop_with_message("Problem, sum of the topographic indices in all channel-containing grids is <=0.0\n"
                                 "Program terminated\n");
    length_weights(s, s.gst_sac_weight);
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
            s.gst_sac_weight[r][e] *= share[static_cast<std::size_t>(s.gst_gnum[r][e])] / T;
            if (!(s.gst_sac_weight[r][e] > 0.0))
                return stop_with_message("Problem, gst_sac_weight <=0.0\nProgram terminated\n");
        }
    if (!normalise(s, s.gst_sac_weight, s.sac_weights))
        return stop_with_message("Problem, gst_sac_weight <=0.0\nProgram terminated\n");
    if (progress_printed(s)) print_out("Sac Weights: %lf\n", s.sac_weights);
    if (std::fabs(s.sac_weights - 1.0) > 1e-9)
        stop_with_message("Problem, summation of the Sacramento weights is not equal to 1.0.\nProgram terminated.\n");
}

void compute_cgw_weights(run_state& s) {
    if (!s.conceptual_gw_given || !s.chan_explic) return;
    alloc_double_matrix_named(s.streamcells, s.gst_max_nodes, s.gst_cgw_weight, "gst_cgw_weight");
    if (s.gst_cgw_weight.empty()) return stop_with_message("Error: the channel weights could not be allocated.\n");

    // Upslope area of the channel cells of the link map; 0 elsewhere.
    std::vector<double> A(static_cast<std::size_t>(s.num_cells) + 1, 0.0);
    double M = -999.0;
    int cell = 0;
    for (int r = 1; r <= s.map_rows; ++r)
        for (int c = 1; c <= s.map_cols; ++c) {
            if (s.mask[r][c] <= 0) continue;
            ++cell;
            if (s.con_link.empty() || s.con_link[cell] <= 0) continue;
            A[static_cast<std::size_t>(cell)] = s.upslope_area[cell];
            std::printf("%d  link  %d area %8.2lf \n", cell, s.con_link[cell], A[static_cast<std::size_t>(cell)]);
            M = std::max(M, A[static_cast<std::size_t>(cell)]);
        }

    const int links = s.links;
    std::vector<double> a_max(static_cast<std::size_t>(links) + 1, 0.0), a_min(a_max), a_sec(a_max), a_incr(a_max);
    auto entry_area = [&](int r, int e) { return A[static_cast<std::size_t>(s.gst_gnum[r][e])]; };
    for (int i = 1; i <= links; ++i) {
        double hi = -99999.0, lo = 999999999999.0;
        for (int r = 1; r <= s.streamcells; ++r)
            for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e)
                if (s.gst_link[r][e] == i) hi = std::max(hi, entry_area(r, e)), lo = std::min(lo, entry_area(r, e));
        const auto k = static_cast<std::size_t>(i);
        a_max[k] = hi;
        a_min[k] = a_sec[k] = lo;
        if (s.ndep[i] > 0) {
            const int up = s.uslinks[i][1];
            a_min[k] = up < i && up >= 1 ? a_max[static_cast<std::size_t>(up)] : 0.0;
            if (a_max[k] - a_min[k] <= 0.0) {
                a_sec[k] = a_min[k];
                continue;
            }
        }
        if (a_max[k] != a_min[k] && a_min[k] <= a_max[k])
            for (int r = 1; r <= s.streamcells; ++r)
                for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e)
                    if (s.gst_link[r][e] == i && entry_area(r, e) > a_sec[k] && entry_area(r, e) < a_max[k])
                        a_sec[k] = entry_area(r, e);
    }
    const double cell_area = s.gridsize * s.gridsize;
    for (int i = 1; i <= links; ++i) {
        const auto k = static_cast<std::size_t>(i);
        a_incr[k] = s.ndep[i] == 0 ? a_max[k] : a_max[k] - a_min[k];
        if (a_incr[k] <= 0.0) {
            a_incr[k] = cell_area;
            continue;
        }
        const int d = s.dslink[i];
        if (d > 0 && s.ndep[d] > 1) {
            for (int u = 1; u <= s.ndep[d]; ++u) {
                const int other = s.uslinks[d][u];
                const auto o = static_cast<std::size_t>(other);
                if (other != i && other >= 1 && other <= links && a_max[o] - a_min[o] > 0.0) a_incr[k] -= a_sec[o];
            }
            if (a_incr[k] <= 0.0) a_incr[k] = cell_area;
        }
    }
    // A link of one input node has one node to share its area over.
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
            const int i = s.gst_link[r][e];
            const double nodes = std::max(s.nx1[i] - 1, 1);
            s.gst_cgw_weight[r][e] = M > 0.0 ? a_incr[static_cast<std::size_t>(i)] / nodes / M * s.gst_pct[r][e] : 0.0;
        }
    // Without a channel cell in the link map the areas say nothing: the
    // outflow is spread by channel length.
    if (!normalise(s, s.gst_cgw_weight, s.cgw_weights)) {
        length_weights(s, s.gst_cgw_weight);
        if (!normalise(s, s.gst_cgw_weight, s.cgw_weights))
            return stop_with_message("Error: the channel network has no length to take the conceptual groundwater outflow.\n");
    }
    if (progress_printed(s)) print_out("CGW Weights: %lf\n", s.cgw_weights);
}

}  // namespace zavro
