// The 4 x 4 watershed of the drain fixtures (tests/fixtures/drains): every
// position active, cells numbered row by row.
#pragma once

#include "core/base/one_based.hpp"

namespace drain_test_grid {

inline zavro::imatrix1 full_mask() {
    zavro::imatrix1 m = zavro::imatrix1::uninitialised(5, 5);
    for (int i = 0; i <= 5; ++i)
        for (int j = 0; j <= 5; ++j) m[i][j] = (i >= 1 && i <= 4 && j >= 1 && j <= 4) ? (i - 1) * 4 + j : 0;
    return m;
}

}  // namespace drain_test_grid
