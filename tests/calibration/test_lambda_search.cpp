// The lambda search's decisions and the convergence test: the trial sequence
// a pass walks with RLAMFAC 2 from lambda 10, which trial each end test takes,
// the lambda the next pass starts with, and the messages on the console and
// in the record file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "calibration/lambda_search.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

control_data search_settings() {
    control_data d;
    d.RLAMBDA1 = 10.0;
    d.RLAMFAC = 2.0;
    d.PHIRATSUF = 0.3;
    d.PHIREDLAM = 0.03;
    d.NUMLAM = 10;
    d.PHIREDSTP = 0.01;
    d.NPHISTP = 3;
    d.NPHINORED = 3;
    d.RELPARSTP = 0.01;
    d.NRELPAR = 3;
    return d;
}

// One pass of trials with the given objective functions, as the search makes
// them (end test after each trial, the next lambda after each trial that did
// not end it, then the lambda of the next pass from the chosen trial).
struct pass_result {
    std::vector<double> lambdas;  // lambda of each trial
    int chosen = 0;
    double next_lambda = 0;
    std::string console;
};

pass_result walk(control_data d, double phi0, const std::vector<double>& phis) {
    pass_result r;
    std::vector<double> trial_phi(phis.size() + 1, 0.0);
    const double lambda_start = d.RLAMBDA1;
    double previous = 0;
    int raised = 0;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    std::FILE* record = std::tmpfile();
    int n = 0;
    for (double phi : phis) {
        trial_phi[++n] = phi;
        r.lambdas.push_back(d.RLAMBDA1);
        r.chosen = 0;
        check_lambda_search_end(record, phi0, n, trial_phi, d, r.chosen);
        if (r.chosen != 0) break;
        adjust_lambda(lambda_start, previous, raised, phi, trial_phi, n, d);
    }
    if (r.chosen != 0) {
        if (raised == 1)
            d.RLAMBDA1 = r.lambdas[static_cast<std::size_t>(r.chosen - 1)];
        else
            adjust_lambda(lambda_start, previous, raised, trial_phi[r.chosen], trial_phi, n, d);
        r.next_lambda = d.RLAMBDA1;
    }
    r.console = out.finish();
    std::rewind(record);
    std::string written;
    for (int c = std::fgetc(record); c != EOF; c = std::fgetc(record)) written += static_cast<char>(c);
    std::fclose(record);
    EXPECT_EQ(written, r.console) << "the record file holds what the console shows";
    return r;
}

TEST(lambda_search, trials_end_tests_and_the_lambda_of_the_next_pass) {
    struct pass_case {
        const char* name;
        int numlam;
        std::vector<double> phis;  // starting phi 100
        std::vector<double> lambdas;
        int chosen;
        double next_lambda;
        std::string message;
    };
    const pass_case cases[] = {
        {"a first trial below PHIRATSUF x phi0", 10, {25.0}, {10.0}, 1, 5.0,
         "No more lambdas: phi is less than 0.300000 of starting phi\n\n"},
        {"downwards, the last trial lowest", 10, {50.0, 40.0, 39.5}, {10.0, 5.0, 2.5}, 3, 1.25,
         "No more lambdas: relative phi reduction between lambdas less than 0.030000\n\n"},
        {"downwards, phi rising at the last trial", 10, {50.0, 40.0, 45.0}, {10.0, 5.0, 2.5}, 2, 20.0,
         "No more lambdas: phi rising\n\n"},
        {"second worse than first turns upwards, third worse ends", 10, {50.0, 60.0, 70.0}, {10.0, 5.0, 20.0}, 1,
         10.0, "No more lambdas: phi rising\n\n"},
        {"upwards, then better, then the reduction test", 10, {50.0, 60.0, 45.0, 44.0}, {10.0, 5.0, 20.0, 40.0}, 4,
         40.0, "No more lambdas: relative phi reduction between lambdas less than 0.030000\n\n"},
        {"equal successive trials", 10, {50.0, 50.0}, {10.0, 5.0}, 2, 20.0,
         "No more lambdas: relative phi reduction between lambdas less than 0.030000\n\n"},
        {"NUMLAM 1: one trial, taken", 1, {90.0}, {10.0}, 1, 5.0,
         "No more lambdas: allowed lambdas per iteration =  1\n\n"},
        {"NUMLAM reached: the lowest, the later of equals", 3, {50.0, 40.0, 40.0 * 0.9}, {10.0, 5.0, 2.5}, 3, 1.25,
         "No more lambdas: allowed lambdas per iteration =  3\n\n"},
    };
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.name);
        control_data d = search_settings();
        d.NUMLAM = c.numlam;
        const pass_result r = walk(d, 100.0, c.phis);
        EXPECT_EQ(r.lambdas, c.lambdas);
        EXPECT_EQ(r.chosen, c.chosen);
        EXPECT_DOUBLE_EQ(r.next_lambda, c.next_lambda);
        EXPECT_EQ(r.console, c.message);
    }
}

TEST(lambda_search, convergence_tests_in_order_with_the_control_values) {
    struct convergence_case {
        const char* name;
        int iteration, best_iteration, relpar_count;
        std::vector<double> history;  // entries 1..iteration
        double phi_best, phi;
        int finished;
        std::string message;
    };
    const std::string calls = "Total Model Calls:\t17\n";
    const convergence_case cases[] = {
        {"phi zero", 1, 0, 0, {5.0}, 5.0, 0.0, 1,
         "Optimization complete: the objective function equals zero\n" + calls},
        {"three passes within PHIREDSTP of the best", 4, 3, 0, {9.0, 5.04, 5.02, 5.0}, 5.0, 5.0, 1,
         "Optimization complete: the  3 lowest phi's are within a relative distance\n"
         "                       of each other of 0.010000\n" + calls},
        {"more than NPHINORED passes since the best", 6, 2, 0, {9.0, 5.0, 6.0, 6.0, 6.0, 6.0}, 5.0, 6.0, 1,
         "Optimization complete:   3 optimization iterations have elapsed since lowest\n"
         "                       phi was achieved.\n" + calls},
        {"NRELPAR passes of small parameter change", 4, 3, 3, {9.0, 7.0, 6.0, 5.0}, 5.0, 5.0, 1,
         "Optimization complete: relative parameter change less than 0.010000\n"
         "                       over 3 successive iterations.\n" + calls},
        {"none holds", 4, 3, 2, {9.0, 7.0, 6.0, 5.0}, 5.0, 5.0, 0, ""},
    };
    for (const convergence_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> history = {0.0};
        history.insert(history.end(), c.history.begin(), c.history.end());
        int finished = -1;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        check_convergence(nullptr, c.iteration, c.best_iteration, c.relpar_count, history, c.phi_best, c.phi,
                          search_settings(), finished, 17);
        EXPECT_EQ(out.finish(), c.message);
        EXPECT_EQ(finished, c.finished);
    }
    // NPHISTP 1 ends the search at the first test: the first entry is the best.
    control_data one = search_settings();
    one.NPHISTP = 1;
    int finished = 0;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    check_convergence(nullptr, 1, 0, 0, {0.0, 8.0}, 8.0, 8.0, one, finished, 1);
    out.finish();
    EXPECT_EQ(finished, 1);
}

}  // namespace
