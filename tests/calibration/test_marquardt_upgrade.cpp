// The Marquardt upgrade vector and its optimum length: hand-worked one- and
// two-parameter cases, weighted straight-line fits against the normal
// equations, the turn toward steepest descent as lambda grows, subsets of
// the Jacobian columns, and the degenerate directions that must give a zero
// upgrade rather than a value that is not a number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "calibration/marquardt_upgrade.hpp"
#include "search_record_fixture.hpp"

namespace {

using namespace zavro;
using namespace search_fixture;

// Weighted straight line y = a + b x at x = 0..4; the Jacobian of the
// simulated values with respect to (a, b) is the rows (1, x).
const std::vector<double> line_x = {0.0, 1.0, 2.0, 3.0, 4.0};
const std::vector<double> line_y = {1.1, 2.9, 5.2, 6.8, 9.1};
const std::vector<double> line_w = {1.0, 2.0, 0.5, 1.5, 1.0};

// The line record at start (a0, b0); with_prior adds the item 1.0 * b = 1.5
// of weight 3, whose Jacobian row is (0, 1).
struct line_problem {
    control_data data;
    toolbox_matrix J, P, Q;
};

line_problem straight_line(double a0, double b0, bool with_prior) {
    std::vector<observation_entry> obs;
    rows_list rows;
    for (std::size_t i = 0; i < line_x.size(); ++i) {
        obs.push_back(observation(line_y[i], line_w[i]));
        rows.push_back({1.0, line_x[i]});
    }
    std::vector<prior_entry> prior;
    rows_list prior_rows = {{0.0, 0.0}};
    if (with_prior) {
        prior.push_back(prior_item(1.5, 3.0));
        rows.push_back({0.0, 1.0});
        prior_rows = {{0.0, 1.0}};
    }
    line_problem p{record({parameter("a", "none", a0, -1e6, 1e6), parameter("b", "none", b0, -1e6, 1e6)}, obs,
                          prior),
                   from_rows(rows), from_rows(prior_rows), {}};
    p.Q = weight_matrix(p.data);
    simulate_linear(p.data, p.J);
    return p;
}

double norm(const std::vector<double>& u, int n) {
    double s = 0.0;
    for (int i = 1; i <= n; ++i) s += u[i] * u[i];
    return std::sqrt(s);
}

TEST(marquardt_upgrade, hand_worked_one_and_two_parameter_cases) {
    // One observation of weight 1, Jacobian 2, residual 1: A0 = 4, g = 2.
    // lambda 0: u = 0.5, optimum factor 1; lambda 1: mu = 4, u = 2 / 8, then
    // J u = 0.5, factor 0.5 / 0.25 = 2, u = 0.5.
    struct one_case {
        double lambda, upgrade, optimum;
    };
    for (const one_case& c : {one_case{0.0, 0.5, 0.5}, one_case{1.0, 0.25, 0.5}}) {
        control_data d = record({parameter("k", "none", 0.0, -10, 10)}, {observation(1.0, 1.0, 0.0)});
        d.RLAMBDA1 = c.lambda;
        const toolbox_matrix J = from_rows({{2.0}});
        const toolbox_matrix Q = weight_matrix(d);
        const toolbox_matrix P;
        std::vector<double> u = dvector(1);
        EXPECT_EQ(compute_upgrade_vector(J, P, Q, d, u), 0);
        EXPECT_DOUBLE_EQ(u[1], c.upgrade) << "lambda " << c.lambda;
        EXPECT_EQ(optimum_upgrade_length(J, P, Q, d, u), 0);
        EXPECT_DOUBLE_EQ(u[1], c.optimum) << "lambda " << c.lambda;
    }

    // Diagonal entries 1 and 100 of A0, lambda 0.01: mu = 0.01 x the
    // smallest, so u = (1 / 1.01, 10 / 100.01), not the largest (1 / 2, 10 / 101).
    control_data d = record({parameter("p", "none", 0.0, -10, 10), parameter("q", "none", 0.0, -10, 10)},
                            {observation(1.0, 1.0), observation(1.0, 1.0)});
    d.RLAMBDA1 = 0.01;
    const toolbox_matrix J = from_rows({{1.0, 0.0}, {0.0, 10.0}});
    std::vector<double> u = dvector(2);
    compute_upgrade_vector(J, toolbox_matrix(), weight_matrix(d), d, u);
    EXPECT_NEAR(u[1], 1.0 / 1.01, 1e-15);
    EXPECT_NEAR(u[2], 10.0 / 100.01, 1e-15);
}

// Weighted least squares closed form: (a, b) from the 2 x 2 normal equations
// of the five weighted points (and the weighted prior row on b, when given).
TEST(marquardt_upgrade, lambda_zero_reaches_the_weighted_least_squares_line_in_one_step) {
    for (const bool with_prior : {false, true}) {
        std::vector<weighted_row> rows;
        for (std::size_t i = 0; i < line_x.size(); ++i) rows.push_back({1.0, line_x[i], line_y[i], line_w[i]});
        if (with_prior) rows.push_back({0.0, 1.0, 1.5, 3.0});
        const auto [a_star, b_star] = normal_equations_2x2(rows);

        struct start {
            double a0, b0;
        };
        for (const start s : {start{0.0, 0.0}, start{10.0, -3.0}, start{-25.0, 7.5}, start{a_star, b_star}}) {
            line_problem p = straight_line(s.a0, s.b0, with_prior);
            p.data.RLAMBDA1 = 0.0;
            std::vector<double> u = dvector(2);
            compute_upgrade_vector(p.J, p.P, p.Q, p.data, u);
            EXPECT_NEAR(s.a0 + u[1], a_star, 1e-12) << "prior " << with_prior << " start " << s.a0;
            EXPECT_NEAR(s.b0 + u[2], b_star, 1e-12) << "prior " << with_prior << " start " << s.a0;
            // The Gauss-Newton step of a linear model is already the best
            // length along itself.
            const std::vector<double> before = u;
            optimum_upgrade_length(p.J, p.P, p.Q, p.data, u);
            EXPECT_NEAR(u[1], before[1], 1e-12 * (1.0 + std::fabs(before[1])));
            EXPECT_NEAR(u[2], before[2], 1e-12 * (1.0 + std::fabs(before[2])));
        }
    }
}

// As lambda grows the upgrade (A0 + mu I)^-1 g turns toward the steepest
// descent direction g = Jt Q r and shrinks, its length tending to |g| / mu.
TEST(marquardt_upgrade, growing_lambda_turns_toward_steepest_descent_and_shrinks) {
    line_problem p = straight_line(0.0, 0.0, true);
    const std::vector<double> r = upgrade_residuals(p.data, computed_prior_values(p.data, p.P));
    std::vector<double> g = dvector(2);
    for (int i = 1; i <= 6; ++i) {
        g[1] += p.J[i][1] * p.Q[i][i] * r[i];
        g[2] += p.J[i][2] * p.Q[i][i] * r[i];
    }
    double smallest_diagonal = 1e300;
    for (int j = 1; j <= 2; ++j) {
        double a = 0.0;
        for (int i = 1; i <= 6; ++i) a += p.J[i][j] * p.Q[i][i] * p.J[i][j];
        smallest_diagonal = std::min(smallest_diagonal, a);
    }

    double previous_length = 1e300;
    double previous_cosine = -2.0;
    for (const double lambda : {0.0, 1e-3, 1e-2, 0.1, 1.0, 10.0, 100.0, 1e3, 1e5, 1e8}) {
        p.data.RLAMBDA1 = lambda;
        std::vector<double> u = dvector(2);
        compute_upgrade_vector(p.J, p.P, p.Q, p.data, u);
        const double length = norm(u, 2);
        const double cosine = (u[1] * g[1] + u[2] * g[2]) / (length * norm(g, 2));
        EXPECT_LT(length, previous_length) << "lambda " << lambda;
        EXPECT_GT(cosine, previous_cosine) << "lambda " << lambda;
        previous_length = length;
        previous_cosine = cosine;
        if (lambda == 1e8) {
            EXPECT_GT(cosine, 1.0 - 1e-12);
            EXPECT_NEAR(length * lambda * smallest_diagonal / norm(g, 2), 1.0, 1e-6);
        }
    }
}

// The subset forms on columns (a, c) of y = a + b x + c x^2 give what the
// full forms give on a record in which b is fixed.
TEST(marquardt_upgrade, subset_forms_equal_the_full_forms_without_the_left_out_column) {
    const std::vector<double> x = {-1.0, 0.0, 1.0, 2.0, 3.0};
    const std::vector<double> y = {2.5, 1.0, 2.0, 5.5, 10.0};
    std::vector<observation_entry> obs;
    rows_list full_rows, subset_rows;
    for (std::size_t i = 0; i < x.size(); ++i) {
        obs.push_back(observation(y[i], 1.0 + 0.25 * static_cast<double>(i)));
        full_rows.push_back({1.0, x[i], x[i] * x[i]});
        subset_rows.push_back({1.0, x[i] * x[i]});
    }
    // Prior: 2 a - c = 0.5 (weight 2), a Jacobian row of its factors.
    full_rows.push_back({2.0, 0.0, -1.0});
    subset_rows.push_back({2.0, -1.0});
    const toolbox_matrix J_full = from_rows(full_rows);
    const toolbox_matrix J_subset = from_rows(subset_rows);

    control_data full = record({parameter("a", "none", 0.3, -9, 9), parameter("b", "none", -0.2, -9, 9),
                                parameter("c", "none", 0.7, -9, 9)},
                               obs, {prior_item(0.5, 2.0)});
    simulate_linear(full, J_full);
    control_data reduced = full;
    reduced.parameters[2].PARTRANS = "fixed";
    reduced.adjustable_count = 2;
    const toolbox_matrix P_reduced = from_rows({{2.0, -1.0}});
    const std::vector<double> c = computed_prior_values(reduced, P_reduced);
    const toolbox_matrix Q = weight_matrix(full);

    struct counts {
        int insensitive, frozen;
        bool unfrozen_form;
    };
    for (const double lambda : {0.0, 0.05, 3.0}) {
        full.RLAMBDA1 = reduced.RLAMBDA1 = lambda;
        std::vector<double> expected = dvector(2);
        compute_upgrade_vector(J_subset, P_reduced, Q, reduced, expected);
        optimum_upgrade_length(J_subset, P_reduced, Q, reduced, expected);
        for (const counts k : {counts{1, 0, false}, counts{1, 0, true}, counts{0, 1, true}}) {
            control_data d = full;
            d.insensitive_count = k.insensitive;
            d.frozen_count = k.frozen;
            std::vector<double> u = dvector(2);
            EXPECT_EQ(compute_upgrade_vector_subset(J_subset, c, 6, 2, Q, d, u), 0);
            if (k.unfrozen_form)
                EXPECT_EQ(optimum_upgrade_length_unfrozen(J_subset, c, Q, d, u), 0);
            else
                EXPECT_EQ(optimum_upgrade_length_sensitive(J_subset, c, Q, d, u), 0);
            EXPECT_NEAR(u[1], expected[1], 1e-13) << "lambda " << lambda;
            EXPECT_NEAR(u[2], expected[2], 1e-13) << "lambda " << lambda;
        }
    }
}

TEST(marquardt_upgrade, directions_that_change_no_weighted_residual_give_a_zero_upgrade) {
    // A parameter whose Jacobian column is all zero gets 0 and leaves the
    // others as the problem without it gives them.
    line_problem p = straight_line(0.5, 0.5, false);
    control_data d = record({parameter("a", "none", 0.5, -9, 9), parameter("dead", "none", 3.0, -9, 9),
                             parameter("b", "none", 0.5, -9, 9)},
                            {});
    d.observations = p.data.observations;
    d.NOBS = p.data.NOBS;
    rows_list rows;
    for (int i = 1; i <= d.NOBS; ++i) rows.push_back({1.0, 0.0, p.J[i][2]});
    const toolbox_matrix J = from_rows(rows);
    for (const double lambda : {0.0, 0.1}) {
        d.RLAMBDA1 = p.data.RLAMBDA1 = lambda;
        std::vector<double> expected = dvector(2);
        compute_upgrade_vector(p.J, p.P, p.Q, p.data, expected);
        std::vector<double> u = dvector(3);
        compute_upgrade_vector(J, toolbox_matrix(), p.Q, d, u);
        EXPECT_EQ(u[2], 0.0);
        EXPECT_NEAR(u[1], expected[1], 1e-13);
        EXPECT_NEAR(u[3], expected[2], 1e-13);
    }

    // A Jacobian that is all zero: the upgrade and its optimum length are 0.
    const toolbox_matrix zero = from_rows(rows_list(5, std::vector<double>(2, 0.0)));
    std::vector<double> u = dvector(2);
    p.data.RLAMBDA1 = 0.01;
    compute_upgrade_vector(zero, p.P, p.Q, p.data, u);
    optimum_upgrade_length(zero, p.P, p.Q, p.data, u);
    EXPECT_EQ(u[1], 0.0);
    EXPECT_EQ(u[2], 0.0);

    // J u = 0 on every weighted row: no optimum length exists (0 / 0).
    struct degenerate {
        rows_list jacobian;
        std::vector<double> weights;
    };
    for (const degenerate& c : {degenerate{{{1.0, 1.0}}, {1.0}},             // u along the null space of J
                                degenerate{{{1.0, 1.0}, {1.0, 3.0}}, {1.0, 0.0}}}) {  // moves only a weightless row
        std::vector<observation_entry> obs;
        for (const double w : c.weights) obs.push_back(observation(2.0, w));
        control_data e = record({parameter("p", "none", 0, -9, 9), parameter("q", "none", 0, -9, 9)}, obs);
        std::vector<double> v = {0.0, 1.0, -1.0};
        optimum_upgrade_length(from_rows(c.jacobian), toolbox_matrix(), weight_matrix(e), e, v);
        EXPECT_EQ(v[1], 0.0);
        EXPECT_EQ(v[2], 0.0);
    }
}

TEST(marquardt_upgrade_death, a_normal_matrix_that_is_not_positive_definite_ends_the_process) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the test binary runs OpenMP threads
    // Two identical columns: the scaled normal matrix is all ones, singular.
    control_data d = record({parameter("p", "none", 0, -9, 9), parameter("q", "none", 0, -9, 9)},
                            {observation(1.0, 1.0)});
    const toolbox_matrix J = from_rows({{1.0, 1.0}});
    std::vector<double> u = dvector(2);
    EXPECT_EXIT(compute_upgrade_vector(J, toolbox_matrix(), weight_matrix(d), d, u), testing::ExitedWithCode(1),
                "choldc failed");
}

}  // namespace
