// Broyden's rank-one update of the Jacobian: the hand-worked one-parameter
// cases, the secant condition J_new d = delta f, no change in directions
// orthogonal to the step, and a zero step that carries no information.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calibration/broyden_update.hpp"
#include "search_record_fixture.hpp"

namespace {

using namespace zavro;
using namespace search_fixture;

TEST(broyden_update, one_parameter_cases) {
    // J = 2, step 0.5: a simulated change of 1.5 gives 2 + (1.5 - 1.0) / 0.5
    // = 3; a change equal to J d leaves J; a zero step leaves J (no 0 / 0).
    struct one_case {
        double previous, now, change, expected;
    };
    for (const one_case& c : {one_case{1.0, 1.5, 1.5, 3.0}, one_case{1.0, 1.5, 1.0, 2.0},
                              one_case{1.0, 1.0, 0.7, 2.0}, one_case{0.0, 0.0, 0.0, 2.0}}) {
        control_data d = record({parameter("k", "none", c.now, -9, 9)}, {observation(0.0, 1.0, 4.0, 4.0 + c.change)});
        d.parameters[1].previous_value = c.previous;
        toolbox_matrix J = from_rows({{2.0}});
        EXPECT_EQ(broyden_jacobian_update(d, J, toolbox_matrix()), 0);
        EXPECT_EQ(J[1][1], c.expected) << "step " << c.now - c.previous << ", change " << c.change;
    }
}

// Broyden's secant update J + (df - J d) d^T / (d^T d): J_new d = df, and
// J_new w = J w for every w with d^T w = 0 (exact rank-one algebra).
TEST(broyden_update, secant_condition_holds_and_orthogonal_directions_keep_their_derivatives) {
    // Adjustable p1, p2, p3 (p2 a "log" parameter, in stored form); a fixed and
    // a tied parameter that are no Jacobian columns and whose changes count
    // for nothing. Three observations and one prior item 2 p1 - p3.
    control_data d = record({parameter("p1", "none", 1.25, -9, 9), parameter("fx", "fixed", 7.0, -9, 9),
                             parameter("p2", "log", 0.5, -9, 9), parameter("tt", "tied", 3.0, -9, 9),
                             parameter("p3", "none", -0.75, -9, 9)},
                            {observation(0, 1, 1.0, 1.9), observation(0, 1, -2.0, -2.6), observation(0, 1, 0.5, 0.55)},
                            {prior_item(0.0, 1.0)});
    const std::vector<double> previous = {0.0, 1.0, 4.0, 0.25, 1.0, -1.0};
    for (int i = 1; i <= 5; ++i) d.parameters[i].previous_value = previous[static_cast<std::size_t>(i)];
    const double step[] = {0.0, 0.25, 0.25, 0.25};  // p1, p2, p3
    const double change[] = {0.0, 0.9, -0.6, 0.05, 2 * 0.25 - 0.25};  // observations, then P d
    const toolbox_matrix P = from_rows({{2.0, 0.0, -1.0}});
    const toolbox_matrix J0 = from_rows({{1.0, 2.0, 0.5}, {-1.0, 0.5, 3.0}, {0.25, 0.0, -2.0}, {2.0, 0.0, -1.0}});
    toolbox_matrix J = J0;
    broyden_jacobian_update(d, J, P);

    for (int i = 1; i <= 4; ++i) {
        double jd = 0.0;
        for (int j = 1; j <= 3; ++j) jd += J[i][j] * step[j];
        EXPECT_NEAR(jd, change[i], 1e-15) << "row " << i;
    }
    // The prior row already holds P, whose change is P d: it stays as it was.
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(J[4][j], J0[4][j], 1e-15);
    // Directions orthogonal to d = (0.25, 0.25, 0.25).
    for (const std::vector<double>& w : {std::vector<double>{0, 1, -1, 0}, std::vector<double>{0, 1, 1, -2},
                                         std::vector<double>{0, 3.5, -0.5, -3}}) {
        for (int i = 1; i <= 4; ++i) {
            double before = 0.0, after = 0.0;
            for (int j = 1; j <= 3; ++j) {
                before += J0[i][j] * w[static_cast<std::size_t>(j)];
                after += J[i][j] * w[static_cast<std::size_t>(j)];
            }
            EXPECT_NEAR(after, before, 1e-14) << "row " << i;
        }
    }
}

TEST(broyden_update, a_parameter_that_did_not_move_keeps_its_column) {
    control_data d = record({parameter("a", "none", 2.0, -9, 9), parameter("b", "none", 5.0, -9, 9)},
                            {observation(0, 1, 1.0, 3.0), observation(0, 1, 0.0, -1.0)});
    d.parameters[1].previous_value = 1.5;
    d.parameters[2].previous_value = 5.0;
    toolbox_matrix J = from_rows({{1.0, 4.0}, {-3.0, 0.5}});
    broyden_jacobian_update(d, J, toolbox_matrix());
    EXPECT_EQ(J[1][2], 4.0);
    EXPECT_EQ(J[2][2], 0.5);
    EXPECT_EQ(J[1][1], 4.0);   // 1 + (2 - 0.5) / 0.5
    EXPECT_EQ(J[2][1], -2.0);  // -3 + (-1 + 1.5) / 0.5
}

}  // namespace
