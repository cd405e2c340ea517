// The relative saturation of a soil column down to a depth: the mean of
// water content over saturated content weighted by the thickness of each
// node within the depth (a node cut by the depth counts with its part), and
// 0 for a depth of 0.
#include <gtest/gtest.h>

#include "core/state/run_state.hpp"
#include "simulation/process_steps.hpp"

namespace {

using namespace zavro;

TEST(RichardsSaturation, thickness_weighted_down_to_the_depth) {
    richards_columns c;
    ASSERT_TRUE(allocate_richards_columns(c, 1, 5, 1));
    c.numcells[1] = 3;
    const double dz[] = {0, 1.0, 2.0, 4.0};
    const double theta[] = {0, 0.2, 0.3, 0.4};
    for (int k = 1; k <= 3; ++k) {
        c.DZ[1][k] = dz[k];
        c.THETA[1][k] = theta[k];
        c.THETAS[1][k] = 0.4;
    }
    struct depth_case {
        double depth_cm;
        double expected;
    };
    const depth_case cases[] = {
        {0.0, 0.0},
        {0.5, 0.5},                                  // inside the first node
        {3.0, (0.5 * 1 + 0.75 * 2) / 3.0},           // the first two nodes whole
        {5.0, (0.5 * 1 + 0.75 * 2 + 1.0 * 2) / 5.0},  // half of the third
        {50.0, (0.5 * 1 + 0.75 * 2 + 1.0 * 4) / 7.0}, // deeper than the column: the whole column
    };
    for (const depth_case& d : cases) {
        SCOPED_TRACE(d.depth_cm);
        EXPECT_NEAR(relative_saturation(c, 1, d.depth_cm), d.expected, 1e-12);
    }
}

}  // namespace
