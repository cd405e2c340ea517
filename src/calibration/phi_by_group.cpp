// The objective function (phi) of the parameter-estimation toolbox.
#include "calibration/phi_by_group.hpp"

#include <algorithm>
#include <vector>

namespace zavro {

namespace {

// Items 1..count of a 1-based list, cut to the entries the list holds.
template <class T>
int listed(int count, const std::vector<T>& list) {
    return std::min(count, static_cast<int>(list.size()) - 1);
}

}  // namespace

int phi_by_observation_group(control_data& data, int slot, double& phi) {
    const int groups = listed(data.NOBSGP, data.observation_groups);
    const int observations = listed(data.NOBS, data.observations);
    phi = 0.0;
    for (int g = 1; g <= groups; ++g) data.observation_groups[g].group_phi = 0.0;
    if (slot == 0 || slot == 1) {
        for (int g = 1; g <= groups; ++g) {
            observation_group_entry& group = data.observation_groups[g];
            for (int i = 1; i <= observations; ++i) {
                const observation_entry& o = data.observations[i];
                if (o.OBGNME != group.OBGNME) continue;
                const double residual = (o.OBSVAL - o.simulated[slot]) * o.WEIGHT;
                group.group_phi += residual * residual;
            }
        }
    }
    for (int g = 1; g <= groups; ++g) phi += data.observation_groups[g].group_phi;
    return 0;
}

int phi_prior_information(control_data& data, const toolbox_matrix& prior_matrix, double& phi) {
    const int groups = listed(data.NOBSGP, data.observation_groups);
    const int items = std::max(0, listed(data.NPRIOR, data.prior));
    phi = 0.0;
    if (items == 0) return 0;

    std::vector<double> values(1);  // adjustable parameter values, 1-based
    for (int p = 1; p <= listed(data.NPAR, data.parameters); ++p)
        if (is_adjustable_parameter(data.parameters[p])) values.push_back(data.parameters[p].PARVAL1);
    const int adjustable = static_cast<int>(values.size()) - 1;
    std::vector<double> computed = dvector(items);
    matrix_vector_multiply(prior_matrix, items, adjustable, values, adjustable, computed);

    for (int g = 1; g <= groups; ++g) {
        observation_group_entry& group = data.observation_groups[g];
        for (int k = 1; k <= items; ++k) {
            const prior_entry& item = data.prior[k];
            if (item.OBGNME != group.OBGNME) continue;
            const double residual = (item.PIVAL - computed[k]) * item.WEIGHT;
            group.group_phi += residual * residual;
            phi += residual * residual;
        }
    }
    return 0;
}

}  // namespace zavro
