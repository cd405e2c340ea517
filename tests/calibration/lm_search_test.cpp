// The local Levenberg-Marquardt search through the real executable ("-slm")
// on a stand-in model: the real model runs the small tilted-plane project and
// the post-run script computes the NIST StRD problem Misra1a from "values.in",
//   y = b1 (1 - exp(-b2 x)), 14 observations,
// certified b1 = 2.3894212918E+02 (sd 2.7070075241E+00), b2 = 5.5015643181E-04
// (sd 7.2668688436E-06), residual sum of squares 1.2455138894E-01.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/local_search.hpp"
#include "support/test_support.hpp"

namespace {

using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::temp_dir;
using zavro_test::write_file;
namespace fs = std::filesystem;

constexpr double certified_b1 = 2.3894212918E+02, certified_b2 = 5.5015643181E-04;
constexpr double certified_sd_b1 = 2.7070075241E+00, certified_sd_b2 = 7.2668688436E-06;
constexpr double certified_rss = 1.2455138894E-01;
const char* const misra_y[] = {"10.07", "14.73", "17.94", "23.93", "29.61", "35.18", "40.02",
                               "44.82", "50.76", "55.05", "61.01", "66.40", "75.47", "81.78"};

struct settings {
    double b1 = 500.0, b2 = 1e-4;
    int noptmax = 50;
    int lm_method = 0;  // 1: the secant method, one column recomputed per pass
    std::string mode = "estimation";
    std::string b1_bounds = "1 10000";
    std::string b2_bounds = "1e-7 0.1";
    std::string script_extra;  // shell lines run before the model output is written
    std::string instructions;  // the instruction file, when not the plain one
};

// A Misra1a case in a folder of its own. The script numbers every model run
// in runs.log, so a test can act on run n ("$n").
struct misra_case {
    temp_dir dir;
    explicit misra_case(const settings& s) {
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        write_file(dir / "model.sh",
                   "#!/bin/sh\n"
                   "echo run >> runs.log; n=$(wc -l < runs.log)\n" +
                       s.script_extra +
                       "awk 'BEGIN { k = split(\"77.6 114.9 141.1 190.8 239.9 289.0 332.8 378.4 434.8 477.3 "
                       "536.8 593.1 689.1 760.0\", x, \" \") }\n"
                       "     { for (i = 1; i <= k; i++) printf \"%.17g\\n\", $1 * (1 - exp(-$2 * x[i])) }' "
                       "values.in > misra.out\n");
        fs::permissions(dir / "model.sh", fs::perms::owner_all, fs::perm_options::add);
        std::string ins = "pif #\n";
        for (int i = 1; i <= 14; ++i) ins += "l1 !y" + std::to_string(i) + "!\n";
        write_file(dir / "misra.ins", s.instructions.empty() ? ins : s.instructions);
        std::ostringstream pst;
        pst << std::setprecision(17);
        pst << "pcf\n* control data\nrestart " << s.mode << "\n2 14 1 0 1\n0 1 single point 1 0 0\n"
            << "5.0 2.0 0.3 0.03 10\n3.0 3.0 0.001\n0 0.1 aui\n"
            << s.noptmax << " 1e-9 4 5 1e-7 4\n1 1 1\n"
            << s.lm_method << " 0 1.5 1 0.05 tilted_plane.prj\n"
            << "* parameter groups\nb relative 0.001 0.0 switch 2.0 parabolic\n"
            << "* parameter data\n"
            << "b1 none relative " << s.b1 << ' ' << s.b1_bounds << " b 1.0 0.0 1\n"
            << "b2 none relative " << s.b2 << ' ' << s.b2_bounds << " b 1.0 0.0 1\n"
            << "* observation groups\ny\n* observation data\n";
        for (int i = 1; i <= 14; ++i) pst << 'y' << i << ' ' << misra_y[i - 1] << " 1.0 y\n";
        pst << "* model command line\nnone ./model.sh\n* model input/output\nmisra.ins misra.out\n"
            << "* prior information\n";
        if (s.mode != "estimation") pst << "* regularisation\n1.0 1.05 0.1 1.0 1e-10 1e10 1.3 1e-2\n";
        write_file(dir / "misra.pst", pst.str());
    }

    zavro_test::command_result run(const std::string& extra = "") const {
        return run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE + "' -slm misra.pst" + extra);
    }
    std::string file(const std::string& name) const { return read_file(dir / name); }
    bool has(const std::string& name) const { return fs::exists(dir / name); }
    int model_runs() const { return has("runs.log") ? static_cast<int>(zavro_test::lines_of(file("runs.log")).size()) : 0; }

    std::vector<double> parameters() const {
        std::vector<double> values;
        std::istringstream in(file("misra.par"));
        for (double v = 0; in >> v;) values.push_back(v);
        return values;
    }
};

// The numbers of the line of the results table that begins with `name`.
std::vector<double> result_line(const std::string& record, const std::string& heading, const std::string& name) {
    const std::size_t at = record.find(heading);
    if (at == std::string::npos) return {};
    std::istringstream in(record.substr(at));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first != name) continue;
        std::vector<double> numbers;
        for (double v = 0; fields >> v;) numbers.push_back(v);
        if (!numbers.empty()) return numbers;  // not the table's header row
    }
    return {};
}

void expect_certified_estimate(const misra_case& c) {
    const std::vector<double> par = c.parameters();
    ASSERT_EQ(par.size(), 2u);
    EXPECT_NEAR(par[0] / certified_b1, 1.0, 1e-6);
    EXPECT_NEAR(par[1] / certified_b2, 1.0, 1e-6);

    EXPECT_NEAR(
        zavro_test::value_after(c.file("misra.rec"), "Sum of squared weighted residuals (ie phi)\t\t:") / certified_rss,
        1.0, 1e-6);
}

// `sd_tolerance`: relative, of the standard deviations (the converged
// Jacobians are three-point derivatives).
void expect_certified_deviations(const misra_case& c, double sd_tolerance = 1e-4) {
    const std::string record = c.file("misra.rec");
    // Standard deviations: the square roots of the covariance diagonal, and
    // the half widths of the 95 percent limits over t(12 degrees) = 2.179.
    const std::vector<double> cov_b1 = result_line(record, "Parameter covariance matrix", "b1");
    const std::vector<double> cov_b2 = result_line(record, "Parameter covariance matrix", "b2");
    ASSERT_EQ(cov_b1.size(), 2u);
    ASSERT_EQ(cov_b2.size(), 2u);
    EXPECT_NEAR(std::sqrt(cov_b1[0]) / certified_sd_b1, 1.0, sd_tolerance);
    EXPECT_NEAR(std::sqrt(cov_b2[1]) / certified_sd_b2, 1.0, sd_tolerance);  // printed with 5 digits
    const std::vector<double> limits_b1 = result_line(record, "95 percent confidence limits", "b1");
    const std::vector<double> limits_b2 = result_line(record, "95 percent confidence limits", "b2");
    ASSERT_EQ(limits_b1.size(), 3u);
    ASSERT_EQ(limits_b2.size(), 3u);
    EXPECT_NEAR((limits_b1[2] - limits_b1[1]) / (2 * 2.179) / certified_sd_b1, 1.0, sd_tolerance);
    EXPECT_NEAR((limits_b2[2] - limits_b2[1]) / (2 * 2.179) / certified_sd_b2, 1.0, sd_tolerance);
}

TEST(lm_search_executable, misra1a_from_both_certified_starts_reaches_the_certified_estimate) {
    struct start {
        double b1, b2;
        int lm_method;
    };
    for (const start& from : {start{500.0, 1e-4, 0}, start{250.0, 5e-4, 0}, start{500.0, 1e-4, 1}}) {
        SCOPED_TRACE("start b1 = " + std::to_string(from.b1) + ", b2 = " + std::to_string(from.b2) +
                     ", method " + std::to_string(from.lm_method));
        settings s;
        s.b1 = from.b1;
        s.b2 = from.b2;
        s.lm_method = from.lm_method;
        misra_case c(s);
        const auto result = c.run();
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("Optimization complete: the  4 lowest phi's"), std::string::npos);
        expect_certified_estimate(c);
        // The secant method's last Jacobian is a Broyden update: its
        // statistics are approximate.
        if (from.lm_method == 0) expect_certified_deviations(c);
        EXPECT_FALSE(c.has("misra.rst"));  // removed by the final run
        EXPECT_FALSE(c.has("misra.par.tmp"));
    }
}

// A stop request ends the search with its records and the restart file kept;
// "/r" goes on from the last completed pass and ends where a search without
// the stop ends, bit for bit.
TEST(lm_search_executable, stop_and_restart_give_the_uninterrupted_result) {
    settings s;
    s.b1 = 250.0;
    s.b2 = 5e-4;
    misra_case whole(s);
    ASSERT_EQ(whole.run().status, 0);

    s.script_extra = "[ \"$n\" = 20 ] && echo 1 > pest.stp\n";
    misra_case stopped(s);
    const auto first = stopped.run();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("The search was stopped through the stop file pest.stp"), std::string::npos);
    EXPECT_EQ(stopped.model_runs(), 20);
    EXPECT_TRUE(stopped.has("misra.rst"));
    EXPECT_EQ(stopped.parameters().size(), 2u);

    const auto second = stopped.run(" /r");
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_NE(stopped.file("misra.rec").find(".....RESTART....."), std::string::npos);
    EXPECT_EQ(stopped.file("misra.par"), whole.file("misra.par"));
    EXPECT_FALSE(stopped.has("misra.rst"));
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
        misra_case c(s);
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
        s.b1 = certified_b1;
        s.b2 = certified_b2;
        s.noptmax = noptmax;
        misra_case c(s);
        const auto result = c.run();
        EXPECT_EQ(result.status, 0) << result.output;
        const std::string record = c.file("misra.rec");
        EXPECT_EQ(record.find("Lambda ="), std::string::npos);
        EXPECT_EQ(record.find("one final time"), std::string::npos);
        EXPECT_FALSE(c.has("misra.rst"));
        const std::vector<double> par = c.parameters();
        ASSERT_EQ(par.size(), 2u);
        EXPECT_EQ(par[0], certified_b1);
        EXPECT_EQ(par[1], certified_b2);
        if (noptmax == 0) {
            EXPECT_EQ(c.model_runs(), 1);
            EXPECT_FALSE(c.has("jac.txt"));
            EXPECT_EQ(record.find("Parameter covariance matrix"), std::string::npos);
        } else {
            EXPECT_EQ(c.model_runs(), 3);  // the initial run and a forward difference per parameter
            EXPECT_EQ(zavro_test::lines_of(c.file("jac.txt")).size(), 14u);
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
    outside.b1 = 0.5;   // below its lower bound 1
    outside.b2 = 0.5;   // above its upper bound 0.1
    settings semi_fixed;
    semi_fixed.instructions = "pif #\nl1 (y1)1:10\n";
    for (const refusal& r :
         {refusal{"a fourth argument other than /r", settings{}, " /x", 1, "Usage: zavro -slm control_file [/r]"},
          refusal{"/r without a restart file", settings{}, " /r", 1, "cannot be restarted from the restart file misra.rst"},
          refusal{"regularisation mode", regularisation, "", 1, "does not support the PESTMODE 'regularisation'"},
          refusal{"start values outside their bounds", outside, "", 1,
                  "outside of its specified bounds: b1\nThe intial value for the following parameter is outside of "
                  "its specified bounds: b2\nModify the input control file and try again."},
          refusal{"a semi-fixed observation", semi_fixed, "", 1,
                  "Semi-fixed observations are currently not supported", false}}) {
        SCOPED_TRACE(r.name);
        misra_case c(r.s);
        write_file(c.dir / "misra.par", "238.9\n0.00055\n");
        const auto result = c.run(r.extra);
        if (r.keeps_parameter_file) {
            EXPECT_EQ(c.file("misra.par"), "238.9\n0.00055\n");
        }
        EXPECT_EQ(result.status, r.status) << result.output;
        EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
        EXPECT_LE(c.model_runs(), 1);
        EXPECT_FALSE(c.has("misra.rst"));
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
