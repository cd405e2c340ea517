// Evapotranspiration and drainage of the soil-moisture zone between storms.
#include "simulation/soil_et.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/cell_chunks.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/soil_moisture_zone.hpp"
#include "simulation/passed_cells.hpp"

namespace zavro {

namespace {

using namespace soil_moisture_zone;

const double* data_or_null(const vec1& v) { return v.empty() ? nullptr : v.data(); }

zone_cells zone_cells_of(run_state& s) {
    zone_cells in;
    in.long_term = s.long_term != 0;
    in.snow = s.snow_present && !s.snow_swe.empty();
    in.deardorff = s.et_calc_deardorff != 0;
    in.snow_swe = data_or_null(s.snow_swe);
    in.rain_rate = s.rain_rate.data();
    in.pet_rate = s.pet_rate.data();
    in.aet_rate = s.aet_rate.data();
    in.unsat_depth = s.unsat_depth.data();
    in.overland_depth = s.overland_depth.data();
    in.direct_evap_cm = s.direct_evap_cm.data();
    in.infil_since_et = s.infil_since_et.data();
    in.top_layer_water = s.top_layer_water.data();
    in.second_layer_water = s.second_layer_water.data();
    in.soil_water_cell = s.soil_water_cell.data();
    in.downward_flux_cm = s.downward_flux_cm.data();
    in.gw_recharge_cm = s.gw_recharge_cm.data();
    in.soil_drainage_total = s.soil_drainage_total.data();
    in.layer1_drainage_total = s.layer1_drainage_total.data();
    in.yes_exfil = s.yes_exfil.data();
    in.boundary_type = s.ov_boundary && !s.boundary_type.empty() ? s.boundary_type.data() : nullptr;
    return in;
}

template <class LawOfCell>
double extract(run_state& s, double dt, LawOfCell law_of_cell) {
    const int n = s.num_cells;
    const zone_cells in = zone_cells_of(s);
    // Each cell keeps to its own soil; the sums go by fixed chunks of cells,
    // so they do not depend on the thread count.
    std::array<zone_sums, cell_chunk_count> chunk_sums{};
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int c = 0; c < cell_chunk_count; ++c) {
        const cell_chunk chunk = chunk_of_cells(n, c);
        zone_sums sum;
        for (int j = chunk.first; j <= chunk.last; ++j) {
            if (in_lake_cell(s, j)) continue;
            zone_law z;
            if (!law_of_cell(j, z)) continue;
            const zone_sums cell = zone_cell_step(in, j, dt, z);
            sum.et += cell.et;
            sum.applied += cell.applied;
            sum.from_gw += cell.from_gw;
        }
        chunk_sums[static_cast<std::size_t>(c)] = sum;
    }
    zone_sums total;
    for (const zone_sums& sum : chunk_sums) {
        total.et += sum.et;
        total.applied += sum.applied;
        total.from_gw += sum.from_gw;
    }
    s.infiltration_applied_total += total.applied;
    s.gw_et_total += total.from_gw;
    return total.et;
}

}  // namespace

double soil_et_extraction(run_state& s, double dt) {
    return extract(s, dt, [&s](int j, zone_law& z) {
        layer_law l;
        l.porosity = s.porosity[j];
        l.residual = s.residual_sat[j];
        l.field_capacity = s.field_capacity[j];
        l.wilting_point = s.wilting_point[j];
        l.ks = s.conductivity[j] * 100.0;
        l.lambda = s.pore_index[j];
        z.top = z.second = z.third = l;
        z.top_thickness = s.top_layer_depth;
        z.weight_depth = s.soil_moist_depth;
        z.surface_threshold = 1e-16;
        z.layered = false;
        return true;
    });
}

double soil_et_extraction_multilayer(run_state& s, double dt) {
    return extract(s, dt, [&s](int j, zone_law& z) {
        const int type = s.soiltype[j];
        if (type < 0 || type >= soil_layer_block_size) return false;
        const soil_layer_record& r = s.soil_layer_block[static_cast<std::size_t>(type)];
        layer_law* layers[3] = {&z.top, &z.second, &z.third};
        for (int k = 0; k < 3; ++k) {
            layer_law& l = *layers[k];
            l.porosity = r.THETAS[k];
            l.residual = r.THETAR[k];
            l.field_capacity = r.THETAFC[k];
            l.wilting_point = r.THETAWP[k];
            l.ks = r.KS[k] / 3600.0;
            l.lambda = r.LAM[k];
        }
        z.top_thickness = r.thickness[0];
        z.weight_depth = r.thickness[0] + r.thickness[1];
        z.surface_threshold = 1e-14;
        z.layered = true;
        return true;
    });
}

}  // namespace zavro
