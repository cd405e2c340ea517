// NIST StRD nonlinear-regression problems as estimation cases of the local
// search through the real executable ("-slm"): the real model runs a small
// tilted-plane project and the post-run script computes the problem's model
// from "values.in" with awk, one line per observation.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace nist {

struct parameter {
    std::string name;
    double start[2];        // the two published start vectors
    double certified;       // certified value
    double certified_sd;    // certified standard deviation
    std::string bounds;     // "lower upper", as a user would set them
};

struct problem {
    std::string name;
    // The model in awk, in x and the parameter values $1, $2, ... in the
    // order of `parameters`.
    std::string expression;
    std::vector<std::string> y, x;  // the published data, as printed there
    std::vector<parameter> parameters;
    double certified_rss = 0.0;
    // Two-sided 95 percent Student t of n - p degrees of freedom as the
    // record's confidence limits use it, to turn their half widths back
    // into standard deviations.
    double t95 = 0.0;
    // The relative derivative increment a user sets for the problem.
    double derivative_increment = 0.001;
};

// Misra1a, Thurber, MGH09, Eckerle4 and BoxBOD.
const problem& problem_named(const std::string& name);

// The residual sum of squares of the problem's model at `values`, computed
// here in C++ (a check of the typed data against the certified values).
double residual_sum_of_squares(const problem& p, const std::vector<double>& values);

// What a case changes of the problem or of the standard control settings.
struct settings {
    int start = 0;                       // 0 or 1: the published start vector
    std::vector<double> start_values;    // when set: the start instead
    std::vector<std::string> transforms; // per parameter; "none" when not set
    // Extra parameter lines (tied or fixed parameters after the problem's
    // own), their tie lines, and the model expression when it uses them.
    std::vector<std::string> extra_parameters, tie_lines;
    std::string expression;
    std::vector<std::string> prior;      // prior information lines (group "pr")
    int noptmax = 50;
    int lm_method = 0;  // 1: the secant method, one column recomputed per pass
    std::string mode = "estimation";
    std::string script_extra;  // shell lines run before the model output is written
    std::string instructions;  // the instruction file, when not the plain one
};

// A case in a folder of its own, named after the problem in lower case
// ("misra1a.pst", "misra1a.rec" ...). The script numbers every model run in
// runs.log, so a test can act on run n ("$n").
class estimation_case {
public:
    estimation_case(const problem& p, const settings& s);

    zavro_test::command_result run(const std::string& extra = "") const;
    std::string file(const std::string& extension) const;  // "rec": the record file
    std::string read(const std::string& name) const;
    bool has(const std::string& name) const;
    int model_runs() const;
    // The parameter file's values, in parameter order.
    std::vector<double> parameters() const;
    std::string case_name() const { return case_name_; }

    zavro_test::temp_dir dir;

private:
    std::string case_name_;
};

// The numbers of the line of the record's table below `heading` that begins
// with `name`.
std::vector<double> result_line(const std::string& record, const std::string& heading, const std::string& name);

// The final phi of the record.
double record_phi(const std::string& record);

// Checks the parameter file against the certified values to `tolerance`
// (relative) and the record's phi against the certified residual sum of
// squares.
void expect_certified_estimate(const estimation_case& c, const problem& p, double tolerance,
                               double rss_tolerance);

// Checks the standard deviations behind the record's 95 percent limits and
// its covariance diagonal against the certified ones.
void expect_certified_deviations(const estimation_case& c, const problem& p, double tolerance);

}  // namespace nist
