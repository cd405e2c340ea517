// The SCE-UA search through its seam: the model run is replaced by closed-form
// test functions, and every point the search evaluates is recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/result_files.hpp"
#include "calibration/sce_input.hpp"
#include "calibration/sce_random.hpp"
#include "calibration/sce_search.hpp"
#include "core/base/file_handle.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zavro;

// Every point handed to the callback, with the value returned for it.
struct evaluated_point {
    std::vector<double> x;
    double value;
};
std::vector<evaluated_point> evaluated;

using closed_form = double (*)(const double* x, int n);

closed_form current_function = nullptr;

double seam(std::string_view, std::string_view, const double* values, objective&, int count, run_console) {
    const double value = current_function(values, count);
    evaluated.push_back({std::vector<double>(values, values + count + 1), value});
    return value;
}

// Duan, Sorooshian and Gupta (1992), test functions 1 to 3.
double goldstein_price(const double* x, int) {
    const double a = x[1] + x[2] + 1.0;
    const double b = 2.0 * x[1] - 3.0 * x[2];
    return (1.0 + a * a * (19.0 - 14.0 * x[1] + 3.0 * x[1] * x[1] - 14.0 * x[2] + 6.0 * x[1] * x[2] +
                           3.0 * x[2] * x[2])) *
           (30.0 + b * b * (18.0 - 32.0 * x[1] + 12.0 * x[1] * x[1] + 48.0 * x[2] - 36.0 * x[1] * x[2] +
                            27.0 * x[2] * x[2]));
}
double rosenbrock(const double* x, int) {
    return 100.0 * std::pow(x[2] - x[1] * x[1], 2) + std::pow(1.0 - x[1], 2);
}
// The camelback is negative near its minima, and the search minimises the
// absolute cost: it is lifted by 2 so that it stays positive over the box.
constexpr double camelback_lift = 2.0;
double camelback_lifted(const double* x, int) {
    const double a = x[1] * x[1];
    return (4.0 - 2.1 * a + a * a / 3.0) * a + x[1] * x[2] + (-4.0 + 4.0 * x[2] * x[2]) * x[2] * x[2] +
           camelback_lift;
}
double sphere(const double* x, int n) {
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) sum += (x[j] - 0.3) * (x[j] - 0.3);
    return sum;
}

struct settings {
    int nopt = 2;
    double lower = -2.0, upper = 2.0;
    int maxn = 10000, kstop = 5;
    double pcento = 0.0001;
    int ngs = 5, iseed = 1969;
};

// A search of `function` in a temporary working folder, the settings put in
// place by the checks (ideflt 0).
class sce_search_test : public ::testing::Test {
protected:
    zavro_test::temp_dir dir;
    void SetUp() override {
        reset_path_settings();
        fs::current_path(dir.path());
        evaluated.clear();
    }
    void TearDown() override { reset_path_settings(); }

    void prepare(sce_context& c, const settings& s, closed_form function) {
        c.nopt = s.nopt;
        c.maxn = s.maxn;
        c.kstop = s.kstop;
        c.pcento = s.pcento;
        c.ngs = s.ngs;
        c.iseed = s.iseed;
        c.ideflt = 0;
        c.initial.assign(s.nopt + 1, 0.0);
        c.lower.assign(s.nopt + 1, s.lower);
        c.upper.assign(s.nopt + 1, s.upper);
        zavro_test::capture_output quiet(zavro_test::capture_output::both_streams);
        ASSERT_GE(sce_check_parameters(c), 0);
        quiet.finish();
        c.objective = std::make_unique<objective>();
        c.evaluate = seam;
        current_function = function;
        c.model_run = 1;
        c.setup_ok = 1;
        ASSERT_TRUE(c.output_file.open("sce_output.out", "w"));
        c.output_open = 1;
        // As the front end does: a new calibration, whose output file is its own.
        start_calibration_results();
        keep_calibration_result(c.output_file);
    }

    // Runs the search; its console output is kept in `console`.
    int search(sce_context& c) {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        const int result = SCEUA(c);
        c.output_file.close();
        c.log_file.close();
        console = out.finish();
        return result;
    }
    std::string console;
};

bool all_inside(const sce_context& c) {
    for (const evaluated_point& p : evaluated)
        for (int j = 1; j <= c.nopt; ++j)
            if (p.x[j] < c.lower[j] || p.x[j] > c.upper[j]) return false;
    return true;
}

using zavro_test::lines_of;

TEST_F(sce_search_test, finds_the_minima_of_the_standard_test_functions_inside_the_box) {
    struct test_case {
        const char* name;
        closed_form function;
        settings s;
        double minimum, x1, x2;  // minimum value and one point where it is taken
        double value_tolerance, point_tolerance;
    };
    settings camel;
    camel.lower = -5.0;
    camel.upper = 5.0;
    settings rosen = camel;
    const test_case cases[] = {
        {"Goldstein-Price", goldstein_price, settings{}, 3.0, 0.0, -1.0, 1e-3, 1e-2},
        {"Rosenbrock", rosenbrock, rosen, 0.0, 1.0, 1.0, 1e-4, 2e-2},
        {"six-hump camelback", camelback_lifted, camel, -1.0316285 + camelback_lift, 0.0898, -0.7126, 1e-4, 1e-2},
    };
    for (const test_case& t : cases) {
        SCOPED_TRACE(t.name);
        evaluated.clear();
        sce_context c;
        prepare(c, t.s, t.function);
        const int runs = search(c);
        ASSERT_GT(runs, 0) << console;
        EXPECT_EQ(runs, static_cast<int>(evaluated.size()) + 1);
        const double best = t.function(c.bestx.data(), 2);
        EXPECT_NEAR(best, t.minimum, t.value_tolerance);
        // The camelback has its twin minimum at the mirrored point.
        const double sign = t.function == camelback_lifted && c.bestx[1] < 0 ? -1.0 : 1.0;
        EXPECT_NEAR(c.bestx[1], sign * t.x1, t.point_tolerance);
        EXPECT_NEAR(c.bestx[2], sign * t.x2, t.point_tolerance);
        // Reflections that leave the box are replaced before they are run.
        EXPECT_TRUE(all_inside(c));
    }
}

TEST_F(sce_search_test, one_seed_gives_one_search_and_searches_do_not_share_generator_state) {
    settings s;
    s.maxn = 400;
    auto run = [&](int seed) {
        settings with_seed = s;
        with_seed.iseed = seed;
        evaluated.clear();
        sce_context c;
        prepare(c, with_seed, goldstein_price);
        search(c);
        std::vector<evaluated_point> points = evaluated;
        return std::make_pair(points, zavro_test::read_file("sce_output.out"));
    };
    const auto first = run(77);
    // A second search of the same seed in this process repeats the first one
    // point for point; the sign of the seed does not matter.
    for (int seed : {77, -77}) {
        const auto again = run(seed);
        ASSERT_EQ(again.first.size(), first.first.size());
        for (std::size_t i = 0; i < first.first.size(); ++i) ASSERT_EQ(again.first[i].x, first.first[i].x) << i;
        EXPECT_EQ(again.second, first.second);
    }
    EXPECT_NE(run(78).first.front().x, first.first.front().x);
}

TEST_F(sce_search_test, a_limit_equal_to_the_population_runs_no_shuffling_loop) {
    settings s;
    s.ngs = 2;
    s.maxn = 2 * 5;  // npt = ngs x (2 nopt + 1)
    sce_context c;
    prepare(c, s, goldstein_price);
    EXPECT_EQ(search(c), 11);
    ASSERT_EQ(evaluated.size(), 10u);
    EXPECT_EQ(console.find("Evolution Loop Number 1"), std::string::npos) << console;
    // The estimate is the best initial point.
    std::size_t best = 0;
    for (std::size_t i = 1; i < evaluated.size(); ++i)
        if (evaluated[i].value < evaluated[best].value) best = i;
    EXPECT_EQ(c.bestx, evaluated[best].x);
    const std::vector<std::string> out = lines_of(zavro_test::read_file("sce_output.out"));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], " *** PRINT THE FINAL PARAMETER ESTIMATE AND ITS CRITERION VALUE ***");
}

TEST_F(sce_search_test, kstop_zero_ends_after_the_first_loop_and_the_loop_lines_keep_their_layout) {
    // Ten parameters: the best point takes a line of eight values and one of two.
    settings s;
    s.nopt = 10;
    s.lower = -1.0;
    s.upper = 1.0;
    s.kstop = 0;
    s.ngs = 2;
    sce_context c;
    prepare(c, s, sphere);
    const int runs = search(c);
    ASSERT_GT(runs, 0) << console;
    EXPECT_NE(console.find(" ***  Evolution Loop Number 1\n"), std::string::npos);
    EXPECT_EQ(console.find("Evolution Loop Number 2"), std::string::npos) << console;

    std::size_t best = 0;
    for (std::size_t i = 1; i < evaluated.size(); ++i)
        if (evaluated[i].value < evaluated[best].value) best = i;
    const std::vector<std::string> out = lines_of(zavro_test::read_file("sce_output.out"));
    ASSERT_EQ(out.size(), 8u) << zavro_test::read_file("sce_output.out");
    EXPECT_EQ(out[0], "ENTER THE SHUFFLED COMPLEX EVOLUTION GLOBAL SEARCH");

    // The loop line, rebuilt from its own worst value and range, must match
    // byte for byte; loop, counter, complexes and best value are known.
    double worst = 0.0, range = 0.0;
    ASSERT_EQ(std::sscanf(out[1].c_str() + 32, "%lf %lf", &worst, &range), 2) << out[1];
    char expected[200];
    std::snprintf(expected, sizeof expected, "%5d %5d   %5d %10.3lf %10.3lf %10.3lf", 1, runs, 2,
                  evaluated[best].value, worst, range);
    EXPECT_EQ(out[1], expected);
    std::string eight, two;
    for (int j = 1; j <= 10; ++j) {
        std::snprintf(expected, sizeof expected, "%10.3lf ", evaluated[best].x[j]);
        (j <= 8 ? eight : two) += expected;
    }
    EXPECT_EQ(out[2], eight);
    EXPECT_EQ(out[3], two);
    EXPECT_EQ(out[4], " *** OPTIMIZATION TERMINATED BECAUSE THE CRITERION VALUE HAS NOT");
    EXPECT_EQ(out[5], " CHANGED  0.01 PERCENT IN     0 SHUFFLING LOOPS ***");
    EXPECT_EQ(out[6], " *** PRINT THE FINAL PARAMETER ESTIMATE AND ITS CRITERION VALUE ***");
    std::snprintf(expected, sizeof expected, "%lf ", evaluated[best].value);
    EXPECT_EQ(out[7].rfind(expected, 0), 0u) << out[7];
    EXPECT_TRUE(all_inside(c));
}

TEST_F(sce_search_test, log_lines_number_every_evaluation_and_the_limit_holds_without_a_log) {
    settings s;
    s.maxn = 60;
    s.ngs = 2;
    s.pcento = 0.0;  // no stop on the change of the best value
    {
        sce_context c;
        prepare(c, s, goldstein_price);
        const int runs = search(c);
        const std::vector<std::string> log = lines_of(zavro_test::read_file("sce_log_file.txt"));
        ASSERT_EQ(log.size(), evaluated.size() + 1);
        EXPECT_EQ(log[0], "Sim No.   Cost     Minimum Cost:  Parameter Values");
        char expected[200];
        std::snprintf(expected, sizeof expected, "%-5d  %9.4lf ", runs - 1, evaluated.back().value);
        EXPECT_EQ(log.back().rfind(expected, 0), 0u) << log.back();
    }
    // No log: the counter still counts, so the limit still ends the search
    // after the loop in which it is passed.
    evaluated.clear();
    sce_context c;
    prepare(c, s, goldstein_price);
    c.log_disabled = 1;
    const int runs = search(c);
    EXPECT_EQ(runs, static_cast<int>(evaluated.size()) + 1);
    EXPECT_GE(runs, s.maxn);
    EXPECT_NE(console.find("MAXIMUM NUMBER OF TRIALS 60 EXCEEDED"), std::string::npos) << console;
    EXPECT_FALSE(fs::exists("sce_log_file.txt") && zavro_test::read_file("sce_log_file.txt").empty());
}

TEST_F(sce_search_test, more_than_a_hundred_parameters_are_searched) {
    settings s;
    s.nopt = 120;
    s.lower = 0.0;
    s.upper = 1.0;
    s.ngs = 2;
    s.maxn = 2 * 241 + 2;  // the initial population and one shuffling loop
    sce_context c;
    prepare(c, s, sphere);
    const int runs = search(c);
    ASSERT_GT(runs, s.maxn) << console;
    EXPECT_TRUE(all_inside(c));
    EXPECT_LE(sphere(c.bestx.data(), 120), evaluated.front().value);
}

TEST(sce_random, minimal_standard_generator_and_per_search_state) {
    // Park and Miller (1988): from seed 1 the sequence runs 16807, 282475249,
    // 1622650073, ..., and its 10000th value is 1043618065.
    int state = 1;
    const int first[] = {16807, 282475249, 1622650073};
    for (int expected : first) EXPECT_EQ(state = sce_minimal_standard_step(state), expected);
    state = 1;
    for (int i = 0; i < 10000; ++i) state = sce_minimal_standard_step(state);
    EXPECT_EQ(state, 1043618065);

    // Two generators started alike give the same numbers however their calls
    // are interleaved, and every number lies in [0, 1).
    sce_context a, b;
    a.uniform.state = b.uniform.state = -3737;
    std::vector<double> from_a;
    for (int i = 0; i < 1000; ++i) {
        from_a.push_back(sce_uniform_random(a));
        ASSERT_GE(from_a.back(), 0.0);
        ASSERT_LT(from_a.back(), 1.0);
    }
    sce_context c;
    c.uniform.state = -3737;
    for (int i = 0; i < 1000; ++i) {
        sce_uniform_random(b);  // b runs ahead of c, undisturbed
        ASSERT_EQ(sce_uniform_random(c), from_a[i]) << i;
        sce_uniform_random(b);
    }

    // Normal deviates: mean 0 and variance 1 within the sampling error of
    // 40000 values (standard errors 0.005 and 0.007).
    sce_context n;
    n.uniform.state = -11;
    double sum = 0.0, squares = 0.0;
    const int count = 40000;
    for (int i = 0; i < count; ++i) {
        const double g = sce_normal_random(n);
        sum += g;
        squares += g * g;
    }
    EXPECT_NEAR(sum / count, 0.0, 0.025);
    EXPECT_NEAR(squares / count, 1.0, 0.035);
}

TEST(sce_sorts, heap_sorts_order_values_and_carry_whole_points) {
    std::vector<int> integers = {0, 5, 3, 9, 1, 3, 7};
    sce_sort_integers(integers, 6);
    EXPECT_EQ(integers, (std::vector<int>{0, 1, 3, 3, 5, 7, 9}));
    std::vector<int> one = {0, 4};
    sce_sort_integers(one, 1);
    EXPECT_EQ(one[1], 4);

    sce_points p;
    p.resize(4, 2);
    const double values[] = {0.0, 3.0, 1.0, 4.0, 2.0};
    for (int i = 1; i <= 4; ++i) {
        p.f[i] = values[i];
        p.x[i][1] = 10.0 * values[i];
        p.x[i][2] = -values[i];
    }
    sce_sort_population(p, 4);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(p.f[i], i);
        EXPECT_EQ(p.x[i][1], 10.0 * i);
        EXPECT_EQ(p.x[i][2], -i);
    }
}

TEST(sce_reduce, dropping_a_complex_keeps_the_members_of_the_others_in_their_places) {
    // Three complexes of two points: members 1, 4 | 2, 5 | 3, 6. Two remain:
    // 1, 4 -> 1, 3 and 2, 5 -> 2, 4.
    sce_points p;
    p.resize(6, 1);
    for (int i = 1; i <= 6; ++i) p.f[i] = p.x[i][1] = i;
    sce_reduce_complexes(p, 3, 2);
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p.f, (std::vector<double>{0.0, 1.0, 2.0, 4.0, 5.0}));
    EXPECT_EQ(p.x[3][1], 4.0);
}

}  // namespace
