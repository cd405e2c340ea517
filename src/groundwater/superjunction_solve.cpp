// The dense linear system of the superjunction heads of the drain network.
#include "groundwater/superjunction_solve.hpp"

#include <cmath>
#include <cstring>

#include "core/base/error_state.hpp"

namespace zavro {

lu_result ludcmp_qzt(matrix1& a, int n, ivec1& pivots, double& d, vec1& scaling) {
    constexpr double tiny = 1e-20;
    lu_result result;

    // Implicit scaling: each row by its largest magnitude.
    for (int i = 1; i <= n; ++i) {
        double big = 0;
        for (int j = 1; j <= n; ++j) big = std::fmax(big, std::fabs(a[i][j]));
        if (big == 0) return {lu_status::zero_row, i};
        scaling[i] = 1 / big;
    }
    d = 1;

    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            double sum = a[i][j];
            for (int k = 1; k < i; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0;
        int imax = j;
        for (int i = j; i <= n; ++i) {
            double sum = a[i][j];
            for (int k = 1; k < j; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double merit = scaling[i] * std::fabs(sum);
            if (merit >= big) {  // a later row wins a tie
                big = merit;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 1; k <= n; ++k) {
                const double held = a[imax][k];
                a[imax][k] = a[j][k];
                a[j][k] = held;
            }
            d = -d;
            scaling[imax] = scaling[j];
        }
        pivots[j] = imax;
        if (a[j][j] == 0) {
            a[j][j] = tiny;
            if (result.status == lu_status::factorised) result = {lu_status::zero_pivot, j};
        }
        if (j != n) {
            const double inverse = 1 / a[j][j];
            for (int i = j + 1; i <= n; ++i) a[i][j] *= inverse;
        }
    }
    return result;
}

void superjunction_lu_solve(const matrix1& a, int n, const ivec1& pivots, vec1& b) {
    int first = 0;  // first row with a nonzero value, 0 while none was met
    for (int i = 1; i <= n; ++i) {
        const int ip = pivots[i];
        double sum = b[ip];
        b[ip] = b[i];
        if (first != 0) {
            for (int k = first; k < i; ++k) sum -= a[i][k] * b[k];
        } else if (sum != 0) {
            first = i;
        }
        b[i] = sum;
    }
    for (int i = n; i >= 1; --i) {
        double sum = b[i];
        for (int k = i + 1; k <= n; ++k) sum -= a[i][k] * b[k];
        b[i] = sum / a[i][i];
    }
}

void allocate_superjunction_system(superjunction_system& system, int n) {
    system.n = n;
    system.F = matrix1::zeroed(n, n);
    system.lu = matrix1::zeroed(n, n);
    system.r = vec1::zeroed(n);
    system.pivots = ivec1::zeroed(n);
    system.scaling = vec1::zeroed(n);
    system.permutation_sign = 1;
}

bool solve_superjunction_heads(superjunction_system& system, vec1& heads, int step) {
    const int n = system.n;
    std::memcpy(system.lu.data(), system.F.data(), system.F.element_count() * sizeof(double));
    const lu_result lu = ludcmp_qzt(system.lu, n, system.pivots, system.permutation_sign, system.scaling);
    if (lu.status != lu_status::factorised) {
        // A singular system has no heads: keep the previous ones and say so.
        store_error(275, {}, {}, step, lu.row);
        return false;
    }
    // Solve into the scaling table (free after the decomposition) so that the
    // heads change only once the solution is whole.
    vec1& x = system.scaling;
    for (int i = 1; i <= n; ++i) x[i] = system.r[i];
    superjunction_lu_solve(system.lu, n, system.pivots, x);
    for (int i = 1; i <= n; ++i) heads[i] = x[i];
    return true;
}

}  // namespace zavro
