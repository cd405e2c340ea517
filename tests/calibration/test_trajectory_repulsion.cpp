// The trajectory-repulsion global search ("-tr") run through the real
// executable on the stand-in models of test_function_cases.hpp, and its
// start choice and improvement counting on small records built in code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "calibration/start_sampling.hpp"
#include "calibration/trajectory_repulsion.hpp"
#include "search_record_fixture.hpp"
#include "support/test_support.hpp"
#include "test_function_cases.hpp"

namespace {

using zavro_test::lines_of;
using zavro_test::test_function_case;
using zavro_test::write_file;

constexpr double inf = std::numeric_limits<double>::infinity();

// One local search as the tool's record reports it.
struct search_block {
    double start[2] = {0, 0}, end[2] = {0, 0};  // x and y at the start and the end
    double start_total = 0, total = 0;           // total objective function at both
    int runs = 0;                                // model runs of the search
};

std::vector<search_block> searches_of(const std::string& record) {
    const std::string head = " Results of CT inversion run number ";
    std::vector<search_block> blocks;
    for (std::size_t at = record.find(head); at != std::string::npos;) {
        const std::size_t next = record.find(head, at + 1);
        const std::string text = record.substr(at, next == std::string::npos ? std::string::npos : next - at);
        search_block b;
        auto pair_after = [&](const std::string& label, double& first, double& second) {
            const std::size_t p = text.find(label);
            if (p == std::string::npos) return;
            char* end = nullptr;
            first = std::strtod(text.c_str() + p + label.size(), &end);
            second = std::strtod(end, nullptr);
        };
        pair_after("\tx\t", b.start[0], b.end[0]);
        pair_after("\ty\t", b.start[1], b.end[1]);
        pair_after("\ttotal\t", b.start_total, b.total);
        b.runs = static_cast<int>(zavro_test::value_after(text, "Number of model runs for latest CT run   ="));
        blocks.push_back(b);
        at = next;
    }
    return blocks;
}

// The rows of the sample runs, as written.
std::vector<std::string> sample_rows(const std::string& record) {
    const std::vector<std::string> lines = lines_of(record);
    std::vector<std::string> rows;
    bool in_rows = false;
    for (const std::string& line : lines) {
        if (line == "x\ty\tTotal\tr\t") in_rows = true;
        else if (in_rows && line.empty()) break;
        else if (in_rows) rows.push_back(line);
    }
    return rows;
}

struct trajectory_case : test_function_case {
    using test_function_case::test_function_case;
    void input(const std::string& text) const { write_file(dir / "tr.in", text + "\n"); }
    // Runs "zavro -tr case.pst" and what follows it.
    zavro_test::command_result run_tr(const std::string& more = "") const {
        return zavro_test::run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE + "' -tr case.pst" + more);
    }
    std::string record() const { return file("slm_mub_ms2.rec"); }
};

// Freudenstein-Roth, seed 12345, six samples, at most 20 passes a search:
// the best sample (7.08, -0.42) lies in the basin of the local minimum
// 48.98 at (11.41, -0.8968), and the local search from it ends there, alone
// as within the global search; a later search from a sample far from that
// path finds the global minimum 0 at (5, 4), and the third, drawn into the
// first one's basin, ends on meeting its path.
TEST(trajectory_repulsion, escapes_the_local_minimum_that_a_local_search_from_the_best_sample_ends_in) {
    const double start[2] = {12.0, -1.0};
    trajectory_case c(zavro_test::freudenstein_roth, start, 20);
    c.input("Y 12345 6 3 2 0.01");
    const auto result = c.run_tr();
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string record = c.record();
    const std::vector<search_block> blocks = searches_of(record);
    ASSERT_EQ(blocks.size(), 3u) << record;

    // The first search starts from the sample with the lowest total.
    double lowest = inf;
    for (const std::string& row : sample_rows(record)) {
        double x = 0, y = 0, total = 0;
        ASSERT_EQ(std::sscanf(row.c_str(), "%lf\t%lf\t%lf", &x, &y, &total), 3) << row;
        lowest = std::min(lowest, total);
    }
    EXPECT_NEAR(blocks[0].start_total, lowest, 1e-6 * lowest);
    EXPECT_NEAR(blocks[0].total, 48.984, 0.05);
    EXPECT_NEAR(blocks[0].end[0], 11.41, 0.2);
    EXPECT_NEAR(blocks[0].end[1], -0.8968, 0.01);

    EXPECT_LT(blocks[1].total, 1e-8);
    EXPECT_NEAR(blocks[1].end[0], 5.0, 1e-4);
    EXPECT_NEAR(blocks[1].end[1], 4.0, 1e-5);
    EXPECT_EQ(zavro_test::value_after(record, "yielded a total objective function value of"), 0.0);
    EXPECT_EQ(zavro_test::value_after(record, "obtained from inversion run number"), 2);
    EXPECT_LT(blocks[2].runs, blocks[1].runs);
    // The parameter file holds the best search's set, not the last search's.
    const std::vector<double> best = c.parameters();
    ASSERT_EQ(best.size(), 2u);
    EXPECT_NEAR(best[0], 5.0, 1e-4);
    EXPECT_NEAR(best[1], 4.0, 1e-5);

    // The model calls add up the samples and each search's runs, as the
    // local search counts them: all but the final run after the first
    // search's last pass.
    int runs = 6;
    for (const search_block& b : blocks) runs += b.runs;
    EXPECT_EQ(zavro_test::values_after(record, "Total number of model calls so far       =").back(), runs);
    EXPECT_EQ(c.model_runs(), runs + 1);

    // The local search alone from the best sample ends where the first
    // search ended.
    const double best_sample[2] = {blocks[0].start[0], blocks[0].start[1]};
    trajectory_case local(zavro_test::freudenstein_roth, best_sample, 20);
    const auto local_result = local.run("-slm");
    ASSERT_EQ(local_result.status, 0) << local_result.output;
    const std::vector<double> end = local.parameters();
    ASSERT_EQ(end.size(), 2u);
    EXPECT_NEAR(end[0], blocks[0].end[0], 1e-8);
    EXPECT_NEAR(end[1], blocks[0].end[1], 1e-9);
}

// The whole record of a small run, byte for byte: two samples of seed 2024
// drawn by the same generator here, their objective functions from the
// Freudenstein-Roth residuals of the values as the model reads them (eight
// digits), and one search without passes (NOPTMAX 0) from the better one.
TEST(trajectory_repulsion, record_byte_for_byte) {
    const double start[2] = {1.0, 1.0};
    trajectory_case c(zavro_test::freudenstein_roth, start, 0);
    c.input("Y 2024 2 1 3 0.05");
    const auto result = c.run_tr();
    ASSERT_EQ(result.status, 0) << result.output;

    zavro::seed_sequence sequence{2024u};
    double x[3], y[3], phi[3];
    for (int i = 1; i <= 2; ++i) {
        zavro::control_data data = search_fixture::record(
            {search_fixture::parameter("x", "none", 1.0, 0.0, 15.0),
             search_fixture::parameter("y", "none", 1.0, -2.0, 6.0)},
            {});
        int seed = sequence.next_sample_seed();
        zavro::randomize_start_parameters(data, seed);
        x[i] = data.parameters[1].PARVAL1;
        y[i] = data.parameters[2].PARVAL1;
        char text[64];
        std::snprintf(text, sizeof text, "%.7E %.7E", x[i], y[i]);
        double xr = 0, yr = 0;
        std::sscanf(text, "%lf %lf", &xr, &yr);
        const double f1 = -13 + xr + ((5 - yr) * yr - 2) * yr;
        const double f2 = -29 + xr + ((yr + 1) * yr - 14) * yr;
        phi[i] = f1 * f1 + f2 * f2;
    }
    const int b = phi[1] <= phi[2] ? 1 : 2;
    auto format = [](const char* f, auto... v) {
        char text[256];
        std::snprintf(text, sizeof text, f, v...);
        return std::string(text);
    };
    std::string expected =
        "                        CT_MS2 CONTROL INFORMATION\n\n"
        "Input unsigned long random seed                             : 2024\n"
        "Number of pre-inversion runs to carry out                   : 2\n"
        "Maximum number of CT inversions to carry out                : 1\n"
        "Number of CT runs with no objective function improvement    : 3\n"
        "Improvement fraction judged to be negligible                : 0.050000\n"
        "Name of existing control file : case\n\n"
        "                   RESULTS OF PRE-INVERSION SAMPLE RUNS\n\n"
        "x\ty\tTotal\tr\t\n";
    for (int i = 1; i <= 2; ++i) expected += format("%.10E\t%.10E\t%lf\t%lf\t\n", x[i], y[i], phi[i], phi[i]);
    expected += "\n\n                   RESULTS OF CT OPTIMIZATION RUNS\n\n\n"
                " Results of CT inversion run number 1 --->\n\n"
                "     Parameter values:-\n\n"
                "         Parameter           Starting parameter  Optimised parameter\n"
                "         name                value               value\n";
    expected += format("\tx\t%.10E\t%.10E\n\ty\t%.10E\t%.10E\n", x[b], x[b], y[b], y[b]);
    expected += "\n\n     Objective function(s):-\n\n"
                "         Observation         Starting objective  Optimised objective\n"
                "         group name          function value      function value\n";
    expected += format("\ttotal\t%lE\t%lE\n\tr\t%lE\t%lE\n", phi[b], phi[b], phi[b], phi[b]);
    expected += "\n\n Number of model runs for latest CT run   = 1\n"
                " Total number of model calls so far       = 3\n\n\n\n\n"
                "\n\n\n\n                   RESULTS OF GLOBAL SEARCH PROCESS\n\n";
    expected += format("The global search process yielded a total objective function value of %lf\n", phi[b]);
    expected += "This value was obtained from inversion run number 1\n\n";
    EXPECT_EQ(c.record(), expected);
    EXPECT_EQ(c.model_runs(), 3);
}

// Seeds written with "Y" and read back with "N" (under another seed, which
// then no longer matters) give the same samples; more searches asked for
// than there are samples are cut to the samples with a warning; a search
// without passes (NOPTMAX 0) or with the Jacobian alone (-1) still records
// its start.
TEST(trajectory_repulsion, seeds_file_repeats_the_samples_and_searches_are_cut_to_the_samples) {
    const double start[2] = {1.0, 1.0};
    const std::string warning =
        "Warning: the maximum number of CT inversions (5) exceeds the number of pre-inversion runs (3); at most 3 "
        "are carried out.\n";
    trajectory_case first(zavro_test::freudenstein_roth, start, 0);
    first.input("Y 777 3 5 5 0");
    const auto written = first.run_tr();
    ASSERT_EQ(written.status, 0) << written.output;
    EXPECT_NE(written.output.find(warning), std::string::npos) << written.output;
    EXPECT_NE(first.record().find("Name of existing control file : case\n\n" + warning +
                                  "\n                   RESULTS OF PRE-INVERSION SAMPLE RUNS"),
              std::string::npos)
        << first.record();
    EXPECT_EQ(searches_of(first.record()).size(), 3u);
    const std::string seeds = first.file("RandomNumberSeeds.prn");
    EXPECT_EQ(lines_of(seeds).size(), 3u);

    trajectory_case second(zavro_test::freudenstein_roth, start, -1);
    write_file(second.dir / "RandomNumberSeeds.prn", seeds);
    second.input("N 1 3 5 5 0");
    const auto read = second.run_tr();
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(sample_rows(second.record()), sample_rows(first.record()));
    EXPECT_EQ(sample_rows(first.record()).size(), 3u);
    EXPECT_EQ(second.file("RandomNumberSeeds.prn"), seeds);
    EXPECT_EQ(searches_of(second.record()).size(), 3u);
}

// Seed 12345 draws (4.70, -1.83), (14.07, 2.27) and (1.28, 3.21), totals
// 331, 1004 and 858. With the second run failing, the first search starts
// from sample 1; sample 2 lies farther from it than sample 3, yet sample 3
// is taken next, and sample 2 only when no sample that ran is left.
TEST(trajectory_repulsion, a_failed_sample_ranks_last_and_starts_no_search_while_another_remains) {
    const double start[2] = {1.0, 1.0};
    trajectory_case c(zavro_test::freudenstein_roth, start, 0, 0.05, "[ \"$n\" = 2 ] && exit 0\n");
    c.input("x 12345 3 3 5 0.01");
    const auto result = c.run_tr();
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string record = c.record();
    const std::vector<std::string> rows = sample_rows(record);
    ASSERT_EQ(rows.size(), 3u) << record;
    EXPECT_NE(rows[1].find("\tfailed\tfailed\t"), std::string::npos) << rows[1];
    const std::vector<search_block> blocks = searches_of(record);
    ASSERT_EQ(blocks.size(), 3u) << record;
    EXPECT_NEAR(blocks[0].start[0], 4.7044, 1e-3);
    EXPECT_NEAR(blocks[1].start[0], 1.2762, 1e-3);
    EXPECT_NEAR(blocks[2].start[0], 14.0750, 1e-3);
    EXPECT_NEAR(blocks[2].total, 1004.03, 0.01);  // the start point runs now
    EXPECT_NE(record.find("\ttotal\tINF\t"), std::string::npos);
}

// A failed local search (its initial model run fails) does not stop the
// global search and is never its result; when every search failed the tool
// says so and exits 1.
TEST(trajectory_repulsion, failed_searches) {
    struct failure {
        const char* name;
        const char* script;  // runs 1..3 are the samples, 4 and 5 the two searches
        int status;
        const char* closing;
    };
    for (const failure& f :
         {failure{"the first search", "[ \"$n\" = 4 ] && exit 0\n", 0, "obtained from inversion run number 2\n"},
          failure{"every search", "[ \"$n\" -ge 4 ] && exit 0\n", 1,
                  "Every local search failed: the global search process yielded no objective function value.\n"}}) {
        SCOPED_TRACE(f.name);
        const double start[2] = {1.0, 1.0};
        trajectory_case c(zavro_test::freudenstein_roth, start, 0, 0.05, f.script);
        c.input("x 12345 3 2 5 0.01");
        const auto result = c.run_tr();
        EXPECT_EQ(result.status, f.status) << result.output;
        const std::string record = c.record();
        EXPECT_NE(record.find(" Results of CT inversion run number 1 --->\n\n"
                              "     The local search failed (status 1) and gives no result.\n"),
                  std::string::npos)
            << record;
        EXPECT_NE(record.find(f.closing), std::string::npos) << record;
        EXPECT_EQ(c.model_runs(), 5);
    }
}

// A stop file ends the whole global search, not only the run or search it
// came in: no later sample or search spends a run.
TEST(trajectory_repulsion, a_stop_file_ends_the_global_search) {
    struct stop_case {
        int run;  // runs 1..3 are the samples, 4 and on the searches
        const char* where;
    };
    for (const stop_case& stop :
         {stop_case{2, "after pre-inversion run 2 of 3."}, stop_case{4, "during search 1 of 2."}}) {
        SCOPED_TRACE(stop.where);
        const double start[2] = {1.0, 1.0};
        trajectory_case c(zavro_test::freudenstein_roth, start, 0, 0.05,
                          "[ \"$n\" = " + std::to_string(stop.run) + " ] && echo 1 > pest.stp\n");
        c.input("x 12345 3 2 5 0.01");
        const auto result = c.run_tr();
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(c.model_runs(), stop.run);
        const std::string note =
            std::string("\nThe trajectory repulsion was stopped through the stop file pest.stp ") + stop.where;
        EXPECT_NE(result.output.find(note), std::string::npos) << result.output;
        EXPECT_NE(c.record().find(note), std::string::npos);
    }
}

// Input that stops the tool before any model run, with exit status 1 and a
// message naming the file.
TEST(trajectory_repulsion, refusals) {
    struct refusal {
        const char* name;
        const char* input;  // the contents of tr.in, nullptr: no file
        const char* message;
        const char* argument = "";
        bool record_is_a_folder = false;
    };
    const refusal refusals[] = {
        {"no tr.in", nullptr, "cannot open the file tr.in"},
        {"five values", "Y 1 3 2 1", "the file tr.in holds fewer than six values"},
        {"no samples", "Y 1 0 2 1 0.01", "the number of pre-inversion runs must be a whole number of at least 1"},
        {"no searches", "Y 1 3 0 1 0.01", "the maximum number of local searches must be a whole number of at least 1"},
        {"a negative count", "Y 1 3 2 -1 0.01", "number of searches without improvement must be a whole number"},
        {"a negative fraction", "Y 1 3 2 1 -0.5", "the improvement fraction must be a number of at least 0"},
        {"a seed that is no number", "Y abc 3 2 1 0.01", "the random seed must be a whole number"},
        {"a negative seed", "Y -5 3 2 1 0.01", "the random seed must be a whole number from 0 to 4294967295"},
        {"no seeds file to read", "N 1 3 2 1 0.01", "cannot open the file RandomNumberSeeds.prn"},
        {"too few seeds to read", "N 1 3 2 1 0.01", "holds fewer seeds than the samples asked for"},
        {"a record file that cannot be made", "Y 1 3 2 1 0.01", "cannot open the file slm_mub_ms2.rec", "", true},
        {"a restart", "Y 1 3 2 1 0.01", "Usage: zavro -tr control_file", " /r"},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const double start[2] = {1.0, 1.0};
        trajectory_case c(zavro_test::freudenstein_roth, start, 0);
        if (r.input != nullptr) c.input(r.input);
        if (std::string(r.name) == "too few seeds to read") write_file(c.dir / "RandomNumberSeeds.prn", "-5\n-7\n");
        if (r.record_is_a_folder) std::filesystem::create_directory(c.dir / "slm_mub_ms2.rec");
        const auto result = c.run_tr(r.argument);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
        EXPECT_EQ(c.model_runs(), 0);
    }
}

// Totals of successive searches -> the count of searches without a
// worthwhile improvement and the best search after each.
TEST(trajectory_repulsion, improvement_counting) {
    struct step {
        double total;
        int unimproved;
        int best_search;  // 0: none yet
    };
    struct sequence {
        const char* name;
        double fraction;
        std::vector<step> steps;
    };
    const sequence sequences[] = {
        // 9.95 is not below 0.99 x 10 = 9.9: no improvement, yet the best.
        {"a negligible improvement", 0.01, {{10, 0, 1}, {9.95, 1, 2}, {5, 0, 3}}},
        {"fraction 0 counts a total that is not strictly lower", 0.0, {{10, 0, 1}, {10, 1, 1}, {9.99, 0, 3}}},
        {"failed searches improve nothing", 0.01, {{inf, 1, 0}, {10, 0, 2}, {inf, 1, 2}, {12, 2, 2}}},
        {"a best of 0 cannot improve", 0.0, {{0, 0, 1}, {0, 1, 1}, {1e-300, 2, 1}}},
    };
    for (const sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        zavro::search_progress progress;
        double best = inf;
        for (std::size_t k = 0; k < s.steps.size(); ++k) {
            const step& st = s.steps[k];
            zavro::book_search_result(progress, static_cast<int>(k) + 1, st.total, s.fraction);
            if (st.best_search != 0) best = s.steps[st.best_search - 1].total;
            EXPECT_EQ(progress.unimproved, st.unimproved) << "search " << k + 1;
            EXPECT_EQ(progress.best_search, st.best_search) << "search " << k + 1;
            EXPECT_EQ(progress.has_best, st.best_search != 0);
            if (progress.has_best) {
                EXPECT_EQ(progress.best_total, best);
            }
        }
    }
}

// The start of a later search: the largest normalised squared distance to
// any recorded point over the adjustable parameters with distinct bounds.
TEST(trajectory_repulsion, start_choice) {
    using search_fixture::parameter;
    // x spans 10, y spans 1: a step of 0.5 in y outweighs one of 4 in x.
    // The fixed row holds huge differences and the equal-bound parameter
    // z would divide by zero: neither may count.
    const zavro::control_data data = search_fixture::record(
        {parameter("x", "none", 0, 0, 10), parameter("f", "fixed", 0, 0, 100), parameter("y", "none", 0, 0, 1),
         parameter("z", "none", 2, 2, 2)},
        {});
    // Samples 1..4 (columns): x, f, y, z.
    const zavro::toolbox_matrix starts = search_fixture::from_rows({
        {0.0, 4.0, 0.0, 0.0},
        {0.0, 1e6, -1e6, 0.0},
        {0.0, 0.0, 0.5, 0.5},
        {2.0, 2.0, 2.0, 2.0},
    });
    // One recorded point at sample 1, with garbage in the held rows.
    const zavro::toolbox_matrix points = search_fixture::from_rows({{0.0}, {7e9}, {0.0}, {-3.0}});
    const std::vector<int> order{0, 1, 2, 3, 4};
    const std::vector<double> ran{0, 1, 2, 3, 4};
    struct choice {
        const char* name;
        std::vector<double> totals;
        std::vector<char> used;
        int candidates;
        int expected;
    };
    const choice choices[] = {
        // Sample 3 (0.25) beats sample 2 (0.16); sample 4 ties with 3 and
        // comes later in the order.
        {"normalised distance, the earlier on a tie", ran, {0, 1, 0, 0, 0}, 4, 3},
        {"only the first candidates of the order", ran, {0, 1, 0, 0, 0}, 2, 2},
        {"used samples are skipped", ran, {0, 1, 0, 1, 0}, 4, 4},
        {"a failed sample only when no sample that ran is left", {0, 1, 2, inf, inf}, {0, 1, 0, 0, 0}, 4, 2},
        {"a failed sample when it is all that is left", {0, 1, 2, inf, inf}, {0, 1, 1, 0, 0}, 4, 3},
        {"every candidate used", ran, {0, 1, 1, 1, 1}, 4, 0},
    };
    for (const choice& ch : choices) {
        SCOPED_TRACE(ch.name);
        EXPECT_EQ(zavro::choose_trajectory_start(data, starts, ch.totals, order, ch.candidates, ch.used, points, 1),
                  ch.expected);
    }
}

}  // namespace
