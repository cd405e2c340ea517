// Runs at the limits of their surroundings, through the executable: inputs
// that never end or never answer (a named pipe, a device, a line without
// end) are refused at once, naming them, under a memory limit; a file-size
// limit (`ulimit -f`) makes the writes fail as a full disc does, with every
// line whole, the lock gone and no temporary left, in a single run and in a
// calibration whose workers write the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::write_file;

const std::string exe = ZAVRO_EXE;
const fs::path examples = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples";

// The run of `arguments` in `folder` under a limit on the memory it may take
// (2 GiB of address space) and on its time (the run ends well inside it: a
// refused input is refused at once), its console in `console`. The address
// sanitizer reserves its shadow memory beyond any such limit: its build runs
// under the time limit alone.
#if defined(__SANITIZE_ADDRESS__)
const std::string memory_limit;
#else
const std::string memory_limit = "ulimit -v 2097152; ";
#endif
zavro_test::command_result limited_run(const fs::path& folder, const std::string& arguments) {
    return run_command("cd " + folder.string() + " && ( " + memory_limit + "exec timeout -s KILL 120 " + exe + " " +
                       arguments + " )");
}

}  // namespace

// A named pipe that nobody writes, a pipe fed once, a device that never ends
// and a link to it, as an input or as the project file: the run is refused
// at its set-up, naming the file and why, exits 1 and leaves the results of
// the run before as they were, with no lock or temporary behind.
TEST(run_limits, an_input_that_is_no_regular_file_is_refused_at_once) {
    struct input_case {
        const char* what;
        const char* prepare;    // shell lines in the project's folder
        const char* card;       // the card whose value is replaced, "" for the project file itself
        const char* value;      // its new value, or the project file given
        const char* named;      // the name the message gives
    } cases[] = {
        {"pipe nobody writes", "mkfifo storms.pipe", "PRECIP_FILE", "storms.pipe", "storms.pipe"},
        {"device", "", "ELEVATION", "/dev/zero", "/dev/zero"},
        {"link to a device", "ln -s /dev/zero zero.asc", "ELEVATION", "zero.asc", "zero.asc"},
        {"project file that is a device", "ln -s /dev/zero zero.prj", "", "zero.prj", "zero.prj"},
    };
    for (const input_case& c : cases) {
        SCOPED_TRACE(c.what);
        zavro_test::temp_dir dir;
        fs::copy(examples / "v_catchment", dir.path(), fs::copy_options::recursive);
        const auto good = run_command("cd " + dir.str() + " && " + exe + " gage_storm.prj");
        ASSERT_EQ(good.status, 0) << good.output;
        std::string project;
        for (const std::string& line : zavro_test::lines_of(read_file(dir / "gage_storm.prj")))
            project += (*c.card != '\0' && line.rfind(c.card, 0) == 0 ? std::string(c.card) + " " + c.value : line) +
                       "\n";
        write_file(dir / "odd.prj", project);
        if (*c.prepare != '\0') {
            ASSERT_EQ(run_command("cd " + dir.str() + " && " + c.prepare).status, 0);
        }
        fs::remove(dir / "out_time.out");
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());

        const auto r = limited_run(dir.path(), *c.card != '\0' ? "odd.prj" : c.value);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.named), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("not a regular file"), std::string::npos) << r.output;
        EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
        EXPECT_EQ(zavro_test::temporaries_below(dir.path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
    }
}

// A pipe fed once with the whole storm file (as `<(cat storms.gag)` gives)
// is refused like any pipe, at once: it is not read and waited for again.
TEST(run_limits, a_pipe_fed_once_is_refused_without_waiting) {
    zavro_test::temp_dir dir;
    fs::copy(examples / "v_catchment", dir.path(), fs::copy_options::recursive);
    const auto r = run_command("cd " + dir.str() + " && sed 's|^PRECIP_FILE.*|PRECIP_FILE storms.pipe|' gage_storm.prj "
                               "> fed.prj && mkfifo storms.pipe && "
                               "{ ( exec timeout 60 cat storms.gag > storms.pipe ) 2> /dev/null & feeder=$!; "
                               "timeout -s KILL 120 " + exe + " fed.prj; echo status=$?; kill $feeder 2> /dev/null; "
                               "wait $feeder; }");
    EXPECT_NE(r.output.find("status=1"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("storms.pipe"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("not a regular file"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
}

// A text input with a line that never ends within any bound that an input
// needs (a file that is not text): refused naming the file and the line, not
// read whole into memory; under the memory limit the run still says why.
TEST(run_limits, a_line_past_the_bound_is_refused_naming_file_and_line) {
    zavro_test::temp_dir dir;
    fs::copy(examples / "v_catchment", dir.path(), fs::copy_options::recursive);
    const std::string project = read_file(dir / "gage_storm.prj");
    const std::size_t second = project.find('\n') + 1;
    write_file(dir / "long.prj", project.substr(0, second) + "# " + std::string(std::size_t{70} << 20, 'x') + "\n" +
                                     project.substr(second));
    const auto r = limited_run(dir.path(), "long.prj");
    EXPECT_EQ(r.status, 1) << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find("Error: line 2 of long.prj is longer than 67108864 bytes"), std::string::npos)
        << r.output.substr(0, 2000);
    EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
}

// A file-size limit: the writes past it fail with "File too large" like a
// full disc's, where the signal of the limit ended the run mid-line. Every
// output ends with a whole line, the run exits 1, its lock is gone and no
// temporary is left; in a Monte Carlo calibration the workers' runs fail
// alike and the calibration ends non-zero with nothing hidden left behind.
TEST(run_limits, a_file_size_limit_fails_the_writes_and_leaves_whole_lines) {
    struct limit_case {
        const char* arguments;
        const char* kib;    // the limit
        const char* grown;  // a file that outgrows it
    } cases[] = {
        {"uniform_storm.prj", "64", "uniform_depth.dat"},
        {"-seed 7 -m4 -workers 2 calibrate.mc", "4", "10000_maskmap"},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        zavro_test::temp_dir dir;
        fs::copy(examples / "v_catchment", dir.path(), fs::copy_options::recursive);
        // The console goes through a process without the limit.
        run_command("cd " + dir.str() + " && { ( ulimit -f " + c.kib + "; exec timeout -s KILL 300 " + exe + " " +
                    c.arguments + " ) 2>&1; echo $? > status.txt; } | cat > console.txt");
        const std::string console = read_file(dir / "console.txt");
        EXPECT_EQ(read_file(dir / "status.txt"), "1\n") << console.substr(0, 3000);
        EXPECT_NE(console.find(std::string("could not write the file ") + c.grown + ": File too large"),
                  std::string::npos)
            << console.substr(0, 3000);
        // Every text the runs wrote ends with a whole line.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || fs::exists(examples / "v_catchment" / name)) continue;
            const std::string text = read_file(entry.path());
            if (!text.empty()) {
                EXPECT_EQ(text.back(), '\n') << name;
            }
        }
        EXPECT_EQ(zavro_test::temporaries_below(dir.path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
    }
}

// A Monte Carlo calibration some of whose workers the system refuses to
// start (too few open files allowed, `ulimit -n`): the lost runs are said,
// with their count, on the console, the best set of the runs made is still
// reported, and the calibration exits 1 where it exited 0. The limit that
// refuses workers but leaves the calibration its own files depends on the
// files the test's process hands on: a few limits are tried.
TEST(run_limits, a_calibration_that_loses_runs_to_the_system_fails) {
    bool seen = false;
    for (int limit = 11; limit <= 20 && !seen; ++limit) {
        SCOPED_TRACE(limit);
        zavro_test::temp_dir dir;
        fs::copy(examples / "v_catchment", dir.path(), fs::copy_options::recursive);
        const auto r = run_command("cd " + dir.str() + " && ( ulimit -n " + std::to_string(limit) +
                                   "; exec timeout -s KILL 300 " + exe + " -seed 7 -m6 -workers 3 calibrate.mc )");
        if (r.output.find("could not be started") == std::string::npos ||
            r.output.find("Best objective function value") == std::string::npos)
            continue;
        seen = true;
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("model runs of the calibration were lost: the system refused to start their worker "
                                "process"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(zavro_test::temporaries_below(dir.path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
    }
    if (!seen) GTEST_SKIP() << "no limit refused a worker while the calibration could go on";
}
