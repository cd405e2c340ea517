// Broyden's rank-one secant update of the estimation Jacobian, used by the secant search between finite-difference
// recomputations of its columns.
#include "calibration/broyden_update.hpp"

#include <cstddef>
#include <vector>

#include "calibration/marquardt_upgrade.hpp"

namespace zavro {

int broyden_jacobian_update(const control_data& data, toolbox_matrix& J, const toolbox_matrix& P) {
    const int n = data.adjustable_count;
    const int m = data.NOBS + data.NPRIOR;
    if (n <= 0 || m <= 0) return 0;
    const std::vector<double> now = adjustable_values(data, &parameter_entry::PARVAL1);
    const std::vector<double> before = adjustable_values(data, &parameter_entry::previous_value);
    if (data.observations.size() <= static_cast<std::size_t>(data.NOBS) || now.size() <= static_cast<std::size_t>(n))
        nr_error("record smaller than its stated size in broyden_jacobian_update()");
    std::vector<double> d = dvector(n);
    double s = 0.0;
    for (int j = 1; j <= n; ++j) {
        d[j] = now[j] - before[j];
        s += d[j] * d[j];
    }
    if (s == 0.0) return 0;

    std::vector<double> prior_now = dvector(data.NPRIOR);
    std::vector<double> prior_before = dvector(data.NPRIOR);
    if (data.NPRIOR > 0) {
        matrix_vector_multiply(P, data.NPRIOR, n, now, n, prior_now);
        matrix_vector_multiply(P, data.NPRIOR, n, before, n, prior_before);
    }
    std::vector<double> e = dvector(m);
    matrix_vector_multiply(J, m, n, d, n, e);

    toolbox_matrix y = matrix(1, m, 1, 1);
    for (int i = 1; i <= data.NOBS; ++i) {
        const observation_entry& o = data.observations[i];
        y[i][1] = o.simulated[1] - o.simulated[0] - e[i];
    }
    for (int k = 1; k <= data.NPRIOR; ++k)
        y[data.NOBS + k][1] = (prior_now[k] - prior_before[k]) - e[data.NOBS + k];
    for (int i = 1; i <= m; ++i) y[i][1] /= s;

    toolbox_matrix column = matrix(1, n, 1, 1);
    for (int j = 1; j <= n; ++j) column[j][1] = d[j];
    toolbox_matrix row = matrix(1, 1, 1, n);
    matrix_transpose(column, n, 1, row);
    toolbox_matrix correction = matrix(1, m, 1, n);
    dmmult(y, m, 1, row, 1, n, correction);
    matrix_add(J, m, n, correction, J);
    return 0;
}

}  // namespace zavro
