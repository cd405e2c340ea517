// Applying a Marquardt upgrade to the stored parameter values within the parameter bounds.
#include "calibration/upgrade_bounds.hpp"

#include <cmath>
#include <cstddef>

#include "calibration/marquardt_upgrade.hpp"
#include "calibration/parameter_types.hpp"

namespace zavro {

namespace {

// Distance within which a value counts as sitting on its bound (stored form).
constexpr double bound_tolerance = 1e-8;

// What one call works with: the record, the Jacobian and weights, the prior
// values and residual terms fixed at the values before the upgrade, and the
// gradient vector formed once on first need.
struct bounds_call {
    const toolbox_matrix& J;
    const toolbox_matrix& Q;
    control_data& data;
    const std::vector<int>& column_index;
    std::FILE* record_file;
    bool quiet;             // no freeze line on the console
    int n;                  // adjustable parameters (Jacobian columns)
    int m;                  // observations and prior-information items (rows)
    std::vector<double> c;  // P p at the values before the upgrade
    std::vector<double> G;  // 2 Jt Q r; empty until first needed

    parameter_entry& parameter(int k) { return data.parameters[column_index[k]]; }

    // G depends only on J, Q, the slot-0 values and c, none of which change
    // within one call.
    double gradient(int k) {
        if (G.empty()) {
            const std::vector<double> r = upgrade_residuals(data, c);
            toolbox_matrix Jt = matrix(1, n, 1, m);
            matrix_transpose(J, m, n, Jt);
            toolbox_matrix JtQ = matrix(1, n, 1, m);
            dmmult(Jt, n, m, Q, m, m, JtQ);
            G = dvector(n);
            matrix_vector_multiply(JtQ, n, m, r, m, G);
            for (int i = 1; i <= n; ++i) G[i] *= 2.0;
        }
        return G[k];
    }

    void freeze(int k, bool by_gradient) {
        parameter_entry& p = parameter(k);
        if (p.frozen == 1) return;
        p.frozen = 1;
        ++data.frozen_count;
        const char* why = by_gradient ? " frozen: gradient and update vectors out of bounds\n"
                                      : " frozen: update vectors out of bounds\n";
        if (!quiet) std::printf("      parameter \"%s\"%s", p.PARNME.c_str(), why);
        if (record_file != nullptr) std::fprintf(record_file, "      parameter \"%s\"%s", p.PARNME.c_str(), why);
    }

    // Adds the step to the value, lets go of a bound the value moved off and
    // sets a value that crossed a bound it did not sit on onto that bound,
    // shortening the step to match.
    void take_step(parameter_entry& p, double& step) {
        double& v = p.PARVAL1;
        v += step;
        if (p.PARUBND > v && p.at_upper == 1) p.at_upper = 0;
        if (v > p.PARLBND && p.at_lower == 1) p.at_lower = 0;
        if (v > p.PARUBND && p.at_upper == 0) {
            step -= v - p.PARUBND;
            v = p.PARUBND;
            p.at_upper = 1;
        }
        if (p.PARLBND > v && p.at_lower == 0) {
            step += p.PARLBND - v;
            v = p.PARLBND;
            p.at_lower = 1;
        }
    }

    // The m x k Jacobian of the columns that `keep` selects, in order.
    template <class Keep>
    toolbox_matrix subset_jacobian(Keep keep, int& k) {
        std::vector<int> columns;
        for (int j = 1; j <= n; ++j)
            if (keep(parameter(j))) columns.push_back(j);
        k = static_cast<int>(columns.size());
        toolbox_matrix subset = matrix(1, m, 1, k);
        for (int i = 1; i <= m; ++i)
            for (int s = 1; s <= k; ++s) subset[i][s] = J[i][columns[static_cast<std::size_t>(s - 1)]];
        return subset;
    }
};

bool is_free(const parameter_entry& p) { return p.frozen == 0 && p.insensitive == 0; }

}  // namespace

int limit_upgrade_to_bounds(const toolbox_matrix& J, const toolbox_matrix& P, const toolbox_matrix& Q,
                            control_data& data, std::vector<double>& u, const std::vector<int>& column_index,
                            std::FILE* record_file, bool quiet) {
    const int n = data.adjustable_count;
    bool indices_hold = u.size() > static_cast<std::size_t>(n) &&
                        column_index.size() > static_cast<std::size_t>(n) &&
                        data.parameters.size() > static_cast<std::size_t>(data.NPAR);
    for (int k = 1; indices_hold && k <= n; ++k) indices_hold = column_index[k] >= 1 && column_index[k] <= data.NPAR;
    for (int i = 1; indices_hold && i <= data.NPAR; ++i)
        indices_hold = data.parameters[i].tie_parent >= 0 && data.parameters[i].tie_parent <= data.NPAR;
    if (!indices_hold)
        nr_error("upgrade, column index or parameter list smaller than its stated size in limit_upgrade_to_bounds()");

    bounds_call call{J, Q, data, column_index, record_file, quiet, n, data.NOBS + data.NPRIOR,
                     computed_prior_values(data, P), {}};

    // Insensitive parameters: the upgrade of the others without their columns.
    if (data.insensitive_count > 0) {
        int k = 0;
        const toolbox_matrix subset =
            call.subset_jacobian([](const parameter_entry& p) { return p.insensitive == 0; }, k);
        std::vector<double> t = dvector(k);
        if (k > 0) {
            compute_upgrade_vector_subset(subset, call.c, call.m, k, Q, data, t);
            optimum_upgrade_length_sensitive(subset, call.c, Q, data, t);
        }
        int next = 0;
        for (int j = 1; j <= n; ++j)
            u[j] = call.parameter(j).insensitive != 0 ? 0.0 : t[static_cast<std::size_t>(++next)];
    }

    // First pass: apply the upgrade; freeze a parameter pushed further out of
    // the bound it sat on when the negative gradient points out as well.
    for (int k = 1; k <= n; ++k) {
        parameter_entry& p = call.parameter(k);
        if (p.frozen != 0) continue;
        call.take_step(p, u[k]);
        double& v = p.PARVAL1;
        if (v > p.PARUBND) {
            if (v - u[k] + call.gradient(k) > p.PARUBND) {
                v = p.PARUBND;
                call.freeze(k, true);
            }
        } else if (p.PARLBND > v) {
            if (p.PARLBND > v - u[k] + call.gradient(k)) {
                v = p.PARLBND;
                call.freeze(k, true);
            }
        }
    }

    // Nothing frozen by the gradient: freeze what the upgrade alone pushed
    // out of a bound it sat on.
    if (data.frozen_count == 0) {
        for (int k = 1; k <= n; ++k) {
            parameter_entry& p = call.parameter(k);
            if (p.insensitive != 0) continue;
            double& v = p.PARVAL1;
            if (v - p.PARUBND > bound_tolerance && p.at_upper == 1) {
                v = p.PARUBND;
                call.freeze(k, false);
            } else if (p.PARLBND - v > bound_tolerance && p.at_lower == 1) {
                v = p.PARLBND;
                call.freeze(k, false);
            }
        }
    }

    // Recompute the upgrade of the free parameters without the frozen ones,
    // until a pass freezes nothing more.
    while (data.frozen_count > 0 && data.frozen_count + data.insensitive_count < n) {
        for (int k = 1; k <= n; ++k) {
            parameter_entry& p = call.parameter(k);
            if (!is_free(p)) continue;
            p.PARVAL1 -= u[k];
            const double v = p.PARVAL1;
            p.at_upper = (v >= p.PARUBND || std::fabs(v - p.PARUBND) < bound_tolerance) ? 1 : 0;
            p.at_lower = (v <= p.PARLBND || std::fabs(v - p.PARLBND) < bound_tolerance) ? 1 : 0;
        }
        int k_free = 0;
        const toolbox_matrix subset = call.subset_jacobian(is_free, k_free);
        std::vector<double> t = dvector(k_free);
        compute_upgrade_vector_subset(subset, call.c, call.m, k_free, Q, data, t);
        optimum_upgrade_length_unfrozen(subset, call.c, Q, data, t);

        int froze_now = 0;
        int next = 0;
        for (int k = 1; k <= n; ++k) {
            parameter_entry& p = call.parameter(k);
            if (!is_free(p)) {
                u[k] = 0.0;
                continue;
            }
            double step = t[static_cast<std::size_t>(++next)];
            call.take_step(p, step);
            double& v = p.PARVAL1;
            if (v > p.PARUBND) {
                const bool by_gradient = v - step + call.gradient(k) > p.PARUBND;
                step = 0.0;
                v = p.PARUBND;
                call.freeze(k, by_gradient);
                ++froze_now;
            } else if (p.PARLBND > v) {
                const bool by_gradient = p.PARLBND > v - step + call.gradient(k);
                step = 0.0;
                v = p.PARLBND;
                call.freeze(k, by_gradient);
                ++froze_now;
            }
            u[k] = step;
        }
        if (froze_now == 0) break;
    }

    // A parameter that sat on a bound and was pushed just past it (within
    // the tolerance, or with the gradient pointing inwards) goes back onto it.
    // A frozen parameter did not move: its step is 0 also when every
    // parameter is frozen or insensitive and nothing was recomputed.
    for (int k = 1; k <= n; ++k) {
        parameter_entry& p = call.parameter(k);
        if (p.frozen != 0) u[k] = 0.0;
        if (!is_free(p)) continue;
        if (p.at_lower == 1 && p.PARLBND > p.PARVAL1) {
            p.PARVAL1 = p.PARLBND;
            u[k] = 0.0;
        }
        if (p.at_upper == 1 && p.PARVAL1 > p.PARUBND) {
            p.PARVAL1 = p.PARUBND;
            u[k] = 0.0;
        }
    }

    refresh_tied_parameters(data);
    return 0;
}

}  // namespace zavro
