// The control file's command after each model run, and the files of a
// search, through the executable on the bundled roughness search: a command
// that hangs ends with the search at an interrupt, its whole process group
// with it; a command that fails is named with its status, its run is not
// scored and the search ends non-zero; a file of the search that cannot be
// written stops the search at once, never scored as a fit, and "/r" goes on
// from the last whole pass to the estimate of the search that had room.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::write_file;

const fs::path example = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "v_catchment";
const std::string exe = ZAVRO_EXE;

// The bundled search in `dir`, its command after each model run `command`
// (a script written there when `script` is not empty).
void copy_search(const zavro_test::temp_dir& dir, const std::string& command, const std::string& script) {
    fs::copy(example / "maps", dir / "maps", fs::copy_options::recursive);
    for (const char* name : {"soils.cmt", "estimate.prj", "estimate.ins", "estimate.pst"})
        fs::copy(example / name, dir / name);
    std::string control = read_file(dir / "estimate.pst");
    const std::size_t at = control.find("none none");
    ASSERT_NE(at, std::string::npos);
    control.replace(at, 9, "none " + command);
    write_file(dir / "estimate.pst", control);
    if (script.empty()) return;
    write_file(dir / command.substr(2), "#!/bin/sh\n" + script);
    fs::permissions(dir / command.substr(2), fs::perms::owner_all);
}

double estimate_of(const zavro_test::temp_dir& dir) {
    std::istringstream par(read_file(dir / "estimate.par"));
    double n_ov = 0.0;
    par >> n_ov;
    return n_ov;
}

// Shell lines that print `word` when the process whose number the file
// `pid_file` holds still runs (one that ended but that nobody has reaped
// yet, as under a container's first process, has ended).
std::string still_running(const std::string& pid_file, const std::string& word) {
    return "p=$(cat " + pid_file + "); [ -e /proc/$p ] && ! grep -q ') Z' /proc/$p/stat 2> /dev/null && echo " + word +
           "; ";
}

}  // namespace

// A command that never ends: the interrupt ends it (its process group, the
// shell and what it started) and the search after the run in progress, at
// once and with the signal's status; nothing of the command is left.
TEST(model_command_runs, an_interrupt_ends_a_hanging_command_and_the_search) {
    for (const char* signal : {"INT", "TERM", "QUIT"}) {
        SCOPED_TRACE(signal);
        zavro_test::temp_dir dir;
        copy_search(dir, "./hang.sh", "sleep 600 &\necho $! > sleeper.pid\necho $$ > command.pid\nwait\n");
        const auto r = run_command(
            "cd " + dir.str() + " && { env --default-signal=INT,QUIT " + exe + " -slm estimate.pst > out.txt 2>&1 & "
            "pid=$!; ( sleep 120; kill -KILL $pid ) > /dev/null 2>&1 & guard=$!; i=0; "
            "while [ ! -s sleeper.pid ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done; "
            "kill -" + std::string(signal) + " $pid; wait $pid; echo status=$?; kill $guard; "
            "sleep 0.2; " + still_running("command.pid", "command_left") + still_running("sleeper.pid", "sleeper_left") +
            "kill $(cat sleeper.pid) 2> /dev/null; }");
        const int status = std::string(signal) == "INT" ? 130 : std::string(signal) == "TERM" ? 143 : 131;
        EXPECT_NE(r.output.find("status=" + std::to_string(status)), std::string::npos)
            << r.output << read_file(dir / "out.txt");
        EXPECT_EQ(r.output.find("command_left"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("sleeper_left"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
    }
}

// A command that fails after every run, or that is not there: each is named
// with its status, no run is scored, and the search ends with status 1
// rather than "Optimization complete".
TEST(model_command_runs, a_failing_command_is_reported_and_its_run_not_scored) {
    struct command_case {
        const char* command;
        const char* script;
        const char* said;
    } cases[] = {
        {"./fail.sh", "exit 3\n", "Error: the post-run command ./fail.sh ended with status 3. The model run is not scored."},
        {"./absent.sh", "", "Error: the post-run command ./absent.sh ended with status 127"},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.command);
        zavro_test::temp_dir dir;
        copy_search(dir, c.command, c.script);
        const auto r = run_command("cd " + dir.str() + " && timeout -s KILL 300 " + exe + " -slm estimate.pst");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Optimization complete"), std::string::npos) << r.output;
        EXPECT_EQ(read_file(dir / "estimate.rec").find("Optimization complete"), std::string::npos);
    }
}

// The values file of a run of the second pass cannot be written (the
// command puts a folder in its place once the first pass is whole): the
// search stops there with status 1 and scores no fit for it; the restart
// file keeps the first pass, and once the folder is gone "/r" ends at the
// estimate of the search that had room.
TEST(model_command_runs, a_file_that_cannot_be_written_stops_the_search_and_the_restart_goes_on) {
    zavro_test::temp_dir whole;
    copy_search(whole, "./after.sh", "exit 0\n");
    const auto reference = run_command("cd " + whole.str() + " && " + exe + " -slm estimate.pst");
    ASSERT_EQ(reference.status, 0) << reference.output;

    zavro_test::temp_dir dir;
    copy_search(dir, "./after.sh",
                "n=$(($(cat runs.count 2> /dev/null || echo 0) + 1)); echo $n > runs.count\n"
                "if [ -e estimate.rst ] && [ ! -e broken.done ]; then\n"
                "  touch broken.done; cp estimate.rst kept.rst; rm -f values.in; mkdir values.in\nfi\nexit 0\n");
    auto r = run_command("cd " + dir.str() + " && timeout -s KILL 300 " + exe + " -slm estimate.pst");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Error: cannot create the values file values.in: Is a directory"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("taken as infinite"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("INF"), std::string::npos) << r.output;
    // The restart file is that of the first pass, whole.
    ASSERT_TRUE(fs::exists(dir / "estimate.rst"));
    EXPECT_EQ(read_file(dir / "estimate.rst"), read_file(dir / "kept.rst"));

    fs::remove(dir / "values.in");
    r = run_command("cd " + dir.str() + " && " + exe + " -slm estimate.pst /r");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NEAR(estimate_of(dir), estimate_of(whole), 1e-9);
}
