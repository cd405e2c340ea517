// Calibration model runs made side by side by worker processes: whatever the
// worker count, a search with the same seed and inputs writes the same bytes
// into every results, record and best-parameter file, and leaves the last
// run's outputs under the names runs one after another leave. A worker that
// dies fails only its own run; an interrupt leaves complete files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";

void copy_example(const fs::path& dir) {
    fs::copy(example / "maps", dir / "maps", fs::copy_options::recursive);
    for (const char* name : {"soils.cmt", "calibrate.prj", "calibrate.mc", "calibrate.sce", "roughness.par",
                             "observed.obs", "estimate.prj", "estimate.pst", "estimate.ins"})
        fs::copy(example / name, dir / name);
}
void copy_example(const zavro_test::temp_dir& dir) { copy_example(dir.path()); }

zavro_test::command_result run_in(const zavro_test::temp_dir& dir, const std::string& arguments) {
    return zavro_test::run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE + "' " + arguments +
                                   " 2>&1");
}

// Every file below `dir` whose name holds a worker's run number (five
// digits or more and '_'), which no search may leave behind.
std::vector<std::string> worker_files_left(const zavro_test::temp_dir& dir) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // Workers' runs carry five digits or more (a search made beside
        // others, and its workers, more than five).
        const std::size_t digits = name.find_first_not_of("0123456789");
        if (digits >= 5 && digits != std::string::npos && name[digits] == '_') left.push_back(name);
    }
    return left;
}

// The console lines of the calibration's runs, in order, without the time taken.
// The console without the lines that say where a calibration stands: their
// times differ from run to run.
std::string without_progress(const std::string& output) {
    std::string kept;
    for (const std::string& line : zavro_test::lines_of(output)) {
        bool progress = false;
        for (const char* start : {"calibration run ", "multistart: ", "trajectory repulsion: ", "MLSL: "})
            progress = progress || line.rfind(start, 0) == 0;
        if (!progress) kept += line + "\n";
    }
    return kept;
}

std::vector<std::string> run_lines(const std::string& output) {
    std::vector<std::string> lines;
    for (const std::string& line : zavro_test::lines_of(output))
        if (line.rfind("calibration run ", 0) == 0)
            lines.push_back(line.substr(0, line.find(',', line.find("best so far"))));  // without the times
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

// The same files, by name, with the same bytes.
void expect_same_files(const std::map<std::string, std::string>& serial,
                       const std::map<std::string, std::string>& side_by_side) {
    for (const auto& [name, bytes] : serial) {
        const auto other = side_by_side.find(name);
        if (other == side_by_side.end()) {
            ADD_FAILURE() << name << " is missing";
            continue;
        }
        EXPECT_TRUE(bytes == other->second) << name;
    }
    for (const auto& [name, bytes] : side_by_side)
        EXPECT_TRUE(serial.count(name) == 1) << name << " is left in addition";
}

// The files of two folders are the same: the same names, the same bytes.
void expect_same_files(const zavro_test::temp_dir& expected, const zavro_test::temp_dir& actual,
                       const std::string& label) {
    SCOPED_TRACE(label);
    expect_same_files(files_of(expected), files_of(actual));
}

// A project with an OUTPUT_FOLDER: its runs write there, and the
// calibration's own files (log, results, best set) stay beside its control
// file whether the runs are made in its process or by workers; every file is
// the same at one and at two workers.
TEST(calibration_workers, monte_carlo_keeps_its_files_beside_its_control_file_when_the_runs_write_elsewhere) {
    zavro_test::temp_dir one, two;
    for (const auto* dir : {&one, &two}) {
        copy_example(*dir);
        fs::create_directory(*dir / "out");
        std::string project = zavro_test::read_file(*dir / "calibrate.prj");
        project.insert(project.find('\n') + 1, "OUTPUT_FOLDER out\n");
        zavro_test::write_file(*dir / "calibrate.prj", project);
    }
    ASSERT_EQ(run_in(one, "-m3 calibrate.mc -seed 2 -workers 1").status, 0);
    ASSERT_EQ(run_in(two, "-m3 calibrate.mc -seed 2 -workers 2").status, 0);
    for (const char* name : {"0000_log_file_p0.log", "0000_results_all.out", "0000_best.out"}) {
        EXPECT_TRUE(fs::exists(one / name)) << name;
        EXPECT_FALSE(fs::exists(one / "out" / name)) << name;
    }
    EXPECT_TRUE(fs::exists(one / "out" / "0000_calibrate.sum"));
    EXPECT_EQ(files_of(one), files_of(two));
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
    EXPECT_EQ(run_lines(side_by_side.output).size(), 59u);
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

// The workers' messages wait in a folder under TMPDIR until each run's turn:
// removed during the calibration, they were lost without a word. The
// calibration says so, naming the folder, on the console and in its
// observation log, and goes on.
TEST(calibration_workers, lost_worker_messages_are_said_on_the_console_and_in_the_calibration_files) {
    zavro_test::temp_dir dir;
    copy_example(dir);
    std::string project = zavro_test::read_file(dir / "calibrate.prj");
    const std::size_t at = project.find("TOT_TIME         240");
    ASSERT_NE(at, std::string::npos);
    project.replace(at, 20, "TOT_TIME         2400");
    zavro_test::write_file(dir / "calibrate.prj", project);
    fs::create_directory(dir / "tmp");
    const auto run = zavro_test::run_command(
        "cd '" + dir.path().string() + "' && { TMPDIR=\"$PWD/tmp\" '" + ZAVRO_EXE +
        "' -m3 calibrate.mc -seed 3 -workers 2 > out.txt 2>&1 & pid=$!; "
        "while kill -0 $pid 2>/dev/null; do rm -rf tmp/zavro-workers-*; sleep 0.02; done; wait $pid; "
        "echo status=$?; }");
    const std::string out = zavro_test::read_file(dir / "out.txt");
    EXPECT_NE(run.output.find("status=0"), std::string::npos) << run.output << out;
    const std::string said = "Warning: the messages of this model run (why it failed, when it did) were lost in the "
                             "folder " + (dir / "tmp").string() + "/zavro-workers-";
    EXPECT_NE(out.find(said), std::string::npos) << out;
    EXPECT_NE(zavro_test::read_file(dir / "0000_0_obs.log").find(said), std::string::npos);
    EXPECT_EQ(zavro_test::lines_of(zavro_test::read_file(dir / "0000_log_file_p0.log")).size(), 4u);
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
        "while ! grep -q 'calibration run 2 of' out.txt 2>/dev/null && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); "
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

// A trial whose saturated conductivity is negative is refused by the mapping
// table, after its summary was opened: a run stopped in its set-up replaces
// no file, so the summary, hydrograph and optimisation file left are an
// earlier run's, and so they are when the run was made by a worker. Every file
// the calibration leaves is the same at one and at four workers.
TEST(calibration_workers, a_trial_refused_at_set_up_keeps_the_earlier_files_at_any_worker_count) {
    zavro_test::temp_dir one, four;
    for (const auto* dir : {&one, &four}) {
        copy_example(*dir);
        std::string soils = zavro_test::read_file(*dir / "soils.cmt");
        soils.replace(soils.find(" 1.09 "), 6, " [KS] ");
        zavro_test::write_file(*dir / "soils_ks.cmt", soils);
        std::string project = zavro_test::read_file(*dir / "calibrate.prj");
        project.replace(project.find("soils.cmt"), 9, "soils_ks.cmt");
        // The roughness is fixed, in the card and in the comment that names it.
        for (std::size_t at; (at = project.find("[ROUGH]")) != std::string::npos;) project.replace(at, 7, "0.05");
        zavro_test::write_file(*dir / "ks.prj", project);
        zavro_test::write_file(*dir / "ks.par", "1\n[KS] \"%6.4lf\"\n");
        zavro_test::write_file(*dir / "ks.mc", "ks.prj\nks.par\nobserved.obs\n1\n-1.0 2.0\n");
    }
    const auto serial = run_in(one, "-m8 ks.mc -seed 6 -workers 1");
    const auto side_by_side = run_in(four, "-m8 ks.mc -seed 6 -workers 4");
    ASSERT_EQ(serial.status, 0) << serial.output;
    ASSERT_EQ(side_by_side.status, 0) << side_by_side.output;
    // The draws of seed 6 make scored runs and refused ones, the last refused
    // and the one before it scored.
    const auto log = zavro_test::lines_of(zavro_test::read_file(one / "0000_log_file_p0.log"));
    ASSERT_EQ(log.size(), 9u);
    EXPECT_NE(log[7].rfind("999999.99", 0), 0u) << log[7];
    EXPECT_EQ(log[8].rfind("999999.99", 0), 0u) << log[8];
    EXPECT_NE(serial.output.find("the saturated hydraulic conductivity -"), std::string::npos);
    EXPECT_EQ(zavro_test::read_file(one / "0000_calibrate.sum").find("Error"), std::string::npos);
    const auto serial_files = files_of(one);
    const auto side_by_side_files = files_of(four);
    ASSERT_EQ(serial_files.size(), side_by_side_files.size());
    for (const auto& [name, bytes] : serial_files) {
        const auto other = side_by_side_files.find(name);
        ASSERT_NE(other, side_by_side_files.end()) << name;
        EXPECT_TRUE(bytes == other->second) << name;
    }
    EXPECT_EQ(run_lines(serial.output), run_lines(side_by_side.output));
    EXPECT_TRUE(worker_files_left(four).empty());
}

// A search of three parameters on the example's storm: the roughness and the
// saturated conductivity of each soil, the soils' derivatives by three-point
// parabolas, the roughness's by forward differences; no post-run command, so
// the Jacobian's runs may stand side by side. `passes` bounds the search;
// `lambdas` is the control line RLAMBDA1 RLAMFAC PHIRATSUF PHIREDLAM NUMLAM,
// `method` the line lm_method slm_full_update slm_full_update_ratio
// slm_cyclic_columns endpoint_distance; `fixed` more parameters, which no run
// reads, lengthen every values line.
void write_three_parameter_search(const zavro_test::temp_dir& dir, int passes,
                                  const std::string& lambdas = "5.0 2.0 0.3 0.03 10",
                                  const std::string& method = "0 0 1.5 1 0.05", int fixed = 0) {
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
    std::string fixed_lines;
    for (int k = 1; k <= fixed; ++k)
        fixed_lines.append("f").append(std::to_string(k)).append(" fixed factor 1.0 0.5 2.0 rough 1.0 0.0 1\n");
    zavro_test::write_file(dir / "three.pst",
                           "pcf\n* control data\nrestart estimation\n" + std::to_string(3 + fixed) +
                               " 7 2 0 1\n0 1 single point 1 0 0\n" + lambdas + "\n3.0 3.0 0.001\n0 0.1 aui\n" +
                               std::to_string(passes) + " 0.005 3 3 0.005 3\n1 1 1\n" + method + " three.prj\n"
                               "* parameter groups\nrough relative 0.01 0.0 switch 2.0 parabolic\n"
                               "soil relative 0.01 0.0 always_3 2.0 parabolic\n"
                               "* parameter data\nn_ov log factor 0.15 0.01 0.5 rough 1.0 0.0 1\n"
                               "ks1 log factor 1.09 0.1 10 soil 1.0 0.0 1\n"
                               "ks2 log factor 0.34 0.05 5 soil 1.0 0.0 1\n" +
                               fixed_lines +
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
    EXPECT_EQ(without_progress(serial.output), without_progress(side_by_side.output));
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

// A values line longer than one word of a command line may be (128 kB): 12,000
// fixed parameters besides the three make it some 180 kB. The Jacobian's runs
// made by two workers give the serial search's console and files.
TEST(calibration_workers, a_values_line_longer_than_a_command_line_holds_runs_side_by_side) {
    zavro_test::temp_dir one, two;
    for (const auto* dir : {&one, &two}) {
        copy_example(*dir);
        write_three_parameter_search(*dir, 1, "5.0 2.0 0.3 0.03 10", "0 0 1.5 1 0.05", 12000);
    }
    const auto serial = run_in(one, "-slm three.pst -workers 1");
    const auto side_by_side = run_in(two, "-slm three.pst -workers 2");
    ASSERT_EQ(serial.status, 0) << serial.output.substr(0, 3000);
    ASSERT_EQ(side_by_side.status, 0) << side_by_side.output.substr(0, 3000);
    EXPECT_GT(fs::file_size(one / "values.in"), 128u * 1024u);
    EXPECT_TRUE(serial.output == side_by_side.output);
    for (const char* name : {"three.rec", "three.sen", "three.par", "jac.txt", "values.in", "estimate.otl",
                             "estimate.sum"})
        EXPECT_TRUE(zavro_test::read_file(one / name) == zavro_test::read_file(two / name)) << name;
    EXPECT_TRUE(worker_files_left(two).empty());
}

// The example's search given a post-run command ("true") makes its runs one
// after another whatever the worker count. Asked for two
// workers it says so in one line at its start and its console is otherwise
// the serial one; without -workers the console does not change.
TEST(calibration_workers, a_search_says_when_its_post_run_command_leaves_the_workers_asked_for_idle) {
    const std::string said = "The control file names a post-run command (true), which may write files that every "
                             "run shares: the model runs are made one after another.\n";
    const auto search_in = [](const zavro_test::temp_dir& dir, const std::string& workers) {
        copy_example(dir);
        std::string control = zavro_test::read_file(dir / "estimate.pst");
        control.replace(control.find("\n20 0.005 "), 10, "\n2 0.005 ");  // two passes
        const std::size_t command = control.find("* model command line\n") + 21;
        control.replace(command, control.find('\n', command) - command, "none true");
        zavro_test::write_file(dir / "estimate.pst", control);
        return run_in(dir, "-slm estimate.pst" + workers);
    };
    zavro_test::temp_dir serial_dir;
    const auto serial = search_in(serial_dir, " -workers 1");
    ASSERT_EQ(serial.status, 0) << serial.output;
    EXPECT_EQ(serial.output.find("post-run command"), std::string::npos);
    struct asked {
        const char* workers;
        bool says;
    };
    for (const asked c : {asked{"", false}, asked{" -workers 2", true}}) {
        zavro_test::temp_dir dir;
        const auto run = search_in(dir, c.workers);
        ASSERT_EQ(run.status, 0) << c.workers << "\n" << run.output;
        std::string console = run.output;
        const std::size_t at = console.find(said);
        EXPECT_EQ(at != std::string::npos, c.says) << c.workers << "\n" << console;
        if (at != std::string::npos) {
            console.erase(at, said.size());
            EXPECT_EQ(console.find(said), std::string::npos);  // once
            // Before the first model run.
            EXPECT_LT(at, run.output.find("Calculating Jacobian matrix"));
        }
        EXPECT_EQ(console, serial.output) << c.workers;
    }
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
using pass_lambdas = std::vector<std::vector<double>>;

struct lambda_search_case {
    const char* id;       // the test's name
    const char* name;
    const char* mode;
    int passes;
    const char* lambdas;  // RLAMBDA1 RLAMFAC PHIRATSUF PHIREDLAM NUMLAM
    const char* method;   // lm_method slm_full_update slm_full_update_ratio slm_cyclic_columns endpoint_distance
    bool (*took_path)(const pass_lambdas&);
};

const lambda_search_case lambda_search_cases[] = {
    {"several_trials_then_first_trial_passes", "several trials, then passes ended by their first trial", "-slm", 3,
     "5.0 2.0 0.3 0.03 10", "0 0 1.5 1 0.05",
     [](const pass_lambdas& p) {
         return p.size() == 3 && p[0].size() >= 3 && p[1].size() == 1 && p[2].size() == 1;
     }},
    {"lambda_turns_upwards", "second trial worse: lambda turns upwards", "-slm", 2, "0.05 4.0 0.0 0.03 10",
     "0 0 1.5 1 0.05",
     [](const pass_lambdas& p) {
         return !p.empty() && p[0].size() >= 4 && p[0][1] < p[0][0] && p[0][2] > p[0][0] && p[0][3] > p[0][2];
     }},
    {"secant_method", "secant method", "-slm", 3, "0.05 4.0 0.0 0.03 10", "1 0 1.5 1 0.05",
     [](const pass_lambdas& p) { return p.size() == 3 && p[1].size() >= 3 && p[2].size() >= 3; }},
    {"trajectory_repulsion", "trajectory repulsion", "-tr", 2, "0.05 4.0 0.0 0.03 10", "0 0 1.5 1 0.05",
     [](const pass_lambdas& p) {
         std::size_t trials = 0;
         for (const auto& pass : p) trials += pass.size();
         return trials >= 4;
     }},
};

void PrintTo(const lambda_search_case& c, std::ostream* out) { *out << c.name; }

// One case a test: each makes nine searches, which a sanitizer build runs
// slowly.
class lambda_trials_side_by_side : public ::testing::TestWithParam<lambda_search_case> {};

TEST_P(lambda_trials_side_by_side, write_the_same_bytes_at_one_two_and_four_workers) {
    const lambda_search_case& c = GetParam();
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
        EXPECT_EQ(without_progress(serial.output), without_progress(side_by_side.output)) << label;
        expect_same_files(one, *dir, label);
        EXPECT_EQ(zavro_test::lines_of(zavro_test::read_file(one / "out_time.out")).size(),
                  zavro_test::lines_of(zavro_test::read_file(*dir / "out_time.out")).size())
            << label;
        EXPECT_TRUE(worker_files_left(*dir).empty()) << label;
    }
}

INSTANTIATE_TEST_SUITE_P(calibration_workers, lambda_trials_side_by_side, ::testing::ValuesIn(lambda_search_cases),
                         [](const ::testing::TestParamInfo<lambda_search_case>& info) { return std::string(info.param.id); });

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

// Two calibrations in folders of their own whose project sends the outputs to
// one OUTPUT_FOLDER beside them: the first, its runs made by workers, holds
// that folder from its start, and the second is refused before it writes
// anything, naming the folder and the first's process, however many workers
// it was given.
TEST(calibration_workers, a_calibration_holds_an_output_folder_outside_its_own_folder) {
    zavro_test::temp_dir root;
    const fs::path shared = root / "out";
    for (const char* name : {"first", "second"}) {
        fs::create_directory(root / name);
        copy_example(root / name);
        std::string project = zavro_test::read_file(root / name / "calibrate.prj");
        // The first runs ten times as long: the second starts while it runs.
        if (std::string(name) == "first") project.replace(project.find("TOT_TIME         240"), 20, "TOT_TIME         2400");
        zavro_test::write_file(root / name / "calibrate.prj", project + "OUTPUT_FOLDER    " + shared.string() + "\n");
    }
    const zavro_test::file_snapshot before = zavro_test::snapshot_files(root / "second");
    const auto run = zavro_test::run_command(
        "cd '" + (root / "first").string() + "' && { '" + ZAVRO_EXE +
        "' -m4 calibrate.mc -seed 3 -workers 2 > out.txt 2>&1 & pid=$!; echo pid=$pid; i=0; "
        "while [ ! -e ../out/zavro.lock ] && [ $i -lt 600 ]; do sleep 0.02; i=$((i+1)); done; cd ../second; "
        "'" + ZAVRO_EXE + "' -m2 calibrate.mc -seed 3 -workers 2 > ../two.txt 2>&1; echo two=$?; "
        "'" + ZAVRO_EXE + "' -m2 calibrate.mc -seed 3 -workers 1 > ../one.txt 2>&1; echo one=$?; "
        "kill -TERM $pid; wait $pid; echo first=$?; }");
    const long pid = static_cast<long>(zavro_test::value_after(run.output, "pid="));
    const std::string refusal = "Error: Another run (process " + std::to_string(pid) +
                                ") is writing into the folder " + fs::canonical(shared).string() + "/:";
    for (const char* workers : {"two", "one"}) {
        EXPECT_NE(run.output.find(std::string(workers) + "=1"), std::string::npos) << workers << "\n" << run.output;
        const std::string console = zavro_test::read_file(root / (std::string(workers) + ".txt"));
        EXPECT_NE(console.find(refusal), std::string::npos) << workers << "\n" << console;
        EXPECT_EQ(console.find("calibration run 1 "), std::string::npos) << console;
    }
    EXPECT_NE(run.output.find("first=143"), std::string::npos) << run.output;
    EXPECT_TRUE(zavro_test::snapshot_files(root / "second") == before);
    EXPECT_FALSE(fs::exists(shared / "zavro.lock"));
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

// The sample runs of the three global searches stand side by side: drawn
// ahead, queued in workers, each taken in its sample's turn. The console and
// every file (records, seeds, sample values, case files, model outputs) are
// the same bytes at one, two and four workers, searches included (at two,
// two searches of the multistart run at once and a later one takes the
// workers of those that ended). A seeds file
// that ends at the third sample is reported after the first two ran, as one
// run after another reports it, however far the queue has read ahead.
TEST(calibration_workers, global_search_samples_write_the_same_bytes_at_one_two_and_four_workers) {
    struct search_case {
        const char* arguments;
        const char* input_name;
        const char* input;
        const char* seeds;  // RandomNumberSeeds.prn beforehand, or null
        int status;
        const char* said;   // on the console
    };
    const char* short_seeds =
        "Error: the seeds file RandomNumberSeeds.prn holds fewer seeds than the samples asked for.";
    for (const search_case& c :
         {search_case{"-ms three.pst", "ms.in", "2024 4\n", nullptr, 0, "Run record: case three"},
          // Two searches at four workers: each makes its Jacobian's runs and
          // its lambda trials side by side on two.
          search_case{"-ms three.pst", "ms.in", "2024 2\n", nullptr, 0, "Run record: case three"},
          search_case{"-tr three.pst", "tr.in", "Y 2024 4 2 1 0.01\n", nullptr, 0, "Run record: case three"},
          search_case{"-mlsl three.pst", "mlsl.in", "4 0.5 2.0 0.05 Y 2024 2 3 2 2 0.01\n", nullptr, 0,
                      "Run record: case three"},
          search_case{"-mlsl three.pst", "mlsl.in", "4 0.5 2.0 0.05 N 2024 2 3 2 2 0.01\n", "-5\n-77\n", 1,
                      short_seeds}}) {
        SCOPED_TRACE(std::string(c.arguments) + " " + c.input);
        zavro_test::temp_dir one, two, four;
        for (const auto* dir : {&one, &two, &four}) {
            copy_example(*dir);
            write_three_parameter_search(*dir, 1);
            zavro_test::write_file(*dir / c.input_name, c.input);
            if (c.seeds != nullptr) zavro_test::write_file(*dir / "RandomNumberSeeds.prn", c.seeds);
        }
        const auto serial = run_in(one, std::string(c.arguments) + " -workers 1");
        EXPECT_EQ(serial.status, c.status) << serial.output;
        EXPECT_NE(serial.output.find(c.said), std::string::npos) << serial.output;
        for (const auto& [dir, workers] : {std::pair{&two, "2"}, std::pair{&four, "4"}}) {
            SCOPED_TRACE(std::string("at ") + workers + " workers");
            const auto side_by_side = run_in(*dir, std::string(c.arguments) + " -workers " + workers);
            EXPECT_EQ(side_by_side.status, c.status) << side_by_side.output;
            EXPECT_EQ(without_progress(serial.output), without_progress(side_by_side.output));
            expect_same_files(files_of(one), files_of(*dir));
            EXPECT_TRUE(worker_files_left(*dir).empty());
        }
        if (c.seeds != nullptr) {  // the two samples with a seed ran, before the message
            const std::string before = serial.output.substr(0, serial.output.find(short_seeds));
            std::size_t records = 0;
            for (std::size_t p = 0; (p = before.find("Run record: case three", p)) != std::string::npos; ++p)
                ++records;
            EXPECT_EQ(records, 2u) << serial.output;
        }
    }
}

// A stop file that appears while the multistart's samples run side by side
// ends the tool in the turn of the sample that finds it: the runs queued
// past it are dropped unseen, and the files and the console are those of a
// search one run after another that the stop file ends at the same sample
// (there a post-run command writes the stop file after that sample's run,
// and keeps the runs in the search's process although four workers are
// asked for).
TEST(calibration_workers, a_stop_file_during_the_sampling_leaves_what_a_serial_search_leaves) {
    zavro_test::temp_dir one, four;
    for (const auto* dir : {&one, &four}) {
        copy_example(*dir);
        write_three_parameter_search(*dir, 1);
        zavro_test::write_file(*dir / "ms.in", "2024 12\n");
        // Runs five times as long: the stop file comes while the search waits
        // for a worker, long before that run's outputs are read.
        std::string project = zavro_test::read_file(*dir / "three.prj");
        const std::size_t at = project.find("TOT_TIME         240");
        ASSERT_NE(at, std::string::npos);
        project.replace(at, 20, "TOT_TIME         1200");
        zavro_test::write_file(*dir / "three.prj", project);
    }
    // The stop file is written once the fifth sample's values are out: the
    // first four runs have ended, and the fifth started only when the first
    // was taken.
    const auto run = zavro_test::run_command(
        "cd '" + four.path().string() + "' && { '" + ZAVRO_EXE +
        "' -ms three.pst -workers 4 > out.txt 2>&1 & pid=$!; i=0; "
        "while ! { [ -f parameters.prn ] && [ \"$(wc -l < parameters.prn)\" -ge 5 ]; } && [ $i -lt 6000 ]; do "
        "sleep 0.01; i=$((i+1)); done; echo 1 > pest.stp; wait $pid; echo status=$?; }");
    const std::string side_by_side = zavro_test::read_file(four / "out.txt");
    EXPECT_NE(run.output.find("status=0"), std::string::npos) << run.output << side_by_side;
    const std::string note = "The multistart was stopped through the stop file pest.stp after pre-inversion run ";
    const std::size_t at = side_by_side.find(note);
    ASSERT_NE(at, std::string::npos) << side_by_side;
    const int stopped_after = std::stoi(side_by_side.substr(at + note.size()));
    ASSERT_GE(stopped_after, 5);
    ASSERT_LT(stopped_after, 12) << "the samples ran to their end before the stop file came";
    // The sample's run found it, as the post-run command below makes it find it.
    ASSERT_NE(side_by_side.find("The search was stopped through the stop file pest.stp"), std::string::npos)
        << side_by_side;

    std::string control = zavro_test::read_file(one / "three.pst");
    control.replace(control.find("none none"), 9, "none ./stop.sh");
    zavro_test::write_file(one / "three.pst", control);
    zavro_test::write_file(one / "stop.sh", "#!/bin/sh\nn=$(( $(cat runs.txt 2>/dev/null || echo 0) + 1 ))\n"
                                            "echo $n > runs.txt\n[ $n -eq " +
                                                std::to_string(stopped_after) + " ] && echo 1 > pest.stp\nexit 0\n");
    fs::permissions(one / "stop.sh", fs::perms::owner_exec, fs::perm_options::add);
    const auto serial = run_in(one, "-ms three.pst -workers 4");
    EXPECT_EQ(serial.status, 0) << serial.output;

    // The serial search says once why it leaves the workers asked for idle.
    std::string serial_console = serial.output;
    const std::string idle = "The control file names a post-run command (./stop.sh), which may write files that "
                             "every run shares: the model runs are made one after another.\n";
    const std::size_t said = serial_console.find(idle);
    ASSERT_NE(said, std::string::npos) << serial_console;
    serial_console.erase(said, idle.size());
    for (std::size_t p = 0; (p = serial_console.find("./stop.sh", p)) != std::string::npos;)
        serial_console.replace(p, 9, "none");
    EXPECT_EQ(without_progress(serial_console), without_progress(side_by_side));
    auto serial_files = files_of(one);
    auto side_by_side_files = files_of(four);
    for (const char* own : {"three.pst", "stop.sh", "runs.txt"}) serial_files.erase(own);
    for (const char* own : {"three.pst", "out.txt"}) side_by_side_files.erase(own);
    expect_same_files(serial_files, side_by_side_files);
    EXPECT_EQ(zavro_test::lines_of(zavro_test::read_file(four / "parameters.prn")).size(),
              static_cast<std::size_t>(stopped_after));
    EXPECT_TRUE(worker_files_left(four).empty());
}

// Ctrl-C while a sample's model run goes on, in the search's process or in a
// worker: the run's outputs are never read, so its row says the run failed
// instead of repeating the objective functions of the sample before it; the
// rows before it are whole, and the sample files end at that sample.
TEST(calibration_workers, an_interrupted_sample_run_is_a_failed_run_not_the_last_samples_result) {
    for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(workers);
        zavro_test::temp_dir dir;
        copy_example(dir);
        write_three_parameter_search(dir, 1);
        zavro_test::write_file(dir / "ms.in", "2024 12\n");
        // Runs ten times as long: the interrupt lands inside a run.
        std::string project = zavro_test::read_file(dir / "three.prj");
        const std::size_t at = project.find("TOT_TIME         240");
        ASSERT_NE(at, std::string::npos);
        project.replace(at, 20, "TOT_TIME         2400");
        zavro_test::write_file(dir / "three.prj", project);
        const auto run = zavro_test::run_command(
            "cd '" + dir.path().string() + "' && { env --default-signal=INT '" + ZAVRO_EXE +
            "' -ms three.pst -workers " + workers +
            " > out.txt 2>&1 & pid=$!; i=0; "
            "while ! { [ -f parameters.prn ] && [ \"$(wc -l < parameters.prn)\" -ge 2 ]; } && [ $i -lt 6000 ]; do "
            "sleep 0.01; i=$((i+1)); done; sleep 0.2; kill -INT $pid; wait $pid; echo status=$?; }");
        const std::string out = zavro_test::read_file(dir / "out.txt");
        EXPECT_NE(run.output.find("status=130"), std::string::npos) << run.output << out;
        // With four workers the first four runs end together, and the
        // interrupt lands in a later sample's run.
        const std::string note = "The multistart was interrupted by SIGINT after pre-inversion run ";
        const std::size_t said = out.find(note);
        ASSERT_NE(said, std::string::npos) << out;
        const int interrupted = std::stoi(out.substr(said + note.size()));
        ASSERT_GE(interrupted, 2);
        ASSERT_LT(interrupted, 12);
        EXPECT_EQ(out.find("failed: its objective functions count as infinite"), std::string::npos) << out;
        const auto record = zavro_test::lines_of(zavro_test::read_file(dir / "slm_mub_ms1.rec"));
        // Line 8 holds the column heads, lines 9 on the samples.
        const std::size_t last = 8 + static_cast<std::size_t>(interrupted);
        ASSERT_GT(record.size(), last);
        for (std::size_t line = 9; line < last; ++line) EXPECT_EQ(record[line].find("inf"), std::string::npos);
        // The interrupt lands inside a run but for a moment between runs (a
        // slow machine, a sanitizer build): then the last row is that whole
        // run's own.
        const std::string failed_end = "\tinf\tinf\tthe model run failed";
        const bool cut_short = record[last].size() >= failed_end.size() &&
                               record[last].substr(record[last].size() - failed_end.size()) == failed_end;
        if (!cut_short) {
            EXPECT_EQ(record[last].find("inf"), std::string::npos) << record[last];
        }
        for (const char* name : {"parameters.prn", "RandomNumberSeeds.prn"})
            EXPECT_EQ(zavro_test::lines_of(zavro_test::read_file(dir / name)).size(),
                      static_cast<std::size_t>(interrupted))
                << name;
        EXPECT_TRUE(worker_files_left(dir).empty());
    }
}

// Without a folder for what the searches side by side hold until their
// turn (TMPDIR names no folder), the multistart says so and makes its
// searches itself: the files are those of a multistart at one worker.
TEST(calibration_workers, multistart_without_a_temporary_folder_makes_its_searches_one_after_another) {
    zavro_test::temp_dir one, four;
    for (const auto* dir : {&one, &four}) {
        copy_example(*dir);
        write_three_parameter_search(*dir, 1);
        zavro_test::write_file(*dir / "ms.in", "2024 3\n");
    }
    const auto serial = run_in(one, "-ms three.pst -workers 1");
    const auto fallback = zavro_test::run_command("cd '" + four.path().string() + "' && TMPDIR=/no/such/folder '" +
                                                  ZAVRO_EXE + "' -ms three.pst -workers 4 2>&1");
    EXPECT_EQ(serial.status, 0) << serial.output;
    EXPECT_EQ(fallback.status, 0) << fallback.output;
    EXPECT_NE(fallback.output.find("Warning: no folder for the searches made side by side could be made in "
                                   "/no/such/folder (No such file or directory): the searches are made one after "
                                   "another."),
              std::string::npos)
        << fallback.output;
    expect_same_files(files_of(one), files_of(four));
}

// The local searches of a multistart stand side by side, each in a process
// of its own. The console and every file are those of the searches one
// after another (the test above); here the tool is stopped, interrupted, or
// loses the processes of its first two searches while two searches run:
// the stop and the interrupt end the tool in the turn of the search they
// reach (the first, unless it ended before them), with the records of the
// searches before it; a dead search process fails its search alone and the
// next search follows. Nothing a search or its worker wrote under its
// number is left, nor the folders of their console texts.
TEST(calibration_workers, multistart_searches_side_by_side_end_cleanly_when_stopped_interrupted_or_killed) {
    struct ending {
        const char* name;
        const char* act;     // shell, once two searches run; $pid is the tool
        const char* status;  // of the tool
        const char* note;    // "<note> during search K of 4.", or null
        std::vector<const char*> said;
    };
    for (const ending& c :
         {ending{"stop file", "echo 1 > pest.stp", "status=0",
                 "The multistart was stopped through the stop file pest.stp during search ", {}},
          ending{"interrupt", "kill -INT $pid", "status=130",
                 "The multistart was interrupted by SIGINT during search ", {}},
          ending{"search processes killed", "pkill -KILL -P $pid", "status=0", nullptr,
                 {"Error: the process of search 1 ended by signal SIGKILL before it gave its results",
                  "Search 1 of the multistart failed; the next search follows.",
                  "Error: the process of search 2 ended by signal SIGKILL before it gave its results",
                  "came from local search "}}}) {
        SCOPED_TRACE(c.name);
        zavro_test::temp_dir dir;
        copy_example(dir);
        write_three_parameter_search(dir, 2);
        zavro_test::write_file(dir / "ms.in", "2024 4\n");
        fs::create_directory(dir / "tmp");
        // Two searches run once the record has its heading and the tool two
        // processes beside it (the samples' workers have ended by then).
        const auto run = zavro_test::run_command(
            "cd '" + dir.path().string() + "' && { env --default-signal=INT TMPDIR=\"$PWD/tmp\" '" + ZAVRO_EXE +
            "' -ms three.pst -workers 2 > out.txt 2>&1 & pid=$!; i=0; "
            "while [ \"$(pgrep -P $pid | wc -l)\" -lt 2 ] || ! grep -q 'OPTIMIZATION RUNS' slm_mub_ms1.rec 2>/dev/null; "
            "do [ $i -lt 6000 ] || break; sleep 0.01; i=$((i+1)); done; " +
            c.act + "; wait $pid; echo status=$?; }");
        const std::string out = zavro_test::read_file(dir / "out.txt");
        EXPECT_NE(run.output.find(c.status), std::string::npos) << run.output << out;
        for (const char* said : c.said) EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
        EXPECT_EQ(worker_files_left(dir), std::vector<std::string>{}) << out;
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        // The record holds the searches before the one the stop reached; all
        // four when none did.
        int recorded = 4;
        if (c.note != nullptr) {
            const std::size_t at = out.find(c.note);
            ASSERT_NE(at, std::string::npos) << out;
            recorded = std::stoi(out.substr(at + std::strlen(c.note))) - 1;
            EXPECT_LE(recorded, 1) << "the searches ran to their end before the stop came";
        }
        const std::string record = zavro_test::read_file(dir / "slm_mub_ms1.rec");
        for (int number = 1; number <= 4; ++number)
            EXPECT_EQ(record.find("Results of CT inversion run number " + std::to_string(number) + " ") !=
                          std::string::npos,
                      number <= recorded)
                << number << "\n" << record;
    }
}

// Two searches of a multistart at once on two workers, each with one of its
// own: each makes one run at a time, by its own worker or by one of a pool's.
// When a search ends and no search is left to take its place, its worker
// goes to the search still running, whose Jacobian's runs and lambda trials
// then stand two at a time. Seen from outside: while two searches run, each
// search's process has at most two workers (before, one); once one is left,
// three (its own and two of a pool's). Seed 17 draws two starts from which
// the first search makes two passes of several trials and the second stops
// after its first Jacobian. The files are those of one worker, as the test
// above shows for the multistart.
TEST(calibration_workers, a_multistart_search_left_alone_takes_the_workers_of_the_searches_that_ended) {
    zavro_test::temp_dir dir;
    copy_example(dir);
    write_three_parameter_search(dir, 2);
    zavro_test::write_file(dir / "ms.in", "17 2\n");
    // Runs ten times as long: each pool's workers live long enough to be seen.
    std::string project = zavro_test::read_file(dir / "three.prj");
    project.replace(project.find("TOT_TIME         240"), 20, "TOT_TIME         2400");
    zavro_test::write_file(dir / "three.prj", project);
    // `alone`: the most live processes a search had while it was the only
    // one; `together`: while two were. The searches are counted before and
    // after, so that neither ends in between (an ended one sets its share
    // free only once the tool has reaped it).
    const auto run = zavro_test::run_command(
        "cd '" + dir.path().string() + "' && { '" + ZAVRO_EXE +
        "' -ms three.pst -workers 2 > out.txt 2>&1 & pid=$!; i=0; "
        "live() { ps --ppid $1 -o pid=,stat= | awk '$2 !~ /^Z/ {print $1}'; }; "
        "while ! grep -q 'OPTIMIZATION RUNS' slm_mub_ms1.rec 2>/dev/null && [ $i -lt 6000 ]; do sleep 0.01; "
        "i=$((i+1)); done; alone=0; together=0; "
        "while kill -0 $pid 2>/dev/null; do s=$(live $pid); n=$(echo $s | wc -w); "
        "for p in $s; do c=$(live $p | wc -l); m=$(live $pid | wc -l); "
        "if [ $n -eq 1 ] && [ $m -eq 1 ] && [ $c -gt $alone ]; then alone=$c; fi; "
        "if [ $n -eq 2 ] && [ $m -eq 2 ] && [ $c -gt $together ]; then together=$c; fi; done; "
        "sleep 0.01; done; wait $pid; echo status=$? alone=$alone together=$together; }");
    const std::string out = zavro_test::read_file(dir / "out.txt");
    ASSERT_NE(run.output.find("status=0"), std::string::npos) << run.output << out;
    EXPECT_GE(zavro_test::value_after(run.output, "together="), 1) << run.output;
    EXPECT_LE(zavro_test::value_after(run.output, "together="), 2) << run.output;
    // Three when both of the pool's workers are caught at once; two already
    // shows a worker handed on (before, one), and holds on a slow machine.
    EXPECT_GE(zavro_test::value_after(run.output, "alone="), 2) << run.output;
    EXPECT_TRUE(worker_files_left(dir).empty());
}

// The workers' messages of a global search's sample runs (made side by side
// ahead of their turns) lost as in the Monte Carlo test above: the search's
// record file keeps the warning the console gives, as it does for the runs
// of its local searches.
TEST(calibration_workers, lost_messages_of_global_search_sample_runs_are_said_in_the_search_record) {
    zavro_test::temp_dir dir;
    copy_example(dir);
    write_three_parameter_search(dir, 1);
    zavro_test::write_file(dir / "ms.in", "2024 3\n");
    std::string project = zavro_test::read_file(dir / "three.prj");
    project.replace(project.find("TOT_TIME         240"), 20, "TOT_TIME         2400");
    zavro_test::write_file(dir / "three.prj", project);
    fs::create_directory(dir / "tmp");
    // Only the samples' workers keep their folder there: the searches' are
    // within the searches' own folder.
    const auto run = zavro_test::run_command(
        "cd '" + dir.path().string() + "' && { TMPDIR=\"$PWD/tmp\" '" + ZAVRO_EXE +
        "' -ms three.pst -workers 2 > out.txt 2>&1 & pid=$!; "
        "while kill -0 $pid 2>/dev/null; do rm -rf tmp/zavro-workers-*; sleep 0.02; done; wait $pid; "
        "echo status=$?; }");
    const std::string out = zavro_test::read_file(dir / "out.txt");
    EXPECT_NE(run.output.find("status=0"), std::string::npos) << run.output << out;
    const std::string said = "Warning: the messages of this model run (why it failed, when it did) were lost in the "
                             "folder " + (dir / "tmp").string() + "/zavro-workers-";
    EXPECT_NE(out.find(said), std::string::npos) << out;
    EXPECT_NE(zavro_test::read_file(dir / "three.rec").find(said), std::string::npos);
    EXPECT_TRUE(worker_files_left(dir).empty());
}

namespace {

// The folders "zavro-<kind>-<pid>-..." that calibrations made in `tmp`.
std::vector<std::string> temporary_folders_in(const fs::path& tmp) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(tmp)) found.push_back(entry.path().filename().string());
    return found;
}

}  // namespace

// SIGKILL, which no handler takes, leaves the workers' folder in TMPDIR and
// the files of the runs under way under their numbers. The next calibration
// in that folder removes both, and only them: a user's file named like a
// numbered one, and a numbered file older than the killed calibration, stay.
TEST(calibration_workers, the_next_calibration_removes_what_one_killed_outright_left) {
    for (const char* mode : {"-m40 calibrate.mc -seed 3", "-c calibrate.sce"}) {
        SCOPED_TRACE(mode);
        zavro_test::temp_dir dir;
        copy_example(dir);
        fs::create_directory(dir / "tmp");
        std::string project = zavro_test::read_file(dir / "calibrate.prj");
        project.replace(project.find("TOT_TIME         240"), 20, "TOT_TIME         2400");
        zavro_test::write_file(dir / "calibrate.prj", project);
        zavro_test::write_file(dir / "12345_notes.txt", "a user's notes\n");
        zavro_test::write_file(dir / "10009_calibrate.otl", "an older file\n");
        fs::last_write_time(dir / "10009_calibrate.otl", fs::file_time_type::clock::now() - std::chrono::hours(24));
        const auto killed = zavro_test::run_command(
            "cd '" + dir.path().string() + "' && { TMPDIR=\"$PWD/tmp\" '" + ZAVRO_EXE + "' " + mode +
            " -workers 2 > out.txt 2>&1 & pid=$!; echo pid=$pid; i=0; "
            "while [ -z \"$(ls | grep '^1000[0-8]_calibrate.otl')\" ] && [ $i -lt 1500 ]; do sleep 0.02; "
            "i=$((i+1)); done; kill -KILL $pid; wait $pid; echo status=$?; }");
        ASSERT_NE(killed.output.find("status=137"), std::string::npos) << killed.output;
        const long pid = static_cast<long>(zavro_test::value_after(killed.output, "pid="));
        const std::vector<std::string> left = temporary_folders_in(dir / "tmp");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind("zavro-workers-" + std::to_string(pid) + "-", 0), 0u) << left[0];
        ASSERT_GE(worker_files_left(dir).size(), 3u);  // the user's, the older one and the runs'
        // The workers end with the calibration.
        zavro_test::run_command("sleep 0.3");

        zavro_test::write_file(dir / "calibrate.prj", zavro_test::read_file(example / "calibrate.prj"));
        const auto next = zavro_test::run_command("cd '" + dir.path().string() + "' && TMPDIR=\"$PWD/tmp\" '" +
                                                  ZAVRO_EXE + "' -m2 calibrate.mc -seed 3 -workers 2 2>&1");
        ASSERT_EQ(next.status, 0) << next.output;
        EXPECT_NE(next.output.find("Removed the files that the model runs of a calibration which ended without "
                                   "clearing them (process " + std::to_string(pid) + ") left in "),
                  std::string::npos)
            << next.output;
        EXPECT_TRUE(temporary_folders_in(dir / "tmp").empty());
        std::vector<std::string> kept = worker_files_left(dir);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, (std::vector<std::string>{"10009_calibrate.otl", "12345_notes.txt"}));
        EXPECT_EQ(zavro_test::read_file(dir / "12345_notes.txt"), "a user's notes\n");
        EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
    }
}

// A multistart killed outright while its searches run side by side leaves
// its searches' folder (with their workers' folders inside) in TMPDIR; the
// next calibration there removes it, and leaves a live calibration's alone.
TEST(calibration_workers, the_next_calibration_removes_the_searches_folder_of_a_killed_multistart) {
    zavro_test::temp_dir dir;
    copy_example(dir);
    write_three_parameter_search(dir, 2);
    zavro_test::write_file(dir / "ms.in", "2024 4\n");
    fs::create_directory(dir / "tmp");
    // A folder of a live process (this test's) that the clean-up must keep.
    const fs::path live = dir / "tmp" / ("zavro-workers-" + std::to_string(static_cast<long>(::getpid())) + "-abcdef");
    fs::create_directory(live);
    const auto killed = zavro_test::run_command(
        "cd '" + dir.path().string() + "' && { TMPDIR=\"$PWD/tmp\" '" + ZAVRO_EXE +
        "' -ms three.pst -workers 2 > out.txt 2>&1 & pid=$!; echo pid=$pid; i=0; "
        "while [ \"$(pgrep -P $pid | wc -l)\" -lt 2 ] || ! grep -q 'OPTIMIZATION RUNS' slm_mub_ms1.rec 2>/dev/null; "
        "do [ $i -lt 6000 ] || break; sleep 0.01; i=$((i+1)); done; kill -KILL $pid; wait $pid; echo status=$?; "
        "sleep 0.3; }");
    ASSERT_NE(killed.output.find("status=137"), std::string::npos) << killed.output;
    const long pid = static_cast<long>(zavro_test::value_after(killed.output, "pid="));
    std::vector<std::string> left = temporary_folders_in(dir / "tmp");
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind("zavro-searches-" + std::to_string(pid) + "-", 0), 0u) << left[0];

    const auto next = zavro_test::run_command("cd '" + dir.path().string() + "' && TMPDIR=\"$PWD/tmp\" '" +
                                              ZAVRO_EXE + "' -m2 calibrate.mc -seed 3 -workers 2 2>&1");
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(temporary_folders_in(dir / "tmp"), std::vector<std::string>{live.filename().string()});
}

// An output folder that cannot be written stops the calibration at its first
// run, with the reason the system gives, at any worker count; the
// calibration's closing line claims no overwritten input. (Run as another
// user when the tests run as root, whom no permission stops.)
TEST(calibration_workers, a_read_only_output_folder_is_named_with_its_reason_at_any_worker_count) {
    zavro_test::temp_dir dir;
    copy_example(dir);
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "tmp");
    fs::permissions(dir / "tmp", fs::perms::all);
    zavro_test::write_file(dir / "calibrate.prj", zavro_test::read_file(dir / "calibrate.prj") + "OUTPUT_FOLDER out\n");
    fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    std::string as_user;
    if (::geteuid() == 0) {
        if (zavro_test::run_command("command -v setpriv").status != 0) GTEST_SKIP() << "no setpriv to drop root";
        zavro_test::run_command("chmod -R a+rX '" + dir.path().string() + "' && chmod a+w '" + dir.path().string() +
                                "' && chmod 755 '" + dir.path().parent_path().string() + "'");
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    for (const char* workers : {"1", "2"}) {
        SCOPED_TRACE(workers);
        const auto run = zavro_test::run_command("cd '" + dir.path().string() + "' && TMPDIR=\"$PWD/tmp\" " +
                                                 as_user + "'" + ZAVRO_EXE +
                                                 "' -m2 calibrate.mc -seed 3 -workers " + workers + " 2>&1");
        EXPECT_NE(run.output.find("Error: The output folder " + fs::canonical(dir / "out").string()),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(" cannot be written (Permission denied)"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("would write over"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("whose outputs were refused"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
}
