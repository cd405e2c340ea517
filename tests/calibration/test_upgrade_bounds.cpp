// Applying the upgrade within the parameter bounds: the hand-worked cases of
// a step onto a bound, a freeze by the gradient and by the update alone, an
// insensitive and a tied parameter; the recomputed upgrade of the free
// parameters against the least-squares fit with the frozen one held; and, over
// many random cases, that no moved parameter ends outside its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "calibration/marquardt_upgrade.hpp"
#include "calibration/upgrade_bounds.hpp"
#include "search_record_fixture.hpp"

namespace {

using namespace zavro;
using namespace search_fixture;

// The line of a freeze, on the console and in the record file.
std::string gradient_line(const std::string& name) {
    return "      parameter \"" + name + "\" frozen: gradient and update vectors out of bounds\n";
}
std::string update_line(const std::string& name) {
    return "      parameter \"" + name + "\" frozen: update vectors out of bounds\n";
}

struct bounds_result {
    std::string console;
    std::string record;
};

// Runs the routine with a record file and returns what it printed to each.
bounds_result apply_bounds(control_data& d, const toolbox_matrix& J, std::vector<double>& u) {
    const toolbox_matrix Q = weight_matrix(d);
    const toolbox_matrix P = d.NPRIOR > 0 ? matrix(1, d.NPRIOR, 1, d.adjustable_count) : toolbox_matrix();
    std::FILE* record_file = std::tmpfile();
    testing::internal::CaptureStdout();
    EXPECT_EQ(limit_upgrade_to_bounds(J, P, Q, d, u, column_index(d), record_file), 0);
    bounds_result out{testing::internal::GetCapturedStdout(), {}};
    std::rewind(record_file);
    for (int c = std::fgetc(record_file); c != EOF; c = std::fgetc(record_file))
        out.record.push_back(static_cast<char>(c));
    std::fclose(record_file);
    return out;
}

TEST(upgrade_bounds, hand_worked_cases) {
    struct bounds_case {
        const char* what;
        std::vector<parameter_entry> parameters;
        std::vector<double> measured;  // one observation per Jacobian row, weight 1
        rows_list jacobian;
        std::vector<double> upgrade;
        std::vector<double> values;    // expected PARVAL1 of every parameter
        std::vector<double> steps;     // expected upgrade
        std::vector<int> frozen;       // expected frozen flag of every parameter
        std::string messages;
    };
    auto flagged = [](parameter_entry p, int frozen, int insensitive) {
        p.frozen = frozen;
        p.insensitive = insensitive;
        return p;
    };
    const std::vector<bounds_case> cases = {
        {"a step past the upper bound stops on it", {parameter("p", "none", 1.0, 0.0, 2.0)}, {3.0}, {{1.0}},
         {1.5}, {2.0}, {1.0}, {0}, ""},
        {"a step past the lower bound stops on it", {parameter("p", "none", 1.0, 0.0, 2.0)}, {-3.0}, {{1.0}},
         {-1.75}, {0.0}, {-1.0}, {0}, ""},
        {"steps inside the bounds are taken whole",
         {parameter("p", "none", 1.0, 0.0, 2.0), parameter("q", "none", 1.0, 0.0, 2.0)}, {1.0, 2.0},
         {{1.0, 0.0}, {0.0, 1.0}}, {0.25, -0.5}, {1.25, 0.5}, {0.25, -0.5}, {0, 0}, ""},
        // r = (4, 3) - (2, 2): G_p = 2 (2 + 1) > 0 pushes p out too; q alone
        // fits r_2 = 1 with its column (0, 1): t = 1.
        {"on the upper bound, pushed out by the gradient as well: frozen, the others recomputed",
         {parameter("p", "none", 2.0, 0.0, 2.0), parameter("q", "none", 0.0, -9.0, 9.0)}, {4.0, 3.0},
         {{1.0, 0.0}, {1.0, 1.0}}, {0.5, 0.25}, {2.0, 1.0}, {0.0, 1.0}, {1, 0}, gradient_line("p")},
        {"on the lower bound, pushed out by the gradient as well",
         {parameter("p", "none", 0.0, 0.0, 2.0), parameter("q", "none", 0.0, -9.0, 9.0)}, {-2.0, -1.0},
         {{1.0, 0.0}, {1.0, 1.0}}, {-0.5, 0.25}, {0.0, -1.0}, {0.0, -1.0}, {1, 0}, gradient_line("p")},
        // r = 1 - 2 < 0: the gradient points inwards; the first pass leaves
        // 2.5, and with nothing else frozen the update alone freezes p.
        {"on the upper bound, pushed out by the update alone", {parameter("p", "none", 2.0, 0.0, 2.0)}, {1.0},
         {{1.0}}, {0.5}, {2.0}, {0.0}, {1}, update_line("p")},
        {"on the upper bound, pushed out by less than the tolerance: set back onto it, not frozen",
         {parameter("p", "none", 2.0, 0.0, 2.0)}, {1.0}, {{1.0}}, {5e-9}, {2.0}, {0.0}, {0}, ""},
        // p1 is frozen by the gradient (G_1 = 2 (3 - 2) > 0); p2 stepped inwards
        // first, but the recomputed fit of (p2, p3), t = (y2, y3 - y2) = (1, -3),
        // pushes it out while its gradient 2 (1 - 2) points in; the fit of p3
        // alone is then y3 = -2.
        {"a second parameter frozen by the recomputed upgrade, the last one recomputed again",
         {parameter("p1", "none", 0.0, -9.0, 0.0), parameter("p2", "none", 0.0, -9.0, 0.0),
          parameter("p3", "none", 0.0, -9.0, 9.0)},
         {3.0, 1.0, -2.0}, {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {1.0, 1.0, 1.0}}, {0.5, -0.5, 0.0}, {0.0, 0.0, -2.0},
         {0.0, 0.0, -2.0}, {1, 1, 0}, gradient_line("p1") + update_line("p2")},
        {"frozen by an earlier trial: not moved, the other recomputed (t = 1)",
         {flagged(parameter("p", "none", 2.0, 0.0, 2.0), 1, 0), parameter("q", "none", 0.0, -9.0, 9.0)},
         {4.0, 3.0}, {{1.0, 0.0}, {1.0, 1.0}}, {0.7, 0.1}, {2.0, 1.0}, {0.0, 1.0}, {1, 0}, ""},
        // q alone fits r = (4 - 3, 3 - 3) = (1, 0) with its column (1, 1): t = 0.5.
        {"an insensitive parameter keeps its value and gets upgrade 0",
         {flagged(parameter("p", "none", 3.0, 0.0, 9.0), 0, 1), parameter("q", "none", 0.0, -9.0, 9.0)},
         {4.0, 3.0}, {{1.0, 1.0}, {1.0, 1.0}}, {0.3, 0.3}, {3.0, 0.5}, {0.0, 0.5}, {0, 0}, ""},
    };
    for (const bounds_case& c : cases) {
        std::vector<observation_entry> obs;
        for (const double y : c.measured) obs.push_back(observation(y, 1.0));
        control_data d = record(c.parameters, obs);
        for (const auto& p : c.parameters) d.frozen_count += p.frozen;
        for (const auto& p : c.parameters) d.insensitive_count += p.insensitive;
        const toolbox_matrix J = from_rows(c.jacobian);
        simulate_linear(d, J);
        std::vector<double> u = {0.0};
        u.insert(u.end(), c.upgrade.begin(), c.upgrade.end());

        const bounds_result out = apply_bounds(d, J, u);
        int frozen_count = 0;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            const parameter_entry& p = d.parameters[i + 1];
            EXPECT_DOUBLE_EQ(p.PARVAL1, c.values[i]) << c.what << ": " << p.PARNME;
            EXPECT_DOUBLE_EQ(u[i + 1], c.steps[i]) << c.what << ": " << p.PARNME;
            EXPECT_EQ(p.frozen, c.frozen[i]) << c.what << ": " << p.PARNME;
            frozen_count += p.frozen;
        }
        EXPECT_EQ(d.frozen_count, frozen_count) << c.what;
        EXPECT_EQ(out.console, c.messages) << c.what;
        EXPECT_EQ(out.record, c.messages) << c.what;
    }
}

TEST(upgrade_bounds, a_parameter_reaching_its_bound_is_marked_there_and_tied_ones_follow_their_parents) {
    // Ratio 0.5 to a "log" parent moved from 0.5 to 1.0 (value 10): 5.0; ratio
    // 2 to a plain parent moved to its upper bound 2.0: 4.0.
    control_data d = record({parameter("lg", "log", 0.5, -3.0, 3.0), parameter("t1", "tied", 1.0, 0.0, 1.0),
                             parameter("pl", "none", 1.0, 0.0, 2.0), parameter("t2", "tied", 2.0, 0.0, 1.0)},
                            {observation(1.0, 1.0), observation(1.0, 1.0)});
    d.parameters[2].tie_parent = 1;
    d.parameters[2].tie_ratio = 0.5;
    d.parameters[4].tie_parent = 3;
    d.parameters[4].tie_ratio = 2.0;
    const toolbox_matrix J = from_rows({{1.0, 0.0}, {0.0, 1.0}});
    std::vector<double> u = {0.0, 0.5, 1.5};
    apply_bounds(d, J, u);
    EXPECT_DOUBLE_EQ(d.parameters[1].PARVAL1, 1.0);
    EXPECT_DOUBLE_EQ(d.parameters[2].PARVAL1, 5.0);
    EXPECT_EQ(d.parameters[3].PARVAL1, 2.0);
    EXPECT_EQ(d.parameters[3].at_upper, 1);
    EXPECT_EQ(d.parameters[3].frozen, 0);
    EXPECT_DOUBLE_EQ(d.parameters[4].PARVAL1, 4.0);  // tied values follow, whatever their own bounds
}

// Weighted least squares closed form: with c held on its bound B, (a, b) of
// y = a + b x + c x^2 are the 2 x 2 normal-equation fit of y - B x^2 by
// a + b x. Data from y = 1 + 0.5 x + 2 x^2 (plus a wiggle), x = -1..4.
TEST(upgrade_bounds, a_frozen_parameter_leaves_the_others_the_fit_with_it_held_on_its_bound) {
    const std::vector<double> x = {-1.0, 0.0, 1.0, 2.0, 3.0, 4.0};
    const std::vector<double> wiggle = {0.05, -0.1, 0.02, 0.08, -0.04, 0.03};
    struct bound_side {
        double lower, upper, start;
    };
    // c capped at 1.5 (the data want about 2) and floored at 2.5.
    for (const bound_side side : {bound_side{-5.0, 1.5, 1.5}, bound_side{2.5, 6.0, 2.5}}) {
        std::vector<observation_entry> obs;
        rows_list rows;
        std::vector<weighted_row> held;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double y = 1.0 + 0.5 * x[i] + 2.0 * x[i] * x[i] + wiggle[i];
            const double w = 1.0 + 0.2 * static_cast<double>(i);
            obs.push_back(observation(y, w));
            rows.push_back({1.0, x[i], x[i] * x[i]});
            held.push_back({1.0, x[i], y - side.start * x[i] * x[i], w});
        }
        control_data d = record({parameter("a", "none", 0.2, -50, 50), parameter("b", "none", -0.3, -50, 50),
                                 parameter("c", "none", side.start, side.lower, side.upper)},
                                obs);
        d.RLAMBDA1 = 0.0;
        const toolbox_matrix J = from_rows(rows);
        simulate_linear(d, J);
        const toolbox_matrix Q = weight_matrix(d);
        std::vector<double> u = dvector(3);
        compute_upgrade_vector(J, toolbox_matrix(), Q, d, u);
        optimum_upgrade_length(J, toolbox_matrix(), Q, d, u);
        // The unbounded step pushes c out of its range.
        ASSERT_GT(side.start == side.upper ? u[3] : -u[3], 0.1);

        const bounds_result out = apply_bounds(d, J, u);
        const auto [a_star, b_star] = normal_equations_2x2(held);
        EXPECT_NEAR(d.parameters[1].PARVAL1, a_star, 1e-12) << "bound " << side.start;
        EXPECT_NEAR(d.parameters[2].PARVAL1, b_star, 1e-12) << "bound " << side.start;
        EXPECT_EQ(d.parameters[3].PARVAL1, side.start);
        EXPECT_EQ(u[3], 0.0);
        EXPECT_NEAR(u[1], a_star - 0.2, 1e-12);
        EXPECT_EQ(d.frozen_count, 1);
        EXPECT_EQ(out.console, gradient_line("c"));
    }
}

// Random records: four adjustable parameters (some on a bound, some frozen
// by an earlier trial, some insensitive) and one tied to a "log" one, random
// Jacobians, weights and residuals, upgrades from random lambdas stretched
// so that they often cross the bounds.
TEST(upgrade_bounds, no_moved_parameter_ends_outside_its_bounds_and_every_step_is_recorded) {
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<parameter_entry> parameters;
        for (int j = 1; j <= 4; ++j) {
            const double lower = -1.0 + 0.5 * uniform(random);
            const double upper = 1.0 + 0.5 * uniform(random);
            const int place = static_cast<int>(random() % 4);  // 0 lower, 1 upper, else inside
            const double value = place == 0 ? lower : place == 1 ? upper : 0.5 * uniform(random);
            const std::string name = std::string("p").append(std::to_string(j));
            parameters.push_back(parameter(name, j == 2 ? "log" : "none", value, lower, upper));
            if (place <= 1 && random() % 4 == 0) parameters.back().frozen = 1;
            else if (random() % 8 == 0) parameters.back().insensitive = 1;
        }
        parameters.push_back(parameter("tp", "tied", 0.0, 0.0, 0.0));
        parameters.back().tie_parent = 2;
        parameters.back().tie_ratio = 1.5;
        std::vector<observation_entry> obs;
        rows_list rows;
        for (int i = 0; i < 7; ++i) {
            obs.push_back(observation(uniform(random), 0.5 + std::fabs(uniform(random)), uniform(random)));
            rows.push_back({uniform(random), uniform(random), uniform(random), uniform(random)});
        }
        control_data d = record(parameters, obs);
        for (const auto& p : parameters) {
            d.frozen_count += p.frozen;
            d.insensitive_count += p.insensitive;
        }
        d.RLAMBDA1 = 0.5 * (1.0 + uniform(random));
        const toolbox_matrix J = from_rows(rows);
        const toolbox_matrix Q = weight_matrix(d);
        std::vector<double> u = dvector(4);
        compute_upgrade_vector(J, toolbox_matrix(), Q, d, u);
        optimum_upgrade_length(J, toolbox_matrix(), Q, d, u);
        for (int j = 1; j <= 4; ++j) u[j] *= 1.0 + 4.0 * std::fabs(uniform(random));
        const control_data before = d;

        apply_bounds(d, J, u);
        int frozen_count = 0;
        for (int j = 1; j <= 4; ++j) {
            const parameter_entry& p = d.parameters[j];
            const parameter_entry& p0 = before.parameters[j];
            frozen_count += p.frozen;
            EXPECT_TRUE(p.PARLBND <= p.PARVAL1 && p.PARVAL1 <= p.PARUBND)
                << "case " << trial << ", " << p.PARNME << " = " << p.PARVAL1;
            if (p.frozen == 1 || p.insensitive == 1) {
                EXPECT_EQ(u[j], 0.0) << "case " << trial << ", " << p.PARNME;
                if (p.insensitive == 1) EXPECT_EQ(p.PARVAL1, p0.PARVAL1) << "case " << trial;
                else EXPECT_TRUE(p.PARVAL1 == p.PARLBND || p.PARVAL1 == p.PARUBND) << "case " << trial;
            } else {
                EXPECT_NEAR(p.PARVAL1 - p0.PARVAL1, u[j], 1e-12) << "case " << trial << ", " << p.PARNME;
            }
        }
        EXPECT_EQ(d.frozen_count, frozen_count) << "case " << trial;
        EXPECT_DOUBLE_EQ(d.parameters[5].PARVAL1, 1.5 * std::pow(10.0, d.parameters[2].PARVAL1)) << "case " << trial;
    }
}

}  // namespace
