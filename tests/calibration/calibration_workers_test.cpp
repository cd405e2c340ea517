// Calibration model runs made side by side by worker processes: whatever the
// worker count, a search with the same seed and inputs writes the same bytes
// into every results, record and best-parameter file, and leaves the last
// run's outputs under the names runs one after another leave. A worker that
// dies fails only its own run; an interrupt leaves complete files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";

void copy_example(const zavro_test::temp_dir& dir) {
    fs::copy(example / "maps", dir / "maps", fs::copy_options::recursive);
    for (const char* name : {"soils.cmt", "calibrate.prj", "calibrate.mc", "calibrate.sce", "roughness.par",
                             "observed.obs", "estimate.prj", "estimate.pst", "estimate.ins"})
        fs::copy(example / name, dir / name);
}

zavro_test::command_result run_in(const zavro_test::temp_dir& dir, const std::string& arguments) {
    return zavro_test::run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE + "' " + arguments +
                                   " 2>&1");
}

// Every file below `dir` whose name holds a worker's run number (five
// digits and '_'), which no search may leave behind.
std::vector<std::string> worker_files_left(const zavro_test::temp_dir& dir) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 6 && name[5] == '_' && name.find_first_not_of("0123456789") == 5) left.push_back(name);
    }
    return left;
}

// The console lines of the calibration's runs, in order, without the time taken.
std::vector<std::string> run_lines(const std::string& output) {
    std::vector<std::string> lines;
    for (const std::string& line : zavro_test::lines_of(output))
        if (line.rfind("calibration run ", 0) == 0) lines.push_back(line.substr(0, line.rfind(',')));
    return lines;
}

}  // namespace

// The example's Monte Carlo calibration, one run after another and four at a
// time: the draws, the scores, the logs and the best set are the same bytes;
// the model outputs left are the last run's (its outlet hydrograph and
// optimisation file), and the run-time log holds a line per run.
TEST(calibration_workers, monte_carlo_writes_the_same_bytes_at_one_and_at_four_workers) {
    zavro_test::temp_dir one, four;
    copy_example(one);
    copy_example(four);
    const auto serial = run_in(one, "-m9 calibrate.mc -seed 11 -workers 1");
    const auto side_by_side = run_in(four, "-workers 4 -m9 calibrate.mc -seed 11");
    ASSERT_EQ(serial.status, 0) << serial.output;
    ASSERT_EQ(side_by_side.status, 0) << side_by_side.output;
    for (const char* name : {"0000_log_file_p0.log", "0000_results_all.out", "0000_0_cost.out", "0000_0_obs.log",
                             "0000_best.out", "0000_calibrate.otl", "0000_zavro_optim.out"})
        EXPECT_EQ(zavro_test::read_file(one / name), zavro_test::read_file(four / name)) << name;
    EXPECT_EQ(zavro_test::lines_of(zavro_test::read_file(one / "0000_log_file_p0.log")).size(), 10u);
    EXPECT_EQ(zavro_test::lines_of(zavro_test::read_file(four / "0000_out_time.out")).size(), 9u);
    EXPECT_EQ(run_lines(serial.output), run_lines(side_by_side.output));
    EXPECT_EQ(run_lines(side_by_side.output).size(), 9u);
    EXPECT_TRUE(worker_files_left(four).empty());
}

// Every file below `dir` with its bytes, by path below `dir`; the run-time
// log (with or without the run-number prefix), paced by the wall clock, is
// left out.
std::map<std::string, std::string> files_of(const zavro_test::temp_dir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "0000_out_time.out" && name != "out_time.out")
            files[fs::relative(entry.path(), dir.path()).string()] = zavro_test::read_file(entry.path());
    }
    return files;
}

// The files of two folders are the same: the same names, the same bytes.
void expect_same_files(const zavro_test::temp_dir& expected, const zavro_test::temp_dir& actual,
                       const std::string& label) {
    const auto expected_files = files_of(expected);
    const auto actual_files = files_of(actual);
    EXPECT_EQ(expected_files.size(), actual_files.size()) << label;
    for (const auto& [name, bytes] : expected_files) {
        const auto other = actual_files.find(name);
        if (other == actual_files.end()) {
            ADD_FAILURE() << label << ": " << name << " is missing";
            continue;
        }
        EXPECT_TRUE(bytes == other->second) << label << ": " << name;
    }
}

// The SCE-UA search runs its initial population side by side, and the
// reflection, contraction and random point of each evolution step at once,
// keeping only the runs a search one run after another makes: its loop
// lines, evaluation log, results and best set are the same bytes at one, two
// (the random point then waits and is mostly dropped before it starts) and
// four workers.
TEST(calibration_workers, sce_search_writes_the_same_bytes_at_one_and_at_four_workers) {
    zavro_test::temp_dir one, two, four;
    // Ten evaluations at most: the population of six and one loop.
    for (const auto* dir : {&one, &two, &four}) {
        copy_example(*dir);
        zavro_test::write_file(*dir / "calibrate.sce", "calibrate.prj\nroughness.par\nobserved.obs\n"
                                                        "10 5 0.001 2 1969 0 1\n0 0 0 0 0 0\n0.05 0.02 0.2\n");
    }
    const auto serial = run_in(one, "-c calibrate.sce -workers 1");
    ASSERT_EQ(serial.status, 0) << serial.output;
    for (const auto* dir : {&two, &four}) {
        const auto side_by_side =
            run_in(*dir, dir == &two ? "-c calibrate.sce -workers 2" : "-c calibrate.sce -workers 4");
        ASSERT_EQ(side_by_side.status, 0) << side_by_side.output;
        for (const char* name : {"sce_output.out", "0000_sce_log_file.txt", "0000_results_all.out",
                                 "0000_sce_best.out", "0000_calibrate.otl"})
            EXPECT_EQ(zavro_test::read_file(one / name), zavro_test::read_file(*dir / name)) << name;
        EXPECT_EQ(run_lines(serial.output), run_lines(side_by_side.output));
        EXPECT_TRUE(worker_files_left(*dir).empty());
    }
}

// The example's own control (60 evaluations, two complexes): five shuffling
// loops whose steps use one, two or three runs, so that runs are dropped
// while running and before they start. Every file the search leaves, and its
// console lines of the runs, are the same at one and at four workers.
TEST(calibration_workers, sce_search_through_several_loops_leaves_the_same_files_at_one_and_at_four_workers) {
    zavro_test::temp_dir one, four;
    copy_example(one);
    copy_example(four);
    const auto serial = run_in(one, "-c calibrate.sce -workers 1");
    const auto side_by_side = run_in(four, "-c calibrate.sce -workers 4");
    ASSERT_EQ(serial.status, 0) << serial.output;
    ASSERT_EQ(side_by_side.status, 0) << side_by_side.output;
    EXPECT_NE(serial.output.find("Evolution Loop Number 5"), std::string::npos) << serial.output;
    const auto serial_files = files_of(one);
    const auto side_by_side_files = files_of(four);
    ASSERT_EQ(serial_files.size(), side_by_side_files.size());
    for (const auto& [name, bytes] : serial_files) {
        const auto other = side_by_side_files.find(name);
        ASSERT_NE(other, side_by_side_files.end()) << name;
        EXPECT_TRUE(bytes == other->second) << name;
    }
    EXPECT_EQ(run_lines(serial.output), run_lines(side_by_side.output));
    EXPECT_EQ(run_lines(side_by_side.output).size(), 62u);
    EXPECT_TRUE(worker_files_left(four).empty());
}

// A worker killed in the middle of its model run (as a crash would end it)
// fails that run alone: it is logged as not simulated, the calibration goes
// on with the other runs and ends normally. SIGKILL, which no handler can
// take: a sanitizer's handler of a SIGSEGV sent from outside may hang when
// the signal lands inside its own allocator.
TEST(calibration_workers, a_worker_that_dies_fails_only_its_own_run) {
    zavro_test::temp_dir dir;
    copy_example(dir);
    // Runs ten times as long: the kill lands while the first worker's run
    // goes on, not after it has given its results.
    std::string project = zavro_test::read_file(dir / "calibrate.prj");
    const std::size_t at = project.find("TOT_TIME         240");
    ASSERT_NE(at, std::string::npos);
    project.replace(at, 20, "TOT_TIME         2400");
    zavro_test::write_file(dir / "calibrate.prj", project);
    const auto run = zavro_test::run_command(
        "cd '" + dir.path().string() + "' && { '" + ZAVRO_EXE +
        "' -m6 calibrate.mc -seed 3 -workers 2 > out.txt 2>&1 & pid=$!; i=0; w=; "
        "while [ -z \"$w\" ] && [ $i -lt 600 ]; do w=$(pgrep -P $pid | head -n 1); sleep 0.02; i=$((i+1)); done; "
        "kill -KILL $w; wait $pid; echo status=$?; }");
    const std::string out = zavro_test::read_file(dir / "out.txt");
    EXPECT_NE(run.output.find("status=0"), std::string::npos) << run.output << out;
    EXPECT_NE(out.find("ended by signal SIGKILL before it gave its results; it scores as not simulated"),
              std::string::npos)
        << out;
    const auto log = zavro_test::lines_of(zavro_test::read_file(dir / "0000_log_file_p0.log"));
    ASSERT_EQ(log.size(), 7u);  // the header and every run, the failed one included
    int not_simulated = 0;
    for (const std::string& line : log) not_simulated += line.rfind("999999.99", 0) == 0 ? 1 : 0;
    EXPECT_EQ(not_simulated, 1);
    EXPECT_TRUE(fs::exists(dir / "0000_best.out"));
    EXPECT_TRUE(worker_files_left(dir).empty());
}

// An interrupt reaches the workers through the calibration: the runs
// completed before it are logged whole, the best set of those is written, no
// worker's file is left, and the status is the signal's.
TEST(calibration_workers, an_interrupt_stops_the_workers_and_leaves_complete_files) {
    zavro_test::temp_dir dir;
    copy_example(dir);
    const auto run = zavro_test::run_command(
        "cd '" + dir.path().string() + "' && { env --default-signal=INT '" + ZAVRO_EXE +
        "' -m40 calibrate.mc -seed 5 -workers 3 > out.txt 2>&1 & pid=$!; i=0; "
        "while ! grep -q 'calibration run 2:' out.txt 2>/dev/null && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); "
        "done; kill -INT $pid; wait $pid; echo status=$?; }");
    const std::string out = zavro_test::read_file(dir / "out.txt");
    EXPECT_NE(run.output.find("status=130"), std::string::npos) << run.output << out;
    const std::size_t at = out.find("Interrupted by SIGINT after ");
    ASSERT_NE(at, std::string::npos) << out;
    const int completed = std::stoi(out.substr(at + 28));
    EXPECT_GE(completed, 2);
    EXPECT_LT(completed, 40);
    const auto log = zavro_test::lines_of(zavro_test::read_file(dir / "0000_log_file_p0.log"));
    EXPECT_EQ(log.size(), static_cast<std::size_t>(completed) + 1);
    for (const std::string& line : log) EXPECT_EQ(line.back(), '\t');  // no row cut short
    EXPECT_EQ(zavro_test::lines_of(zavro_test::read_file(dir / "0000_results_all.out")).size(),
              static_cast<std::size_t>(completed) + 1);
    EXPECT_TRUE(fs::exists(dir / "0000_best.out"));
    EXPECT_TRUE(worker_files_left(dir).empty());
}

// A search of three parameters on the example's storm: the roughness and the
// saturated conductivity of each soil, the soils' derivatives by three-point
// parabolas, the roughness's by forward differences; no post-run command, so
// the Jacobian's runs may stand side by side. `passes` bounds the search;
// `lambdas` is the control line RLAMBDA1 RLAMFAC PHIRATSUF PHIREDLAM NUMLAM,
// `method` the line lm_method slm_full_update slm_full_update_ratio
// slm_cyclic_columns endpoint_distance.
void write_three_parameter_search(const zavro_test::temp_dir& dir, int passes,
                                  const std::string& lambdas = "5.0 2.0 0.3 0.03 10",
                                  const std::string& method = "0 0 1.5 1 0.05") {
    std::string soils = zavro_test::read_file(dir / "soils.cmt");
    for (const auto& [from, to] : {std::pair<std::string, std::string>{" 1.09 ", " [ks1] "}, {" 0.34 ", " [ks2] "}}) {
        const std::size_t at = soils.find(from);
        ASSERT_NE(at, std::string::npos);
        soils.replace(at, from.size(), to);
    }
    zavro_test::write_file(dir / "soils3.cmt", soils);
    std::string project = zavro_test::read_file(dir / "estimate.prj");
    project.replace(project.find("soils.cmt"), 9, "soils3.cmt");
    zavro_test::write_file(dir / "three.prj", project);
    zavro_test::write_file(dir / "three.pst",
                           "pcf\n* control data\nrestart estimation\n3 7 2 0 1\n0 1 single point 1 0 0\n" +
                               lambdas + "\n3.0 3.0 0.001\n0 0.1 aui\n" + std::to_string(passes) +
                               " 0.005 3 3 0.005 3\n1 1 1\n" + method + " three.prj\n"
                               "* parameter groups\nrough relative 0.01 0.0 switch 2.0 parabolic\n"
                               "soil relative 0.01 0.0 always_3 2.0 parabolic\n"
                               "* parameter data\nn_ov log factor 0.15 0.01 0.5 rough 1.0 0.0 1\n"
                               "ks1 log factor 1.09 0.1 10 soil 1.0 0.0 1\n"
                               "ks2 log factor 0.34 0.05 5 soil 1.0 0.0 1\n"
                               "* observation groups\nflow\n* observation data\n"
                               "q30 0.527 1.0 flow\nq45 4.856 1.0 flow\nq60 16.185 1.0 flow\n"
                               "q75 14.813 1.0 flow\nq90 7.074 1.0 flow\nq105 3.085 1.0 flow\n"
                               "q120 1.426 1.0 flow\n* model command line\nnone none\n"
                               "* model input/output\nestimate.ins estimate.otl\n* prior information\n");
}

// The local search's Jacobian runs made in this process and by four workers:
// the console, the record, sensitivity, parameter and Jacobian files, the
// values file and the model outputs left are the same bytes, and no worker's
// file is left. The run-time log differs only in its times: a line per run.
TEST(calibration_workers, local_search_writes_the_same_bytes_at_one_and_at_four_workers) {
    zavro_test::temp_dir one, four;
    for (const auto* dir : {&one, &four}) {
        copy_example(*dir);
        write_three_parameter_search(*dir, 2);
    }
    const auto serial = run_in(one, "-slm three.pst -workers 1");
    const auto side_by_side = run_in(four, "-slm three.pst -workers 4");
    ASSERT_EQ(serial.status, 0) << serial.output;
    ASSERT_EQ(side_by_side.status, 0) << side_by_side.output;
    EXPECT_EQ(serial.output, side_by_side.output);
    // Forward differences for the roughness, three-point for the soils.
    EXPECT_NE(serial.output.find("Calculating Jacobian matrix: running model 5 times"), std::string::npos)
        << serial.output;
    for (const char* name : {"three.rec", "three.sen", "three.par", "three.mtt", "jac.txt", "values.in",
                             "estimate.otl", "estimate.sum"})
        EXPECT_EQ(zavro_test::read_file(one / name), zavro_test::read_file(four / name)) << name;
    EXPECT_EQ(zavro_test::lines_of(zavro_test::read_file(one / "out_time.out")).size(),
              zavro_test::lines_of(zavro_test::read_file(four / "out_time.out")).size());
    EXPECT_FALSE(fs::exists(four / "three.rst"));
    EXPECT_TRUE(worker_files_left(four).empty());
}

// The lambdas of the trials of each pass, in order, as the console gives
// them (a pass begins with its Jacobian).
std::vector<std::vector<double>> lambdas_by_pass(const std::string& output) {
    std::vector<std::vector<double>> passes;
    for (const std::string& line : zavro_test::lines_of(output)) {
        if (line.rfind("Calculating Jacobian matrix", 0) == 0) passes.emplace_back();
        if (line.rfind("\tLambda = ", 0) == 0 && !passes.empty()) passes.back().push_back(std::stod(line.substr(10)));
    }
    return passes;
}

// The lambda trials of a pass run side by side with the guesses of the
// trials after them (one candidate for the second trial, two for each later
// one), and a search keeps only the runs a search one run after another
// makes. Each case steers the search through a path the guesses must follow,
// which the serial console shows: passes of several trials and passes ended
// by their first trial (PHIRATSUF); a second trial worse than the first
// (lambda turns upwards); the secant method, whose Broyden updates after
// each trial from the second pass on leave nothing to guess; and the
// trajectory-repulsion search, which shares the lambda search. The console
// and every file are the same bytes at one, two and four workers, and no
// worker's file is left.
TEST(calibration_workers, local_search_lambda_trials_write_the_same_bytes_at_one_two_and_four_workers) {
    using pass_lambdas = std::vector<std::vector<double>>;
    struct search_case {
        const char* name;
        const char* mode;
        int passes;
        const char* lambdas;  // RLAMBDA1 RLAMFAC PHIRATSUF PHIREDLAM NUMLAM
        const char* method;   // lm_method slm_full_update slm_full_update_ratio slm_cyclic_columns endpoint_distance
        bool (*took_path)(const pass_lambdas&);
    };
    const search_case cases[] = {
        {"several trials, then passes ended by their first trial", "-slm", 3, "5.0 2.0 0.3 0.03 10",
         "0 0 1.5 1 0.05",
         [](const pass_lambdas& p) {
             return p.size() == 3 && p[0].size() >= 3 && p[1].size() == 1 && p[2].size() == 1;
         }},
        {"second trial worse: lambda turns upwards", "-slm", 2, "0.05 4.0 0.0 0.03 10", "0 0 1.5 1 0.05",
         [](const pass_lambdas& p) {
             return !p.empty() && p[0].size() >= 4 && p[0][1] < p[0][0] && p[0][2] > p[0][0] && p[0][3] > p[0][2];
         }},
        {"secant method", "-slm", 3, "0.05 4.0 0.0 0.03 10", "1 0 1.5 1 0.05",
         [](const pass_lambdas& p) { return p.size() == 3 && p[1].size() >= 3 && p[2].size() >= 3; }},
        {"trajectory repulsion", "-tr", 2, "0.05 4.0 0.0 0.03 10", "0 0 1.5 1 0.05",
         [](const pass_lambdas& p) {
             std::size_t trials = 0;
             for (const auto& pass : p) trials += pass.size();
             return trials >= 4;
         }},
    };
    for (const search_case& c : cases) {
        zavro_test::temp_dir one, two, four;
        for (const auto* dir : {&one, &two, &four}) {
            copy_example(*dir);
            write_three_parameter_search(*dir, c.passes, c.lambdas, c.method);
            // Seed 11: start points from which the local searches move.
            zavro_test::write_file(*dir / "tr.in", "Y 11 3 2 1 0.01\n");
        }
        const std::string arguments = std::string(c.mode) + " three.pst -workers ";
        const auto serial = run_in(one, arguments + "1");
        ASSERT_EQ(serial.status, 0) << c.name << "\n" << serial.output;
        EXPECT_TRUE(c.took_path(lambdas_by_pass(serial.output))) << c.name << "\n" << serial.output;
        for (const auto& [dir, workers] : {std::pair{&two, "2"}, std::pair{&four, "4"}}) {
            const std::string label = std::string(c.name) + " at " + workers + " workers";
            const auto side_by_side = run_in(*dir, arguments + workers);
            ASSERT_EQ(side_by_side.status, 0) << label << "\n" << side_by_side.output;
            EXPECT_EQ(serial.output, side_by_side.output) << label;
            expect_same_files(one, *dir, label);
            EXPECT_EQ(zavro_test::lines_of(zavro_test::read_file(one / "out_time.out")).size(),
                      zavro_test::lines_of(zavro_test::read_file(*dir / "out_time.out")).size())
                << label;
            EXPECT_TRUE(worker_files_left(*dir).empty()) << label;
        }
    }
}

// A worker killed in the middle of a Jacobian run (as a crash would end it)
// fails that run as a model run that stopped with an error: the Jacobian is
// not complete, the search ends with its message and status 1, and no
// worker's file is left.
TEST(calibration_workers, a_search_worker_that_dies_fails_its_run_as_a_failed_model_run) {
    zavro_test::temp_dir dir;
    copy_example(dir);
    write_three_parameter_search(dir, 2);
    // Runs ten times as long: the kill lands while the worker's run goes on.
    std::string project = zavro_test::read_file(dir / "three.prj");
    const std::size_t at = project.find("TOT_TIME         240");
    ASSERT_NE(at, std::string::npos);
    project.replace(at, 20, "TOT_TIME         2400");
    zavro_test::write_file(dir / "three.prj", project);
    const auto run = zavro_test::run_command(
        "cd '" + dir.path().string() + "' && { '" + ZAVRO_EXE +
        "' -slm three.pst -workers 2 > out.txt 2>&1 & pid=$!; i=0; w=; "
        "while [ -z \"$w\" ] && [ $i -lt 1500 ]; do w=$(pgrep -P $pid | head -n 1); sleep 0.02; i=$((i+1)); done; "
        "kill -KILL $w; wait $pid; echo status=$?; }");
    const std::string out = zavro_test::read_file(dir / "out.txt");
    EXPECT_NE(run.output.find("status=1"), std::string::npos) << run.output << out;
    EXPECT_NE(out.find("ended by signal SIGKILL before it gave its results"), std::string::npos) << out;
    EXPECT_NE(out.find("the Jacobian is not complete"), std::string::npos) << out;
    EXPECT_NE(out.find("Error: the Jacobian of pass 1 could not be computed; the search ends."), std::string::npos)
        << out;
    EXPECT_TRUE(worker_files_left(dir).empty());
}

// The two switches take a whole number and fit only the modes that use them;
// a refusal runs nothing.
TEST(calibration_workers, worker_and_seed_switches_refuse_what_they_cannot_use) {
    zavro_test::temp_dir dir;
    copy_example(dir);
    struct refusal {
        const char* arguments;
        const char* said;
    };
    for (const refusal& c : {refusal{"-m2 calibrate.mc -workers 0", "-workers takes a count"},
                             refusal{"-m2 calibrate.mc -workers", "-workers takes a count"},
                             refusal{"-m2 calibrate.mc -workers 2x", "-workers takes a count"},
                             refusal{"-m2 calibrate.mc -seed -1", "-seed takes a whole number"},
                             refusal{"-workers 2 calibrate.prj", "-workers is for a calibration or a parameter"},
                             refusal{"-b2 calibrate.prj -workers 2", "-workers is for a calibration or a parameter"},
                             refusal{"-c calibrate.sce -seed 4", "-seed is for a Monte Carlo calibration"}}) {
        const auto run = run_in(dir, c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << c.arguments << "\n" << run.output;
        EXPECT_FALSE(fs::exists(dir / "0000_log_file_p0.log")) << c.arguments;
        EXPECT_FALSE(fs::exists(dir / "calibrate.sum")) << c.arguments;
    }
}
