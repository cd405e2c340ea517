// The estimation driver with its search path kept (the trajectory-repulsion
// and multi-level single-linkage local searches), run in process on stand-in
// models: the real model runs the small tilted-plane project and the post-run
// script computes the outputs from "values.in". The main stand-in is the
// Freudenstein-Roth problem as two residuals (observed 0, weight 1):
//   f1 = -13 + x1 + ((5 - x2) x2 - 2) x2,  f2 = -29 + x1 + ((x2 + 1) x2 - 14) x2,
// phi = f1^2 + f2^2: 400.5 at the start (0.5, -2), a local minimum 48.98 at
// about (11.41, -0.8968), the global minimum 0 at (5, 4).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/case_names.hpp"
#include "calibration/instruction_files.hpp"
#include "calibration/lambda_search.hpp"
#include "calibration/lm_driver.hpp"
#include "calibration/parameter_types.hpp"
#include "core/base/file_handle.hpp"
#include "search_record_fixture.hpp"
#include "calibration/stand_in_project.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using search_fixture::parameter;
using zavro_test::capture_output;
using zavro_test::read_file;
using zavro_test::temp_dir;
using zavro_test::write_file;
namespace fs = std::filesystem;

constexpr double unset = -777.0;  // what the tool's matrices hold where the driver must not write

double freudenstein_roth_phi(double x1, double x2) {
    const double f1 = -13.0 + x1 + ((5.0 - x2) * x2 - 2.0) * x2;
    const double f2 = -29.0 + x1 + ((x2 + 1.0) * x2 - 14.0) * x2;
    return f1 * f1 + f2 * f2;
}

const char* const freudenstein_roth_script =
    "awk '{ x1 = $1; x2 = $2;\n"
    "       printf \"%.17g\\n%.17g\\n\", -13 + x1 + ((5 - x2) * x2 - 2) * x2, -29 + x1 + ((x2 + 1) * x2 - 14) * x2 }' "
    "values.in > model.out\n";

// A folder of its own holding the tilted-plane project, the post-run script
// (it numbers every model run in runs.log; `failing_run` writes no output)
// and the instruction file for `outputs` lines.
struct stand_in {
    temp_dir dir;
    stand_in(const std::string& script, int outputs, int failing_run = 0) {
        reset_path_settings();
        zavro_test::copy_stand_in_projects(dir.path());
        fs::current_path(dir.path());
        std::string text = "echo run >> runs.log; n=$(wc -l < runs.log)\n";
        if (failing_run > 0) text += "[ \"$n\" = " + std::to_string(failing_run) + " ] && exit 0\n";
        write_file(dir / "model.sh", text + script);
        std::string ins = "pif #\n";
        for (int i = 1; i <= outputs; ++i) ins += "l1 !y" + std::to_string(i) + "!\n";
        write_file(dir / "model.ins", ins);
    }
    ~stand_in() { reset_path_settings(); }
    int model_runs() const {
        return fs::exists(dir / "runs.log") ? static_cast<int>(zavro_test::lines_of(read_file(dir / "runs.log")).size())
                                            : 0;
    }
};

// Convergence tests that never end a search of a few passes.
control_data estimation_record(const std::vector<parameter_entry>& parameters, const std::vector<double>& observed,
                               int noptmax) {
    control_data data;
    data.RSTFLE = "norestart";
    data.PESTMODE = "estimation";
    data.NPAR = static_cast<int>(parameters.size());
    data.NOBS = static_cast<int>(observed.size());
    data.NPARGP = 1;
    data.NOBSGP = 1;
    data.NINSFLE = 1;
    data.RLAMBDA1 = 5.0;
    data.RLAMFAC = 2.0;
    data.PHIRATSUF = 0.3;
    data.PHIREDLAM = 0.03;
    data.NUMLAM = 10;
    data.NOPTMAX = noptmax;
    data.PHIREDSTP = 1e-12;
    data.NPHISTP = 10;
    data.NPHINORED = 10;
    data.RELPARSTP = 1e-12;
    data.NRELPAR = 10;
    data.project_file = "tilted_plane.prj";
    data.post_batch_file = "sh model.sh";
    data.groups.resize(2);
    data.groups[1] = {"g", "relative", 0.001, 0.0, "always_2", 2.0, "parabolic"};
    data.parameters.push_back({});
    data.parameters.insert(data.parameters.end(), parameters.begin(), parameters.end());
    for (parameter_entry& p : data.parameters) p.PARGP = "g";
    data.observation_groups.resize(2);
    data.observation_groups[1].OBGNME = "obs";
    data.observations.resize(observed.size() + 1);
    for (int i = 1; i <= data.NOBS; ++i) {
        data.observations[i].OBSNME = "y" + std::to_string(i);
        data.observations[i].OBSVAL = observed[i - 1];
        data.observations[i].OBGNME = "obs";
        data.observations[i].WEIGHT = 1.0;
    }
    data.instructions.resize(2);
    data.instructions[1] = {"model.ins", "model.out"};
    count_parameter_types(data);
    init_tied_parameters(data);
    return data;
}

// x1 and x2 adjustable, k fixed at 3.5, t tied to x1 (twice it); the model
// reads x1 and x2 only.
control_data freudenstein_roth_record(int noptmax) {
    parameter_entry tied = parameter("t", "tied", 1.0, -40.0, 40.0);
    tied.PARTIED = "x1";
    return estimation_record({parameter("x1", "none", 0.5, -20.0, 20.0), parameter("x2", "none", -2.0, -5.0, 5.0),
                              parameter("k", "fixed", 3.5, 0.0, 10.0), tied},
                             {0.0, 0.0}, noptmax);
}

enum class variant { plain, tr, mlsl };

// What a global tool holds around its local searches: the path matrices
// (every entry `unset`) with the start point written into column 1 and the
// point count 1, as the tools do before a search.
struct tool_matrices {
    toolbox_matrix points, objective_values;
    int point_count = 0;
    tool_matrices(const control_data& data, int columns, bool start_recorded = true) {
        points = matrix(1, data.NPAR, 1, columns);
        objective_values = matrix(1, 1, 1, columns);
        for (int c = 1; c <= columns; ++c) {
            objective_values[1][c] = unset;
            for (int j = 1; j <= data.NPAR; ++j) points[j][c] = unset;
        }
        if (!start_recorded) return;
        point_count = 1;
        for (int j = 1; j <= data.NPAR; ++j) points[j][1] = data.parameters[j].PARVAL1;
    }
};

struct search_result {
    int status = -1;
    int model_runs = 99;  // must be overwritten
    std::string console;
    std::string record;
};

// One search in the stand-in's folder with the case files of "case.pst".
search_result run_search(variant v, control_data& data, tool_matrices& tool) {
    search_result result;
    char program[] = "zavro", option[] = "-tr", control[] = "case.pst";
    char* argv[] = {program, option, control, nullptr};
    data.model_runs = run_console::quiet;  // as under -tr
    case_file_names names;
    EXPECT_EQ(FilesNamesForWrite("case.pst", names), 0);
    lm_case_files files;
    files.record = std::fopen(names.record_file.c_str(), "w");
    files.sensitivity = std::fopen(names.sensitivity_file.c_str(), "w");
    files.mtt = std::fopen(names.mtt_file.c_str(), "w");
    files.parameter_file = std::fopen(names.parameter_file.c_str(), "w");
    toolbox_file_table template_files, instruction_files;
    EXPECT_EQ(open_instruction_files(data, instruction_files), 0);
    {
        capture_output out(capture_output::both_streams);
        switch (v) {
        case variant::plain:
            result.status = run_lm_inversion(3, argv, data, names, files, template_files, instruction_files);
            break;
        case variant::tr:
            result.status = run_lm_inversion_tr(3, argv, data, names, files, template_files, instruction_files,
                                                tool.points, tool.point_count, result.model_runs);
            break;
        case variant::mlsl:
            result.status =
                run_lm_inversion_mlsl(3, argv, data, names, files, template_files, instruction_files, tool.points,
                                      tool.objective_values, tool.point_count, result.model_runs);
            break;
        }
        result.console = out.finish();
    }
    close_instruction_files(data, instruction_files);
    for (std::FILE* file : {files.record, files.sensitivity, files.mtt, files.parameter_file}) std::fclose(file);
    result.record = read_file(names.record_file);
    return result;
}

// The parameter set with which each pass ended, as the record lists it after
// the pass's lambda search (%.17g of the real values), one row per pass.
std::vector<std::vector<double>> pass_end_sets(const std::string& record, int parameters) {
    std::vector<std::vector<double>> sets;
    std::istringstream in(record);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("Current parameter values                 Previous parameter values") == std::string::npos)
            continue;
        std::vector<double>& set = sets.emplace_back();
        for (int j = 0; j < parameters && std::getline(in, line); ++j) {
            std::istringstream fields(line);
            std::string name;
            double value = 0.0;
            fields >> name >> value;
            set.push_back(value);
        }
    }
    return sets;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Three passes that neither converge nor come near an earlier point append
// two columns: the sets with which passes 1 and 2 ended (rows of the fixed
// and tied parameters included), with their objective functions in the
// multi-level single-linkage variant, whose start column receives the start
// point's. The set of pass 3 and everything beyond are not written; matrices
// one column short stop the recording rather than write past them.
TEST(lm_variants, three_passes_append_the_first_two_pass_ends) {
    struct path_case {
        variant v;
        int columns;   // capacity of the tool's matrices
        int appended;  // columns the search can append
    };
    for (const path_case& pc : {path_case{variant::tr, 5, 2}, path_case{variant::mlsl, 5, 2},
                                path_case{variant::mlsl, 2, 1}}) {
        SCOPED_TRACE(std::string(pc.v == variant::tr ? "trajectory" : "mlsl") + ", capacity " +
                     std::to_string(pc.columns));
        stand_in model(freudenstein_roth_script, 2);
        control_data data = freudenstein_roth_record(3);
        data.endpoint_distance = 1e-6;  // nothing is that near
        tool_matrices tool(data, pc.columns);
        const search_result r = run_search(pc.v, data, tool);
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(r.record.find("Optimization complete:"), r.record.find("Optimization complete: Maximum number"));
        // The final run after the last pass is not counted.
        EXPECT_EQ(r.model_runs, model.model_runs() - 1);
        EXPECT_FALSE(fs::exists(model.dir / "jac.txt"));
        EXPECT_EQ(r.record.find("has no column") != std::string::npos, pc.appended < 2);

        const auto sets = pass_end_sets(r.record, data.NPAR);
        ASSERT_EQ(sets.size(), 3u);
        ASSERT_EQ(tool.point_count, 1 + pc.appended);
        const double ratio = data.parameters[4].tie_ratio;
        for (int c = 2; c <= tool.point_count; ++c) {
            SCOPED_TRACE("column " + std::to_string(c));
            const std::vector<double>& set = sets[c - 2];
            EXPECT_TRUE(same_bits(tool.points[1][c], set[0]));
            EXPECT_TRUE(same_bits(tool.points[2][c], set[1]));
            EXPECT_EQ(tool.points[3][c], 3.5);
            EXPECT_EQ(tool.points[4][c], ratio * tool.points[1][c]);
            // The model saw the values to the values file's eight digits.
            if (pc.v == variant::mlsl) {
                EXPECT_NEAR(tool.objective_values[1][c] / freudenstein_roth_phi(set[0], set[1]), 1.0, 1e-6);
            }
        }
        EXPECT_NE(tool.points[1][2], tool.points[1][1]);
        for (int c = tool.point_count + 1; c <= pc.columns; ++c) {
            EXPECT_EQ(tool.objective_values[1][c], unset);
            for (int j = 1; j <= data.NPAR; ++j) EXPECT_EQ(tool.points[j][c], unset);
        }
        EXPECT_EQ(tool.objective_values[1][1], pc.v == variant::mlsl ? 400.5 : unset);
    }
}

// With no point recorded before it, the trajectory search is the plain one
// however large the distance: the same records and the same parameters to
// the bit, only no "jac.txt". The points it appends during the search are
// never compared with its own later sets.
// With no earlier path (no column, or only the search's own start point as
// the tool records it) a variant is the plain search, however wide the
// proximity distance: its own start is no earlier path to end on.
TEST(lm_variants, without_an_earlier_path_the_search_is_the_plain_search) {
    control_data plain_data = freudenstein_roth_record(4);
    search_result plain;
    std::string plain_parameters;
    {
        stand_in model(freudenstein_roth_script, 2);
        tool_matrices unused(plain_data, 1, false);
        plain = run_search(variant::plain, plain_data, unused);
        ASSERT_EQ(plain.status, 0) << plain.console;
        EXPECT_TRUE(fs::exists(model.dir / "jac.txt"));
        plain_parameters = read_file(model.dir / "case.par");
    }
    for (const bool start_recorded : {false, true}) {
        SCOPED_TRACE(start_recorded ? "own start recorded" : "no column");
        stand_in model(freudenstein_roth_script, 2);
        control_data data = freudenstein_roth_record(4);
        data.endpoint_distance = 10.0;  // every other point of the domain is nearer
        tool_matrices tool(data, 5, start_recorded);
        const search_result r = run_search(variant::tr, data, tool);
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_FALSE(fs::exists(model.dir / "jac.txt"));
        EXPECT_EQ(tool.point_count, start_recorded ? 4 : 3);
        EXPECT_EQ(r.record, plain.record);
        EXPECT_EQ(read_file(model.dir / "case.par"), plain_parameters);
        for (int j = 1; j <= data.NPAR; ++j)
            EXPECT_TRUE(same_bits(data.parameters[j].PARVAL1, plain_data.parameters[j].PARVAL1)) << "parameter " << j;
        EXPECT_EQ(r.model_runs, model.model_runs() - 1);
    }
}

// A search whose path runs into an earlier search's end point ends as a
// converged search does: the final run with the best set, counted, and no
// convergence message. From (0.5, -2) pass 1 ends at a normalised distance
// of 0.058 from the start point, pass 2 at 0.023 from the local minimum, the
// earlier end point: with endpoint_distance 0.04 the search ends at the top
// of pass 3, both pass ends recorded.
TEST(lm_variants, a_search_near_an_earlier_end_point_ends_with_the_final_run) {
    stand_in model(freudenstein_roth_script, 2);
    control_data data = freudenstein_roth_record(30);
    data.endpoint_distance = 0.04;
    tool_matrices tool(data, 31);
    // The earlier end point first, then this search's start point.
    for (int j = 1; j <= data.NPAR; ++j) tool.points[j][2] = tool.points[j][1];
    tool.points[1][1] = 11.41;
    tool.points[2][1] = -0.8968;
    tool.point_count = 2;
    const search_result r = run_search(variant::tr, data, tool);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.record.find("Optimization complete"), std::string::npos);
    EXPECT_NE(r.record.find("The model has been run one final time using best parameters."), std::string::npos);
    EXPECT_EQ(r.model_runs, model.model_runs());
    const auto sets = pass_end_sets(r.record, data.NPAR);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(tool.point_count, 4);
    const std::vector<double>& last = sets.back();
    EXPECT_LT(std::hypot((last[0] - 11.41) / 40.0, (last[1] + 0.8968) / 10.0), 0.04);
    EXPECT_TRUE(same_bits(tool.points[1][4], last[0]));
    // PARVAL1 and the parameter file hold the best set, here the last one.
    EXPECT_EQ(data.parameters[1].PARVAL1, last[0]);
    EXPECT_EQ(data.parameters[2].PARVAL1, last[1]);
    std::istringstream par(read_file(model.dir / "case.par"));
    double x1 = 0.0, x2 = 0.0;
    par >> x1 >> x2;
    EXPECT_EQ(x1, last[0]);
    EXPECT_EQ(x2, last[1]);
}

// Searches without a pass: NOPTMAX 0 makes the initial run alone (the
// multi-level single-linkage variant stores its objective function in the
// start column); a failed initial run stores nothing and returns its status.
// Either way the model-run count is 1 and no column is appended.
TEST(lm_variants, searches_without_a_pass_report_their_one_run) {
    struct no_pass_case {
        variant v;
        int noptmax;
        int failing_run;
        int status;
        double start_objective;
    };
    for (const no_pass_case& c : {no_pass_case{variant::tr, 0, 0, 0, unset},
                                  no_pass_case{variant::mlsl, 0, 0, 0, 400.5},
                                  no_pass_case{variant::tr, 5, 1, 1, unset},
                                  no_pass_case{variant::mlsl, 5, 1, 1, unset}}) {
        SCOPED_TRACE(std::string(c.v == variant::tr ? "trajectory" : "mlsl") + ", NOPTMAX " +
                     std::to_string(c.noptmax) + ", failing run " + std::to_string(c.failing_run));
        stand_in model(freudenstein_roth_script, 2, c.failing_run);
        control_data data = freudenstein_roth_record(c.noptmax);
        tool_matrices tool(data, 6);
        const search_result r = run_search(c.v, data, tool);
        EXPECT_EQ(r.status, c.status) << r.console;
        EXPECT_EQ(r.model_runs, 1);
        EXPECT_EQ(model.model_runs(), 1);
        EXPECT_EQ(tool.point_count, 1);
        EXPECT_EQ(tool.objective_values[1][1], c.start_objective);
        EXPECT_EQ(tool.points[1][2], unset);
    }
}

// The proximity test: normalised Euclidean distance over the parameters that
// are neither fixed nor tied, strictly between 1e-10 and endpoint_distance.
// x moves 0.5 of its range from column 2; a fixed, a tied and an equal-bounds
// parameter differ in every column and count for nothing.
TEST(lm_variants, near_previous_endpoint_compares_strictly_over_the_free_parameters) {
    const control_data data = estimation_record(
        {parameter("x", "none", 0.75, 0.0, 1.0), parameter("y", "log", 1.0, 0.0, 2.0),
         parameter("f", "fixed", 3.0, 0.0, 10.0), parameter("t", "tied", 1.5, 0.0, 10.0),
         parameter("e", "none", 4.0, 4.0, 4.0)},
        {0.0}, 1);
    toolbox_matrix points = matrix(1, data.NPAR, 1, 2);
    const double column_1[] = {0.75, 1.0, 9.0, 7.0, 5.0};  // x and y equal to the current set
    const double column_2[] = {0.25, 1.0, 8.0, 2.0, 6.0};  // x half its range away
    for (int j = 1; j <= data.NPAR; ++j) {
        points[j][1] = column_1[j - 1];
        points[j][2] = column_2[j - 1];
    }
    struct proximity_case {
        int count;
        double endpoint_distance;
        int near;
    };
    for (const proximity_case& c : {proximity_case{2, 0.5, 0}, proximity_case{2, 0.6, 1},
                                    proximity_case{1, 0.6, 0},  // only the equal column: distance 0
                                    proximity_case{0, 0.6, 0}, proximity_case{2, 0.0, 0},
                                    proximity_case{2, -1.0, 0},
                                    proximity_case{5, 0.6, 1}}) {  // columns beyond the matrix are not read
        SCOPED_TRACE("count " + std::to_string(c.count) + ", distance " + std::to_string(c.endpoint_distance));
        control_data d = data;
        d.endpoint_distance = c.endpoint_distance;
        int near = -1;
        EXPECT_EQ(near_previous_endpoint(c.count, points, d, near), 0);
        EXPECT_EQ(near, c.near);
    }
}

// The relative change of a pass: a "log" parameter from a held 2.0 to 2.02
// changes by 0.01 in its held form and by 10^0.02 - 1 = 0.0471 as a real
// value; a parameter starting at 0 counts its absolute change; one that does
// not move changes by 0 in both forms.
TEST(lm_variants, relative_change_of_log_parameters_held_or_real) {
    struct change_case {
        double start, end;
        bool log_transformed, log_as_held;
        double change;
    };
    const double real_change = std::pow(10.0, 0.02) - 1.0;
    for (const change_case& c :
         {change_case{2.0, 2.02, true, true, 0.01}, change_case{2.0, 2.02, true, false, real_change},
          change_case{2.0, 2.02, false, false, 0.01}, change_case{2.0, 2.02, false, true, 0.01},
          change_case{0.0, 0.3, true, true, 0.3}, change_case{0.0, 0.3, false, false, 0.3},
          change_case{0.0, 0.3, true, false, std::pow(10.0, 0.3) - 1.0}, change_case{2.0, 2.0, true, true, 0.0},
          change_case{2.0, 2.0, true, false, 0.0}}) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end) + (c.log_transformed ? " log" : "") +
                     (c.log_as_held ? " held" : ""));
        EXPECT_NEAR(relative_parameter_change(c.start, c.end, c.log_transformed, c.log_as_held), c.change, 1e-14);
    }
}

// A "log" parameter a fitted to two readings of log10(a), 2.03 and 2.01: the
// first pass moves it from a held 2.0 to about 2.02, a small change (below
// RELPARSTP 0.02) in the held form of the multi-level single-linkage search,
// a large one (4.7 percent) in the real form of the trajectory search. With
// NRELPAR 1 the first ends at the top of pass 2, the second a pass later.
TEST(lm_variants, log_parameter_change_ends_the_mlsl_search_a_pass_earlier) {
    for (const variant v : {variant::mlsl, variant::tr}) {
        SCOPED_TRACE(v == variant::tr ? "trajectory" : "mlsl");
        stand_in model("awk '{ y = log($1) / log(10); printf \"%.17g\\n%.17g\\n\", y, y }' values.in > model.out\n",
                       2);
        control_data data = estimation_record({parameter("a", "log", 2.0, 0.0, 4.0)}, {2.03, 2.01}, 6);
        data.RELPARSTP = 0.02;
        data.NRELPAR = 1;
        tool_matrices tool(data, 7);
        const search_result r = run_search(v, data, tool);
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_NE(r.record.find("Optimization complete: relative parameter change less than 0.020000"),
                  std::string::npos);
        const auto sets = pass_end_sets(r.record, 1);
        ASSERT_GE(sets.size(), 1u);
        EXPECT_NEAR(std::log10(sets[0][0]), 2.02, 1e-3);
        EXPECT_EQ(static_cast<int>(sets.size()), v == variant::mlsl ? 1 : 2);
        EXPECT_EQ(tool.point_count, v == variant::mlsl ? 2 : 3);
        EXPECT_NEAR(data.parameters[1].PARVAL1, 2.02, 1e-3);
    }
}

}  // namespace
