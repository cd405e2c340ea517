// The small grid of the nutrient set-up tests: 2 rows x 3 columns whose
// middle cell of row 2 lies outside the watershed, so that cells 1, 2, 3 are
// row 1 and cells 4, 5 row 2. Maps of these tests share its header.
#pragma once

#include <memory>

#include "core/state/run_state.hpp"

inline std::unique_ptr<zavro::run_state> nutrient_test_grid(double gridsize) {
    std::unique_ptr<zavro::run_state> state = zavro::init_run_state();
    zavro::run_state& s = *state;
    s.rows = 2;
    s.cols = 3;
    s.gridsize = gridsize;
    s.optimizer_quiet = 1;
    zavro::alloc_int_matrix_named(s.mask, 3, 4, "mask");
    s.mask[1][1] = 1;
    s.mask[1][2] = 2;
    s.mask[1][3] = 3;
    s.mask[2][1] = 4;
    s.mask[2][3] = 5;
    s.num_cells = 5;
    return state;
}
