// The Monte Carlo driver with a stand-in model (a fixed seed, costs chosen
// by the test), the trial callback on a real small project, and "-m" runs of
// the executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/calibration_callback.hpp"
#include "calibration/monte_carlo.hpp"
#include "calibration/objective.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/process_context.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zavro;

using zavro_test::lines_of;

struct in_temp_folder {
    zavro_test::temp_dir dir;
    in_temp_folder() {
        reset_path_settings();
        fs::current_path(dir.path());
    }
    ~in_temp_folder() { reset_path_settings(); }
};

// The stand-in model: costs taken in turn from a list, values recorded.
std::vector<double> scripted_costs;
std::vector<std::vector<double>> seen_values;
double scripted_model(std::string_view, std::string_view, const double* values, objective&, int count,
                      run_console) {
    seen_values.emplace_back(values + 1, values + 1 + count);
    const double cost = scripted_costs[(seen_values.size() - 1) % scripted_costs.size()];
    return cost;
}

void write_inputs(const std::string& bounds) {
    zavro_test::write_file("params.txt", "2\n[ROUGH] \"%6.4lf\"\n[KS] \"%lf\"\n");
    zavro_test::write_file("obs.txt", "1\n1 1 1 1\n");
    zavro_test::write_file("mc.in", "model.prj\nparams.txt\nobs.txt\n3\n" + bounds);
}

TEST(monte_carlo, fixed_seed_draws_within_bounds_and_keeps_the_best_logged_run) {
    in_temp_folder folder;
    write_inputs("0.1, 0.9\n0.5 # fixed\n2.0\n");
    scripted_costs = {3.0, -1.0, 999999.99, 0.5, -0.4, 2.0};
    seen_values.clear();
    montecarlo driver(6, "mc.in", process_context, 42u);
    driver.evaluate = scripted_model;
    ASSERT_EQ(driver.run(), 1);
    driver.report_best();
    ASSERT_EQ(seen_values.size(), 6u);
    for (const std::vector<double>& v : seen_values) {
        EXPECT_GE(v[0], 0.1);
        EXPECT_LT(v[0], 0.9);
        EXPECT_EQ(v[1], 0.5);  // a comment after the lower bound fixes the parameter
        EXPECT_EQ(v[2], 2.0);  // so does a lower bound alone
    }
    // Best by absolute cost: -0.4 of run 5.
    EXPECT_EQ(driver.best_cost, -0.4);
    EXPECT_EQ(driver.best_values[1], seen_values[4][0]);

    const std::vector<std::string> log = lines_of(zavro_test::read_file("log_file_p0.log"));
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0], "Cost  \t[ROUGH]\t[KS]\t");  // the list's names, though n is 3
    char row[200];
    std::snprintf(row, sizeof row, "%lf\t%le\t%le\t%le\t", -0.4, seen_values[4][0], 0.5, 2.0);
    EXPECT_EQ(log[5], row);
    char best[200];
    std::snprintf(best, sizeof best, "%lf:  %le %le %le \n", -0.4, seen_values[4][0], 0.5, 2.0);
    EXPECT_EQ(zavro_test::read_file("best.out"), best);

    // The same seed draws the same sets.
    std::vector<std::vector<double>> first = seen_values;
    seen_values.clear();
    montecarlo again(6, "mc.in", process_context, 42u);
    again.evaluate = scripted_model;
    again.run();
    EXPECT_EQ(seen_values, first);
}

TEST(monte_carlo, equal_absolute_costs_keep_the_first_and_bad_inputs_stop) {
    in_temp_folder folder;
    write_inputs("0.1 0.9\n0.1 0.9\n0.1 0.9\n");
    scripted_costs = {5.0, -5.0};
    seen_values.clear();
    {
        montecarlo driver(2, "mc.in", process_context, 1u);
        driver.evaluate = scripted_model;
        ASSERT_EQ(driver.run(), 1);
        EXPECT_EQ(driver.best_cost, 5.0);
        EXPECT_EQ(driver.best_values[1], seen_values[0][0]);
    }
    struct case_t {
        const char* name;
        const char* input;  // the Monte Carlo input file's text, or null for none
        const char* message;
    };
    const case_t cases[] = {
        {"no input file", nullptr, "Error: unable to read the input monte carlo file.\n"},
        {"short parameter list", "model.prj\nparams.txt\nobs.txt\n3\n0.1 0.9\n",
         "lists 3 parameters but gives bounds for only 1"},
        {"infinite upper bound", "model.prj\nparams.txt\nobs.txt\n2\n0.1 0.9\n0.2 inf\n",
         "Error: Line 6 of the Monte Carlo input file gives the upper bound of parameter 2 the value \"inf\", "
         "which is not a finite number.\n  (File: mc.in)\n"},
        {"no observation file", "model.prj\nparams.txt\nnone.txt\n1\n0.1 0.9\n",
         "Error: unable to open the observation file for reading or problem while reading it.\n"
         "Attempted to read file: none.txt\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("mc.in");
        if (c.input != nullptr) zavro_test::write_file("mc.in", c.input);
        seen_values.clear();
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        montecarlo driver(2, "mc.in", process_context, 1u);
        driver.evaluate = scripted_model;
        EXPECT_EQ(driver.run(), 0);
        EXPECT_NE(out.finish().find(c.message), std::string::npos);
        EXPECT_TRUE(seen_values.empty());
    }
}

// The tilted plane under its first storm (a run without LONG_TERM simulates
// one event), with its roughness a replacement parameter.
void prepare_plane(const fs::path& folder) {
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", folder, fs::copy_options::recursive);
    std::string project = zavro_test::read_file(folder / "tilted_plane_gages.prj");
    project.replace(project.find("MANNING_N        0.035"), 22, "MANNING_N        [ROUGH]");
    zavro_test::write_file(folder / "plane.prj", project + "NUM_THREADS 1\n");
    // Three entries for two trial values: the third keeps the file's 0.
    zavro_test::write_file(folder / "params.txt", "3\n[ROUGH] \"%6.4lf\"\n[NT] \"%d\"\n[UNUSED] \"%lf\"\n");
    zavro_test::write_file(folder / "obs.txt", "1\n0.05 1 20 1\n");
}

double evaluate_in(const fs::path& folder, double roughness, std::string* console = nullptr) {
    fs::current_path(folder);
    objective observations;
    EXPECT_EQ(read_observation_file(observations, "obs.txt"), 1);
    const double values[] = {0, roughness, 2.6};
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const double cost = evaluate_parameter_set("params.txt", "plane.prj", values, observations, 2, run_console::full);
    const std::string text = out.finish();
    if (console != nullptr) *console = text;
    observations.write_results();
    return cost;
}

TEST(calibration_callback, second_trial_uses_its_own_values_and_matches_a_fresh_one) {
    zavro_test::temp_dir batch, fresh;
    reset_path_settings();
    prepare_plane(batch.path());
    prepare_plane(fresh.path());

    std::string console;
    const double first = evaluate_in(batch.path(), 0.02, &console);
    EXPECT_NE(console.find("holds 3 entries but the calibration gives 2 trial values"), std::string::npos);
    EXPECT_LT(first, not_simulated_cost);
    const double second = evaluate_in(batch.path(), 0.1, &console);
    reset_path_settings();
    const double alone = evaluate_in(fresh.path(), 0.1);
    reset_path_settings();
    EXPECT_NE(first, second);
    EXPECT_EQ(second, alone);

    // The second run's summary reports its own values; the integer entry
    // holds the rounded trial value.
    const std::string summary = zavro_test::read_file(batch / "0000_run.sum");
    EXPECT_NE(summary.find("[ROUGH]        = 0.1000"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("0.0200"), std::string::npos);
    EXPECT_NE(summary.find("[NT]           = 3"), std::string::npos);
    EXPECT_EQ(zavro_test::read_file(batch / "0000_results_all.out").substr(0, 60),
              zavro_test::read_file(fresh / "0000_results_all.out").substr(0, 60));
}

// The length warning comes once per calibration, not once per trial.
TEST(calibration_callback, list_longer_than_the_trial_values_is_reported_once_per_calibration) {
    zavro_test::temp_dir dir;
    reset_path_settings();
    prepare_plane(dir.path());
    fs::current_path(dir.path());
    objective observations;
    ASSERT_EQ(read_observation_file(observations, "obs.txt"), 1);
    const double values[] = {0, 0.05, 2.0};
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    for (int trial = 0; trial < 3; ++trial) {
        evaluate_parameter_set("params.txt", "plane.prj", values, observations, 2, run_console::full);
        observations.write_results();
    }
    const std::string console = out.finish();
    reset_path_settings();
    const std::string warning = "holds 3 entries but the calibration gives 2 trial values";
    const std::size_t first = console.find(warning);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(console.find(warning, first + 1), std::string::npos);
}

TEST(calibration_callback, project_with_its_own_replacement_cards_is_a_failed_trial) {
    zavro_test::temp_dir dir;
    reset_path_settings();
    prepare_plane(dir.path());
    zavro_test::write_file(dir / "vals.txt", "0.5 1 0\n");
    zavro_test::write_file(dir / "plane.prj", "ZAVROPROJECT\nREPLACE_PARAMS params.txt\nREPLACE_VALS vals.txt\n" +
                                                  zavro_test::read_file(dir / "plane.prj").substr(13));
    std::string console;
    EXPECT_EQ(evaluate_in(dir.path(), 0.05, &console), not_simulated_cost);
    reset_path_settings();
    EXPECT_NE(console.find("carries its own replacement card REPLACE_PARAMS"), std::string::npos) << console;
    EXPECT_NE(console.find("scores as not simulated"), std::string::npos);
    error_state = error_record{};
}

TEST(monte_carlo_run, three_runs_of_the_executable_log_every_run_and_write_the_best_set) {
    zavro_test::temp_dir dir;
    prepare_plane(dir.path());
    zavro_test::write_file(dir / "params.txt", "1\n[ROUGH] \"%6.4lf\"\n");
    zavro_test::write_file(dir / "mc.in", "plane.prj\nparams.txt\nobs.txt\n1\n0.02 0.2\n");
    const std::string go = "cd " + dir.str() + " && " + ZAVRO_EXE;
    // Standard output keeps the results; where the calibration stands goes to
    // standard error.
    const zavro_test::command_result three = zavro_test::run_command(go + " -m3 mc.in 2> progress.txt && true");
    ASSERT_EQ(three.status, 0) << three.output;
    const std::string progress = zavro_test::read_file(dir / "progress.txt");
    EXPECT_EQ(lines_of(zavro_test::read_file(dir / "0000_log_file_p0.log")).size(), 4u);  // header + 3
    EXPECT_EQ(lines_of(zavro_test::read_file(dir / "0000_results_all.out")).size(), 4u);
    EXPECT_NE(three.output.find("Best objective function value: "), std::string::npos);
    EXPECT_EQ(three.output.find("calibration run "), std::string::npos) << three.output;
    EXPECT_EQ(lines_of(zavro_test::read_file(dir / "0000_best.out")).size(), 1u);
    // A line per model run: its number of the three, its objective, the
    // smallest so far, and the time left while runs are left.
    double best = 0;
    for (int k = 1; k <= 3; ++k) {
        const std::string label = "calibration run " + std::to_string(k) + " of 3: objective ";
        const std::size_t at = progress.find(label);
        ASSERT_NE(at, std::string::npos) << progress;
        const std::string line = progress.substr(at, progress.find('\n', at) - at);
        const double objective = zavro_test::value_after(line, label);
        best = k == 1 ? objective : std::min(best, objective);
        EXPECT_NEAR(zavro_test::value_after(line, "best so far "), best, 1e-5 * best + 1e-12) << line;
        EXPECT_EQ(line.find(" left") != std::string::npos, k < 3) << line;
    }
    // The best set by its parameter's name, with the value best.out holds.
    const std::size_t named = progress.find("Best parameter set of the 3 Monte Carlo runs, objective ");
    ASSERT_NE(named, std::string::npos) << progress;
    EXPECT_NEAR(zavro_test::value_after(progress.substr(named), "objective "), best, 1e-5 * best);
    double best_rough = 0;
    std::istringstream(zavro_test::read_file(dir / "0000_best.out").substr(
        zavro_test::read_file(dir / "0000_best.out").find(':') + 1)) >> best_rough;
    EXPECT_NEAR(zavro_test::value_after(progress.substr(named), "[ROUGH]"), best_rough, 1e-6 * best_rough);

    fs::remove(dir / "0000_best.out");
    // No runs is no calibration: refused, and nothing is written.
    const zavro_test::command_result none = zavro_test::run_command(go + " -m0 mc.in");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("Error: -m0 asks for 0 runs"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "0000_best.out"));

    zavro_test::write_file(dir / "mc.in", "plane.prj\nparams.txt\nmissing.txt\n1\n0.02 0.2\n");
    const zavro_test::command_result failed = zavro_test::run_command(go + " -m2 mc.in");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.output.find("Attempted to read file: missing.txt"), std::string::npos);
}

// Two calibrations in one folder, one after the other: each starts its own
// result files, and the files of the other kind go. The search's closing
// line counts its model runs (one results row and one log line each) and
// its limit line names the last evolution step of the last complex.
TEST(calibration_files, each_calibration_in_a_folder_starts_its_own_result_files) {
    zavro_test::temp_dir dir;
    prepare_plane(dir.path());
    zavro_test::write_file(dir / "params.txt", "1\n[ROUGH] \"%6.4lf\"\n");
    zavro_test::write_file(dir / "mc.in", "plane.prj\nparams.txt\nobs.txt\n1\n0.02 0.2\n");
    // maxn 10, kstop 5, pcento 0.001, 2 complexes, seed 7, default settings
    // (3 points per complex, 3 evolution steps), 1 parameter.
    zavro_test::write_file(dir / "plane.sce", "plane.prj\nparams.txt\nobs.txt\n10 5 0.001 2 7 0 1\n0 0 0 0 0 0\n"
                                              "0.05 0.02 0.2\n");
    const std::string go = "cd " + dir.str() + " && " + ZAVRO_EXE;
    const auto rows = [&](const char* name) { return lines_of(zavro_test::read_file(dir / name)).size(); };

    auto r = zavro_test::run_command(go + " -m3 mc.in");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(rows("0000_results_all.out"), 4u);  // header + 3 runs
    EXPECT_TRUE(fs::exists(dir / "0000_best.out"));

    r = zavro_test::run_command(go + " -c plane.sce");
    ASSERT_EQ(r.status, 0) << r.output;
    // The header line of the project is no card.
    EXPECT_EQ(r.output.find("unknown card found in the project file: zavroproject"), std::string::npos);
    EXPECT_NE(r.output.find("Removed the result files of an earlier calibration from "), std::string::npos);
    for (const char* gone : {"0000_best.out", "0000_log_file_p0.log"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
    const std::size_t runs = rows("0000_results_all.out") - 1;  // no Monte Carlo row is left
    EXPECT_EQ(rows("0000_sce_log_file.txt") - 1, runs);
    EXPECT_NE(r.output.find("The best results of the SCE calibration after " + std::to_string(runs) + " runs:\n"),
              std::string::npos)
        << r.output.substr(r.output.size() - 400);
    EXPECT_NE(zavro_test::read_file(dir / "0000_sce_best.out")
                  .find("The best results of the SCE calibration " + std::to_string(runs) + " runs:\n"),
              std::string::npos);
    EXPECT_NE(r.output.find(" SUB-COMPLEX 3 OF COMPLEX 2 IN SHUFFLING LOOP 1 ***\n"), std::string::npos);
    // Where the search stands, of the runs its limit allows, and its best
    // set by the parameter's name.
    EXPECT_NE(r.output.find("calibration run 1 of about 10: objective "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Best parameter set of the " + std::to_string(runs) + " SCE runs, objective "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\n  [ROUGH]  "), std::string::npos) << r.output;

    r = zavro_test::run_command(go + " -m2 mc.in");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(rows("0000_results_all.out"), 3u);
    EXPECT_EQ(rows("0000_log_file_p0.log"), 3u);
    for (const char* gone : {"sce_output.out", "0000_sce_log_file.txt", "0000_sce_best.out"})
        EXPECT_FALSE(fs::exists(dir / gone)) << gone;
}

}  // namespace

// Calibration inputs no trial can be scored with, through the executable: a
// count larger than its file holds, a value no discharge can take, and a
// replacement file whose count or formats would make every model run fail.
// Each stops with status 1 before a model run, names its file, line and word
// where it has them, and leaves every file of the folder as it was and no
// best set.
TEST(monte_carlo_run, inputs_no_trial_can_be_scored_with_stop_before_any_run) {
    const struct {
        const char* file;
        const char* text;
        const char* message;
    } cases[] = {
        {"obs.txt", "1\n1e308 1 20 1\n",
         "Error: Line 2 of the observation file gives the observed peak the value \"1e308\", which is outside its "
         "range, 0 to 1000000000.\n  (File: obs.txt)\n"},
        {"obs.txt", "2147483647\n0.05 1 20 1\n",
         "Error: Line 1 of the observation file gives the count of observations the value \"2147483647\", but the "
         "file has 1 lines after it.\n  (File: obs.txt)\n"},
        {"obs.txt", "1\n0.05 nan 20 1\n", "gives the peak weight the value \"nan\", which is not a finite number."},
        {"mc.in", "plane.prj\nparams.txt\nobs.txt\n2147483647\n0.02 0.2\n",
         "Error: the Monte Carlo input file mc.in lists 2147483647 parameters but gives bounds for only 1.\n"},
        {"mc.in", "plane.prj\nparams.txt\nobs.txt\n1\n0.02 0.2x\n",
         "Error: Line 5 of the Monte Carlo input file gives the upper bound of parameter 1 the value \"0.2x\", which "
         "is not a number.\n  (File: mc.in)\n"},
        {"params.txt", "-1\n[ROUGH] \"%6.4lf\"\n",
         "Error: the parameter list file params.txt gives the number of parameters -1, which cannot be negative.\n"},
        {"params.txt", "1\n[ROUGH] \"%nan.4lf\"\n",
         "Error: the replacement parameter file params.txt cannot be loaded whole (see above)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text);
        zavro_test::temp_dir dir;
        prepare_plane(dir.path());
        zavro_test::write_file(dir / "params.txt", "1\n[ROUGH] \"%6.4lf\"\n");
        zavro_test::write_file(dir / "mc.in", "plane.prj\nparams.txt\nobs.txt\n1\n0.02 0.2\n");
        zavro_test::write_file(dir / c.file, c.text);
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
        const zavro_test::command_result r = zavro_test::run_command("cd " + dir.str() + " && " + ZAVRO_EXE + " -m2 mc.in");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
        EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "0000_best.out"));
        if (std::string(c.file) == "mc.in") continue;
        // The search refuses the same observations or replacement file before
        // it opens its output: an earlier search's output stays as it was.
        zavro_test::write_file(dir / "plane.sce", "plane.prj\nparams.txt\nobs.txt\n10 5 0.001 2 7 0 1\n0 0 0 0 0 0\n"
                                                  "0.05 0.02 0.2\n");
        zavro_test::write_file(dir / "sce_output.out", "an earlier search\n");
        const zavro_test::file_snapshot earlier = zavro_test::snapshot_files(dir.path());
        const zavro_test::command_result search =
            zavro_test::run_command("cd " + dir.str() + " && " + ZAVRO_EXE + " -c plane.sce");
        EXPECT_EQ(search.status, 1) << search.output;
        EXPECT_EQ(zavro_test::changed_files(earlier, dir.path()), std::vector<std::string>{});
    }
}

// A calibration whose every model run fails has no best set: status 1 and
// no best file, for the Monte Carlo runs and the search alike.
TEST(monte_carlo_run, a_calibration_whose_runs_all_failed_has_no_best_set) {
    zavro_test::temp_dir dir;
    prepare_plane(dir.path());
    zavro_test::write_file(dir / "params.txt", "1\n[ROUGH] \"%6.4lf\"\n");
    // Every trial's run stops at set-up: its outlet lies outside the grid.
    std::string project = zavro_test::read_file(dir / "plane.prj");
    zavro_test::write_file(dir / "plane.prj", project + "OUTCOL 9\n");
    zavro_test::write_file(dir / "mc.in", "plane.prj\nparams.txt\nobs.txt\n1\n0.02 0.2\n");
    zavro_test::write_file(dir / "plane.sce", "plane.prj\nparams.txt\nobs.txt\n10 5 0.001 2 7 0 1\n0 0 0 0 0 0\n"
                                              "0.05 0.02 0.2\n");
    const std::string go = "cd " + dir.str() + " && " + ZAVRO_EXE;
    zavro_test::command_result r = zavro_test::run_command(go + " -m2 mc.in");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Error: none of the 2 Monte Carlo runs was scored"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "0000_best.out"));
    r = zavro_test::run_command(go + " -c plane.sce");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("runs of the SCE calibration was scored"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "0000_sce_best.out"));
}

// A project input named like a result file of the calibration: the first
// model run is refused before it writes anything, and the calibration stops
// there, the Monte Carlo runs and the search alike, with the input as it was.
TEST(monte_carlo_run, a_result_file_over_an_input_stops_the_calibration_before_it_writes) {
    for (const char* input : {"0000_best.out", "0000_results_all.out", "0000_sce_best.out", "0000_zavro_optim.out"}) {
        for (const char* control : {"-m2 mc.in", "-c plane.sce"}) {
            SCOPED_TRACE(std::string(input) + " " + control);
            zavro_test::temp_dir dir;
            prepare_plane(dir.path());
            zavro_test::write_file(dir / "params.txt", "1\n[ROUGH] \"%6.4lf\"\n");
            zavro_test::write_file(dir / "plane.prj",
                                   zavro_test::read_file(dir / "plane.prj") + "OV_POINT_SOURCE " + input + "\n");
            zavro_test::write_file(dir / input, "kept\n");
            zavro_test::write_file(dir / "mc.in", "plane.prj\nparams.txt\nobs.txt\n1\n0.02 0.2\n");
            zavro_test::write_file(dir / "plane.sce", "plane.prj\nparams.txt\nobs.txt\n10 5 0.001 2 7 0 1\n"
                                                      "0 0 0 0 0 0\n0.05 0.02 0.2\n");
            const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
            const zavro_test::command_result r =
                zavro_test::run_command("cd " + dir.str() + " && " + ZAVRO_EXE + " " + control);
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("and OV_POINT_SOURCE name the same file."), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("Error: the calibration stops at its first model run"), std::string::npos);
            EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
            for (const char* result : {"0000_results_all.out", "0000_log_file_p0.log", "0000_sce_log_file.txt"}) {
                if (std::string(result) != input) {
                    EXPECT_FALSE(fs::exists(dir / result)) << result;
                }
            }
        }
    }
}

// The calibration's own observation file under the name of one of its result
// files (which the program fixes): the first model run is refused before
// anything is written, and the observations stay as they were.
TEST(monte_carlo_run, an_observation_file_named_like_a_result_file_stops_the_calibration) {
    for (const char* observations : {"0000_best.out", "0000_log_file_p0.log", "0000_sce_best.out"}) {
        for (const char* control : {"-m2 mc.in", "-c plane.sce"}) {
            SCOPED_TRACE(std::string(observations) + " " + control);
            zavro_test::temp_dir dir;
            prepare_plane(dir.path());
            zavro_test::write_file(dir / "params.txt", "1\n[ROUGH] \"%6.4lf\"\n");
            fs::rename(dir / "obs.txt", dir / observations);
            zavro_test::write_file(dir / "mc.in", "plane.prj\nparams.txt\n" + std::string(observations) +
                                                      "\n1\n0.02 0.2\n");
            zavro_test::write_file(dir / "plane.sce", "plane.prj\nparams.txt\n" + std::string(observations) +
                                                          "\n10 5 0.001 2 7 0 1\n0 0 0 0 0 0\n0.05 0.02 0.2\n");
            const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
            const zavro_test::command_result r =
                zavro_test::run_command("cd " + dir.str() + " && " + ZAVRO_EXE + " " + control);
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("and the observation file name the same file."), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("Error: the calibration stops at its first model run"), std::string::npos);
            EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
        }
    }
}

// The replacement parameter file under the name of a result file: the search
// would write over it or remove it as an earlier calibration's, and every
// later run would fail. Refused before anything is written or removed.
TEST(monte_carlo_run, a_replacement_file_named_like_a_result_file_stops_the_calibration) {
    for (const char* replacement : {"sce_output.out", "0000_results_all.out", "0000_best.out", "0000_0_obs.log"}) {
        for (const char* control : {"-m2 mc.in", "-c plane.sce"}) {
            SCOPED_TRACE(std::string(replacement) + " " + control);
            zavro_test::temp_dir dir;
            prepare_plane(dir.path());
            zavro_test::write_file(dir / replacement, "1\n[ROUGH] \"%6.4lf\"\n");
            zavro_test::write_file(dir / "mc.in", "plane.prj\n" + std::string(replacement) + "\nobs.txt\n1\n0.02 0.2\n");
            zavro_test::write_file(dir / "plane.sce", "plane.prj\n" + std::string(replacement) +
                                                          "\nobs.txt\n10 5 0.001 2 7 0 1\n0 0 0 0 0 0\n0.05 0.02 0.2\n");
            const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
            const zavro_test::command_result r =
                zavro_test::run_command("cd " + dir.str() + " && " + ZAVRO_EXE + " " + control);
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("Error: the replacement parameter file " + std::string(replacement) +
                                    ", named in "),
                      std::string::npos)
                << r.output;
            EXPECT_NE(r.output.find("the calibration is not started and nothing has been written or removed"),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
        }
    }
}

// An interrupted Monte Carlo calibration: the cut run is not scored, the
// completed runs are logged and the best of them written, and the exit
// status is the shell's for SIGINT.
TEST(monte_carlo_run, an_interrupt_ends_the_calibration_with_the_best_of_its_completed_runs) {
    zavro_test::temp_dir dir;
    prepare_plane(dir.path());
    zavro_test::write_file(dir / "params.txt", "1\n[ROUGH] \"%6.4lf\"\n");
    zavro_test::write_file(dir / "mc.in", "plane.prj\nparams.txt\nobs.txt\n1\n0.02 0.2\n");
    // SIGINT gets its default back: a shell without job control starts
    // background jobs with it ignored. Two logged runs, then the interrupt.
    const zavro_test::command_result r = zavro_test::run_command(
        "cd " + dir.str() + " && { env --default-signal=INT " + ZAVRO_EXE + " -m100000 mc.in > mc.txt 2>&1 & pid=$!; "
        "( sleep 120; kill -KILL $pid ) > /dev/null 2>&1 & guard=$!; i=0; "
        "while [ $(cat 0000_log_file_p0.log 2>/dev/null | wc -l) -lt 3 ] && [ $i -lt 1200 ]; do sleep 0.05; "
        "i=$((i+1)); done; kill -INT $pid; wait $pid; echo status=$?; kill $guard; }");
    EXPECT_NE(r.output.find("status=130"), std::string::npos) << r.output;
    const std::string console = zavro_test::read_file(dir / "mc.txt");
    EXPECT_NE(console.find("Interrupted by SIGINT after "), std::string::npos) << console;
    EXPECT_NE(console.find("Best objective function value: "), std::string::npos);
    const auto logged = lines_of(zavro_test::read_file(dir / "0000_log_file_p0.log"));
    ASSERT_GE(logged.size(), 3u);  // the header and every completed run
    EXPECT_EQ(lines_of(zavro_test::read_file(dir / "0000_results_all.out")).size(), logged.size());
    EXPECT_EQ(lines_of(zavro_test::read_file(dir / "0000_best.out")).size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
}
