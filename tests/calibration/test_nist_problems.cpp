// The local search ("-slm") on NIST StRD nonlinear-regression problems of
// higher difficulty, from both published starts, against the certified
// values, residual sums of squares and standard deviations; and the prior
// information, tied and log-transformed parameters of a search, end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "nist_problems.hpp"

namespace {

using nist::estimation_case;
using nist::problem;
using nist::problem_named;

// The typed data reproduce each certified residual sum of squares at the
// certified values to its 11 published digits.
TEST(nist_problems, data_give_the_certified_residual_sum_of_squares) {
    for (const char* name : {"Misra1a", "Thurber", "MGH09", "Eckerle4", "BoxBOD"}) {
        SCOPED_TRACE(name);
        const problem& p = problem_named(name);
        ASSERT_EQ(p.y.size(), p.x.size());
        std::vector<double> certified;
        for (const nist::parameter& b : p.parameters) certified.push_back(b.certified);
        EXPECT_NEAR(nist::residual_sum_of_squares(p, certified) / p.certified_rss, 1.0, 5e-11);
    }
}

struct search_case {
    const char* problem;
    int start;  // 0 or 1: the published start vector
    // false: the start is not reached with these settings; the phi reached
    // is in `not_reached_phi`, to 3 digits.
    bool reached;
    double not_reached_phi = 0.0;
};

void PrintTo(const search_case& c, std::ostream* out) { *out << c.problem << " from start " << c.start + 1; }

class nist_search : public ::testing::TestWithParam<search_case> {};

// Standard control settings for every problem: lambda 5 halved or doubled,
// 10 lambdas a pass, derivative increments of 0.001 of the value (unless the
// problem needs finer ones), forward differences switching to parabolic
// three-point ones. A reached start gives the certified estimate to 5 digits
// and the certified deviations to 3; a start that is not reached still ends
// cleanly with its best set: the parameter file holds the set whose phi the
// record reports.
TEST_P(nist_search, from_a_published_start) {
    const search_case& sc = GetParam();
    const problem& p = problem_named(sc.problem);
    nist::settings s;
    s.start = sc.start;
    estimation_case c(p, s);
    const auto result = c.run();
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string record = c.file("rec");
    EXPECT_NE(record.find("complete"), std::string::npos);
    EXPECT_FALSE(c.has(c.case_name() + ".rst"));
    if (sc.reached) {
        nist::expect_certified_estimate(c, p, 1e-5, 1e-5);
        nist::expect_certified_deviations(c, p, 1e-3);
    } else {
        const double phi = nist::record_phi(record);
        EXPECT_NEAR(phi / sc.not_reached_phi, 1.0, 5e-3);
        EXPECT_NEAR(nist::residual_sum_of_squares(p, c.parameters()) / phi, 1.0, 1e-6);
        EXPECT_LT(phi, zavro_test::value_after(record, "   Sum of squared weighted residuals ="));
    }
}

INSTANTIATE_TEST_SUITE_P(
    certified, nist_search,
    ::testing::Values(search_case{"Thurber", 0, true}, search_case{"Thurber", 1, true},
                      // From the first start, a hundred times the solution's
                      // scale, the search creeps along a valley with b2 to b4
                      // far above the solution (b2 near 26): after 50 passes
                      // phi still falls, by 0.2 percent a pass.
                      search_case{"MGH09", 0, false, 9.07e-4}, search_case{"MGH09", 1, true},
                      // The first start's peak lies at the end of the data:
                      // the search moves it out of their range, where b2 and
                      // b3 have no effect left, and ends with every parameter
                      // insensitive.
                      search_case{"Eckerle4", 0, false, 4.99e-1}, search_case{"Eckerle4", 1, true},
                      search_case{"BoxBOD", 0, true},
                      // After one pass no lambda of the second start's
                      // search lowers phi: its upgrades keep their optimum
                      // length along their direction, and each overshoots.
                      search_case{"BoxBOD", 1, false, 1.30e4}),
    [](const ::testing::TestParamInfo<search_case>& info) {
        return std::string(info.param.problem) + "_start" + std::to_string(info.param.start + 1);
    });

// Misra1a with b1 searched in its logarithm reaches the estimate of the
// plain search: the certified values and residual sum of squares.
TEST(nist_problems, log_transformed_parameter_reaches_the_certified_estimate) {
    const problem& p = problem_named("Misra1a");
    nist::settings s;
    s.start = 1;
    s.transforms = {"log", "none"};
    estimation_case c(p, s);
    const auto result = c.run();
    ASSERT_EQ(result.status, 0) << result.output;
    nist::expect_certified_estimate(c, p, 1e-6, 1e-6);
}

// Misra1a with a tied parameter b3 = 0.25 b1 added to the asymptote,
//   y = (b1 + b3) (1 - exp(-b2 x)),
// and a prior information item pulling b1 towards 200 with weight w = 0.05.
// The estimate minimises the data's sum of squares plus w^2 (200 - b1)^2: at
// it the gradient of that sum is zero (the data's pull on b1 balances the
// prior's), the record's phi holds both terms, and b3 keeps its ratio.
TEST(nist_problems, prior_information_and_a_tied_parameter) {
    const problem& p = problem_named("Misra1a");
    nist::settings s;
    s.start = 1;
    s.extra_parameters = {"b3 tied relative 62.5 1 10000 b 1.0 0.0 1"};
    s.tie_lines = {"b3 b1"};
    s.expression = "($1 + $3) * (1 - exp(-$2 * x))";
    constexpr double pulled_to = 200.0, w = 0.05;
    s.prior = {"pi1 1.0 * b1 = 200.0 0.05 pr"};
    estimation_case c(p, s);
    const auto result = c.run();
    ASSERT_EQ(result.status, 0) << result.output;

    const std::vector<double> b = c.parameters();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_NEAR(b[2] / b[0], 0.25, 1e-12);
    // Without the prior b1 would be 238.94 / 1.25 = 191.15.
    EXPECT_GT(b[0], 192.0);
    EXPECT_LT(b[0], pulled_to);

    double data_rss = 0.0, data_pull_b1 = 0.0, data_pull_b2 = 0.0, scale_b2 = 0.0;
    for (std::size_t i = 0; i < p.y.size(); ++i) {
        const double x = std::stod(p.x[i]);
        const double decay = std::exp(-b[1] * x);
        const double r = std::stod(p.y[i]) - (b[0] + b[2]) * (1 - decay);
        data_rss += r * r;
        data_pull_b1 += r * 1.25 * (1 - decay);
        data_pull_b2 += r * 1.25 * b[0] * x * decay;
        scale_b2 += std::fabs(r * 1.25 * b[0] * x * decay);
    }
    const double prior_term = w * w * (pulled_to - b[0]) * (pulled_to - b[0]);
    EXPECT_NEAR(data_pull_b1 / (-w * w * (pulled_to - b[0])), 1.0, 1e-3);
    EXPECT_LT(std::fabs(data_pull_b2), 1e-3 * scale_b2);

    const std::string record = c.file("rec");
    EXPECT_NEAR(nist::record_phi(record) / (data_rss + prior_term), 1.0, 1e-6);
    const std::vector<double> item = nist::result_line(record, "Prior information ----->", "pi1");
    ASSERT_EQ(item.size(), 4u);  // provided, calculated, residual, weight
    EXPECT_EQ(item[0], pulled_to);
    EXPECT_NEAR(item[1], b[0], 1e-9 * b[0]);
    EXPECT_EQ(nist::result_line(record, "Tied parameters ----->", "b3").size(), 1u);
    const std::string results = record.substr(record.rfind("Objective function ----->"));
    EXPECT_NEAR(zavro_test::value_after(results, "Contribution to phi from observation group 'pr'\t=") / prior_term,
                1.0, 1e-6);
}

}  // namespace
