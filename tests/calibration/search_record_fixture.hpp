// Small estimation records built in code for the tests of the upgrade, the
// bounds and the Jacobian update: parameters, weighted observations and
// prior items, and the Jacobian, weight and prior matrices of a model that is
// linear in its stored parameter values.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/marquardt_upgrade.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace search_fixture {

using zavro::control_data;
using zavro::toolbox_matrix;
using rows_list = std::vector<std::vector<double>>;

inline zavro::parameter_entry parameter(const std::string& name, const std::string& transform, double value,
                                        double lower, double upper) {
    zavro::parameter_entry p;
    p.PARNME = name;
    p.PARTRANS = transform;
    p.PARVAL1 = value;
    p.PARLBND = lower;
    p.PARUBND = upper;
    p.at_upper = value >= upper ? 1 : 0;
    p.at_lower = lower >= value ? 1 : 0;
    return p;
}

inline zavro::observation_entry observation(double measured, double weight, double slot0 = 0.0,
                                            double slot1 = 0.0) {
    zavro::observation_entry o;
    o.OBSVAL = measured;
    o.WEIGHT = weight;
    o.simulated = {slot0, slot1, 0.0};
    return o;
}

inline zavro::prior_entry prior_item(double value, double weight) {
    zavro::prior_entry item;
    item.PIVAL = value;
    item.WEIGHT = weight;
    return item;
}

// The record with its lists 1-based and its counts set; adjustable, tied and
// fixed parameters counted by their transform.
inline control_data record(const std::vector<zavro::parameter_entry>& parameters,
                           const std::vector<zavro::observation_entry>& observations,
                           const std::vector<zavro::prior_entry>& prior = {}) {
    control_data d;
    d.parameters.push_back({});
    d.parameters.insert(d.parameters.end(), parameters.begin(), parameters.end());
    d.observations.push_back({});
    d.observations.insert(d.observations.end(), observations.begin(), observations.end());
    d.prior.push_back({});
    d.prior.insert(d.prior.end(), prior.begin(), prior.end());
    d.NPAR = static_cast<int>(parameters.size());
    d.NOBS = static_cast<int>(observations.size());
    d.NPRIOR = static_cast<int>(prior.size());
    for (const auto& p : parameters) {
        if (p.PARTRANS == "tied") ++d.tied_count;
        else if (p.PARTRANS == "fixed") ++d.fixed_count;
        else ++d.adjustable_count;
    }
    return d;
}

inline toolbox_matrix from_rows(const rows_list& rows) {
    const int n = static_cast<int>(rows.size());
    const int m = n == 0 ? 0 : static_cast<int>(rows[0].size());
    toolbox_matrix a = zavro::matrix(1, n, 1, m);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j) a[i][j] = rows[i - 1][j - 1];
    return a;
}

// Diagonal: WEIGHT squared of each observation, then of each prior item.
inline toolbox_matrix weight_matrix(const control_data& d) {
    const int m = d.NOBS + d.NPRIOR;
    toolbox_matrix q = zavro::matrix(1, m, 1, m);
    for (int i = 1; i <= d.NOBS; ++i) q[i][i] = d.observations[i].WEIGHT * d.observations[i].WEIGHT;
    for (int k = 1; k <= d.NPRIOR; ++k) q[d.NOBS + k][d.NOBS + k] = d.prior[k].WEIGHT * d.prior[k].WEIGHT;
    return q;
}

// The parameter index of each adjustable parameter, in parameter order.
inline std::vector<int> column_index(const control_data& d) {
    std::vector<int> index(1, 0);
    for (int i = 1; i <= d.NPAR; ++i)
        if (zavro::is_adjustable_parameter(d.parameters[i])) index.push_back(i);
    return index;
}

// Slot 0 of each observation = row i of J times the adjustable values: the
// simulated values of the linear model at the current parameters.
inline void simulate_linear(control_data& d, const toolbox_matrix& J) {
    const std::vector<double> p = zavro::adjustable_values(d, &zavro::parameter_entry::PARVAL1);
    for (int i = 1; i <= d.NOBS; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= d.adjustable_count; ++j) sum += J[i][j] * p[j];
        d.observations[i].simulated[0] = sum;
    }
}

// The closed-form weighted least-squares solution of the two-parameter model
// target = a phi_a + b phi_b from its 2 x 2 normal equations (Cramer's rule).
struct weighted_row {
    double phi_a, phi_b, target, weight;
};
inline std::pair<double, double> normal_equations_2x2(const std::vector<weighted_row>& rows) {
    double saa = 0, sab = 0, sbb = 0, sat = 0, sbt = 0;
    for (const auto& r : rows) {
        const double w2 = r.weight * r.weight;
        saa += w2 * r.phi_a * r.phi_a;
        sab += w2 * r.phi_a * r.phi_b;
        sbb += w2 * r.phi_b * r.phi_b;
        sat += w2 * r.phi_a * r.target;
        sbt += w2 * r.phi_b * r.target;
    }
    const double det = saa * sbb - sab * sab;
    return {(sat * sbb - sab * sbt) / det, (saa * sbt - sab * sat) / det};
}

}  // namespace search_fixture
