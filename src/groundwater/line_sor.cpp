// Line successive over-relaxation of the assembled five-point groundwater system.
#include "groundwater/line_sor.hpp"

#include <algorithm>
#include <cmath>

#include "groundwater/aquifer.hpp"
#include "overland/richards_hydraulics.hpp"

namespace zavro {

namespace {

// Solves one line of `count` cells (cells[0..count-1], in line order) and
// relaxes its heads; returns the line's largest unrelaxed change.
double relax_line(groundwater_aquifer& aq, const int* cells, int count, bool along_rows) {
    double* h = aq.elevgw.data();
    for (int k = 1; k <= count; ++k) {
        const int c = cells[k - 1];
        double rhs = aq.gw_rhs[c];
        if (along_rows) {
            aq.line_lower[k] = aq.gw_coef_left[c];
            aq.line_upper[k] = aq.gw_coef_right[c];
            if (aq.abovecon[c] != 0) rhs -= aq.gw_coef_above[c] * h[aq.abovecon[c]];
            if (aq.belowcon[c] != 0) rhs -= aq.gw_coef_below[c] * h[aq.belowcon[c]];
        } else {
            aq.line_lower[k] = aq.gw_coef_above[c];
            aq.line_upper[k] = aq.gw_coef_below[c];
            if (aq.leftcon[c] != 0) rhs -= aq.gw_coef_left[c] * h[aq.leftcon[c]];
            if (aq.rightcon[c] != 0) rhs -= aq.gw_coef_right[c] * h[aq.rightcon[c]];
        }
        aq.line_diag[k] = aq.gw_coef_diag[c];
        aq.line_rhs[k] = rhs;
    }
    // A gap in the line leaves a zero coupling between its two sides: the
    // coefficients towards a missing neighbour are 0.
    solve_tridiagonal(count, aq.line_upper.data(), aq.line_diag.data(), aq.line_lower.data(), aq.line_rhs.data());
    const double w = aq.gw_relax_coeff;
    double largest = 0;
    for (int k = 1; k <= count; ++k) {
        const int c = cells[k - 1];
        const double old = h[c];
        aq.line_old[c] = old;
        const double x = aq.line_rhs[k];
        h[c] = old + w * (x - old);
        largest = std::max(largest, std::fabs(x - old));
    }
    return largest;
}

}  // namespace

int solve_groundwater_line_sor(groundwater_aquifer& aq, double& last_change) {
    const bool along_rows = aq.gw_lsor_dir == 1;
    const bool forward = aq.gw_sweep_direction == 1;
    const std::vector<int>& start = along_rows ? aq.row_line_start : aq.col_line_start;
    const std::vector<int>& cells = along_rows ? aq.row_line_cells : aq.col_line_cells;
    const int lines = along_rows ? aq.grid_rows : aq.grid_cols;
    for (int sweep = 1; sweep <= gw_max_sweeps; ++sweep) {
        double largest = 1e-20;
        for (int n = 1; n <= lines; ++n) {
            const int line = forward ? n : lines + 1 - n;
            const int count = start[line + 1] - start[line];
            if (count == 0) continue;
            largest = std::max(largest, relax_line(aq, cells.data() + start[line], count, along_rows));
        }
        last_change = largest;
        // Also ends a sweep whose change is not a number: the caller finds the NaN head.
        if (!(largest >= aq.gw_lsor_con)) return sweep;
    }
    return -gw_max_sweeps;
}

}  // namespace zavro
