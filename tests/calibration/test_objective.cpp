// Measures of fit against hand computations, the byte layouts of the cost
// log, the observation log and the results file, and the observation reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "calibration/objective.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zavro;

// A temporary working folder for files the measures write.
struct in_temp_folder {
    zavro_test::temp_dir dir;
    in_temp_folder() {
        reset_path_settings();
        fs::current_path(dir.path());
    }
    ~in_temp_folder() { reset_path_settings(); }
};

objective observations(const std::string& text) {
    zavro_test::write_file("obs.txt", text);
    objective record;
    EXPECT_EQ(read_observation_file(record, "obs.txt"), 1);
    return record;
}

// Three entries: peaks weighted 1, 2, 0; volumes weighted 1, 0, 1.
const char* const three_entries = "3\n10 1 1000 1\n5, 2, 400, 0\n4\t0\t500\t1\n";
const double peaks[] = {0, 12, 4, 5};
const double volumes[] = {0, 900, 300, 600};

TEST(objective_measures, hand_computed_values_of_a_small_observation_file) {
    in_temp_folder folder;
    objective o = observations(three_entries);
    o.update_volume_scale();
    EXPECT_DOUBLE_EQ(o.volume_scale(), 0.01);  // largest peak 10 / largest volume 1000

    // |0.2| x 1 + |-0.1| x 1 + |-0.2| x 2 + |0.2| x 1
    EXPECT_NEAR(o.compute_cost(peaks, volumes, 0), 0.9, 1e-12);
    // (2)^2 + (-100 x 0.01)^2 + (-1)^2 + (100 x 0.01)^2: every weighted term, summed, not averaged
    EXPECT_NEAR(o.rmse(peaks, volumes), std::sqrt(7.0), 1e-12);
    const double logs = std::fabs(std::log(12.0 / 10)) + std::fabs(std::log(9.0 / 10)) +
                        std::fabs(std::log(4.0 / 5)) + std::fabs(std::log(6.0 / 5));
    EXPECT_NEAR(o.log_error(peaks, volumes), logs, 1e-12);
    EXPECT_DOUBLE_EQ(o.max_peak(peaks, volumes), 12);    // entry 3's peak 5 is unweighted
    EXPECT_DOUBLE_EQ(o.max_volume(peaks, volumes), 900);  // entry 2's volume is unweighted

    // HMLE over the weighted peaks (q 10, e -2; q 5, e 1): the exponent that
    // zeroes F, found here on a fine grid instead of by golden sections.
    const double q[] = {10, 5}, e[] = {-2, 1};
    const double m = (std::log(10.0) + std::log(5.0)) / 2;
    auto f = [&](double l) {
        double plain = 0, logged = 0;
        for (int j = 0; j < 2; ++j) {
            const double w = std::pow(q[j], 2 * (l - 1));
            plain += w * e[j] * e[j];
            logged += w * e[j] * e[j] * std::log(q[j]) / m;
        }
        return std::fabs(plain / logged - 1);
    };
    double best = 0.1;
    for (double l = 0.1; l <= 3.0; l += 1e-5)
        if (f(l) < f(best)) best = l;
    double sum = 0;
    for (int j = 0; j < 2; ++j) sum += std::pow(q[j], 2 * (best - 1)) * e[j] * e[j];
    EXPECT_NEAR(o.hmle(peaks, volumes), sum / 2 / std::exp(2 * (best - 1) * m), 1e-4);
}

TEST(objective_measures, weights_zero_observed_zero_and_values_not_simulated) {
    in_temp_folder folder;
    {
        SCOPED_TRACE("all weights zero");
        objective o = observations("2\n10 0 1000 0\n5 0 400 0\n");
        const double p[] = {0, 1, 2}, v[] = {0, 10, 20};
        EXPECT_EQ(o.hmle(p, v), -1);
        EXPECT_EQ(o.compute_cost(p, v, 7), -1);
        EXPECT_EQ(o.rmse(p, v), 0);
        EXPECT_EQ(o.log_error(p, v), 0);
        EXPECT_EQ(o.max_peak(p, v), not_simulated_maximum);
        EXPECT_EQ(o.max_volume(p, v), not_simulated_maximum);
        EXPECT_EQ(zavro_test::read_file("7_cost.out"), "");  // opened, nothing written
    }
    {
        SCOPED_TRACE("observed 0: absolute differences; no log or HMLE of 0");
        objective o = observations("2\n0 1 0 0\n4 0 0 3\n");
        const double p[] = {0, 2, 1}, v[] = {0, 10, 5};
        EXPECT_NEAR(o.compute_cost(p, v, 0), 2 + 5 * 3, 1e-12);
        EXPECT_EQ(o.log_error(p, v), not_simulated_cost);
        EXPECT_EQ(o.hmle(p, v), not_simulated_cost);
        o.update_volume_scale();
        EXPECT_EQ(o.volume_scale(), 1);  // no positive observed volume
    }
    {
        SCOPED_TRACE("an unweighted entry that was not simulated");
        objective o = observations(three_entries);
        const double p[] = {0, 12, 4, -999.99}, v[] = {0, 900, 300, 600};
        const double w[] = {0, 12, 4, 5};
        objective reference = observations(three_entries);
        // Entry 3's peak is unweighted: the cost and the HMLE do not read it.
        EXPECT_NEAR(o.compute_cost(p, v, 0), 0.9, 1e-12);
        EXPECT_DOUBLE_EQ(o.hmle(p, v), reference.hmle(w, v));
        EXPECT_EQ(o.rmse(p, v), not_simulated_cost);
        EXPECT_EQ(o.log_error(p, v), not_simulated_cost);
        EXPECT_EQ(o.max_peak(p, v), 12);  // stops at entry 3 with what it found
    }
    {
        SCOPED_TRACE("a volume-only weighting leaves the HMLE nothing to average");
        objective o = observations("1\n5 0 100 1\n");
        const double p[] = {0, 4}, v[] = {0, 90};
        EXPECT_EQ(o.hmle(p, v), not_simulated_cost);
    }
}

TEST(objective_measures, run_short_of_the_observations_or_without_output_scores_as_not_simulated) {
    in_temp_folder folder;
    objective o = observations(three_entries);
    const double values[] = {0, 0.5};
    // Two slots simulated for three observations: entry 3 counts as not simulated.
    EXPECT_EQ(o.evaluate(peaks, volumes, 2, 0, 1, values), not_simulated_cost);
    o.write_results();
    // No output at all: every measure gives its marker and a results line is written.
    EXPECT_EQ(o.evaluate(nullptr, nullptr, 0, 0, 1, values), not_simulated_cost);
    EXPECT_EQ(o.last_max_peak, not_simulated_maximum);
    o.write_results();
    const std::string results = zavro_test::read_file("results_all.out");
    EXPECT_NE(results.find("999999.99\t999999.9900 \t999999.99   \t999999.990000\t-100000.00  \t-100000.00  \t: 0.5000  \n"),
              std::string::npos)
        << results;
}

TEST(objective_logs, cost_log_observation_log_and_results_file_layouts) {
    in_temp_folder folder;
    objective o = observations(three_entries);
    const double values[] = {0, 0.5, 4e-5};
    const double cost = o.evaluate(peaks, volumes, 3, 0, 2, values);
    EXPECT_NEAR(cost, 0.9, 1e-12);
    o.write_results();
    EXPECT_TRUE(o.results.results().empty());

    EXPECT_EQ(zavro_test::read_file("0_cost.out"),
              "p:12.000000, 2.000000  v:900.000000, -100.000000  \n"
              "p:4.000000, -1.000000  "
              "v:600.000000, 100.000000  \n"
              "Total Points: 4\ncost: 0.900000\n" +
                  std::string(79, '-') + "\n");
    EXPECT_EQ(zavro_test::read_file("0_obs.log"),
              std::string(55, '-') + "\n" +
                  "Event\tWeight\tObs Peak   \tSim Peak    \tDiff        \tWeight\tObs Vol     \tSim Vol     \tDiff\n"
                  "1    \t1.00  \t10.00       \t12.00       \t-2.00       \t1.00  \t1000.00     \t900.00      \t100.00      \n"
                  "2    \t2.00  \t5.00        \t4.00        \t1.00        \t0.00  \t400.00      \t300.00      \t100.00      \n"
                  "3    \t0.00  \t4.00        \t5.00        \t-1.00       \t1.00  \t500.00      \t600.00      \t-100.00     \n"
                  "\n\n");
    const std::string header =
        "--Cost--\t----HMLE----\t----RMSE----\t-Log Error--\t--Max Peak--\t--Max Vol---\t: params\n";
    char line[200];
    std::snprintf(line, sizeof line, "%-8.2lf\t%-12.4lf\t%-12.2lf\t%-12.6lf\t%-12.2lf\t%-12.2lf\t: ", 0.9,
                  o.last_hmle, std::sqrt(7.0), o.last_log_error, 12.0, 900.0);
    const std::string row = std::string(line) + "0.5000  0.0000  \n";
    EXPECT_EQ(zavro_test::read_file("results_all.out"), header + row);
    // The next evaluation appends its line without a second header.
    o.evaluate(peaks, volumes, 3, 0, 2, values);
    o.write_results();
    EXPECT_EQ(zavro_test::read_file("results_all.out"), header + row + row);
}

TEST(objective_reader, refuses_missing_empty_short_and_malformed_files) {
    in_temp_folder folder;
    struct case_t {
        const char* name;
        const char* text;     // null: no file
        const char* message;  // of the refusal, naming line and word; null for a file that cannot be read
    };
    const case_t cases[] = {
        {"missing", nullptr, nullptr},
        {"empty", "", nullptr},
        {"count 0", "0\n", "Line 1 of the observation file gives the count of observations the value \"0\", which is "
                           "outside its range, 1 to 2147483647."},
        {"fewer lines than the count", "2\n1 1 1 1\n",
         "Line 1 of the observation file gives the count of observations the value \"2\", but the file has 1 lines "
         "after it."},
        {"a count on a file of one line", "1 1 1 1 1\n", "the value \"1\", but the file has 0 lines after it."},
        {"three numbers on a line", "2\n1 1 1 1\n1 1 1\n",
         "Line 3 of the observation file gives no value for the volume weight."},
        {"an infinite volume", "2\n1 1 1 1\n1 1 inf 1\n",
         "Line 3 of the observation file gives the observed volume the value \"inf\", which is not a finite number."},
        {"a weight that is not a number", "1\n1 nan 1 1\n",
         "Line 2 of the observation file gives the peak weight the value \"nan\", which is not a finite number."},
        // Both sides of a peak and a volume are bounded: 1e308 made every
        // measure of fit infinite.
        {"a negative peak", "1\n-1e308 1 1 1\n",
         "Line 2 of the observation file gives the observed peak the value \"-1e308\", which is outside its range, "
         "0 to "},
        {"a peak beyond any flood", "2\n1 1 1 1\n1e308 1 1 1\n",
         "Line 3 of the observation file gives the observed peak the value \"1e308\", which is outside its range, "
         "0 to "},
        {"a volume beyond any flood", "1\n1 1 1e19 1\n",
         "Line 2 of the observation file gives the observed volume the value \"1e19\", which is outside its range, "
         "0 to "},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("obs.txt");
        if (c.text != nullptr) zavro_test::write_file("obs.txt", c.text);
        error_state = error_record{};
        objective o;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        EXPECT_EQ(read_observation_file(o, "obs.txt"), -1);
        const std::string console = out.finish();
        if (c.message != nullptr) {
            EXPECT_NE(console.find(c.message), std::string::npos) << console;
        }
    }
    error_state = error_record{};
}

}  // namespace
