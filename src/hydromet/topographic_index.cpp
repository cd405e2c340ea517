// Multiple-flow-direction accumulation: every watershed cell, once all its
// higher neighbours have passed their area on, shares its own area among its
// lower neighbours in proportion to the drop times the contour length across
// which the water leaves towards each of them.
#include "hydromet/topographic_index.hpp"

#include <cmath>
#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "hydromet/parameter_cards.hpp"

namespace zavro {

namespace {

constexpr int max_passes = 1000;

constexpr const char* too_many_passes_text =
    "You have specified TOPO_INDEX in your ZAVRO project file.\n"
    "After 1000 iterative passes through the DEM to calculate\n"
    "the topographic index map, the routine has not succeeded.\n"
    "This is rediculous.  Your DEM must be of very poor quality.\n"
    "Please make your DEM more representative of nature in terms\n"
    "of flow paths, removing digital dams and pits.  If you do not\n"
    "want to do this, you can remove the TOPO_INDEX card from your\n"
    "ZAVRO project file, and the ZAVRO Sacramento Routine will the\n"
    "simply put its output into the channels uniformly.\n"
    "Program terminated.\n";

constexpr const char* negative_index_text =
    "Warning: topodex routine has computed a negative topodex value\n"
    "Check your input elevation file for large flat areas with\n"
    "either the exact same elevation or nearly so (~0.0000x)\n"
    "If you do not want to do this, you can remove the TOPO_INDEX card from your\n"
    "ZAVRO project file, and the ZAVRO Sacramento Routine will the\n"
    "simply put its output into the channels uniformly.\n"
    "Program terminated.\n";

// Takes the watershed cell at (r, c): its index, and its area shared among
// its strictly lower watershed neighbours.
void take_cell(const matrix1& elev, const imatrix1& mask, int rows, int cols, double dx, int r, int c,
               upslope_grids& g) {
    const double z = elev[r][c];
    const double diagonal = std::sqrt(2.0) * dx;
    double S = 0.0;         // sum of the outflow terms, m
    double rise_sum = 0.0;  // sum of the rises towards the watershed neighbours per distance
    int neighbours = 0;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const int rn = r + dr, cn = c + dc;
            if ((dr == 0 && dc == 0) || rn < 1 || rn > rows || cn < 1 || cn > cols || mask[rn][cn] <= 0) continue;
            const bool edge = dr == 0 || dc == 0;
            const double zn = elev[rn][cn];
            ++neighbours;
            rise_sum += (zn - z) / (edge ? dx : diagonal);
            if (zn < z) S += edge ? 0.5 * dx * (z - zn) / dx : (std::sqrt(2.0) * 0.25 * dx) * (z - zn) / diagonal;
        }
    if (S > 0.0) {
        const double O = g.area[r][c] / S;
        g.index[r][c] = std::log(O);
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const int rn = r + dr, cn = c + dc;
                if ((dr == 0 && dc == 0) || rn < 1 || rn > rows || cn < 1 || cn > cols || mask[rn][cn] <= 0)
                    continue;
                const double zn = elev[rn][cn];
                if (!(zn < z)) continue;
                const bool edge = dr == 0 || dc == 0;
                const double term =
                    edge ? 0.5 * dx * (z - zn) / dx : (std::sqrt(2.0) * 0.25 * dx) * (z - zn) / diagonal;
                g.area[rn][cn] += O * term;
            }
    } else {
        const double G = neighbours > 0 ? rise_sum / neighbours : 0.0;
        if (G > 1e-8) {
            g.index[r][c] = std::log(g.area[r][c] / (2.0 * dx * G));
            if (G < 1e-6) std::printf("sslope<1.0e-6 in read_sacramento : %.10lf\n", G);
        } else {
            g.index[r][c] = 0.333;
        }
    }
    g.done[r][c] = 1;
}

// True when a strictly higher neighbour inside the grid still waits to pass
// its area on.
bool waits_for_higher(const matrix1& elev, const upslope_grids& g, int rows, int cols, int r, int c) {
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const int rn = r + dr, cn = c + dc;
            if ((dr == 0 && dc == 0) || rn < 1 || rn > rows || cn < 1 || cn > cols) continue;
            if (elev[rn][cn] > elev[r][c] && !g.done[rn][cn]) return true;
        }
    return false;
}

}  // namespace

bool accumulate_upslope(const vec1& elevation, const imatrix1& mask, int rows, int cols, double dx,
                        upslope_grids& g) {
    matrix1 elev;
    alloc_double_matrix_named(rows, cols, elev, "elev");
    alloc_double_matrix_named(rows, cols, g.index, "topodex");
    alloc_double_matrix_named(rows, cols, g.area, "area");
    alloc_char_matrix_named(rows, cols, g.done, "done");
    // Without its working grids the accumulation cannot go on at all.
    if (elev.empty() || g.index.empty() || g.area.empty() || g.done.empty()) {
        raise_error(4000);
        return false;
    }
    int cells = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            g.area[r][c] = dx * dx;
            if (mask[r][c] > 0) {
                elev[r][c] = elevation[mask[r][c]];
                g.index[r][c] = -1.0;
                ++cells;
            } else {
                g.done[r][c] = 1;
            }
        }

    int taken = 0;
    for (int pass = 1; taken < cells; ++pass) {
        if (pass > max_passes) {
            stop_on_stderr(too_many_passes_text);
            return false;
        }
        for (int c = 1; c <= cols; ++c)
            for (int r = 1; r <= rows; ++r) {
                if (g.done[r][c] || waits_for_higher(elev, g, rows, cols, r, c)) continue;
                take_cell(elev, mask, rows, cols, dx, r, c, g);
                ++taken;
            }
    }
    return true;
}

bool compute_topo_index(const vec1& elevation, const imatrix1& mask, vec1& topo_dex, int rows, int cols, double dx) {
    upslope_grids g;
    if (!accumulate_upslope(elevation, mask, rows, cols, dx, g)) return false;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            if (mask[r][c] <= 0) continue;
            if (g.index[r][c] < 0.0) {
                stop_on_stderr(negative_index_text);
                return false;
            }
            topo_dex[mask[r][c]] = g.index[r][c];
        }
    return true;
}

bool compute_upslope_area(const vec1& elevation, const imatrix1& mask, vec1& upslope_area, int rows, int cols,
                          double dx) {
    upslope_grids g;
    if (!accumulate_upslope(elevation, mask, rows, cols, dx, g)) return false;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            if (mask[r][c] > 0) upslope_area[mask[r][c]] = g.area[r][c];
    // Written once the accumulation has succeeded: a failed one leaves no file behind.
    file_handle debug;
    if (!debug.open(std::string_view("upslope.out"), "w")) {
        stop_on_stderr("Can't open debug file in produce upslope area\n");
        return false;
    }
    std::fprintf(debug.file, "north: %f\n", rows * dx + 1000000.0);
    std::fprintf(debug.file, "south: %f\n", 1000000.0);
    std::fprintf(debug.file, "east:  %f\n", cols * dx + 100000.0);
    std::fprintf(debug.file, "west:  %f\n", 100000.0);
    std::fprintf(debug.file, "rows:  %d\n", rows);
    std::fprintf(debug.file, "cols:  %d\n", cols);
    for (int r = 1; r <= rows; ++r) std::fputs("\n", debug.file);
    debug.close();
    return true;
}

}  // namespace zavro
