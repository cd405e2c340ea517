// Model runs and finite-difference Jacobians of the Levenberg-Marquardt
// search, on a stand-in model: the real model runs the small tilted-plane
// project, and the post-run command writes outputs that are known functions
// of the parameters, y_i = a exp(-b x_i) at x_i = 0.5 i, i = 1..5, so the
// derivatives are known exactly: dy/d(log10 a) = ln(10) y, dy/db = -x y.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration/instruction_files.hpp"
#include "calibration/jacobian.hpp"
#include "calibration/lm_driver_state.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/restart_files.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "calibration/stand_in_project.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::read_file;
using zavro_test::temp_dir;
using zavro_test::write_file;
namespace fs = std::filesystem;

constexpr int outputs = 5;
double x_of(int i) { return 0.5 * i; }

// The stand-in's folder: the tilted-plane project, the post-run script (it
// also logs every run's values) and the instruction file.
struct stand_in {
    temp_dir dir;
    stand_in() {
        reset_path_settings();
        zavro_test::copy_stand_in_projects(dir.path());
        fs::current_path(dir.path());
        write_file(dir / "model.sh",
                   "cat values.in >> runs.log; echo >> runs.log\n"
                   "awk '{for (i = 1; i <= 5; i++) printf \"%.17g\\n\", $1 * exp(-$2 * 0.5 * i)}' values.in "
                   "> model.out\n");
        std::string ins = "pif #\n";
        for (int i = 1; i <= outputs; ++i) ins += "l1 !y" + std::to_string(i) + "!\n";
        write_file(dir / "model.ins", ins);
    }
    ~stand_in() { reset_path_settings(); }
};

struct bounds {
    double lower, upper;
};

// a ("log", stored as log10 a) and b in one group; five observations.
control_data stand_in_data(double a, bounds a_bounds, double b, bounds b_bounds, const std::string& forcen,
                           const std::string& dermthd, double derinc) {
    control_data data;
    data.NPAR = 2;
    data.NOBS = outputs;
    data.NPARGP = 1;
    data.NOBSGP = 1;
    data.NINSFLE = 1;
    data.project_file = "tilted_plane.prj";
    data.post_batch_file = "sh model.sh";
    data.groups.resize(2);
    data.groups[1] = {"g", "relative", derinc, 0.0, forcen, 2.0, dermthd};
    data.parameters.resize(3);
    parameter_entry& pa = data.parameters[1];
    pa.PARNME = "a";
    pa.PARTRANS = "log";
    pa.PARVAL1 = std::log10(a);
    pa.PARLBND = std::log10(a_bounds.lower);
    pa.PARUBND = std::log10(a_bounds.upper);
    pa.PARGP = "g";
    parameter_entry& pb = data.parameters[2];
    pb.PARNME = "b";
    pb.PARTRANS = "none";
    pb.PARVAL1 = b;
    pb.PARLBND = b_bounds.lower;
    pb.PARUBND = b_bounds.upper;
    pb.PARGP = "g";
    for (parameter_entry& p : data.parameters) {
        p.at_upper = p.PARVAL1 >= p.PARUBND ? 1 : 0;
        p.at_lower = p.PARLBND >= p.PARVAL1 ? 1 : 0;
    }
    data.observation_groups.resize(2);
    data.observation_groups[1].OBGNME = "obs";
    data.observations.resize(outputs + 1);
    for (int i = 1; i <= outputs; ++i) {
        data.observations[i].OBSNME = "y" + std::to_string(i);
        data.observations[i].OBGNME = "obs";
        data.observations[i].WEIGHT = 1.0;
    }
    data.instructions.resize(2);
    data.instructions[1] = {"model.ins", "model.out"};
    count_parameter_types(data);
    init_tied_parameters(data);
    data.model_runs = run_console::quiet;  // as under -slm
    return data;
}

struct jacobian_result {
    int base_status = -1;
    int status = -1;
    std::vector<std::vector<double>> columns;  // columns[c][i]: d y_i / d parameter c
    std::vector<std::vector<double>> runs;     // values of every model run
    int model_calls = 0;
    std::string console;
};

// The base run into slot 0, then the Jacobian of the first pass.
jacobian_result run_jacobian(control_data data) {
    jacobian_result result;
    lm_driver_state state;
    size_lm_driver_state(state, data);
    state.iteration = 1;
    toolbox_file_table files;
    capture_output out(capture_output::both_streams);
    if (open_instruction_files(data, files) == 0) {
        lm_run_request base;
        base.check_stop = false;
        result.base_status = lm_model_run(data, state, files, base, state.phi);
        if (result.base_status == 0) result.status = compute_jacobian(data, state, files);
    }
    result.console = out.finish();
    result.model_calls = state.model_calls;
    for (int c = 1; c <= data.adjustable_count; ++c) {
        result.columns.emplace_back();
        for (int i = 1; i <= data.NOBS; ++i) result.columns.back().push_back(state.jacobian[i][c]);
    }
    for (const std::string& line : zavro_test::lines_of(read_file("runs.log"))) {
        if (line.empty()) continue;
        std::vector<double> values;
        std::size_t at = 0;
        while (at < line.size()) {
            std::size_t used = 0;
            values.push_back(std::stod(line.substr(at), &used));
            at += used;
            while (at < line.size() && line[at] == ' ') ++at;
        }
        result.runs.push_back(values);
    }
    fs::remove("runs.log");
    return result;
}

// The exact derivatives: column 1 by log10 a, column 2 by b.
double exact(int column, int i, double a, double b) {
    const double y = a * std::exp(-b * x_of(i));
    return column == 1 ? std::log(10.0) * y : -x_of(i) * y;
}

// Largest relative error of the Jacobian.
double largest_error(const jacobian_result& r, double a, double b) {
    double largest = 0.0;
    for (int c = 1; c <= 2; ++c)
        for (int i = 1; i <= outputs; ++i)
            largest = std::max(largest, std::fabs(r.columns[c - 1][i - 1] / exact(c, i, a, b) - 1.0));
    return largest;
}

// Forward differences err by O(h), central and one-sided parabolic ones by
// O(h^2): halving the increment halves, or quarters, the largest error.
TEST(lm_jacobian, halving_the_increment_shows_the_order_of_each_difference) {
    stand_in model;
    const double a = 2.0, b = 0.7;
    struct order_case {
        const char* forcen;
        const char* dermthd;
        bounds b_bounds;  // a lower bound at b puts the three points on one side
        double ratio;
        double error_at_1_percent;  // largest relative error with DERINC 0.01, at most
    };
    const order_case cases[] = {
        {"always_2", "parabolic", {0.0, 10.0}, 2.0, 2e-2},
        {"always_3", "outside_pts", {0.0, 10.0}, 4.0, 1e-4},
        {"always_3", "parabolic", {0.0, 10.0}, 4.0, 1e-4},
        {"always_3", "parabolic", {0.7, 10.0}, 4.0, 1e-3},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(std::string(c.forcen) + " " + c.dermthd + " lower bound " + std::to_string(c.b_bounds.lower));
        double errors[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const double derinc = k == 0 ? 0.01 : 0.005;
            const jacobian_result r =
                run_jacobian(stand_in_data(a, {0.1, 100.0}, b, c.b_bounds, c.forcen, c.dermthd, derinc));
            ASSERT_EQ(r.base_status, 0) << r.console;
            ASSERT_EQ(r.status, 0) << r.console;
            const int runs_per_parameter = std::string(c.forcen) == "always_2" ? 1 : 2;
            EXPECT_EQ(r.model_calls, 1 + 2 * runs_per_parameter);
            EXPECT_NE(r.console.find("Calculating Jacobian matrix: running model " +
                                     std::to_string(2 * runs_per_parameter) + " times ..."),
                      std::string::npos);
            errors[k] = largest_error(r, a, b);
            // Every run keeps b within its bounds.
            for (const std::vector<double>& run : r.runs) EXPECT_GE(run[1], c.b_bounds.lower);
        }
        EXPECT_LT(errors[0], c.error_at_1_percent);
        EXPECT_NEAR(errors[0] / errors[1], c.ratio, 0.05 * c.ratio);
    }
}

// Points near and at the bounds: every run stays within them, and the
// derivative is still the slope there (to the O(h) of a one-sided difference).
TEST(lm_jacobian, perturbations_stay_within_the_bounds_and_still_give_the_slope) {
    stand_in model;
    struct bound_case {
        const char* what;
        double a;
        bounds a_bounds;
        double b;
        bounds b_bounds;
        const char* forcen;
    };
    const bound_case cases[] = {
        {"b at its upper bound", 2.0, {0.1, 100.0}, 0.7, {0.0, 0.7}, "always_2"},
        {"b just below its upper bound", 2.0, {0.1, 100.0}, 0.7, {0.0, 0.703}, "always_2"},
        {"b at zero with an upper bound below 1 percent", 2.0, {0.1, 100.0}, 0.0, {0.0, 0.004}, "always_2"},
        {"log a at its upper bound, 1 percent below is out", 2.0, {1.99, 2.0}, 0.7, {0.0, 10.0}, "always_2"},
        {"both sides short of two increments", 2.0, {1.995, 2.005}, 0.7, {0.697, 0.703}, "always_3"},
        {"three points from an upper bound with little room", 2.0, {1.99, 2.0}, 0.7, {0.695, 0.7}, "always_3"},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.what);
        control_data data = stand_in_data(c.a, c.a_bounds, c.b, c.b_bounds, c.forcen, "outside_pts", 0.01);
        const jacobian_result r = run_jacobian(data);
        ASSERT_EQ(r.base_status, 0) << r.console;
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(r.console.find("cannot be moved"), std::string::npos) << r.console;
        for (const std::vector<double>& run : r.runs) {
            ASSERT_EQ(run.size(), 2u);
            EXPECT_GE(run[0], c.a_bounds.lower * (1 - 1e-7));
            EXPECT_LE(run[0], c.a_bounds.upper * (1 + 1e-7));
            EXPECT_GE(run[1], c.b_bounds.lower);
            EXPECT_LE(run[1], c.b_bounds.upper);
        }
        EXPECT_LT(largest_error(r, c.a, c.b), 0.02);
    }
}

// A parameter whose bounds leave it no room gets a zero column and a warning,
// never a division by zero; an "iw_" parameter costs no run and has a zero
// column; "best_fit" is refused.
TEST(lm_jacobian, unmovable_iw_and_best_fit_parameters) {
    stand_in model;
    {
        const jacobian_result r =
            run_jacobian(stand_in_data(2.0, {0.1, 100.0}, 0.7, {0.7, 0.7}, "always_2", "parabolic", 0.01));
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_NE(r.console.find("Warning: parameter b cannot be moved within its bounds"), std::string::npos);
        for (double d : r.columns[1]) EXPECT_EQ(d, 0.0);
        EXPECT_LT(std::fabs(r.columns[0][0] / exact(1, 1, 2.0, 0.7) - 1.0), 0.02);
    }
    {
        control_data data = stand_in_data(2.0, {0.1, 100.0}, 0.7, {0.0, 10.0}, "always_2", "parabolic", 0.01);
        data.parameters[2].PARNME = "iw_b";
        count_parameter_types(data);
        const jacobian_result r = run_jacobian(data);
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(r.model_calls, 2);
        EXPECT_NE(r.console.find("running model 1 times"), std::string::npos);
        for (double d : r.columns[1]) EXPECT_EQ(d, 0.0);
    }
    {
        const jacobian_result r =
            run_jacobian(stand_in_data(2.0, {0.1, 100.0}, 0.7, {0.0, 10.0}, "always_3", "best_fit", 0.01));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.console.find("The toolbox does not support the 'best_fit' method\n"), std::string::npos);
        EXPECT_EQ(r.model_calls, 1);
    }
}

// A tied parameter moves with its parent in the parent's runs and takes no
// column of its own.
TEST(lm_jacobian, a_tied_parameter_follows_its_parent) {
    stand_in model;
    control_data data = stand_in_data(2.0, {0.1, 100.0}, 0.7, {0.0, 10.0}, "always_3", "outside_pts", 0.01);
    data.NPAR = 3;
    parameter_entry& c = data.parameters.emplace_back();
    c.PARNME = "c";
    c.PARTRANS = "tied";
    c.PARTIED = "b";
    c.PARVAL1 = 1.4;
    c.PARGP = "g";
    count_parameter_types(data);
    ASSERT_EQ(init_tied_parameters(data), 0);
    const jacobian_result r = run_jacobian(data);
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(r.columns.size(), 2u);
    ASSERT_EQ(r.runs.size(), 5u);
    for (const std::vector<double>& run : r.runs) EXPECT_NEAR(run[2], 2.0 * run[1], 1e-7);
    EXPECT_NEAR(r.runs[3][1], 0.707, 1e-9);
    EXPECT_NEAR(r.runs[4][1], 0.693, 1e-9);
}

// The increment types of the control file: an absolute increment is the
// same step whatever the value; rel_to_max scales with the group's largest
// value; an unknown type is refused before any run.
TEST(lm_jacobian, increment_types_set_the_step) {
    stand_in model;
    struct increment_case {
        const char* inctyp;
        double derinc;
        double expected_b_step;  // b = 0.7, a = 2 in the same group
    };
    const increment_case cases[] = {
        {"relative", 0.01, 0.007},
        {"absolute", 0.004, 0.004},
        {"rel_to_max", 0.001, 0.002},
    };
    for (const increment_case& c : cases) {
        SCOPED_TRACE(c.inctyp);
        control_data data = stand_in_data(2.0, {0.1, 100.0}, 0.7, {0.0, 10.0}, "always_2", "parabolic", c.derinc);
        data.groups[1].INCTYP = c.inctyp;
        const jacobian_result r = run_jacobian(data);
        ASSERT_EQ(r.status, 0) << r.console;
        ASSERT_EQ(r.runs.size(), 3u);
        EXPECT_NEAR(r.runs[2][1] - 0.7, c.expected_b_step, 1e-7);
        EXPECT_LT(largest_error(r, 2.0, 0.7), 0.02);
    }
    control_data data = stand_in_data(2.0, {0.1, 100.0}, 0.7, {0.0, 10.0}, "always_2", "parabolic", 0.01);
    data.groups[1].INCTYP = "relativ";
    const jacobian_result r = run_jacobian(data);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.console.find("INCTYP relativ"), std::string::npos);
    EXPECT_EQ(r.model_calls, 1);
}

// The secant method recomputes a few columns per pass, cyclically over the
// adjustable parameters, passing over tied and fixed ones.
TEST(lm_jacobian, secant_columns_cycle_over_the_adjustable_parameters) {
    control_data data;
    data.NPAR = 7;
    data.parameters.resize(8);
    const char* transforms[] = {"none", "fixed", "none", "log", "tied", "none", "none"};
    for (int j = 1; j <= 7; ++j) data.parameters[j].PARTRANS = transforms[j - 1];
    data.lm_method = 1;
    data.slm_cyclic_columns = 2;
    int position = 0;
    const std::vector<std::vector<int>> expected = {{1, 3}, {4, 6}, {7, 1}, {3, 4}, {6, 7}};
    for (const std::vector<int>& columns : expected) {
        EXPECT_EQ(jacobian_mode_of(data, 2), jacobian_mode::cyclic);
        const std::vector<int> list = cyclic_columns(data, position);
        EXPECT_EQ(std::vector<int>(list.begin() + 1, list.end()), columns);
        EXPECT_EQ(position, columns.back());
    }
    EXPECT_EQ(jacobian_mode_of(data, 1), jacobian_mode::full);
    data.slm_full_update = 1;
    data.slm_full_update_ratio = 0.5;
    data.phi_ratio = 0.6;
    EXPECT_EQ(jacobian_mode_of(data, 2), jacobian_mode::full);
    data.phi_ratio = 0.4;
    data.slm_cyclic_columns = 0;
    EXPECT_EQ(jacobian_mode_of(data, 2), jacobian_mode::none);
}

// "jac.txt" keeps every entry whole, the smallest included; a pass whose
// Jacobian failed leaves it empty.
TEST(lm_jacobian, the_jacobian_file_keeps_small_entries) {
    temp_dir dir;
    fs::current_path(dir.path());
    control_data data;
    data.NOBS = 2;
    data.NPRIOR = 1;
    data.adjustable_count = 2;
    lm_driver_state state;
    size_lm_driver_state(state, data);
    const double entries[3][2] = {{1.2345678901234567e-20, -3.0}, {0.1, 2.5e-300}, {1.0 / 3.0, 0.0}};
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c) state.jacobian[r][c] = entries[r - 1][c - 1];
    ASSERT_EQ(write_jacobian_file(data, state, true), 0);
    const std::vector<std::string> lines = zavro_test::lines_of(read_file("jac.txt"));
    ASSERT_EQ(lines.size(), 3u);
    for (int r = 1; r <= 3; ++r) {
        const char* at = lines[r - 1].c_str();
        for (int c = 1; c <= 2; ++c) {
            char* end = nullptr;
            EXPECT_EQ(std::strtod(at, &end), entries[r - 1][c - 1]);
            EXPECT_EQ(*end, '\t');
            at = end + 1;
        }
        EXPECT_EQ(*at, '\0');
    }
    ASSERT_EQ(write_jacobian_file(data, state, false), 0);
    EXPECT_EQ(read_file("jac.txt"), "");
}

// A model run that fails is reported, never read from what an earlier run
// left; the next run is not poisoned by it. A stop file ends the Jacobian.
TEST(lm_model_run, failures_are_reported_and_do_not_carry_over) {
    stand_in model;
    control_data data = stand_in_data(2.0, {0.1, 100.0}, 0.7, {0.0, 10.0}, "always_2", "parabolic", 0.01);
    lm_driver_state state;
    size_lm_driver_state(state, data);
    toolbox_file_table files;
    ASSERT_EQ(open_instruction_files(data, files), 0);
    lm_run_request request;
    request.check_stop = false;
    double phi = -1.0;
    capture_output out(capture_output::both_streams);
    const int good = lm_model_run(data, state, files, request, phi);
    // The values file: every parameter with "%.7E ", a log parameter by its real value.
    const std::string values = read_file("values.in");
    // The post-run command writes nothing: the earlier output is not read.
    data.post_batch_file = "true";
    const int no_output = lm_model_run(data, state, files, request, phi);
    // The model stops with an error of its own.
    data.post_batch_file = "sh model.sh";
    data.project_file = "missing.prj";
    const int model_failed = lm_model_run(data, state, files, request, phi);
    const int fatal_after = error_state.fatal;
    data.project_file = "tilted_plane.prj";
    const int good_again = lm_model_run(data, state, files, request, phi);
    write_file("pest.stp", "1\n");
    state.iteration = 1;
    const int stopped = compute_jacobian(data, state, files);
    const std::string console = out.finish();

    EXPECT_EQ(good, 0) << console;
    EXPECT_EQ(values, "2.0000000E+00 7.0000000E-01 ");
    EXPECT_EQ(no_output, 1);
    EXPECT_NE(console.find("cannot open the model output file model.out"), std::string::npos);
    EXPECT_EQ(model_failed, 1);
    EXPECT_NE(console.find("Error: the model run of project missing.prj stopped with an error"),
              std::string::npos);
    EXPECT_EQ(fatal_after, 0);
    EXPECT_EQ(good_again, 0) << console;
    EXPECT_EQ(state.model_calls, 5);
    // phi of the last good run, which matches nothing observed (all 0):
    double expected_phi = 0.0;
    for (int i = 1; i <= outputs; ++i) expected_phi += std::pow(2.0 * std::exp(-0.7 * x_of(i)), 2);
    EXPECT_NEAR(phi, expected_phi, 1e-6 * expected_phi);
    EXPECT_EQ(stopped, stop_requested);
    EXPECT_TRUE(fs::exists("pest.stp"));
}

}  // namespace
