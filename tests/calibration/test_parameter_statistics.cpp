// Parameter covariance, correlation and composite sensitivities of the
// estimation, against weighted linear regression and small hand-worked
// Jacobians, and the sensitivity file byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calibration/parameter_statistics.hpp"
#include "estimation_records.hpp"

namespace {

using namespace zavro;
using namespace estimation_records;

TEST(parameter_covariance, weighted_straight_line_matches_closed_form_regression) {
    // Weighted regression of y = a + b x: var a = s^2 Sxx / Delta, var b = s^2 S / Delta,
    // cov ab = -s^2 Sx / Delta, s^2 = phi / (count - 2); the weight-0 point counts nowhere.
    straight_line f = fit_straight_line({0, 1, 2, 3, 4, 5, 6}, {1.1, 2.9, 5.2, 6.8, 9.1, 11.2, 12.7},
                                        {1, 2, 0.5, 1, 1.5, 1, 0});
    ASSERT_EQ(f.count, 6);
    toolbox_matrix covariance = matrix(1, 2, 1, 2);
    int singular = 0;
    EXPECT_EQ(compute_parameter_covariance(f.J, f.Q, f.phi, covariance, f.data, singular), 0);
    ASSERT_EQ(singular, 0);
    const double var_a = f.variance * f.Sxx / f.delta;
    const double var_b = f.variance * f.S / f.delta;
    const double cov_ab = -f.variance * f.Sx / f.delta;
    EXPECT_NEAR(covariance[1][1], var_a, 1e-12 * var_a);
    EXPECT_NEAR(covariance[2][2], var_b, 1e-12 * var_b);
    EXPECT_NEAR(covariance[1][2], cov_ab, 1e-12 * std::fabs(cov_ab));
    EXPECT_NEAR(covariance[2][1], cov_ab, 1e-12 * std::fabs(cov_ab));

    // Correlation of intercept and slope: -Sx / sqrt(S Sxx), independent of s^2.
    toolbox_matrix correlation = matrix(1, 2, 1, 2);
    covariance_to_correlation(covariance, correlation, f.data);
    EXPECT_EQ(correlation[1][1], 1.0);
    EXPECT_EQ(correlation[2][2], 1.0);
    const double r = -f.Sx / std::sqrt(f.S * f.Sxx);
    EXPECT_NEAR(correlation[1][2], r, 1e-12);
    EXPECT_NEAR(correlation[2][1], r, 1e-12);

    // Composite sensitivity: sqrt((Jt Q J)_jj) / count, i.e. sqrt(S) / 6 and sqrt(Sxx) / 6.
    temp_file record;
    EXPECT_EQ(compute_composite_sensitivities(f.data, f.J, f.J, record.file), 0);
    EXPECT_NEAR(f.data.parameters[1].composite_sensitivity, std::sqrt(f.S) / 6, 1e-14);
    EXPECT_NEAR(f.data.parameters[2].composite_sensitivity, std::sqrt(f.Sxx) / 6, 1e-14);
    EXPECT_EQ(f.data.insensitive_count, 0);
    EXPECT_EQ(contents(record.file), "");
}

// Three observations of weight 1 and one prior item of weight 2, two
// adjustable parameters: the observation rows of J give Jt Q J = [[2 1][1 2]],
// the prior row (1, -1) adds 4 [[1 -1][-1 1]] in "estimation" mode only; the
// count is 4 in every mode.
control_data observations_and_prior(const std::string& mode, toolbox_matrix& J, toolbox_matrix& P,
                                    toolbox_matrix& Q) {
    control_data d;
    d.PESTMODE = mode;
    d.regularisation_weight_factor = 0.5;
    d.parameters = {parameter_entry{}, parameter("p", "none", 1.0), parameter("q", "none", 2.0)};
    d.observation_groups.resize(2);
    d.observation_groups[1].OBGNME = "g";
    d.observations = {observation_entry{}, observation("o1", 0, 0, 1.0, "g"), observation("o2", 0, 0, 1.0, "g"),
                      observation("o3", 0, 0, 1.0, "g")};
    d.prior = {prior_entry{}, prior_item("pi", 0.0, 2.0, "g")};
    count_entries(d);
    J = matrix(1, 4, 1, 2);
    const double rows[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (int i = 1; i <= 4; ++i) {
        J[i][1] = rows[i - 1][0];
        J[i][2] = rows[i - 1][1];
    }
    P = matrix(1, 1, 1, 2);
    P[1][1] = 3.0;  // differs from J's prior row: regularisation mode reads P
    Q = matrix(1, 4, 1, 4);
    for (int i = 1; i <= 3; ++i) Q[i][i] = 1.0;
    Q[4][4] = 4.0;
    return d;
}

TEST(parameter_covariance, prior_rows_enter_in_estimation_mode_only) {
    struct mode_case {
        const char* mode;
        double inverse[2][2];  // of Jt Q J over the rows the mode takes
    };
    const mode_case cases[] = {
        {"estimation", {{6.0 / 27, 3.0 / 27}, {3.0 / 27, 6.0 / 27}}},       // inverse of [[6 -3][-3 6]]
        {"regularisation", {{2.0 / 3, -1.0 / 3}, {-1.0 / 3, 2.0 / 3}}},     // inverse of [[2 1][1 2]]
        {"regularization", {{2.0 / 3, -1.0 / 3}, {-1.0 / 3, 2.0 / 3}}},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.mode);
        toolbox_matrix J, P, Q;
        control_data d = observations_and_prior(c.mode, J, P, Q);
        toolbox_matrix covariance = matrix(1, 2, 1, 2);
        int singular = 0;
        compute_parameter_covariance(J, Q, 16.0, covariance, d, singular);  // s^2 = 16 / (4 - 2)
        ASSERT_EQ(singular, 0);
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= 2; ++j) EXPECT_NEAR(covariance[i][j], 8.0 * c.inverse[i - 1][j - 1], 1e-14);
    }
}

TEST(composite_sensitivities, prior_items_by_mode) {
    // Column p: observations 1, 0, 1; prior item of weight 2 by J (1) in
    // estimation mode, by P x 0.5 x 2 = 3 in regularisation mode, not at all
    // in another mode.
    struct mode_case {
        const char* mode;
        double p, q;
    };
    const mode_case cases[] = {
        {"estimation", std::sqrt(1.0 + 1.0 + 4.0) / 4, std::sqrt(1.0 + 1.0 + 4.0) / 4},
        {"regularisation", std::sqrt(1.0 + 1.0 + 9.0) / 4, std::sqrt(2.0) / 4},
        {"prediction", std::sqrt(2.0) / 3, std::sqrt(2.0) / 3},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.mode);
        toolbox_matrix J, P, Q;
        control_data d = observations_and_prior(c.mode, J, P, Q);
        temp_file record;
        compute_composite_sensitivities(d, J, P, record.file);
        EXPECT_DOUBLE_EQ(d.parameters[1].composite_sensitivity, c.p);
        EXPECT_DOUBLE_EQ(d.parameters[2].composite_sensitivity, c.q);
    }
}

// Two parameters p and q, one observation per Jacobian row.
control_data two_parameter_record(const std::vector<double>& weights) {
    control_data d;
    d.PESTMODE = "estimation";
    d.parameters = {parameter_entry{}, parameter("p", "none", 1), parameter("q", "none", 1)};
    d.observations.resize(1);
    for (double w : weights) d.observations.push_back(observation("o", 0, 0, w, "g"));
    count_entries(d);
    return d;
}

TEST(parameter_covariance, left_untouched_when_it_cannot_be_determined) {
    struct failing_case {
        const char* what;
        std::vector<std::vector<double>> rows;  // of J over p and q
        std::vector<double> weights;
        int flag;
    };
    const failing_case cases[] = {
        {"as many observations as parameters", {{1, 0}, {1, 1}}, {1, 1}, covariance_no_freedom},
        {"one more observation, but of weight 0", {{1, 0}, {1, 1}, {1, 2}}, {1, 1, 0}, covariance_no_freedom},
        {"a parameter without effect: a zero row", {{1, 0}, {2, 0}, {3, 0}}, {1, 1, 1}, covariance_singular},
        // [[1 2][2 4]]: no zero row, a zero pivot, an inverse with a negative diagonal.
        {"fewer observations than parameters", {{1, 2}}, {1}, covariance_singular},
    };
    auto untouched = [](const toolbox_matrix& J, const toolbox_matrix& Q, const control_data& d) {
        toolbox_matrix covariance = matrix(1, 2, 1, 2);
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= 2; ++j) covariance[i][j] = 7.0;
        int singular = 0;
        compute_parameter_covariance(J, Q, 3.0, covariance, d, singular);
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= 2; ++j) EXPECT_EQ(covariance[i][j], 7.0);
        return singular;
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        const control_data d = two_parameter_record(c.weights);
        toolbox_matrix J = matrix(1, d.NOBS, 1, 2), Q = matrix(1, d.NOBS, 1, d.NOBS);
        for (int i = 1; i <= d.NOBS; ++i) {
            J[i][1] = c.rows[i - 1][0];
            J[i][2] = c.rows[i - 1][1];
            Q[i][i] = c.weights[i - 1] * c.weights[i - 1];
        }
        EXPECT_EQ(untouched(J, Q, d), c.flag);
    }

    // Enough data, but a normal matrix [[3 2][2 4/3 - ulp]] that round-off
    // left indefinite (set through Q on unit rows): its inverse has a
    // negative diagonal, which would give no standard error.
    const control_data d = two_parameter_record({1, 1, 1});
    toolbox_matrix J = matrix(1, 3, 1, 2), Q = matrix(1, 3, 1, 3);
    J[1][1] = J[2][2] = 1.0;
    Q[1][1] = 3.0;
    Q[1][2] = Q[2][1] = 2.0;
    Q[2][2] = std::nextafter(4.0 / 3.0, 0.0);
    EXPECT_EQ(untouched(J, Q, d), covariance_singular);
}

TEST(composite_sensitivities, zero_columns_and_zero_weights_flag_the_parameter) {
    // Columns over adjustable parameters only (the fixed and tied ones are
    // passed over): 3, 0, 4 gives 5 / 3; a zero column gives 0; a weight-0
    // observation counts nowhere.
    control_data d;
    d.PESTMODE = "estimation";
    d.parameters = {parameter_entry{},           parameter("k1", "none", 1), parameter("f", "fixed", 1),
                    parameter("k2", "log", 0.5), parameter("t", "tied", 1),  parameter("k3", "none", 1)};
    d.observations = {observation_entry{}, observation("o1", 0, 0, 1, "g"), observation("o2", 0, 0, 1, "g"),
                      observation("o3", 0, 0, 1, "g"), observation("o4", 0, 0, 0, "g")};
    count_entries(d);
    toolbox_matrix J = matrix(1, 4, 1, 3);
    const double columns[3][4] = {{3, 0, 4, 100}, {0, 0, 0, 100}, {1, 1, 1, 100}};
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 4; ++i) J[i][j] = columns[j - 1][i - 1];

    temp_file record;
    testing::internal::CaptureStdout();
    compute_composite_sensitivities(d, J, J, record.file);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(d.parameters[1].composite_sensitivity, 5.0 / 3.0);
    EXPECT_EQ(d.parameters[3].composite_sensitivity, 0.0);
    EXPECT_DOUBLE_EQ(d.parameters[5].composite_sensitivity, std::sqrt(3.0) / 3.0);
    EXPECT_EQ(d.parameters[1].insensitive + d.parameters[3].insensitive * 10 + d.parameters[5].insensitive * 100, 10);
    EXPECT_EQ(d.insensitive_count, 1);
    const std::string line = "   Parameter \"k2\" has no effect on observations.\n";
    EXPECT_EQ(contents(record.file), line);
    EXPECT_EQ(console, line);

    // Every weight 0: no term tells anything; every sensitivity is 0, never
    // 0 / 0, and every parameter is flagged.
    for (int i = 1; i <= 4; ++i) d.observations[i].WEIGHT = 0.0;
    d.insensitive_count = 0;
    for (auto& p : d.parameters) p.insensitive = 0;
    temp_file second;
    testing::internal::CaptureStdout();
    compute_composite_sensitivities(d, J, J, second.file);
    testing::internal::GetCapturedStdout();
    for (int p : {1, 3, 5}) {
        EXPECT_EQ(d.parameters[p].composite_sensitivity, 0.0) << p;
        EXPECT_EQ(d.parameters[p].insensitive, 1) << p;
    }
    EXPECT_EQ(d.insensitive_count, 3);
}

TEST(covariance_to_correlation, unit_diagonal_and_undetermined_variances) {
    control_data d;
    d.parameters = {parameter_entry{}, parameter("p", "none", 1), parameter("q", "none", 1),
                    parameter("r", "none", 1)};
    count_entries(d);
    // Variances 4 and 9 with covariance 3: correlation 3 / 6 = 0.5. The third
    // parameter has variance 0 (a fit with phi 0): its correlations are not
    // determined and read 0, not 0 / 0.
    toolbox_matrix covariance = matrix(1, 3, 1, 3), correlation = matrix(1, 3, 1, 3);
    covariance[1][1] = 4.0;
    covariance[2][2] = 9.0;
    covariance[1][2] = covariance[2][1] = 3.0;
    covariance_to_correlation(covariance, correlation, d);
    const double expected[3][3] = {{1.0, 0.5, 0.0}, {0.5, 1.0, 0.0}, {0.0, 0.0, 0.0}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(correlation[i][j], expected[i - 1][j - 1]) << i << "," << j;
}

TEST(write_sensitivity_file, iteration_and_final_blocks) {
    // Groups: "flow" with two observations and a prior item, "stage" with one
    // observation, "dry" with one of weight 0. Parameters k (log, real value
    // 10), the fixed f, and m; Jacobian rows q1, q2, s1, e1, prior over k and m.
    control_data d;
    d.PESTMODE = "estimation";
    d.parameters = {parameter_entry{}, parameter("k", "log", 1.0, "kg"), parameter("f", "fixed", 3.0, "kg"),
                    parameter("m", "none", 0.25, "mg")};
    d.observation_groups.resize(4);
    d.observation_groups[1].OBGNME = "flow";
    d.observation_groups[2].OBGNME = "stage";
    d.observation_groups[3].OBGNME = "dry";
    d.observations = {observation_entry{}, observation("q1", 0, 0, 1.0, "flow"), observation("q2", 0, 0, 2.0, "flow"),
                      observation("s1", 0, 0, 1.0, "stage"), observation("e1", 0, 0, 0.0, "dry")};
    d.prior = {prior_entry{}, prior_item("pk", 0, 1.0, "flow")};
    count_entries(d);
    toolbox_matrix J = matrix(1, 5, 1, 2);
    const double rows[5][2] = {{2, 1}, {0, 0.5}, {0, 3}, {9, 9}, {1, 0}};
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 2; ++j) J[i][j] = rows[i - 1][j - 1];
    case_file_names names;
    names.case_name = "case1";

    // All terms: k sqrt(4 + 0 + 0 + 1) / 4 = 0.559017, m sqrt(1 + 1 + 9 + 0) / 4 = 0.829156.
    // "flow": k sqrt(4 + 0 + 1) / 3 = 0.745356, m sqrt(1 + 1 + 0) / 3 = 0.471405; "stage": k 0, m 3.
    temp_file sen, record;
    compute_composite_sensitivities(d, J, J, record.file);
    write_sensitivity_file(d, J, J, names, 1, sen.file, 0);
    d.parameters[3].PARVAL1 = 0.5;
    write_sensitivity_file(d, J, J, names, 2, sen.file, 0);
    write_sensitivity_file(d, J, J, names, 2, sen.file, 1);
    const std::string expected =
        "                        PARAMETER SENSITIVITIES: CASE case1\n"
        "\n\n"
        " OPTIMISATION ITERATION NO.\t1 ----->\n"
        " Parameter name    Group          Current value    Sensitivity       \n"
        "k\tkg\t10.000000\t0.559017\n"
        "m\tmg\t0.250000\t0.829156\n"
        "\n\n"
        " OPTIMISATION ITERATION NO.\t2 ----->\n"
        " Parameter name    Group          Current value    Sensitivity       \n"
        "k\tkg\t10.000000\t0.559017\n"
        "m\tmg\t0.500000\t0.829156\n"
        "\n\n"
        "\n"
        "                        COMPLETION OF OPTIMISATION PROCESS\n\n"
        " Composite sensitivities for observation group \"flow\" ----->\n\n"
        " Number of observations with non-zero weight =\t3\n"
        " Parameter name    Group          Current value    Sensitivity       \n"
        "k\tkg\t10.000000\t0.745356\n"
        "m\tmg\t0.500000\t0.471405\n"
        "\n\n"
        " Composite sensitivities for observation group \"stage\" ----->\n\n"
        " Number of observations with non-zero weight =\t1\n"
        " Parameter name    Group          Current value    Sensitivity       \n"
        "k\tkg\t10.000000\t0.000000\n"
        "m\tmg\t0.500000\t3.000000\n"
        "\n\n"
        " Composite sensitivities for observation group \"dry\" ----->\n\n"
        "\n No observations/prior_info with non-zero weight belong to this group.\n\n"
        "\n\n"
        " Composite sensitivities for all observations/prior info ----->\n\n"
        " Number of observations with non-zero weight =\t4\n"
        " Parameter name    Group          Current value    Sensitivity       \n"
        "k\tkg\t10.000000\t0.559017\n"
        "m\tmg\t0.500000\t0.829156\n";
    EXPECT_EQ(contents(sen.file), expected);
    EXPECT_DOUBLE_EQ(d.parameters[3].composite_sensitivity, std::sqrt(11.0) / 4);  // the last block is stored
}

}  // namespace
