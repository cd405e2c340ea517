// The Levenberg-Marquardt parameter upgrade of the estimation search.
#include "calibration/marquardt_upgrade.hpp"

#include <cmath>
#include <cstddef>
#include <string>

namespace zavro {

namespace {

// Ends the process when a record list or vector holds fewer entries than the
// counts say: indexing on would read or write past it.
void require_entries(bool holds, const char* routine) {
    if (!holds) nr_error(("record or vector smaller than its stated size in " + std::string(routine) + "()").c_str());
}

template <class T>
bool holds(const std::vector<T>& list, int count) {
    return count <= 0 || list.size() > static_cast<std::size_t>(count);
}

// u[1..n] = (A0 + mu I)^-1 Jt Q r, A0 = Jt Q J, mu = lambda min_i A0[i][i],
// through A = S A0 S + (lambda / max S2) S2 with S = diag(A0)^-1/2, S2 = S^2:
// u = S A^-1 S Jt Q r.
void marquardt_solve(const toolbox_matrix& J, int m, int n, const toolbox_matrix& Q, const std::vector<double>& r,
                     double lambda, std::vector<double>& u, const char* routine) {
    require_entries(holds(u, n) && holds(r, m), routine);
    for (int i = 1; i <= n; ++i) u[i] = 0.0;
    if (n <= 0) return;

    toolbox_matrix Jt = matrix(1, n, 1, m);
    matrix_transpose(J, m, n, Jt);
    toolbox_matrix JtQ = matrix(1, n, 1, m);
    dmmult(Jt, n, m, Q, m, m, JtQ);
    toolbox_matrix A = matrix(1, n, 1, n);
    dmmult(JtQ, n, m, J, m, n, A);

    // A zero diagonal entry means the parameter's weighted column is all
    // zero: its row and column of A0 and its entry of Jt Q r are then zero
    // too. Its scale is 0 and its scaled diagonal 1, so it solves to 0 and
    // leaves the other entries as if the column were not there.
    toolbox_matrix S = matrix(1, n, 1, n);
    toolbox_matrix S2 = matrix(1, n, 1, n);
    for (int i = 1; i <= n; ++i) {
        if (A[i][i] == 0.0) continue;
        S[i][i] = std::pow(std::sqrt(A[i][i]), -1.0);
        S2[i][i] = S[i][i] * S[i][i];
    }
    double largest = 0.0;
    double f = 0.0;
    for (int i = 1; i <= n; ++i) {
        if (S2[i][i] > largest) {
            largest = S2[i][i];
            f = lambda / largest;
        }
    }
    matrix_scale(S2, n, n, f, S2);
    dmmult(S, n, n, A, n, n, A);
    dmmult(A, n, n, S, n, n, A);
    matrix_add(A, n, n, S2, A);
    for (int i = 1; i <= n; ++i)
        if (S[i][i] == 0.0) A[i][i] = 1.0;
    dmmult(S, n, n, JtQ, n, m, JtQ);

    std::vector<double> g = dvector(n);
    matrix_vector_multiply(JtQ, n, m, r, m, g);
    std::vector<double> diagonal = dvector(n);
    cholesky_decompose(A, n, diagonal);
    cholesky_solve(A, n, diagonal, g, u);
    matrix_vector_multiply(S, n, n, u, n, u);
}

// Scales u[1..n] to the optimum length along J u (m = NOBS + NPRIOR rows).
void scale_to_optimum_length(const toolbox_matrix& J, int n, const std::vector<double>& c, const control_data& data,
                             std::vector<double>& u, const char* routine) {
    const int m = data.NOBS + data.NPRIOR;
    require_entries(holds(u, n) && holds(c, data.NPRIOR) && holds(data.observations, data.NOBS) &&
                        holds(data.prior, data.NPRIOR),
                    routine);
    if (n <= 0) return;
    std::vector<double> v = dvector(m);
    matrix_vector_multiply(J, m, n, u, n, v);

    double numerator = 0.0;
    double denominator = 0.0;
    for (int i = 1; i <= data.NOBS; ++i) {
        const observation_entry& o = data.observations[i];
        numerator += (o.OBSVAL - o.simulated[0]) * o.WEIGHT * o.WEIGHT * v[i];
        denominator += (o.WEIGHT * v[i]) * (o.WEIGHT * v[i]);
    }
    for (int k = 1; k <= data.NPRIOR; ++k) {
        const prior_entry& item = data.prior[k];
        const double vk = v[data.NOBS + k];
        numerator += (item.PIVAL - c[k]) * item.WEIGHT * item.WEIGHT * vk;
        denominator += (item.WEIGHT * vk) * (item.WEIGHT * vk);
    }
    // A direction that changes no weighted residual has no optimum length
    // (the numerator is then 0 as well): the upgrade is 0, never 0 / 0.
    const double beta = denominator == 0.0 ? 0.0 : numerator / denominator;
    for (int i = 1; i <= n; ++i) u[i] *= beta;
}

}  // namespace

std::vector<double> adjustable_values(const control_data& data, double parameter_entry::*value) {
    require_entries(holds(data.parameters, data.NPAR), "adjustable_values");
    std::vector<double> values(1, 0.0);
    for (int i = 1; i <= data.NPAR; ++i)
        if (is_adjustable_parameter(data.parameters[i])) values.push_back(data.parameters[i].*value);
    return values;
}

std::vector<double> computed_prior_values(const control_data& data, const toolbox_matrix& P) {
    std::vector<double> c = dvector(data.NPRIOR);
    if (data.NPRIOR <= 0) return c;
    const std::vector<double> p = adjustable_values(data, &parameter_entry::PARVAL1);
    matrix_vector_multiply(P, data.NPRIOR, data.adjustable_count, p, data.adjustable_count, c);
    return c;
}

std::vector<double> upgrade_residuals(const control_data& data, const std::vector<double>& c) {
    require_entries(holds(c, data.NPRIOR) && holds(data.observations, data.NOBS) && holds(data.prior, data.NPRIOR),
                    "upgrade_residuals");
    std::vector<double> r = dvector(data.NOBS + data.NPRIOR);
    for (int i = 1; i <= data.NOBS; ++i) r[i] = data.observations[i].OBSVAL - data.observations[i].simulated[0];
    for (int k = 1; k <= data.NPRIOR; ++k) r[data.NOBS + k] = data.prior[k].PIVAL - c[k];
    return r;
}

int compute_upgrade_vector(const toolbox_matrix& J, const toolbox_matrix& P, const toolbox_matrix& Q,
                           const control_data& data, std::vector<double>& u) {
    const std::vector<double> c = computed_prior_values(data, P);
    const std::vector<double> r = upgrade_residuals(data, c);
    marquardt_solve(J, data.NOBS + data.NPRIOR, data.adjustable_count, Q, r, data.RLAMBDA1, u,
                    "compute_upgrade_vector");
    return 0;
}

int compute_upgrade_vector_subset(const toolbox_matrix& J, const std::vector<double>& c, int m, int k,
                                  const toolbox_matrix& Q, const control_data& data, std::vector<double>& u) {
    const std::vector<double> r = upgrade_residuals(data, c);
    marquardt_solve(J, m, k, Q, r, data.RLAMBDA1, u, "compute_upgrade_vector_subset");
    return 0;
}

int optimum_upgrade_length(const toolbox_matrix& J, const toolbox_matrix& P, const toolbox_matrix& /*Q*/,
                           const control_data& data, std::vector<double>& u) {
    const std::vector<double> c = computed_prior_values(data, P);
    scale_to_optimum_length(J, data.adjustable_count, c, data, u, "optimum_upgrade_length");
    return 0;
}

int optimum_upgrade_length_sensitive(const toolbox_matrix& J, const std::vector<double>& c,
                                     const toolbox_matrix& /*Q*/, const control_data& data,
                                     std::vector<double>& u) {
    scale_to_optimum_length(J, data.adjustable_count - data.insensitive_count, c, data, u,
                            "optimum_upgrade_length_sensitive");
    return 0;
}

int optimum_upgrade_length_unfrozen(const toolbox_matrix& J, const std::vector<double>& c,
                                    const toolbox_matrix& /*Q*/, const control_data& data,
                                    std::vector<double>& u) {
    scale_to_optimum_length(J, data.adjustable_count - data.insensitive_count - data.frozen_count, c, data, u,
                            "optimum_upgrade_length_unfrozen");
    return 0;
}

}  // namespace zavro
