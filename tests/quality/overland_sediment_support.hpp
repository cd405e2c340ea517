// A small grid of overland cells with the overland sediment record set up,
// for the tests of the overland sediment step and of what rides on it.
#pragma once

#include <memory>

#include "core/state/run_state.hpp"
#include "input/sediment_setup.hpp"
#include "input/setup_steps.hpp"

namespace sediment_test {

using namespace zavro;

inline constexpr double dt = 10.0, dx = 10.0;

// A grid of `rows` x `cols` cells of 10 m, outlet at its south-east corner,
// `num_sed` size classes (class 1 of 0.01 mm, the others 0.2 mm) that settle
// at `settling` m/s, transport formula 2, no rain and a parent soil without
// sediment, so that only what a test puts in suspension moves.
inline std::unique_ptr<run_state> sediment_grid(int rows, int cols, double settling = 0.0, int num_sed = 2) {
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    const int n = rows * cols;
    s.rows = rows;
    s.cols = cols;
    s.num_cells = n;
    s.gridsize = dx;
    s.outlet_cell = n;
    s.outslope = 0.02;
    alloc_int_matrix_named(s.mask, rows + 1, cols + 1, "mask");
    for (int r = 1, k = 0; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) s.mask[r][c] = ++k;
    for (ivec1* v : {&s.rightcon, &s.leftcon, &s.belowcon, &s.abovecon}) *v = ivec1::zeroed(n);
    build_cell_neighbours(rows, cols, s.rightcon, s.leftcon, s.belowcon, s.abovecon, s.mask);
    for (vec1* v : {&s.elevation, &s.overland_depth, &s.overland_flux_x, &s.overland_flux_y, &s.rain_rate})
        *v = vec1::zeroed(n);

    s.soil_erosion_given = 1;
    s.sediment_mode = 1;
    s.soil_erosion = 2;
    s.num_sed = num_sed;
    s.ov_sed = std::make_unique<overland_sediment>();
    allocate_overland_sediment_arrays(s);
    overland_sediment& ov = *s.ov_sed;
    ov.part_diam = vec1::zeroed(num_sed);
    ov.spec_grav = vec1::zeroed(num_sed);
    for (int k = 1; k <= num_sed; ++k) {
        s.settling_velocity[k] = settling;
        ov.part_diam[k] = k == 1 ? 0.01 : 0.2;
        ov.spec_grav[k] = 2.65;
    }
    for (int k = 1; k <= n; ++k) ov.sed_K[k] = 1.0;
    return state;
}

// The water each face moved in a step of `step` s, m3, as a routing call
// whose face flows stayed at the ones the test set would move it: what the
// sediment rides on.
inline void water_moved_by_face_flows(run_state& s, double step) {
    for (int k = 1; k <= s.num_cells; ++k) {
        s.overland_call_volume_x[k] = s.overland_flux_x[k] * step;
        s.overland_call_volume_y[k] = s.overland_flux_y[k] * step;
    }
}

}  // namespace sediment_test
