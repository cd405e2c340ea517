// The soil evapotranspiration step of runs that keep a soil-moisture store
// between storms: on its own schedule it takes evapotranspiration and
// drainage out of the store and refreshes the surface moisture of the cells.
#include <cmath>
#include <cstddef>

#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "simulation/soil_et.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

// Surface moisture (m3/m3) of cell j after the store's update.
double refreshed_surface_moisture(const run_state& s, int j) {
    if (scheme_of(s).has_layers) {
        const int type = s.soiltype[j];
        if (type < 0 || type >= soil_layer_block_size) return s.surface_moisture[j];
        const soil_layer_record& r = s.soil_layer_block[static_cast<std::size_t>(type)];
        if (s.unsat_depth[j] < 1e-16) return r.THETAS[0];
        return r.thickness[0] > 0 ? s.top_layer_water[j] / r.thickness[0] : s.surface_moisture[j];
    }
    if (s.unsat_depth[j] < 1e-16) return s.porosity[j];
    if (s.redist_initialised == 1 && !s.redist_surface_moisture.empty()) return s.redist_surface_moisture[j];
    return s.top_layer_depth > 0 ? s.top_layer_water[j] / s.top_layer_depth : s.surface_moisture[j];
}

}  // namespace

void soil_evapotranspiration_step(run_state& s) {
    // The store is kept between storms of long-term runs only; event runs
    // leave their infiltration waiting in `infil_since_et`.
    if (!s.long_term || !scheme_of(s).accounts_soil_moisture) return;
    if (std::abs(s.soil_et.next - s.current_time) >= s.time_tolerance) return;

    const double dt = elapsed_seconds(s, s.soil_et.last);
    double evaporated = 0;  // m summed over the cells
    if (scheme_of(s).redistributes) evaporated = soil_et_extraction(s, dt);
    if (scheme_of(s).has_layers) evaporated = soil_et_extraction_multilayer(s, dt);

    s.soil_et.last = s.current_time;
    s.soil_et.next = s.soil_et.last + s.soil_et.interval_days;
    s.total_amount_of_evaporation += evaporated * s.gridsize * s.gridsize;

    if (s.surface_moisture.empty()) return;
    const int n = s.num_cells;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int j = 1; j <= n; ++j) s.surface_moisture[j] = refreshed_surface_moisture(s, j);
}

}  // namespace zavro
