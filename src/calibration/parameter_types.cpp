// Parameter bookkeeping done once after the control file is read.
#include "calibration/parameter_types.hpp"
#include "core/base/console.hpp"

#include <algorithm>

#include <cmath>
#include <cstdio>

namespace zavro {

int count_parameter_types(control_data& data) {
    data.adjustable_count = 0;
    data.fixed_count = 0;
    data.tied_count = 0;
    data.frozen_count = 0;
    data.iw_count = 0;
    for (int i = 1; i <= data.NPAR; ++i) {
        parameter_entry& parameter = data.parameters[i];
        parameter.iw_flag = 0;
        if (parameter.PARTRANS == "tied") {
            ++data.tied_count;
        } else if (parameter.PARTRANS == "fixed") {
            ++data.fixed_count;
        } else {
            ++data.adjustable_count;
            // An adjustable "iw_" parameter gets a zero Jacobian column
            // instead of derivative runs.
            if (parameter.PARNME.starts_with("iw_")) {
                parameter.iw_flag = 1;
                parameter.iw_name = parameter.PARNME.substr(3);
                ++data.iw_count;
            }
        }
    }
    return 0;
}

int init_tied_parameters(control_data& data) {
    for (int i = 1; i <= data.NPAR; ++i) {
        data.parameters[i].tie_parent = 0;
        data.parameters[i].tie_ratio = 1.0;
    }
    if (data.tied_count <= 0) return 0;
    for (int i = 1; i <= data.NPAR; ++i) {
        parameter_entry& tied = data.parameters[i];
        if (tied.PARTRANS != "tied") continue;
        for (int j = 1; j <= data.NPAR; ++j) {
            const parameter_entry& parent = data.parameters[j];
            if (parent.PARNME != tied.PARTIED) continue;
            double parent_value = parameter_real_value(parent);
            if (parent_value == 0.0) {
                print_error(
                    "Error: the tied parameter %s cannot follow %s, whose start value is 0: the ratio "
                    "of the two is not defined\n",
                    tied.PARNME.c_str(), parent.PARNME.c_str());
                return 1;
            }
            tied.tie_parent = j;
            tied.tie_ratio = tied.PARVAL1 / parent_value;
            break;
        }
    }
    return 0;
}

void refresh_tied_parameters(control_data& data) {
    for (int j = 1; j <= std::min(data.NPAR, static_cast<int>(data.parameters.size()) - 1); ++j) {
        parameter_entry& tied = data.parameters[j];
        if (tied.PARTRANS != "tied" || tied.tie_parent == 0) continue;
        tied.PARVAL1 = tied.tie_ratio * parameter_real_value(data.parameters[tied.tie_parent]);
    }
}

}  // namespace zavro
