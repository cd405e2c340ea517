// The multi-level single-linkage search ("-mlsl"): its critical distance
// and decisions on their own, then the tool through the real executable on
// stand-in models (see test_function_cases.hpp):
//   six-hump camelback f = (4 - 2.1 x^2 + x^4 / 3) x^2 + x y + (-4 + 4 y^2) y^2,
//     global minimum -1.0316285 at (0.0898, -0.7126) and (-0.0898, 0.7126),
//     here as one residual sqrt(f + 1.04), so phi = f + 1.04 (0.0083715 at
//     the global minimum): a least-squares search drives its residual toward
//     0 and stalls far from the minimum when the residual left there is
//     large (as with the offset 2);
//   a bowl with the residuals x - 1 and y - 2, whose one minimum (1, 2) every
//   search reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/front_ends.hpp"
#include "calibration/mlsl.hpp"
#include "core/base/file_handle.hpp"
#include "test_function_cases.hpp"

namespace {

using namespace zavro;
using zavro_test::test_function;
using zavro_test::test_function_case;

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(mlsl, log_gamma_matches_the_library) {
    for (double x : {0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 4.5, 7.25, 10.0, 33.3, 100.0})
        EXPECT_NEAR(log_gamma(x), std::lgamma(x), 1e-10 * std::max(1.0, std::fabs(std::lgamma(x)))) << x;
}

// A record with the given parameters: {PARTRANS, PARLBND, PARUBND}.
control_data parameters_of(const std::vector<parameter_entry>& entries, double sigma) {
    control_data data;
    data.NPAR = static_cast<int>(entries.size());
    data.parameters.resize(entries.size() + 1);
    for (std::size_t j = 0; j < entries.size(); ++j) data.parameters[j + 1] = entries[j];
    data.mlsl_sigma = sigma;
    return data;
}

parameter_entry parameter(const char* transform, double lower, double upper) {
    parameter_entry p;
    p.PARTRANS = transform;
    p.PARLBND = lower;
    p.PARUBND = upper;
    return p;
}

TEST(mlsl, critical_distance_follows_its_formula) {
    // r = pi^(-1/2) (Gamma(trunc(n/2) + 1) V sigma ln(m) / m)^(1/n), V the
    // product of the ranges (stored form) of the n adjustable parameters.
    const double pi = 3.14159265358979323846;
    auto formula = [pi](int n, double gamma_h, double V, double sigma, int m) {
        return std::pow(gamma_h * V * sigma * std::log(double(m)) / m, 1.0 / n) / std::sqrt(pi);
    };
    struct row {
        const char* name;
        std::vector<parameter_entry> parameters;
        double sigma;
        int m;
        double expected;
    };
    const row rows[] = {
        // n = 3: Gamma(2) = 1, not Gamma(2.5) = 1.329.
        {"three", {parameter("none", 0, 2), parameter("none", -1, 3), parameter("none", 1, 1.5)}, 1.5, 20,
         formula(3, 1.0, 4.0, 1.5, 20)},
        {"two", {parameter("none", -3, 3), parameter("none", -2, 2)}, 2.0, 10, formula(2, 1.0, 24.0, 2.0, 10)},
        // n = 5: Gamma(3) = 2; a "log" parameter spans its logarithmic bounds.
        {"five",
         {parameter("none", 0, 1), parameter("log", -1, 2), parameter("none", 0, 2), parameter("none", 0, 1),
          parameter("none", 0, 1)},
         1.0, 50, formula(5, 2.0, 6.0, 1.0, 50)},
        // Fixed and tied parameters, and one with equal bounds, span no volume.
        {"left out",
         {parameter("none", 0, 4), parameter("fixed", 0, 9), parameter("tied", 0, 9), parameter("none", 5, 5)}, 1.0,
         30, formula(1, 1.0, 4.0, 1.0, 30)},
        {"one sample", {parameter("none", 0, 4)}, 1.0, 1, 0.0},
        {"nothing moves", {parameter("none", 5, 5), parameter("fixed", 0, 1)}, 1.0, 30, 0.0},
    };
    for (const row& c : rows) {
        double r = -1.0;
        EXPECT_EQ(mlsl_critical_distance(parameters_of(c.parameters, c.sigma), c.m, r), 0);
        EXPECT_NEAR(r, c.expected, 1e-12 * std::max(1.0, c.expected)) << c.name;
    }
}

TEST(mlsl, a_start_point_is_refused_by_the_first_test_it_fails) {
    struct row {
        const char* name;
        double total;
        std::vector<mlsl_neighbour> reduced, ends;
        std::vector<double> starts;
        std::vector<int> better_samples;
        int better_ends, near_ends, repeated;
    };
    const double r = 0.05, near = 0.02;
    const row rows[] = {
        {"two points 0.01 apart: the worse names the better", 5.0, {{0.01, 4.0, 3}}, {}, {}, {3}, 0, 0, 0},
        {"the better of the two is free", 4.0, {{0.01, 5.0, 1}}, {}, {}, {}, 0, 0, 0},
        {"equal totals do not refuse", 4.0, {{0.01, 4.0, 1}}, {}, {}, {}, 0, 0, 0},
        {"at r exactly the better refuses", 5.0, {{0.05, 4.0, 2}}, {}, {}, {2}, 0, 0, 0},
        {"beyond r nothing refuses", 5.0, {{0.0500001, 4.0, 2}}, {}, {}, {}, 0, 0, 0},
        {"every better point within r is named", 5.0, {{0.01, 4.0, 1}, {0.3, 1.0, 2}, {0.04, 3.0, 4}}, {}, {},
         {1, 4}, 0, 0, 0},
        {"better samples hide the end points", 5.0, {{0.01, 4.0, 1}}, {{0.0, 1.0, 1}}, {0.0}, {1}, 0, 0, 0},
        {"a better end point within r", 5.0, {}, {{0.04, 1.0, 1}, {0.03, 2.0, 2}, {0.01, 9.0, 3}}, {}, {}, 2, 0,
         0},
        {"a worse end point closer than the near distance", 5.0, {}, {{0.01, 9.0, 1}}, {}, {}, 0, 1, 0},
        {"the near distance is strict", 5.0, {}, {{0.02, 9.0, 1}}, {0.0}, {}, 0, 0, 1},
        {"a repeated start", 5.0, {}, {}, {1e-9, 1e-8, 0.5}, {}, 0, 0, 1},
        {"nothing near", 5.0, {{0.2, 1.0, 1}}, {{0.06, 1.0, 1}}, {0.5}, {}, 0, 0, 0},
    };
    for (const row& c : rows) {
        const mlsl_start_refusal got = judge_start_point(c.total, r, near, c.reduced, c.ends, c.starts);
        EXPECT_EQ(got.better_samples, c.better_samples) << c.name;
        EXPECT_EQ(got.better_end_points, c.better_ends) << c.name;
        EXPECT_EQ(got.near_end_points, c.near_ends) << c.name;
        EXPECT_EQ(got.repeated_starts, c.repeated) << c.name;
        EXPECT_EQ(got.refused(), !c.better_samples.empty() || c.better_ends + c.near_ends + c.repeated > 0) << c.name;
    }

    mlsl_start_refusal refusal;
    refusal.better_samples = {1, 4};
    refusal.better_end_points = 1;
    refusal.near_end_points = 1;
    refusal.repeated_starts = 1;
    std::FILE* file = std::tmpfile();
    write_start_refusal(file, 7, refusal, 0.02);
    std::rewind(file);
    std::string text;
    for (int ch; (ch = std::fgetc(file)) != EOF;) text += static_cast<char>(ch);
    std::fclose(file);
    EXPECT_EQ(text,
              "No LS for vector 7 of the reduced sample. It is within an alpha distance of the vector 1 with a lower "
              "obj. function value\n"
              "No LS for vector 7 of the reduced sample. It is within an alpha distance of the vector 4 with a lower "
              "obj. function value\n"
              "No LS for vector 7 of the reduced sample. It is within an alpha distance of a previous LS end point\n"
              "No LS for vector 7 of the reduced sample. It is within a distance 0.020000 of a previous LS end "
              "point\n"
              "No LS for vector 7 of the reduced sample. It is too close to a previous LS start point\n");
}

TEST(mlsl, improvement_counts_of_searches_and_iterations) {
    struct step {
        double value;  // NaN: an iteration without a local search
        std::optional<double> best;
        int number, without;
    };
    const double none = std::nan("");
    auto run = [](bool iterations, double fraction, const std::vector<step>& steps, const char* name) {
        mlsl_best best;
        int k = 0;
        for (const step& s : steps) {
            ++k;
            if (iterations)
                judge_iteration(best, k, std::isnan(s.value) ? std::nullopt : std::optional<double>(s.value),
                                fraction);
            else
                judge_local_search(best, k, s.value, fraction);
            EXPECT_EQ(best.total, s.best) << name << " step " << k;
            if (!iterations) {
                EXPECT_EQ(best.number, s.number) << name << " step " << k;
            }
            EXPECT_EQ(best.without_improvement, s.without) << name << " step " << k;
        }
    };
    // 9.95 is not below 0.99 x 10 = 9.9: no improvement, yet the best.
    run(false, 0.01, {{10, 10, 1, 0}, {9.95, 9.95, 2, 1}, {5, 5, 3, 0}, {5, 5, 3, 1}}, "searches");
    run(false, 0.0, {{10, 10, 1, 0}, {10, 10, 1, 1}, {9.999, 9.999, 3, 0}}, "fraction 0");
    // A failed search never becomes the best; after one it counts.
    run(false, 0.01, {{inf, std::nullopt, 0, 0}, {7, 7, 2, 0}, {inf, 7, 2, 1}, {1, 1, 4, 0}}, "failed");
    // No best before the first iteration with a search: that one sets it and
    // counts as an improvement; iterations without a search count from t = 2.
    run(true, 0.01,
        {{none, std::nullopt, 0, 0}, {none, std::nullopt, 0, 1}, {5, 5, 0, 0}, {4.99, 4.99, 0, 1}, {none, 4.99, 0, 2},
         {2, 2, 0, 0}},
        "iterations");
}

TEST(mlsl, bayesian_rule_and_stop_reason_order) {
    EXPECT_FALSE(bayesian_stop(3, 10.0));  // 3 x 9 / 5 = 5.4 > 3.5
    EXPECT_TRUE(bayesian_stop(1, 20.0));   // 19 / 17 < 1.5
    EXPECT_TRUE(bayesian_stop(1, 7.0));    // 6 / 4 = 1.5 exactly
    EXPECT_FALSE(bayesian_stop(1, 3.0));   // q must exceed w + 2
    EXPECT_FALSE(bayesian_stop(0, 20.0));  // no minimum found, nothing to estimate

    const mlsl_stop_reason none = mlsl_go_on;
    struct row {
        mlsl_stop_reason searches;
        bool no_improvement, iteration_limit, bayesian;
        mlsl_stop_reason expected;
    };
    const row rows[] = {
        {none, false, false, false, none},
        {mlsl_searches_without_improvement, false, false, false, mlsl_searches_without_improvement},
        {mlsl_search_limit, false, false, false, mlsl_search_limit},
        {mlsl_search_limit, false, false, true, mlsl_bayesian},
        {mlsl_searches_without_improvement, false, true, true, mlsl_iteration_limit},
        {none, false, true, false, mlsl_iteration_limit},
        {mlsl_search_limit, true, true, true, mlsl_iterations_without_improvement},
        {none, true, false, false, mlsl_iterations_without_improvement},
    };
    for (const row& c : rows)
        EXPECT_EQ(iteration_stop_reason(c.searches, c.no_improvement, c.iteration_limit, c.bayesian), c.expected)
            << c.searches << c.no_improvement << c.iteration_limit << c.bayesian;
}

// Through the executable.

const test_function& camelback_near_zero = zavro_test::six_hump_camelback;
const test_function bowl{"bowl", 2, "printf \"%.17g\\n\", x - 1; printf \"%.17g\\n\", y - 2", {-4.0, -4.0},
                         {4.0, 4.0}};

// The numbers of the line that follows `label` in `text`.
std::vector<double> numbers_after(const std::string& text, const std::string& label) {
    std::vector<double> values;
    const auto at = text.find(label);
    if (at == std::string::npos) return values;
    std::istringstream line(text.substr(at + label.size(), text.find('\n', at + label.size()) - at - label.size()));
    for (double v; line >> v;) values.push_back(v);
    return values;
}

TEST(mlsl_tool, finds_the_global_minimum_where_a_local_search_stops_short) {
    const double start[2] = {2.0, 1.0};
    test_function_case local(camelback_near_zero, start);
    ASSERT_EQ(local.run("-slm").status, 0);
    const double local_phi = zavro_test::value_after(local.file("case.rec"), "(ie phi)\t\t:");
    EXPECT_GT(local_phi, 3.0);  // stopped near the minimum 2.1043 + 1.04 at (1.6071, 0.5687)

    test_function_case global(camelback_near_zero, start);
    zavro_test::write_file(global.dir / "mlsl.in", "10 0.2 1.0 0.01 Y 1 2 3 5 3 0.01\n");
    const auto result = global.run("-mlsl");
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string record = global.file("slm_mub_mlsl.rec");
    EXPECT_EQ(record.substr(0, record.find("\nSampling Phase")),
              "                        CT_MLSL CONTROL INFORMATION\n\n"
              "Input unsigned long random seed                             : 1\n"
              "Uniform random sample size at step k                        : 10\n"
              "Value for reduction of the sample                           : 0.200000\n"
              "Value for sigma                                             : 1.000000\n"
              "Maximum MLSL iterations to carry out                        : 2\n"
              "Maximum number of local search inversions to carry out      : 3\n"
              "Maximum number of CT runs with no objective function improvement    : 5\n"
              "Maximum number of MLSL iterations with no objective function improvement    : 3\n"
              "Improvement fraction judged to be negligible                : 0.010000\n"
              "Name of existing control file : case\n\n");
    const double best = zavro_test::value_after(record, "yielded a total objective function value of");
    EXPECT_NEAR(best, 0.0083715, 1e-3);
    // The optimised values of the search that gave the best.
    const int number = static_cast<int>(zavro_test::value_after(record, "reported inversion run number"));
    const std::string results = record.substr(
        record.find("Results of MLSL supervised local search " + std::to_string(number) + " "));
    const std::vector<double> x = numbers_after(results, "\tx\t"), y = numbers_after(results, "\ty\t");
    ASSERT_EQ(x.size(), 2u);
    ASSERT_EQ(y.size(), 2u);
    EXPECT_NEAR(std::fabs(x[1]), 0.0898, 0.02);
    EXPECT_NEAR(std::fabs(y[1]), 0.7126, 0.02);
    EXPECT_LT(x[1] * y[1], 0.0);
    // The parameter file holds that search's set, whichever search came last.
    const std::vector<double> par = global.parameters();
    ASSERT_EQ(par.size(), 2u);
    EXPECT_NEAR(par[0], x[1], 1e-6);
    EXPECT_NEAR(par[1], y[1], 1e-6);
    // Every model run is counted: the samples and the runs of each search.
    EXPECT_EQ(zavro_test::value_after(record, "Total model calls    ="), global.model_runs());
    EXPECT_NE(record.find("Stopped because"), std::string::npos);
}

TEST(mlsl_tool, a_point_near_a_better_one_is_refused_and_a_known_minimum_is_no_new_one) {
    const double start[2] = {-3.0, 3.0};
    // sigma 100: the critical distance spans the box, so only the best of
    // the reduced sample gets a search.
    test_function_case wide(bowl, start, 50, 0.0);
    zavro_test::write_file(wide.dir / "mlsl.in", "6 0.5 100 0.01 Y 7 1 3 5 3 0.01\n");
    ASSERT_EQ(wide.run("-mlsl").status, 0);
    const std::string wide_record = wide.file("slm_mub_mlsl.rec");
    for (int p : {2, 3})
        EXPECT_NE(wide_record.find("No LS for vector " + std::to_string(p) +
                                   " of the reduced sample. It is within an alpha distance of the vector 1 with a "
                                   "lower obj. function value\n"),
                  std::string::npos)
            << p;
    EXPECT_EQ(zavro_test::value_after(wide_record, "Actual number of local searches performed is:"), 1.0);

    // sigma 1e-6 and no near distance: the second point gets a search too,
    // which ends where the first did.
    test_function_case narrow(bowl, start, 50, 0.0);
    zavro_test::write_file(narrow.dir / "mlsl.in", "6 0.5 0.000001 -1 Y 7 1 2 5 3 0.01\n");
    ASSERT_EQ(narrow.run("-mlsl").status, 0);
    const std::string record = narrow.file("slm_mub_mlsl.rec");
    EXPECT_NE(record.find("\nA LS will be performed from vector 2 of the reduced sample in iteration 1\n"
                          "\n THIS LOCAL SEARCH DID NOT RESULT IN A NEW LOCAL MINIMUM\n"
                          "\n Results of MLSL supervised local search which occured in step 1 --->\n\n"),
              std::string::npos);
    EXPECT_EQ(zavro_test::value_after(record, "Actual number of local searches performed is:"), 2.0);
    EXPECT_EQ(zavro_test::value_after(record, "that yielded distinct local minima:"), 1.0);
    EXPECT_EQ(record.find("Upgrade vectors for Local Search 2"), std::string::npos);
    // The search limit (2) and the iteration limit (1) are reached together:
    // the iteration limit is the reason given.
    EXPECT_NE(record.find("Stopped because the maximum MLSL iterations, 1, to carry out were carried out\n\n"),
              std::string::npos);
    EXPECT_EQ(zavro_test::value_after(record, "Total model calls    ="), narrow.model_runs());
}

// A stop file ends the whole global search: no later sample or search
// spends a run.
TEST(mlsl_tool, a_stop_file_ends_the_global_search) {
    struct stop_case {
        int run;  // runs 1..4 are the samples of the first iteration
        const char* where;
    };
    for (const stop_case& stop :
         {stop_case{2, "after sample run 2 of 4."}, stop_case{6, "during local search 1 of 4."}}) {
        SCOPED_TRACE(stop.where);
        const double start[2] = {-3.0, 3.0};
        test_function_case c(bowl, start, 50, 0.0,
                             "[ \"$n\" = " + std::to_string(stop.run) + " ] && echo 1 > pest.stp\n");
        zavro_test::write_file(c.dir / "mlsl.in", "4 0.5 0.000001 -1 Y 3 1 4 5 3 0.01\n");
        const auto result = c.run("-mlsl");
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(c.model_runs(), stop.run);
        const std::string note =
            std::string("\nThe MLSL search was stopped through the stop file pest.stp ") + stop.where;
        EXPECT_NE(result.output.find(note), std::string::npos) << result.output;
        EXPECT_NE(c.file("slm_mub_mlsl.rec").find(note), std::string::npos);
    }
}

// When no local search was completed nothing was calibrated: the tool says
// so and exits 1.
TEST(mlsl_tool, no_completed_search_is_a_failure) {
    const double start[2] = {-3.0, 3.0};
    test_function_case c(bowl, start, 50, 0.0, "exit 0\n");  // no model output, ever
    zavro_test::write_file(c.dir / "mlsl.in", "4 0.5 0.000001 -1 Y 3 1 4 5 3 0.01\n");
    const auto result = c.run("-mlsl");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("\nError: no local search of the MLSL search was completed; see "
                                 "slm_mub_mlsl.rec.\n"),
              std::string::npos)
        << result.output;
}

TEST(mlsl_tool, a_failed_sample_never_starts_a_search_and_a_failed_search_gives_no_minimum) {
    const double start[2] = {-3.0, 3.0};
    // Run 2 (the second sample) and run 5 (the initial run of the first
    // search) write no output; gamma 1 keeps every sample.
    test_function_case c(bowl, start, 50, 0.0, "{ [ \"$n\" = 2 ] || [ \"$n\" = 5 ]; } && exit 0\n");
    zavro_test::write_file(c.dir / "mlsl.in", "4 1 0.000001 -1 Y 3 1 4 5 3 0.01\n");
    const auto result = c.run("-mlsl");
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string record = c.file("slm_mub_mlsl.rec");
    EXPECT_NE(record.find("Value for reduction of the sample                           : 1.000000\n"),
              std::string::npos);

    const auto lines = zavro_test::lines_of(record);
    auto row = std::find(lines.begin(), lines.end(), "x\ty\tTotal\tr\t");
    ASSERT_NE(row, lines.end());
    EXPECT_NE(row[2].find("the model run failed"), std::string::npos) << row[2];
    // Three samples ran: the reduced sample holds those three, each starts a
    // search, and no infinite objective function is printed anywhere.
    auto reduced = std::find(lines.begin(), lines.end(), "Reduced Sample Set: Iteration 1");
    ASSERT_NE(reduced, lines.end());
    EXPECT_NE(reduced[5], "");
    EXPECT_EQ(reduced[6], "");
    EXPECT_EQ(zavro_test::value_after(record, "Actual number of local searches performed is:"), 3.0);
    EXPECT_EQ(record.find("inf"), std::string::npos);
    // The failed first search is no minimum; the second finds (1, 2) and
    // the third ends there again.
    EXPECT_NE(record.find("\n The local search from vector 1 of the reduced sample in step 1 failed; it gives no local "
                          "minimum\n\n Number of model runs for latest Local Search   = 1\n"),
              std::string::npos);
    EXPECT_EQ(zavro_test::value_after(record, "that yielded distinct local minima:"), 1.0);
    EXPECT_NE(record.find("\n Results of MLSL supervised local search 1 which occured in step 1"), std::string::npos);
    EXPECT_NE(record.find("THIS LOCAL SEARCH DID NOT RESULT IN A NEW LOCAL MINIMUM"), std::string::npos);
    EXPECT_EQ(zavro_test::value_after(record, "reported inversion run number"), 2.0);
    EXPECT_NEAR(zavro_test::value_after(record, "objective function value of"), 0.0, 1e-6);
    EXPECT_EQ(zavro_test::value_after(record, "Total model calls    ="), c.model_runs());
}

TEST(mlsl_tool, refusals_run_no_model_and_keep_earlier_files) {
    struct row {
        const char* name;
        const char* input;  // nullptr: no mlsl.in
        const char* message;
        const char* option = "-mlsl";
    };
    const row rows[] = {
        {"missing", nullptr, "the file mlsl.in cannot be opened"},
        {"N 0", "0 0.5 1 0.01 Y 1 2 3 5 3 0.01", "the sample size N in the file mlsl.in is 0; it must be at least 1"},
        {"gamma 0", "5 0 1 0.01 Y 1 2 3 5 3 0.01", "the sample reduction gamma in the file mlsl.in is 0"},
        // More than every sample: refused with its line, not set to 1.
        {"gamma 1e308", "5\n1e308 1 0.01 Y 1 2 3 5 3 0.01",
         "the sample reduction gamma in the file mlsl.in is 1e+308; it must be above 0 and at most 1.\n  (Line 2.  "
         "File: mlsl.in)\n"},
        {"sigma < 0", "5 0.5 -1 0.01 Y 1 2 3 5 3 0.01", "sigma in the file mlsl.in is -1; it must be above 0"},
        {"fraction > 1", "5 0.5 1 0.01 Y 1 2 3 5 3 1.5",
         "the negligible improvement fraction in the file mlsl.in is 1.5; it must be from 0 to 1"},
        {"negative count", "5 0.5 1 0.01 Y 1 2 3 -1 3 0.01",
         "the number of local searches without improvement in the file mlsl.in is -1"},
        {"no iteration", "5 0.5 1 0.01 Y 1 0 3 5 3 0.01",
         "the maximum number of MLSL iterations in the file mlsl.in is 0"},
        {"a word", "ten 0.5 1 0.01 Y 1 2 3 5 3 0.01", "the sample size N in the file mlsl.in, \"ten\", is not a"},
        {"a fraction for a count", "5 0.5 1 0.01 Y 1 2.5 3 5 3 0.01", "\"2.5\", is not a whole number"},
        {"cut short", "5 0.5 1", "the file mlsl.in ends before the near distance"},
        {"no seeds to read", "5 0.5 1 0.01 N 1 2 3 5 3 0.01", "RandomNumberSeeds.prn"},
        {"restart", "5 0.5 1 0.01 Y 1 2 3 5 3 0.01", "Usage: zavro -mlsl control_file", "-mlsl case.pst /r"},
        {"prediction", "5 0.5 1 0.01 Y 1 2 3 5 3 0.01",
         "Currently, the slm_mub_mlsl does not support prediction capabilities.\n"
         "Please change the PESTMODE parameter in the input control\n"
         "file to 'estimation' and recommence execution of slm_mub_mlsl.\n"},
        {"record file", "5 0.5 1 0.01 Y 1 2 3 5 3 0.01", "slm_mub_mlsl.rec"},
    };
    const double start[2] = {-3.0, 3.0};
    for (const row& r : rows) {
        test_function_case c(bowl, start);
        if (r.input != nullptr) zavro_test::write_file(c.dir / "mlsl.in", std::string(r.input) + "\n");
        zavro_test::write_file(c.dir / "case.par", "an earlier result\n");
        if (std::string(r.name) == "prediction") {
            std::string pst = c.file("case.pst");
            pst.replace(pst.find("restart estimation"), 18, "restart prediction");
            zavro_test::write_file(c.dir / "case.pst", pst);
        }
        if (std::string(r.name) == "record file") std::filesystem::create_directory(c.dir / "slm_mub_mlsl.rec");
        const auto result = zavro_test::run_command("cd '" + c.dir.path().string() + "' && '" + ZAVRO_EXE + "' " +
                                                    r.option + (std::string(r.option) == "-mlsl" ? " case.pst" : ""));
        EXPECT_EQ(result.status, 1) << r.name << "\n" << result.output;
        EXPECT_NE(result.output.find(r.message), std::string::npos) << r.name << "\n" << result.output;
        EXPECT_EQ(c.model_runs(), 0) << r.name;
        if (std::string(r.name) != "record file" && std::string(r.name) != "restart" &&
            std::string(r.name) != "prediction") {
            EXPECT_EQ(c.file("case.par"), "an earlier result\n") << r.name;
        }
    }
}

TEST(mlsl_tool, two_runs_in_one_process_write_what_a_fresh_process_writes) {
    const double start[2] = {-3.0, 3.0};
    test_function_case c(bowl, start, 50, 0.0);
    zavro_test::write_file(c.dir / "mlsl.in", "6 0.5 0.000001 -1 Y 7 1 2 5 3 0.01\n");
    ASSERT_EQ(c.run("-mlsl").status, 0);
    const std::string fresh = c.file("slm_mub_mlsl.rec");

    reset_path_settings();
    std::filesystem::current_path(c.dir.path());
    char program[] = "zavro", option[] = "-mlsl", control[] = "case.pst";
    char* argv[] = {program, option, control, nullptr};
    for (int run = 1; run <= 2; ++run) {
        zavro_test::capture_output console(zavro_test::capture_output::both_streams);
        const int status = slm_mub_mlsl(3, argv, run_console::quiet);
        console.finish();
        EXPECT_EQ(status, 0) << run;
        EXPECT_EQ(c.file("slm_mub_mlsl.rec"), fresh) << run;
    }
    reset_path_settings();
}

}  // namespace
