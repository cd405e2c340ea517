// The infiltration moisture of a cell rebuilt from the soil-moisture accounting of the unsaturated column.
#include "simulation/soil_moisture_rebuild.hpp"

#include <algorithm>
#include <cstddef>

#include "core/base/console.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "overland/soil_layer_record.hpp"

namespace zavro {

namespace {

constexpr double dry_column = 1e-16;  // cm: a thinner column is no column
constexpr double clamp_margin = 0.01;  // moved inside the soil's range by this much

}  // namespace

double redist_moisture_from_accounting(const run_state& s, int k) {
    const double u = s.unsat_depth[k];
    double m = s.porosity[k];
    if (u > s.top_layer_depth) m = s.top_layer_water[k] / s.top_layer_depth;
    else if (u > dry_column) m = s.top_layer_water[k] / u;
    const double thr = s.residual_sat[k], phi = s.porosity[k];
    if (m < thr || m > phi) {
        print_out("cell: %d  thi: %lf  thr: %lf   phi: %lf\n", k, m, thr, phi);
        if (thr > m) {
            m = thr + clamp_margin;
            give_run_warning(format_text(
                "Problem initializing inf_redist in main loop, thi<thr at grid cell %d, increasing it to %lf\n", k, m));
        }
        if (phi < m) {
            m = phi - clamp_margin;
            give_run_warning(format_text(
                "Problem initializing inf_redist in main loop, thi>phi at grid cell %d, decreasing it to %lf\n", k, m));
        }
    }
    return m;
}

void layered_moisture_from_accounting(run_state& s, int k, bool clamp) {
    const soil_layer_record& soil = s.soil_layer_block[static_cast<std::size_t>(s.soiltype[k])];
    const double u = s.unsat_depth[k], d1 = soil.thickness[0], d2 = soil.thickness[1];
    double* layer = s.THETA_ML[k];
    if (u <= dry_column) {
        layer[1] = soil.THETAS[0], layer[2] = soil.THETAS[1], layer[3] = soil.THETAS[2];
    } else if (u <= d1) {  // at u = d1 the second layer holds no column yet
        layer[1] = s.top_layer_water[k] / u, layer[2] = soil.THETAS[1], layer[3] = soil.THETAS[2];
    } else {
        layer[1] = s.top_layer_water[k] / d1;
        if (u < d1 + d2) {
            layer[2] = s.second_layer_water[k] / (u - d1);
            layer[3] = soil.THETAS[2];
        } else {
            layer[2] = s.second_layer_water[k] / d2;
            layer[3] = layer[2];
        }
    }
    if (clamp)
        for (int l = 1; l <= 3; ++l) layer[l] = std::min(std::max(layer[l], soil.THETAR[l - 1]), soil.THETAS[l - 1]);
}

}  // namespace zavro
