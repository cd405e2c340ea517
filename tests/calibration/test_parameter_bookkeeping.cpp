// The case file names taken from the control file argument, the counts of
// parameter kinds with the "iw_" marks, and the links of tied parameters.
#include <gtest/gtest.h>

#include <string>

#include "calibration/case_names.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/pest_control_file.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

TEST(CaseFileNames, TakenFromTheFileNameWithItsFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"case1.pst", "case1"},       {"case1", "case1"},
        {"run.b.pst", "run"},         {"runs/c1.pst", "runs/c1"},
        {"./c1.pst", "./c1"},         {"../runs.v2/c1.pst", "../runs.v2/c1"},
        {"runs\\c1.pst", "runs\\c1"}, {"runs/.hidden.pst", "runs/.hidden"},
    };
    for (const auto& [argument, case_name] : cases) {
        case_file_names names;
        ASSERT_EQ(FilesNamesForWrite(argument, names), 0) << argument;
        EXPECT_EQ(names.case_name, case_name) << argument;
        EXPECT_EQ(names.record_file, case_name + ".rec") << argument;
        EXPECT_EQ(names.sensitivity_file, case_name + ".sen") << argument;
        EXPECT_EQ(names.mtt_file, case_name + ".mtt") << argument;
        EXPECT_EQ(names.parameter_file, case_name + ".par") << argument;
        EXPECT_EQ(names.restart_file, case_name + ".rst") << argument;
    }

    for (const std::string argument : {"", "runs/"}) {
        case_file_names names;
        zavro_test::capture_output out(2);
        EXPECT_EQ(FilesNamesForWrite(argument, names), 1) << argument;
        EXPECT_EQ(out.finish(),
                  "Error: the control file argument \"" + argument + "\" names no file to take the case name from\n");
        EXPECT_EQ(names.record_file, "") << argument;
    }
}

parameter_entry parameter(const std::string& name, const std::string& trans, double value,
                          const std::string& parent = "") {
    parameter_entry p;
    p.PARNME = name;
    p.PARTRANS = trans;
    p.PARVAL1 = value;
    p.PARTIED = parent;
    return p;
}

control_data with_parameters(std::initializer_list<parameter_entry> parameters) {
    control_data d;
    d.parameters.assign(1, parameter_entry{});
    d.parameters.insert(d.parameters.end(), parameters);
    d.NPAR = static_cast<int>(parameters.size());
    return d;
}

TEST(ParameterTypes, CountsKindsAndMarksAdjustableIwParameters) {
    control_data d = with_parameters({
        parameter("iw_k1", "none", 1.0),
        parameter("iw_k2", "fixed", 1.0),
        parameter("k3", "log", 0.5),
        parameter("iw_k4", "tied", 2.0, "k3"),
        parameter("iw_", "log", 0.0),
    });
    d.frozen_count = 3;
    d.parameters[2].iw_flag = 1;  // left from an earlier count
    ASSERT_EQ(count_parameter_types(d), 0);
    EXPECT_EQ(d.adjustable_count, 3);
    EXPECT_EQ(d.fixed_count, 1);
    EXPECT_EQ(d.tied_count, 1);
    EXPECT_EQ(d.frozen_count, 0);
    EXPECT_EQ(d.iw_count, 2);
    const int flags[] = {1, 0, 0, 0, 1};
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(d.parameters[i].iw_flag, flags[i - 1]) << d.parameters[i].PARNME;
    EXPECT_EQ(d.parameters[1].iw_name, "k1");
    EXPECT_EQ(d.parameters[5].iw_name, "");
}

TEST(ParameterTypes, TiedParametersFollowTheirParentByTheRatioOfStartValues) {
    control_data d = with_parameters({
        parameter("k1", "log", 1.0),  // real value 10
        parameter("k2", "tied", 2.0, "k1"),
        parameter("k3", "none", 4.0),
        parameter("k4", "tied", 3.0, "k3"),
        parameter("k5", "tied", 3.0, "absent"),
    });
    d.parameters[3].tie_parent = 7;  // left from an earlier run
    d.parameters[3].tie_ratio = 9.0;
    ASSERT_EQ(count_parameter_types(d), 0);
    ASSERT_EQ(init_tied_parameters(d), 0);
    const int parents[] = {0, 1, 0, 3, 0};
    const double ratios[] = {1.0, 0.2, 1.0, 0.75, 1.0};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(d.parameters[i].tie_parent, parents[i - 1]) << i;
        EXPECT_DOUBLE_EQ(d.parameters[i].tie_ratio, ratios[i - 1]) << i;
    }

    // A parent that starts at 0 gives no ratio.
    control_data zero = with_parameters({parameter("k1", "none", 0.0), parameter("k2", "tied", 2.0, "k1")});
    ASSERT_EQ(count_parameter_types(zero), 0);
    zavro_test::capture_output out(2);
    EXPECT_EQ(init_tied_parameters(zero), 1);
    EXPECT_EQ(out.finish(),
              "Error: the tied parameter k2 cannot follow k1, whose start value is 0: the ratio of the two is not "
              "defined\n");
}

// The front end's order: read the file, count the kinds, link the ties.
TEST(ParameterTypes, FromAControlFile) {
    zavro_test::temp_dir dir;
    control_data d;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    ASSERT_EQ(
        read_pest_control_file(d, std::string(ZAVRO_FIXTURES) + "/pest/estimation.pst", (dir / "zavro.in").string()),
        0);
    EXPECT_EQ(out.finish(), "");
    ASSERT_EQ(count_parameter_types(d), 0);
    ASSERT_EQ(init_tied_parameters(d), 0);
    EXPECT_EQ(d.adjustable_count, 3);  // k_sat, n_ov, psi
    EXPECT_EQ(d.fixed_count, 1);       // iw_x: fixed, so no "iw_" mark
    EXPECT_EQ(d.tied_count, 1);
    EXPECT_EQ(d.iw_count, 0);
    EXPECT_EQ(d.parameters[4].iw_flag, 0);
    EXPECT_EQ(d.parameters[3].tie_parent, 2);
    EXPECT_DOUBLE_EQ(d.parameters[3].tie_ratio, 0.04 / 0.05);
}

}  // namespace
