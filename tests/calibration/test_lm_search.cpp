// The local Levenberg-Marquardt search through the real executable ("-slm")
// on a stand-in model: the real model runs the small tilted-plane project and
// the post-run script computes the NIST StRD problem Misra1a from "values.in",
//   y = b1 (1 - exp(-b2 x)), 14 observations,
// certified b1 = 2.3894212918E+02 (sd 2.7070075241E+00), b2 = 5.5015643181E-04
// (sd 7.2668688436E-06), residual sum of squares 1.2455138894E-01.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/local_search.hpp"
#include "nist_problems.hpp"
#include "support/test_support.hpp"

namespace {

using nist::estimation_case;
using nist::settings;
using zavro_test::read_file;
using zavro_test::temp_dir;
using zavro_test::write_file;

const nist::problem& misra() { return nist::problem_named("Misra1a"); }

void expect_certified_estimate(const estimation_case& c) { nist::expect_certified_estimate(c, misra(), 1e-6, 1e-6); }

// `sd_tolerance`: relative, of the standard deviations (the converged
// Jacobians are three-point derivatives).
void expect_certified_deviations(const estimation_case& c, double sd_tolerance = 1e-4) {
    nist::expect_certified_deviations(c, misra(), sd_tolerance);
}

TEST(lm_search_executable, misra1a_from_both_certified_starts_reaches_the_certified_estimate) {
    struct start {
        int start;
        int lm_method;
    };
    for (const start& from : {start{0, 0}, start{1, 0}, start{0, 1}}) {
        SCOPED_TRACE("start " + std::to_string(from.start + 1) + ", method " + std::to_string(from.lm_method));
        settings s;
        s.start = from.start;
        s.lm_method = from.lm_method;
        estimation_case c(misra(), s);
        const auto result = c.run();
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("Optimization complete: the  4 lowest phi's"), std::string::npos);
        expect_certified_estimate(c);
        // The secant method's last Jacobian is a Broyden update: its
        // statistics are approximate.
        if (from.lm_method == 0) expect_certified_deviations(c);
        EXPECT_FALSE(c.has("misra1a.rst"));  // removed by the final run
        EXPECT_FALSE(c.has("misra1a.par.tmp"));
    }
}

// A stop request ends the search with its records and the restart file kept;
// "/r" goes on from the last completed pass and ends where a search without
// the stop ends, bit for bit.
TEST(lm_search_executable, stop_and_restart_give_the_uninterrupted_result) {
    settings s;
    s.start = 1;
    estimation_case whole(misra(), s);
    ASSERT_EQ(whole.run().status, 0);

    s.script_extra = "[ \"$n\" = 20 ] && echo 1 > pest.stp\n";
    estimation_case stopped(misra(), s);
    const auto first = stopped.run();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("The search was stopped through the stop file pest.stp"), std::string::npos);
    EXPECT_EQ(stopped.model_runs(), 20);
    EXPECT_TRUE(stopped.has("misra1a.rst"));
    EXPECT_EQ(stopped.parameters().size(), 2u);

    const auto second = stopped.run(" /r");
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_NE(stopped.file("rec").find(".....RESTART....."), std::string::npos);
    EXPECT_EQ(stopped.file("par"), whole.file("par"));
    EXPECT_FALSE(stopped.has("misra1a.rst"));
    expect_certified_estimate(stopped);
}

// A failed model run: of a lambda trial, the search goes on with the next
// lambda; of the initial run or a Jacobian run, the search ends with status 1.
TEST(lm_search_executable, failed_model_runs) {
    struct failure_case {
        int run;
        int status;
        const char* message;
    };
    // Run 1 is the initial run, 2 and 3 the first Jacobian, 4 the first trial.
    for (const failure_case& f : {failure_case{1, 1, "the initial model run failed"},
                                  failure_case{3, 1, "the Jacobian of pass 1 could not be computed"},
                                  failure_case{4, 0, "The model run of this lambda failed"}}) {
        SCOPED_TRACE("failing run " + std::to_string(f.run));
        settings s;
        s.script_extra = "[ \"$n\" = " + std::to_string(f.run) + " ] && exit 0\n";
        estimation_case c(misra(), s);
        const auto result = c.run();
        EXPECT_EQ(result.status, f.status) << result.output;
        EXPECT_NE(result.output.find(f.message), std::string::npos) << result.output;
        if (f.status == 0) expect_certified_estimate(c);
    }
}

// NOPTMAX 0: the initial run and the results without statistics. NOPTMAX -1:
// one Jacobian, "jac.txt" and the statistics at the starting values, no
// lambda trial, no final run, no restart file.
TEST(lm_search_executable, no_iterations_and_jacobian_only) {
    for (const int noptmax : {0, -1}) {
        SCOPED_TRACE("NOPTMAX " + std::to_string(noptmax));
        settings s;
        s.start_values = {misra().parameters[0].certified, misra().parameters[1].certified};
        s.noptmax = noptmax;
        estimation_case c(misra(), s);
        const auto result = c.run();
        EXPECT_EQ(result.status, 0) << result.output;
        const std::string record = c.file("rec");
        EXPECT_EQ(record.find("Lambda ="), std::string::npos);
        EXPECT_EQ(record.find("one final time"), std::string::npos);
        EXPECT_FALSE(c.has("misra1a.rst"));
        const std::vector<double> par = c.parameters();
        ASSERT_EQ(par.size(), 2u);
        EXPECT_EQ(par[0], misra().parameters[0].certified);
        EXPECT_EQ(par[1], misra().parameters[1].certified);
        if (noptmax == 0) {
            EXPECT_EQ(c.model_runs(), 1);
            EXPECT_FALSE(c.has("jac.txt"));
            EXPECT_EQ(record.find("Parameter covariance matrix"), std::string::npos);
        } else {
            EXPECT_EQ(c.model_runs(), 3);  // the initial run and a forward difference per parameter
            EXPECT_EQ(zavro_test::lines_of(c.read("jac.txt")).size(), 14u);
            // At the certified estimate the statistics are the certified ones,
            // to the first-order error of a forward difference with an
            // increment of 0.001 of the value.
            expect_certified_estimate(c);
            expect_certified_deviations(c, 2e-3);
        }
    }
}

// Runs that are refused before any model run, and failures that must not
// pass for a finished search.
TEST(lm_search_executable, refusals_and_failures_before_the_search) {
    struct refusal {
        const char* name;
        settings s;
        const char* extra;
        int status;
        const char* message;
        bool keeps_parameter_file = true;  // of an earlier search
    };
    settings regularisation;
    regularisation.mode = "regularisation";
    settings outside;
    outside.start_values = {0.5, 0.5};  // b1 below its lower bound 1, b2 above its upper bound 0.1
    settings semi_fixed;
    semi_fixed.instructions = "pif #\nl1 (y1)1:10\n";
    for (const refusal& r :
         {refusal{"a fourth argument other than /r", settings{}, " /x", 1, "Usage: zavro -slm control_file [/r]"},
          refusal{"/r without a restart file", settings{}, " /r", 1,
                  "cannot be restarted from the restart file misra1a.rst"},
          refusal{"regularisation mode", regularisation, "", 1, "does not support the PESTMODE 'regularisation'"},
          refusal{"start values outside their bounds", outside, "", 1,
                  "the parameter b1 has PARVAL1 0.5, outside its bounds PARLBND 1 to PARUBND"},
          refusal{"a semi-fixed observation", semi_fixed, "", 1,
                  "Semi-fixed observations are currently not supported", false}}) {
        SCOPED_TRACE(r.name);
        estimation_case c(misra(), r.s);
        write_file(c.dir / "misra1a.par", "238.9\n0.00055\n");
        const auto result = c.run(r.extra);
        if (r.keeps_parameter_file) {
            EXPECT_EQ(c.file("par"), "238.9\n0.00055\n");
        }
        EXPECT_EQ(result.status, r.status) << result.output;
        EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
        EXPECT_LE(c.model_runs(), 1);
        EXPECT_FALSE(c.has("misra1a.rst"));
    }
}

TEST(lm_search_record, header_names_the_case_the_method_and_the_counts) {
    zavro::control_data data;
    data.lm_method = 1;
    data.slm_cyclic_columns = 3;
    data.slm_full_update = 1;
    data.slm_full_update_ratio = 0.25;
    data.NPAR = 5;
    data.adjustable_count = 3;
    data.fixed_count = 1;
    data.tied_count = 1;
    data.NOBS = 14;
    data.NPRIOR = 2;
    data.NPARGP = 2;
    data.NOBSGP = 1;
    char program[] = "zavro", option[] = "-slm", control[] = "runs/case1.pst";
    char* argv[] = {program, option, control, nullptr};
    temp_dir dir;
    std::FILE* record = std::fopen((dir / "case1.rec").c_str(), "w");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(zavro::write_record_header(argv, data, record), 0);
    std::fclose(record);
    EXPECT_EQ(read_file(dir / "case1.rec"),
              "\n                            RECORD FILE \n\n\nINPUT INFORMATION \n\n\nINPUT CONTROL FILE \n\n"
              "Input control file case name: runs/case1.pst\n\n\nALGORITHM \n\n"
              "The SLM method is employed for this case.\n\n"
              "The number of columns used for cyclic updating with the SLM method for this case is: 3.\n\n"
              "Full updating of the model sensitivity matrix was activated with the SLM method for this case.\n\n"
              "The threshold value (i.e., the ratio of the current to the previous objective function value) "
              "specified to activate a full update with the SLM method for this case is 0.250000."
              "\n\n\nCONTROL DATA INPUT"
              "\n\nThe number of parameters specified in the input control file is:\t\t\t\t5"
              "\nThe number of adjustable model parameters specified in the input control file is:\t\t3"
              "\nThe number of fixed model parameters specified in the input control file is:\t\t\t1"
              "\nThe number of tied model parameters specified in the input control file is:\t\t\t1"
              "\nThe number of observations specified in the input control file is:\t\t\t\t14"
              "\nThe number of pieces of prior information specified in the input control file is:\t\t2"
              "\nThe number of parameter groups specified in the input control file is:\t\t\t\t2"
              "\nThe number of observation groups specified in the input control file is:\t\t\t1\n\n\n");
}

}  // namespace
