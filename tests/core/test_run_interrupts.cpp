// Runs that are stopped or crowded, through the executable: an interrupt
// ends a run after its step with its outputs whole, its hotstart written and
// a summary that says so; a second run in a folder that a run is writing to
// is refused; an output folder or output name that cannot take the outputs
// stops the run before anything is written anywhere.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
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

// The tilted plane of fixtures/projects under a storm that never ends within
// the test: one-second steps for years of model time. `add` goes at its end.
void write_long_project(const fs::path& folder, const std::string& name, const std::string& add) {
    std::string kept;
    for (const std::string& line : zavro_test::lines_of(read_file(folder / "tilted_plane.prj"))) {
        bool dropped = false;
        for (const char* card : {"TOT_TIME", "TIMESTEP", "HYD_FREQ", "RAIN_DURATION"})
            if (line.rfind(card, 0) == 0) dropped = true;
        if (!dropped) kept += line + "\n";
    }
    write_file(folder / name, kept + "TOT_TIME 2000000\nTIMESTEP 1\nHYD_FREQ 1\nRAIN_DURATION 2000000\n" + add);
}

// Shell lines that start `project` in the background ($pid), with a guard
// that kills it should it never end, and wait until its hydrograph `otl`
// has reached the disc (the time loop is running). A shell without job
// control starts background jobs with SIGINT ignored, which the program
// keeps: the job gets the default back, as from a terminal.
std::string start_in_background(const std::string& project, const std::string& otl, const std::string& console) {
    return "env --default-signal=INT,QUIT " + exe + " " + project + " > " + console + " 2>&1 & pid=$!; "
           "( sleep 120; kill -KILL $pid ) > /dev/null 2>&1 & guard=$!; "
           "i=0; while [ ! -s " + otl + " ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; ";
}

std::string last_line(const std::string& text) {
    const auto lines = zavro_test::lines_of(text);
    return lines.empty() ? std::string() : lines.back();
}

}  // namespace

// SIGINT, SIGTERM, SIGQUIT and SIGHUP: the run finishes its step, writes its end-of-run files
// (the overland hotstart asked for) and a summary marked interrupted, and
// exits with the shell's status for the signal. Every hydrograph line is
// whole, and the hotstart is a whole grid that a next run reads.
TEST(run_interrupts, an_interrupted_run_ends_its_step_and_leaves_usable_files) {
    struct signal_case {
        const char* signal;
        int status;
    };
    // A hang-up (the terminal closed) and the quit key end the run as SIGTERM does.
    for (const signal_case c : {signal_case{"INT", 130}, signal_case{"TERM", 143}, signal_case{"HUP", 129},
                                signal_case{"QUIT", 131}}) {
        SCOPED_TRACE(c.signal);
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        write_long_project(dir.path(), "long.prj", "WRITE_OV_HOTSTART end.hot\n");
        const auto r = run_command("cd " + dir.str() + " && { " + start_in_background("long.prj", "run.otl", "out.txt") +
                                   "kill -" + c.signal + " $pid; wait $pid; echo status=$?; kill $guard; }");
        EXPECT_NE(r.output.find("status=" + std::to_string(c.status)), std::string::npos) << r.output;
        const std::string console = read_file(dir / "out.txt");
        EXPECT_NE(console.find(std::string("Interrupted by SIG") + c.signal + ": the run stops after its step"),
                  std::string::npos)
            << console;

        const std::string summary = read_file(dir / "run.sum");
        EXPECT_NE(summary.find(std::string("The run was interrupted by SIG") + c.signal + " on "), std::string::npos)
            << summary;
        // The totals of the interrupted run are those of the state it held.
        EXPECT_NE(summary.find("Overall mass balance error ="), std::string::npos) << summary;

        const std::string otl = read_file(dir / "run.otl");
        ASSERT_FALSE(otl.empty());
        EXPECT_EQ(otl.back(), '\n');
        // Each line is a time and a discharge, the last one too.
        std::istringstream tail(last_line(otl));
        double time = -1, q = -1;
        EXPECT_TRUE(tail >> time >> q) << last_line(otl);

        // The hotstart is whole: the next run starts from it.
        ASSERT_TRUE(fs::exists(dir / "end.hot"));
        EXPECT_EQ(zavro_test::lines_of(read_file(dir / "end.hot")).size(), 6u + 3u);
        write_file(dir / "next.prj", read_file(dir / "tilted_plane.prj") + "READ_OV_HOTSTART end.hot\n");
        const auto next = run_command("cd " + dir.str() + " && " + exe + " next.prj");
        EXPECT_EQ(next.status, 0) << next.output;
        EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
    }
}

// A second run writing into the folder of a running one is refused before
// it writes anything, naming the folder and the running process; once that
// run has ended the folder is free again.
TEST(run_interrupts, a_second_run_in_a_folder_in_use_is_refused) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    write_long_project(dir.path(), "long.prj", "");
    // Other names for every output: the two runs share only the folder.
    std::string second = read_file(dir / "tilted_plane.prj");
    second.replace(second.find("run.sum"), 7, "two.sum");
    second.replace(second.find("run.otl"), 7, "two.otl");
    write_file(dir / "second.prj", second);
    const auto r = run_command("cd " + dir.str() + " && { " + start_in_background("long.prj", "run.otl", "out.txt") +
                               exe + " second.prj > second.txt 2>&1; echo second=$?; echo pid=$pid; " + exe +
                               " -b2 second.prj > batch.txt 2>&1; echo batch=$?; "
                               "kill -TERM $pid; wait $pid; echo first=$?; kill $guard; " +
                               exe + " second.prj > third.txt 2>&1; echo third=$?; }");
    const double pid = zavro_test::value_after(r.output, "pid=");
    EXPECT_NE(r.output.find("second=1"), std::string::npos) << r.output;
    // A batch holds the folder for all its runs, so it is refused as a whole.
    EXPECT_NE(r.output.find("batch=1"), std::string::npos) << r.output;
    EXPECT_NE(read_file(dir / "batch.txt").find("Error: Another run (process "), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "0000_two.sum"));
    EXPECT_NE(r.output.find("first=143"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("third=0"), std::string::npos) << r.output;
    const std::string refused = read_file(dir / "second.txt");
    const std::string folder = fs::canonical(dir.path()).string() + "/";
    EXPECT_NE(refused.find("Error: Another run (process " + std::to_string(static_cast<long>(pid)) +
                           ") is writing into the folder " + folder + ":"),
              std::string::npos)
        << refused;
    // The refused run wrote nothing: its summary came from the third run only.
    EXPECT_EQ(zavro_test::lines_of(read_file(dir / "out_time.out")).size(), 2u);  // the first and third runs
    EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
}

// A run holds every folder it writes into, not only its output folder: a
// run with an output folder of its own that names an output in the folder of
// a running one is refused, naming that folder and its process, and writes
// nothing; once the first has ended it runs, and leaves no lock behind.
TEST(run_interrupts, an_output_in_the_folder_of_a_running_run_is_refused) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir / "A", fs::copy_options::recursive);
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir / "B", fs::copy_options::recursive);
    write_long_project(dir / "A", "long.prj", "");
    const std::string folder_a = fs::canonical(dir / "A").string() + "/";
    write_file(dir / "B" / "b.prj",
               read_file(dir / "B" / "tilted_plane.prj") + "OUTPUT_FOLDER out\nOUTLET_HYDRO " + folder_a + "run.otl\n");
    const auto r = run_command("cd " + (dir / "A").string() + " && { " +
                               start_in_background("long.prj", "run.otl", "out.txt") + "echo pid=$pid; cd ../B; " +
                               exe + " b.prj > refused.txt 2>&1; echo second=$?; echo written=$(ls out | wc -l); "
                               "kill -TERM $pid; wait $pid; echo first=$?; kill $guard; " +
                               exe + " b.prj > later.txt 2>&1; echo later=$?; }");
    const double pid = zavro_test::value_after(r.output, "pid=");
    EXPECT_NE(r.output.find("second=1"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("first=143"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("later=0"), std::string::npos) << r.output;
    const std::string refused = read_file(dir / "B" / "refused.txt");
    EXPECT_NE(refused.find("Error: Another run (process " + std::to_string(static_cast<long>(pid)) +
                           ") is writing into the folder " + folder_a + ":"),
              std::string::npos)
        << refused;
    // The refused run wrote nothing, in its own folder or in A.
    EXPECT_NE(r.output.find("written=0"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "A" / "zavro.lock"));
    EXPECT_FALSE(fs::exists(dir / "B" / "out" / "zavro.lock"));
    EXPECT_TRUE(fs::exists(dir / "B" / "out" / "run.sum"));
}

// Outputs that cannot go where the project sends them: the run stops before
// it writes anything, naming the place, and writes nothing in the project or
// working folder instead.
TEST(run_interrupts, outputs_that_cannot_be_written_where_they_belong_stop_the_run) {
    struct place_case {
        const char* add;          // cards added to the project
        const char* make_folder;  // a folder made before the run ("": the hydrograph of an earlier run instead)
        bool read_only;           // the folder is made read-only
        const char* message;
    } cases[] = {
        {"OUTPUT_FOLDER out\n", "out/run.otl", false, "Error: OUTLET_HYDRO would be written as "},
        {"OUTPUT_FOLDER out\n", "out", true, "Error: The output folder "},
        {"", "run.sum", false, "Error: SUMMARY would be written as "},
        // A hydrograph of an earlier run kept read-only.
        {"", "", true, "Error: OUTLET_HYDRO would be written over "},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.make_folder);
        // The superuser writes into any folder: the run is made as another user.
        std::string as_user;
        if (c.read_only && ::geteuid() == 0) {
            if (!fs::exists("/usr/bin/setpriv")) continue;
            as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        }
        zavro_test::temp_dir dir;
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
        write_file(dir / "out.prj", read_file(dir / "tilted_plane.prj") + c.add);
        // A read-only file, or a folder.
        const fs::path made = std::string(c.make_folder).empty() ? dir / "run.otl" : dir / c.make_folder;
        if (std::string(c.make_folder).empty())
            write_file(made, "hydrograph of an earlier run\n");
        else
            fs::create_directories(made);
        if (c.read_only)
            fs::permissions(made, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
        if (!as_user.empty()) fs::permissions(dir.path(), fs::perms::all);
        const auto r = run_command("cd " + dir.str() + " && " + as_user + exe + " out.prj");
        if (c.read_only) fs::permissions(made, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("the run writes nothing, there or anywhere else."), std::string::npos) << r.output;
        EXPECT_EQ(zavro_test::snapshot_files(dir.path()), before);  // nothing written, nothing changed
    }
}

// A bash script that starts `arguments` in the background and sends
// `signals` (shell lines using $pid) while the run is in its set-up: while
// its outputs still wait under temporary names (".<name>.zavro-XXXXXX"),
// which they leave when the set-up has passed. The run is held (SIGSTOP)
// as soon as one is seen and signalled only when one is still there, so
// the signal cannot land after the set-up; "in_set_up" says that it did.
std::string signal_in_set_up_script(const std::string& arguments, const std::string& signals) {
    return "env --default-signal=INT,QUIT " + exe + " " + arguments + " > out.txt 2>&1 & pid=$!\n"
           "n=0\n"
           "until compgen -G '.*.zavro-*' > /dev/null || ! kill -0 $pid 2> /dev/null || [ $n -ge 3000000 ]; do "
           "n=$((n+1)); done\n"
           "kill -STOP $pid 2> /dev/null\n"
           "if compgen -G '.*.zavro-*' > /dev/null; then echo in_set_up; " + signals + "; fi\n"
           "kill -CONT $pid 2> /dev/null\n"
           "wait $pid; echo status=$?\n";
}

// A rerun interrupted in its set-up says so and exits with the signal's
// status at once; every file of the earlier run stays byte for byte, and no
// temporary file or lock is left. A run that passed its set-up before the
// signal could land is tried again (a few times at most).
TEST(run_interrupts, an_interrupt_during_the_set_up_keeps_the_earlier_results) {
    struct signal_case {
        const char* signal;
        int status;
    };
    for (const signal_case c : {signal_case{"INT", 130}, signal_case{"TERM", 143}, signal_case{"HUP", 129},
                                signal_case{"QUIT", 131}}) {
        SCOPED_TRACE(c.signal);
        zavro_test::temp_dir dir;
        fs::copy(examples / "v_catchment", dir.path(), fs::copy_options::recursive);
        const auto good = run_command("cd " + dir.str() + " && " + exe + " gage_storm.prj");
        ASSERT_EQ(good.status, 0) << good.output;
        ASSERT_GT(fs::file_size(dir / "gages.otl"), 0u);
        write_file(dir / "stop.sh", signal_in_set_up_script("gage_storm.prj", "kill -" + std::string(c.signal) + " $pid"));

        bool landed = false;
        for (int attempt = 0; attempt < 8 && !landed; ++attempt) {
            fs::remove(dir / "out_time.out");
            fs::remove(dir / "out.txt");
            const zavro_test::file_snapshot before = zavro_test::snapshot_files(dir.path());
            const auto r = run_command("cd " + dir.str() + " && bash stop.sh");
            if (r.output.find("in_set_up") == std::string::npos) continue;
            landed = true;
            EXPECT_NE(r.output.find("status=" + std::to_string(c.status)), std::string::npos) << r.output;
            const std::string console = read_file(dir / "out.txt");
            EXPECT_NE(console.find(std::string("Interrupted by SIG") + c.signal + " during the set-up: no step was run."),
                      std::string::npos)
                << console;
            fs::remove(dir / "out.txt");
            EXPECT_EQ(zavro_test::changed_files(before, dir.path()), std::vector<std::string>{});
            EXPECT_EQ(zavro_test::temporaries_below(dir.path()), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
        }
        if (!landed) GTEST_SKIP() << "the set-up always ended before the signal could be sent";
    }
}

// A console whose reader is gone (a pager quit, `| head`): the writes to
// it fail and the run goes on to its end. The reader here has left before
// the program starts, so every console line meets the broken pipe. A
// single run and a Monte Carlo calibration write exactly the files they
// write to a console that reads everything (the run-time log aside), the
// calibration its best set included, exit 0, and leave no lock.
TEST(run_interrupts, a_console_whose_reader_is_gone_does_not_stop_the_run) {
    struct command_case {
        const char* arguments;
        std::vector<const char*> results;
    } cases[] = {
        {"uniform_storm.prj", {"uniform.otl", "uniform.sum"}},
        {"-seed 7 -m6 calibrate.mc", {"0000_best.out", "0000_results_all.out", "0000_calibrate.otl"}},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        zavro_test::temp_dir piped, plain;
        fs::copy(examples / "v_catchment", piped.path(), fs::copy_options::recursive);
        fs::copy(examples / "v_catchment", plain.path(), fs::copy_options::recursive);
        const auto reference = run_command("cd " + plain.str() + " && " + exe + " " + c.arguments);
        ASSERT_EQ(reference.status, 0) << reference.output;
        const auto r = run_command("cd " + piped.str() + " && { sh -c 'sleep 0.3; exec " + exe + " " + c.arguments +
                                   " 2>&1'; echo $? > status.txt; } | true; cat status.txt");
        EXPECT_EQ(r.output, "0\n");
        for (const char* name : c.results) {
            ASSERT_TRUE(fs::exists(piped / name)) << name;
            EXPECT_EQ(read_file(piped / name), read_file(plain / name)) << name;
        }
        EXPECT_FALSE(fs::exists(piped / "zavro.lock"));
        EXPECT_EQ(zavro_test::temporaries_below(piped.path()), std::vector<std::string>{});
    }
}

// The output folder removed while the run writes into it: the run finds
// its files gone when it next checks its streams, names them and exits 1,
// where it went on to a successful end with every series lost.
TEST(run_interrupts, an_output_folder_removed_during_the_run_stops_it) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    write_long_project(dir.path(), "long.prj", "OUTPUT_FOLDER out\n");
    const auto r = run_command("cd " + dir.str() + " && { " +
                               start_in_background("long.prj", "out/run.otl", "console.txt") +
                               "rm -rf out; wait $pid; echo status=$?; kill $guard; }");
    EXPECT_NE(r.output.find("status=1"), std::string::npos) << r.output;
    const std::string console = read_file(dir / "console.txt");
    EXPECT_NE(console.find("could not write the file out/run.otl: No such file or directory."), std::string::npos)
        << console;
    EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
}

// A second interrupt ends the process at once, even in the set-up while the
// outputs wait under temporary names: the temporary files and the lock go
// with it.
TEST(run_interrupts, a_second_interrupt_leaves_no_temporary_file) {
    zavro_test::temp_dir dir;
    fs::copy(examples / "long_term", dir / "long_term", fs::copy_options::recursive);
    fs::copy(examples / "v_catchment", dir / "v_catchment", fs::copy_options::recursive);
    const fs::path run = dir / "long_term";
    write_file(run / "stop.sh", signal_in_set_up_script("year.prj", "kill -INT $pid; kill -CONT $pid; kill -INT $pid"));
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto r = run_command("cd " + run.string() + " && bash stop.sh");
        if (r.output.find("in_set_up") == std::string::npos) continue;
        EXPECT_NE(r.output.find("status=130"), std::string::npos) << r.output << read_file(run / "out.txt");
        EXPECT_EQ(zavro_test::temporaries_below(dir.path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(run / "zavro.lock"));  // the folder's lock file goes with them
        return;
    }
    GTEST_SKIP() << "the set-up always ended before the signals could be sent";
}

// A signal that comes after the last step, while the run writes its
// end-of-run hotstarts: the run had finished, its files are whole and its
// summary unmarked; it exits with the signal's status and says that the run
// had finished, where it said nothing. Tried again (a few times at most)
// when the hotstarts were written before the run could be held.
TEST(run_interrupts, a_signal_after_the_last_step_says_that_the_run_had_finished) {
    zavro_test::temp_dir dir;
    fs::copy(examples / "v_catchment", dir.path(), fs::copy_options::recursive);
    write_file(dir / "late.sh",
               "env " + exe + " uniform_storm.prj > out.txt 2>&1 & pid=$!\n"
               "n=0\n"
               "until compgen -G '.*.hot.zavro-*' > /dev/null || ! kill -0 $pid 2> /dev/null || [ $n -ge 3000000 ]; "
               "do n=$((n+1)); done\n"
               "kill -STOP $pid 2> /dev/null\n"
               "if compgen -G '.*.hot.zavro-*' > /dev/null; then echo at_end; kill -TERM $pid; fi\n"
               "kill -CONT $pid 2> /dev/null\n"
               "wait $pid; echo status=$?\n");
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto r = run_command("cd " + dir.str() + " && bash late.sh");
        if (r.output.find("at_end") == std::string::npos) continue;
        EXPECT_NE(r.output.find("status=143"), std::string::npos) << r.output;
        const std::string console = read_file(dir / "out.txt");
        EXPECT_NE(console.find("SIGTERM came after the run's last step: the run had finished, and its files are "
                               "complete."),
                  std::string::npos)
            << console;
        EXPECT_EQ(read_file(dir / "uniform.sum").find("interrupted"), std::string::npos);
        EXPECT_EQ(zavro_test::lines_of(read_file(dir / "uniform_depth.hot")).size(), 6u + 60u);
        EXPECT_EQ(zavro_test::temporaries_below(dir.path()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "zavro.lock"));
        return;
    }
    GTEST_SKIP() << "the hotstarts were always written before the run could be held";
}
