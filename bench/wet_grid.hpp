// The large wet grid of the overland benchmarks: side x side cells of `cell`
// m on a gently tilted, slightly rough plane (n 0.05) holding `depth` m of
// water, with `rain` mm/h on every cell, the outlet at the last cell and a
// 10 s water-input step.
#pragma once

#include <cmath>
#include <memory>

#include "core/state/run_state.hpp"
#include "input/setup_steps.hpp"
#include "simulation/process_steps.hpp"

namespace zavro_bench {

inline std::unique_ptr<zavro::run_state> make_wet_grid(int side, double cell, double depth, double rain = 0.0) {
    using namespace zavro;
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    const int n = side * side;
    s.rows = s.cols = s.grid_rows = s.grid_cols = s.map_rows = s.map_cols = side;
    s.num_cells = n;
    s.gridsize = cell;
    s.overtype = 1;
    s.quiet = 1;
    s.outslope = 0.001;
    s.outlet_cell = n;
    alloc_int_matrix_named(s.mask, side + 1, side + 1, "mask");
    for (vec1* v : {&s.elevation, &s.slope_x, &s.slope_y, &s.retent_dep, &s.dist_rough, &s.overland_depth,
                    &s.overland_depth_work, &s.overland_flux_x, &s.overland_flux_y, &s.rain_rate})
        *v = vec1::zeroed(n);
    for (ivec1* v : {&s.rightcon, &s.leftcon, &s.belowcon, &s.abovecon}) *v = ivec1::zeroed(n);
    int k = 0;
    for (int row = 1; row <= side; ++row)
        for (int col = 1; col <= side; ++col) {
            s.mask[row][col] = ++k;
            s.elevation[k] = 100.0 - 0.001 * cell * (col + row) + 0.002 * std::sin(0.1 * k);
            s.dist_rough[k] = 0.05;
            s.overland_depth[k] = depth;
            s.rain_rate[k] = rain;
        }
    build_cell_neighbours(side, side, s.rightcon, s.leftcon, s.belowcon, s.abovecon, s.mask);
    compute_overland_slopes(s);
    s.water_input.set_interval(10.0);
    s.current_time = 2451545.0;
    return state;
}

}  // namespace zavro_bench
