// The run record of an estimation: the initial records, the pass headers and
// the results section byte for byte, the 95 percent t values against Student's
// t distribution, and the confidence limits of a straight-line fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "calibration/parameter_statistics.hpp"
#include "calibration/run_record.hpp"
#include "estimation_records.hpp"

namespace {

using namespace zavro;
using namespace estimation_records;

TEST(t_critical_95, tabled_values_against_student_t_quantiles) {
    // Two-sided 95 percent quantiles t(0.975, d) of Student's t distribution
    // (regularized incomplete beta, 10 digits). The table holds 3 decimals;
    // between 30 and 120 it interpolates linearly in d, within 4e-3.
    struct quantile {
        int d;
        double t;
        double tolerance;
    };
    const quantile quantiles[] = {
        {2, 4.30265273, 5e-4},    {3, 3.182446305, 5e-4},   {4, 2.776445105, 5e-4},  {5, 2.570581836, 5e-4},
        {9, 2.262157163, 5e-4},   {10, 2.228138852, 5e-4},  {12, 2.17881283, 5e-4},  {15, 2.131449546, 5e-4},
        {20, 2.085963447, 5e-4},  {25, 2.059538553, 5e-4},  {30, 2.042272456, 5e-4}, {35, 2.030107928, 4e-3},
        {40, 2.02107539, 5e-4},   {50, 2.008559112, 4e-3},  {60, 2.000297822, 5e-4}, {90, 1.986674541, 4e-3},
        {120, 1.979930405, 5e-4}, {9999999, 1.959964222, 5e-4},
    };
    for (const quantile& q : quantiles) {
        double t = 0.0;
        t_critical_95(q.d, t);
        EXPECT_NEAR(t, q.t, q.tolerance) << "d = " << q.d;
    }
    // The interpolation points themselves: 35 is the mean of 30 and 40, 90 gives 1.99.
    double t = 0.0;
    t_critical_95(35, t);
    EXPECT_DOUBLE_EQ(t, 0.5 * (2.042 + 2.021));
    t_critical_95(90, t);
    EXPECT_DOUBLE_EQ(t, 1.99);
    // Beyond the table t is its normal limit, never the caller's value; below
    // 2 degrees of freedom the caller's value stands.
    t = 0.0;
    t_critical_95(2000000000, t);
    EXPECT_EQ(t, 1.96);
    for (int d : {1, 0, -3}) {
        t = 12.706;
        t_critical_95(d, t);
        EXPECT_EQ(t, 12.706) << d;
    }
}

TEST(sort_eigen_descending, largest_first_with_their_columns) {
    // Eigenvalues 1, 3, 3, 2; column c of the vectors holds 10 c + row. The
    // last of equal maxima wins: first the third value, then the second.
    std::vector<double> d = {0, 1, 3, 3, 2};
    toolbox_matrix v = matrix(1, 4, 1, 4);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c) v[r][c] = 10 * c + r;
    sort_eigen_descending(d, v, 4);
    EXPECT_EQ(d, (std::vector<double>{0, 3, 3, 2, 1}));
    const int from[] = {3, 2, 4, 1};  // original column now in column 1..4
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(v[r][c], 10 * from[c - 1] + r) << r << "," << c;

    // One value: nothing to order.
    std::vector<double> one = {0, 5};
    toolbox_matrix w = matrix(1, 1, 1, 1);
    w[1][1] = 2;
    sort_eigen_descending(one, w, 1);
    EXPECT_EQ(one[1], 5);
    EXPECT_EQ(w[1][1], 2);
}

// Two adjustable parameters a (1.5) and k ("log", 0.001), the tied c and,
// last, the fixed f; three observations and a prior item of weight 2 in
// groups g1 and g2: four weighted terms, two degrees of freedom (t 4.303).
struct results_case {
    control_data data;
    toolbox_matrix covariance = matrix(1, 2, 1, 2), correlation = matrix(1, 2, 1, 2),
                   eigenvectors = matrix(1, 2, 1, 2), prior_rows = matrix(1, 1, 1, 2);
    std::vector<double> eigenvalues = {0, 0.05, 0.00005};
};

results_case two_parameter_results() {
    results_case r;
    control_data& d = r.data;
    d.PESTMODE = "estimation";
    d.NOPTMAX = 5;
    d.parameters = {parameter_entry{}, parameter("a", "none", 1.5), parameter("k", "log", -3.0),
                    parameter("c", "tied", 2.0), parameter("f", "fixed", 0.25)};
    d.observation_groups.resize(3);
    d.observation_groups[1] = {"g1", 0.0625};
    d.observation_groups[2] = {"g2", 25.0625};
    d.observations = {observation_entry{}, observation("o1", 1.5, 1.25, 1.0, "g1"),
                      observation("o2", 2.0, 2.0, 0.5, "g1"), observation("o3", 0.5, 0.75, 1.0, "g2")};
    d.prior = {prior_entry{}, prior_item("pi1", 1.0, 2.0, "g2")};
    count_entries(d);
    const double covariance[2][2] = {{0.04, 0.0001}, {0.0001, 0.0025}};
    const double correlation[2][2] = {{1.0, 0.1}, {0.1, 1.0}};
    const double eigenvectors[2][2] = {{0.8, -0.6}, {0.6, 0.8}};
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) {
            r.covariance[i][j] = covariance[i - 1][j - 1];
            r.correlation[i][j] = correlation[i - 1][j - 1];
            r.eigenvectors[i][j] = eigenvectors[i - 1][j - 1];
        }
    r.prior_rows[1][1] = r.prior_rows[1][2] = 1.0;  // computed: 1.5 + (-3) = -1.5
    return r;
}

std::string write_results(const results_case& r, int singular, double phi = 25.125) {
    temp_file record;
    write_optimisation_results(record.file, phi, r.covariance, r.correlation, r.eigenvectors, r.eigenvalues, r.data,
                               singular, r.prior_rows);
    return contents(record.file);
}

const std::string results_title = "\n\n                            OPTIMISATION RESULTS\n\n\n";

// Tied and fixed parameters, observations, prior information and objective
// function of `two_parameter_results`.
const std::string results_middle =
    "Tied parameters ----->\n\n"
    "c              " "         2\n"
    "\n\n"
    "Fixed parameters ----->\n\n"
    "Parameter        Fixed value\n"
    "f              " "      0.25\n"
    "\n\n"
    "Observations ----->\n"
    "\n"
    "Observation            Measured       Calculated     Residual       Weight     Group\n"
    "                       value          value\n"
    "o1\t\t1.50000000000000000000\t1.25000000000000000000\t0.25000000000000000000\t1.000000\tg1\n"
    "o2\t\t2.00000000000000000000\t2.00000000000000000000\t0.00000000000000000000\t0.500000\tg1\n"
    "o3\t\t0.50000000000000000000\t0.75000000000000000000\t-0.25000000000000000000\t1.000000\tg2\n"
    "\n\n"
    "Prior information ----->\n"
    "\n"
    "Prior                  Provided       Calculated     Residual       Weight     Group\n"
    "information            value          value\n"
    "pi1\t\t1.00000000000000000000\t-1.50000000000000000000\t2.50000000000000000000\t2.000000\tg2\n"
    "\n\n"
    "\n"
    "Objective function ----->\n"
    "\n"
    "Sum of squared weighted residuals (ie phi)\t\t: 2.512500E+01\n"
    "Contribution to phi from observation group 'g1'\t= 6.250000E-02\n"
    "Contribution to phi from observation group 'g2'\t= 2.506250E+01\n"
    "\n\n";

TEST(write_optimisation_results, two_parameters_with_confidence_limits) {
    // Limits x -+ 4.303 sqrt(var): a 1.5 -+ 4.303 x 0.2; k in its logarithm,
    // 10^(-3 -+ 4.303 x 0.05). Covariance 1e-4 prints in exponent form, as
    // does the eigenvalue 5e-5; the fixed last parameter ends each table line.
    const std::string expected =
        results_title +
        "Adjustable Parameters ----->\n"
        "\n"
        "Parameter        Estimated         95 percent confidence limits\n"
        "                 value             lower limit       upper limit\n"
        "a              " "       1.5" "         " "0.63939999999999997" "        " "2.3605999999999998\n"
        "k              " "     0.001" "         " "0.00060932640700665504" "        " "0.0016411565106993272\n"
        "\n"
        "Note: confidence limits provide only an indication of parameter uncertainty.\n"
        "      They rely on a linearity assumption which  may not extend as far in\n"
        "      parameter space as the confidence limits themselves.\n\n\n" +
        results_middle +
        "Parameter covariance matrix ----->\n"
        "\t\ta\tk\t\n"
        "a\t0.040000\t1.0000E-04\t\n"
        "k\t1.0000E-04\t0.002500\t\n"
        "\n\n"
        "Parameter correlation coefficient matrix ----->\n"
        "\t\ta\tk\t\n"
        "a\t1.000000\t0.100000\t\n"
        "k\t0.100000\t1.000000\t\n"
        "\n\n"
        "Normalized eigenvectors of covariance matrix ----->\n"
        "\t\ta\tk\t\n"
        "a\t0.800000\t-0.600000\t\n"
        "k\t0.600000\t0.800000\t\n"
        "\n\n"
        "Eigenvalues ----->\n"
        "\n"
        "\t0.050000\t5.0000E-05\t";
    EXPECT_EQ(write_results(two_parameter_results(), 0), expected);
}

TEST(write_optimisation_results, says_why_the_statistics_cannot_be_determined) {
    const std::string parameters_only =
        "Adjustable Parameters ----->\n"
        "\n"
        "Parameter        Estimated\n"
        "                 value\n"
        "a              " "       1.5\n"
        "k              " "     0.001\n"
        "\n\n\n";
    const std::string heading = "Covariance matrix and parameter confidence intervals cannot be determined:\n";
    const std::string closing = "Covariance and other statistical matricies cannot be determined:\n";
    struct reason_case {
        const char* what;
        int singular;
        int noptmax;
        std::string first, last;  // reason lines of the two passages
    };
    const reason_case cases[] = {
        {"no iterations", 0, 0, "No optimisation iterations carried out so Jacobian never calculated..\n\n",
         "No optimisation iterations carried out so Jacobian never calculated.\n"},
        {"singular normal matrix", covariance_singular, 5, "Normal matrix nearly singular; cannot be inverted.\n\n",
         "Normal matrix nearly singular; cannot be inverted.\n"},
        {"no degrees of freedom", covariance_no_freedom, 5,
         "No degrees of freedom: 4 observations/prior_info with non-zero weight for 2 adjustable parameters.\n\n",
         "No degrees of freedom: 4 observations/prior_info with non-zero weight for 2 adjustable parameters.\n"},
    };
    for (const reason_case& c : cases) {
        SCOPED_TRACE(c.what);
        results_case r = two_parameter_results();
        r.data.NOPTMAX = c.noptmax;
        EXPECT_EQ(write_results(r, c.singular), results_title + heading + c.first + parameters_only + results_middle +
                                                    closing + c.last);
    }

    // Weight 0 on two observations leaves two weighted terms for two
    // parameters: no limits (never t = 0 limits collapsed onto the
    // estimate), even when the caller's flag is clear.
    results_case r = two_parameter_results();
    r.data.observations[2].WEIGHT = r.data.observations[3].WEIGHT = 0.0;
    const std::string text = write_results(r, 0);
    const std::string reason =
        "No degrees of freedom: 2 observations/prior_info with non-zero weight for 2 adjustable parameters.\n";
    EXPECT_NE(text.find(heading + reason + "\n" + parameters_only), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - closing.size() - reason.size()), closing + reason);
    EXPECT_EQ(text.find("confidence limits provide"), std::string::npos);
}

TEST(write_optimisation_results, straight_line_limits_are_student_t_intervals) {
    // Weighted straight line y = a + b x: limits a -+ t(0.975, n - 2) se, with se
    // the closed-form standard errors, t(0.975, 3) = 3.182446305, t(0.975, 10) = 2.228138852.
    struct line_case {
        std::vector<double> x, y, weight;
        double quantile;
    };
    const line_case cases[] = {
        {{0, 1, 2, 3, 4}, {0.9, 3.2, 4.8, 7.1, 9.2}, {1, 1, 1, 1, 1}, 3.182446305},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {2.1, 2.4, 3.3, 3.4, 4.2, 4.4, 5.1, 5.6, 5.9, 6.6, 7.0, 7.3, 99.0},
         {1, 2, 1, 0.5, 1, 1.5, 1, 1, 2, 1, 1, 1, 0},
         2.228138852},
    };
    for (const line_case& c : cases) {
        straight_line f = fit_straight_line(c.x, c.y, c.weight);
        SCOPED_TRACE(f.count);
        toolbox_matrix covariance = matrix(1, 2, 1, 2), correlation = matrix(1, 2, 1, 2),
                       vectors = matrix(1, 2, 1, 2);
        int singular = 0;
        compute_parameter_covariance(f.J, f.Q, f.phi, covariance, f.data, singular);
        ASSERT_EQ(singular, 0);
        toolbox_matrix work = covariance;
        covariance_to_correlation(work, correlation, f.data);
        std::vector<double> values = dvector(2);
        int rotations = 0;
        jacobi(work, 2, values, vectors, rotations);
        sort_eigen_descending(values, vectors, 2);

        // Eigenvalues of the closed-form covariance, largest first: tr/2 +- sqrt(tr^2/4 - det).
        const double var_a = f.variance * f.Sxx / f.delta, var_b = f.variance * f.S / f.delta;
        const double cov_ab = -f.variance * f.Sx / f.delta;
        const double half_trace = 0.5 * (var_a + var_b);
        const double root = std::sqrt(half_trace * half_trace - (var_a * var_b - cov_ab * cov_ab));
        EXPECT_NEAR(values[1], half_trace + root, 1e-12 * values[1]);
        EXPECT_NEAR(values[2], half_trace - root, 1e-12 * values[1]);

        temp_file record;
        write_optimisation_results(record.file, f.phi, covariance, correlation, vectors, values, f.data, singular,
                                   toolbox_matrix{});
        const std::string text = contents(record.file);
        EXPECT_NE(text.find("Parameter covariance matrix ----->\n\t\ta\tb\n"), std::string::npos);
        const double se[2] = {std::sqrt(var_a), std::sqrt(var_b)};
        for (int p = 1; p <= 2; ++p) {
            const std::string start = "\n" + f.data.parameters[p].PARNME + "              ";
            const std::size_t at = text.find(start);
            ASSERT_NE(at, std::string::npos);
            double estimate = 0, lower = 0, upper = 0;
            ASSERT_EQ(std::sscanf(text.c_str() + at + start.size(), "%lf %lf %lf", &estimate, &lower, &upper), 3);
            EXPECT_EQ(estimate, f.data.parameters[p].PARVAL1);  // every digit of the estimate
            // The table's t is the quantile to within 5e-4.
            EXPECT_NEAR(lower, estimate - c.quantile * se[p - 1], 5e-4 * se[p - 1]);
            EXPECT_NEAR(upper, estimate + c.quantile * se[p - 1], 5e-4 * se[p - 1]);
        }
    }
}

// Case "case1": a "log" parameter k of real value 100 and s = 5.5e-4, groups
// g1 and g2; objective functions 1.75 (measurement), 0.5 (regularisation),
// 2.25 (total).
control_data record_case(const std::string& mode) {
    control_data d;
    d.PESTMODE = mode;
    d.pre_batch_file = "pre.bat";
    d.post_batch_file = "post.bat";
    d.WFINIT = 1.0;
    d.regularisation_weight_factor = 2.0;
    d.parameters = {parameter_entry{}, parameter("k", "log", 2.0), parameter("s", "none", 5.5e-4)};
    d.observation_groups.resize(3);
    d.observation_groups[1] = {"g1", 1.5};
    d.observation_groups[2] = {"g2", 0.25};
    count_entries(d);
    return d;
}

const std::string regularisation_start =
    "  Current regularization weight factor                      =  1.000000E+00\n"
    "  Current value of measurement objective function           =  1.750000E+00\n"
    "  Current value of regularisation objective function        =  5.000000E-01\n\n";

TEST(run_record, initial_run_on_the_console_and_in_the_record) {
    case_file_names names;
    names.case_name = "case1";
    for (const char* mode : {"estimation", "regularisation"}) {
        SCOPED_TRACE(mode);
        const control_data d = record_case(mode);
        const std::string regularisation = d.PESTMODE == "estimation" ? "" : regularisation_start;

        testing::internal::CaptureStdout();
        EXPECT_EQ(print_run_record(1.75, 0.5, 2.25, d, names), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "\nRun record: case case1\n\nModel command line:\n"
                  "pre ZAVRO batch file : pre.bat\npost ZAVRO batch file : post.bat\n\n"
                  "Running model ...\n\n" +
                      regularisation +
                      "Sum of squared weighted residuals = 2.250000E+00\n"
                      "Contribution to phi from observation group 'g1' = 1.500000E+00\n"
                      "Contribution to phi from observation group 'g2' = 2.500000E-01\n"
                      "\n");

        // Parameter values with every digit: 5.5e-4 is not cut to 0.000550.
        temp_file record, parameters;
        EXPECT_EQ(write_initial_record(record.file, parameters.file, 1.75, 0.5, 2.25, d), 0);
        EXPECT_EQ(contents(record.file),
                  "                            OPTIMIZATION RECORD\n\nINITIAL CONDITIONS:\n" + regularisation +
                      "   Sum of squared weighted residuals = 2.250000E+00\n"
                      "   Contribution to phi from observation group 'g1' = 1.500000E+00\n"
                      "   Contribution to phi from observation group 'g2' = 2.500000E-01\n"
                      "\n"
                      "      Current parameter values\n"
                      "      k               100\n"
                      "      s               0.00055000000000000003\n");
        const std::string values = contents(parameters.file);
        EXPECT_EQ(values, "100\n0.00055000000000000003\n");
        EXPECT_EQ(std::strtod(values.c_str() + 4, nullptr), 5.5e-4);
    }
}

TEST(run_record, pass_headers_by_mode) {
    struct header_case {
        const char* mode;
        std::string expected;
    };
    const std::string shares =
        "Contribution to phi from observation group 'g1'\t= 1.500000E+00\n"
        "Contribution to phi from observation group 'g2'\t= 2.500000E-01\n"
        "\n";
    const std::string counts = "\nOPTIMIZATION ITERATION NO.\t\t\t\t: 3\nModel Calls so far\t\t\t\t\t: 17\n";
    const header_case cases[] = {
        {"estimation", counts + "Starting objective function value for this iteration\t: 1.750000E+00\n" + shares},
        {"regularization", counts +
                               "Current regularization weight factor                      =  2.000000E+00\n"
                               "Current value of measurement objective function           =  1.750000E+00\n"
                               "Current value of regularisation objective function        =  5.000000E-01\n\n"
                               "Starting objective function value for this iteration\t: 2.250000E+00\n" +
                               shares},
        {"prediction", ""},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.mode);
        const control_data d = record_case(c.mode);
        testing::internal::CaptureStdout();
        EXPECT_EQ(print_iteration_header(d, 3, 17, 1.75, 0.5, 2.25), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
        temp_file record;
        EXPECT_EQ(write_iteration_header(d, record.file, 3, 17, 1.75, 0.5, 2.25), 0);
        EXPECT_EQ(contents(record.file), c.expected);
    }
}

}  // namespace
