// The command line and the entry: switches, counts, the usage text, exit
// statuses and web mode, the last ones through the real executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "core/entry/command_line.hpp"
#include "core/entry/web_mode.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::run_command;
namespace fs = std::filesystem;

namespace {

struct parsed {
    int count;
    run_mode mode;
    std::string input_file;
    bool quiet_model_runs;
};

parsed parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    command_request request;
    capture_output out;
    capture_output errors(2);
    const int count = parse_command_line(static_cast<int>(argv.size()), argv.data(), request);
    errors.finish();
    out.finish();
    return {count, request.mode, request.input_file, request.quiet_model_runs};
}

const std::string exe = ZAVRO_EXE;

std::string usage_text() { return zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/usage.golden"); }

}  // namespace

TEST(command_line, switches_select_their_modes_in_order) {
    struct case_t {
        std::vector<std::string> args;
        int count;
        run_mode mode;
        std::string input;
    } cases[] = {
        {{"zavro", "p.prj"}, 1, run_mode::single_run, "p.prj"},
        {{"zavro", "--version"}, 1, run_mode::version, ""},
        // A switch alone is missing its input file: no project is named "-v".
        {{"zavro", "-v"}, -1, run_mode::none, ""},
        {{"zavro", "-m"}, -1, run_mode::none, ""},
        {{"zavro", "-x"}, -1, run_mode::none, ""},
        {{"zavro", "-s", "f"}, 1, run_mode::local_search, "f"},
        {{"zavro", "-slm", "f"}, 1, run_mode::local_search, "f"},
        {{"zavro", "-sen", "f"}, 1, run_mode::local_search, "f"},
        {{"zavro", "-ms", "f"}, 1, run_mode::multistart_search, "f"},
        {{"zavro", "-msx", "f"}, -1, run_mode::none, ""},
        {{"zavro", "-mlslx", "f"}, 1, run_mode::mlsl_search, "f"},
        {{"zavro", "-tv", "f"}, 1, run_mode::trajectory_search, "f"},
        {{"zavro", "-c", "sce.in"}, 1, run_mode::sce_calibration, "sce.in"},
        {{"zavro", "-b3", "p.prj"}, 3, run_mode::batch, "p.prj"},
        {{"zavro", "-b", "p.prj"}, 1, run_mode::batch, "p.prj"},
        {{"zavro", "-b0", "p.prj"}, -1, run_mode::none, ""},
        {{"zavro", "-b-1", "p.prj"}, -1, run_mode::none, ""},
        {{"zavro", "-m0", "mc.in"}, -1, run_mode::none, ""},
        // After -b and -m comes a count or nothing.
        {{"zavro", "-bx", "p.prj"}, -1, run_mode::none, ""},
        {{"zavro", "-b3x", "p.prj"}, -1, run_mode::none, ""},
        {{"zavro", "-m2x", "mc.in"}, -1, run_mode::none, ""},
        {{"zavro", "-m12", "mc.in"}, 12, run_mode::monte_carlo, "mc.in"},
        // A count beyond the int range is refused, not clamped.
        {{"zavro", "-b2147483647", "p.prj"}, 2147483647, run_mode::batch, "p.prj"},
        {{"zavro", "-b2147483648", "p.prj"}, -1, run_mode::none, ""},
        {{"zavro", "-m99999999999999999999", "mc.in"}, -1, run_mode::none, ""},
        {{"zavro", "-b-99999999999999999999", "p.prj"}, -1, run_mode::none, ""},
        // The batch and the calibrations take their input file alone; the
        // searches read the words after it themselves.
        {{"zavro", "-b", "p.prj", "3"}, -1, run_mode::none, ""},
        {{"zavro", "-m4", "mc.in", "x"}, -1, run_mode::none, ""},
        {{"zavro", "-c", "sce.in", "x"}, -1, run_mode::none, ""},
        {{"zavro", "-slm", "f", "/r"}, 1, run_mode::local_search, "f"},
        {{"zavro", "-h", "x"}, 1, run_mode::help, ""},
        {{"zavro", "-h"}, 1, run_mode::help, ""},
        {{"zavro", "--help"}, 1, run_mode::help, ""},
        {{"zavro", "-hx"}, -1, run_mode::none, ""},
        {{"zavro", "-v", "x"}, 1, run_mode::banner, ""},
        {{"zavro", "100%s.prj"}, 1, run_mode::single_run, "100%s.prj"},
        {{"zavro", "-q", "x"}, -1, run_mode::none, ""},
        {{"zavro"}, -1, run_mode::none, ""},
    };
    for (const case_t& c : cases) {
        const parsed p = parse(c.args);
        const std::string label = c.args.size() > 1 ? c.args[1] : "(none)";
        EXPECT_EQ(p.count, c.count) << label;
        EXPECT_EQ(p.mode, c.mode) << label;
        EXPECT_EQ(p.input_file, c.input) << label;
    }
}

// The model runs of a search are quiet under the switch as the usage text
// writes it; a shortened or lengthened switch selects the search all the same.
TEST(command_line, a_search_keeps_its_model_runs_quiet_under_its_usage_spelling) {
    const std::pair<std::string, bool> cases[] = {
        {"-slm", true},   {"-ms", true},  {"-tr", true},     {"-mlsl", true}, {"-s", false},
        {"-slmx", false}, {"-tv", false}, {"-mlslx", false}, {"-c", false},   {"-b2", false},
    };
    for (const auto& [option, quiet] : cases) {
        const parsed p = parse({"zavro", option, "f"});
        EXPECT_GT(p.count, 0) << option;
        EXPECT_EQ(p.quiet_model_runs, quiet) << option;
    }
    EXPECT_FALSE(parse({"zavro", "p.prj"}).quiet_model_runs);
}

TEST(command_line, a_name_longer_than_its_field_is_refused) {
    command_request request;
    std::string prog = "zavro", name(2000, 'p');
    char* argv[] = {prog.data(), name.data()};
    capture_output errors(2);
    EXPECT_EQ(parse_command_line(2, argv, request), -1);
    EXPECT_EQ(errors.finish().rfind("Error: the input file name is longer than 1023 characters:\n", 0), 0u);
    EXPECT_TRUE(request.name_too_long);
    EXPECT_TRUE(request.input_file.empty());
}

TEST(command_line, web_mode_follows_the_base_name_only) {
    EXPECT_TRUE(is_web_program("/usr/bin/zavro_web"));
    EXPECT_TRUE(is_web_program("webzavro"));
    EXPECT_FALSE(is_web_program("/srv/web/zavro"));
    EXPECT_FALSE(is_web_program("zavro"));
}

// A web request's project stays below the working folder: no absolute path,
// drive, switch or ".." part, whichever separator is used.
TEST(command_line, web_project_paths_stay_in_the_folder) {
    for (const char* path : {"p.prj", "sub/p.prj", "sub\\p.prj", "a..b.prj", "..p.prj", "<b>&.prj"})
        EXPECT_TRUE(is_web_project_path(path)) << path;
    for (const char* path : {"", "/etc/p.prj", "\\srv\\p.prj", "C:p.prj", "-b9", "..", "../p.prj", "sub/..",
                             "sub/../p.prj", "sub\\..\\..\\p.prj", "sub//../p.prj"})
        EXPECT_FALSE(is_web_project_path(path)) << path;
}

// Through the real executable.

TEST(entry, a_missing_project_file_fails_with_its_message) {
    zavro_test::temp_dir dir;
    const auto r = run_command("cd " + dir.str() + " && " + exe + " no_such.prj");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("reading run parameters from project file: no_such.prj\n"), std::string::npos);
    EXPECT_NE(r.output.find("Error opening project file named: no_such.prj\n"), std::string::npos);
    EXPECT_NE(r.output.find("\nError: The specified project file was not found.\n"), std::string::npos);
    EXPECT_NE(r.output.find("Run time: "), std::string::npos);
    EXPECT_NE(zavro_test::read_file(dir / "out_time.out").find("total time (s): "), std::string::npos);
}

// What each command line prints, its exit status and whether a run began
// (a run, even a failed one, appends its time to out_time.out; a command line
// that starts no run leaves nothing behind).
TEST(entry, command_lines_their_exit_statuses_and_what_they_leave) {
    const std::string usage = usage_text();
    struct case_t {
        const char* args;
        int status;
        std::string printed;   // expected in the output
        const char* time_log;  // the run-time log written, or null for none
    } cases[] = {
        {"", 1, " total threads.\n" + usage, nullptr},
        {"-h", 0, " total threads.\n" + usage, nullptr},
        {"--help", 0, " total threads.\n" + usage, nullptr},
        {"-h anything", 0, " total threads.\n" + usage, nullptr},
        {"-q anything", 1, "Error: -q is not a switch of ZAVRO.\n" + usage, nullptr},
        {"-bx p.prj", 1, "Error: -bx is not a switch of ZAVRO.\n" + usage, nullptr},
        {"a b c", 1,
         "Error: a is not a switch of ZAVRO, and a project file comes alone: the command line takes a project "
         "file, or a switch and its input file (see below).\n" + usage,
         nullptr},
        {"-x", 1, "Error: -x is a switch without its input file;", nullptr},
        {"-m", 1, "Nothing was run.\n" + usage, nullptr},
        {"-v", 1, "Error: -v is a switch without its input file;", nullptr},
        {"-b0 no_such.prj", 1, "Error: -b0 asks for 0 runs; the run count must be at least 1. Nothing was run.\n",
         nullptr},
        {"-m0 mc.in", 1, "Error: -m0 asks for 0 runs;", nullptr},
        {"-v anything", 0, "\n    -- ZAVRO version 5.7a --\n \n", nullptr},
        // A run that cannot read its project began, and fails.
        {"no_such.prj", 1, "Error opening project file named: no_such.prj\n", "out_time.out"},
        // Every run of a batch without replacement values reads the same
        // inputs: the first failure ends the batch.
        {"-b99999999999 no_such.prj", 1, "Error: -b99999999999 asks for more runs than ZAVRO can count; the run count "
         "is at most 2147483647. Nothing was run.\n", nullptr},
        {"-b3 no_such.prj", 1, "ZAVRO is running in batch mode, and is running 3 runs...\n", "0000_out_time.out"},
        {"-b2147483647 no_such.prj", 1, "Error: batch run 1 of 2147483647 failed, and the project takes no "
         "replacement values, so every later run would fail the same way: the batch stops, runs 2 to 2147483647 are "
         "not made.\n", "0000_out_time.out"},
        {"-b p.prj 3", 1, "Error: -b takes one input file; \"3\" after p.prj is not read by it", nullptr},
        {"-m4 mc.in -workers 2 -workers 3", 1, "Error: -workers is given twice; give it once. Nothing was run.\n",
         nullptr},
        {"-m4 mc.in -seed 1 -seed 1", 1, "Error: -seed is given twice; give it once. Nothing was run.\n", nullptr},
        {"-m4 mc.in -workers 4096", 1, "Error: -workers takes a count of model runs side by side from 1 to 256, not "
         "4096. Nothing was run.\n", nullptr},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.args);
        zavro_test::temp_dir dir;
        const auto r = run_command("cd " + dir.str() + " && " + exe + " " + c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.output.find(c.printed), std::string::npos) << r.output;
        if (c.time_log == nullptr) {
            EXPECT_TRUE(fs::is_empty(dir.path()));
        } else {
            EXPECT_NE(zavro_test::read_file(dir / c.time_log).find("total time (s): "), std::string::npos);
            // One run made: its log alone.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
        }
    }
    // The usage text names every search and the rule that selects it.
    for (const char* line : {"-slm = ", "any option beginning with -s", "-ms = ", "exactly -ms", "-tr = ",
                             "any option beginning with -t;", "-mlsl = ", "any option beginning with -mls"})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
}

// What goes to which stream: a usage asked for and the version on standard
// output, a refused command line (its reason and the usage) on standard
// error; the start line, the banner and --version give one version string.
TEST(entry, refusals_go_to_standard_error_and_the_version_is_one_string) {
    const std::string usage = usage_text();
    struct case_t {
        const char* args;
        int status;
        std::string out;  // standard output holds this ("" for nothing beyond the start line)
        std::string err;  // standard error is exactly this
    } cases[] = {
        {"", 1, "", usage},
        {"-q anything", 1, "", "Error: -q is not a switch of ZAVRO.\n" + usage},
        {"-b0 p.prj", 1, "", "Error: -b0 asks for 0 runs; the run count must be at least 1. Nothing was run.\n"},
        {"-h", 0, usage, ""},
        {"-v anything", 0, "\n    -- ZAVRO version 5.7a --\n \n", ""},
    };
    const std::string start = "Parallel version of ZAVRO (5.7a) with SCE (OpenMP), ";
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.args);
        zavro_test::temp_dir dir;
        const auto r = run_command("(cd " + dir.str() + " && " + exe + " " + c.args + " 2>errors.txt)");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.output.rfind(start, 0), 0u) << r.output;
        EXPECT_NE(r.output.find(c.out), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Usage:") != std::string::npos, c.out == usage) << r.output;
        EXPECT_EQ(zavro_test::read_file(dir / "errors.txt"), c.err);
    }
    // The version alone, for scripts.
    const auto version = run_command(exe + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "ZAVRO " + std::string(zavro_version) + "\n");
}

TEST(entry, every_search_refuses_a_missing_control_file) {
    for (const char* option : {"-slm", "-ms", "-t", "-tr", "-mlsl"}) {
        zavro_test::temp_dir dir;
        const auto r = run_command("cd " + dir.str() + " && " + exe + " " + option + " no_such_control.pst");
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.output.find("is not available yet"), std::string::npos) << option;
        // Refused before anything is written: no empty zavro.in, no record.
        EXPECT_TRUE(fs::is_empty(dir.path())) << option;
    }
    // A global search cannot be continued: "/r" gets the usage line before
    // any file is looked at.
    for (const auto& [option, usage] : {std::pair{"-ms", "Usage: zavro -ms control_file\n"},
                                        std::pair{"-tr", "Usage: zavro -tr control_file\n"},
                                        std::pair{"-mlsl", "Usage: zavro -mlsl control_file\n"}}) {
        zavro_test::temp_dir dir;
        const auto r = run_command("cd " + dir.str() + " && " + exe + " " + option + " case.pst /r");
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_NE(r.output.find(usage), std::string::npos) << r.output;
        EXPECT_TRUE(fs::is_empty(dir.path())) << option;
    }
}

const std::string web_opening =
    "Content-Type:text/html; charset=iso-8859-1\r\n\n"
    "<title>ZAVRO Test Case</title><body><P> Web version of ZAVRO (5.7a) with SCE starting...</P><P>";
const std::string web_closing = "</P></body>\n";
// CGI status headers, before the content type: a refused request, a failed run.
const std::string status_400 = "Status: 400 Bad Request\r\n";
const std::string status_500 = "Status: 500 Internal Server Error\r\n";

TEST(entry, web_mode_answers_with_the_cgi_frame) {
    zavro_test::temp_dir dir;
    const fs::path link = dir / "zavro_web";
    fs::create_symlink(exe, link);

    // The form data is echoed as read (not decoded), escaped.
    auto r = run_command("printf '%s\\nrest' 'a=1&b=%25s' | CONTENT_LENGTH=9 " + link.string());
    EXPECT_EQ(r.status, 1);
    // A request without a project is refused: no command line to run.
    EXPECT_EQ(r.output, status_400 + web_opening + "a=1&amp;b=%25" + usage_text() + web_closing);
    EXPECT_EQ(r.output.find("Parallel version"), std::string::npos);

    const std::string wrong = "<P>Error in invocation - wrong FORM probably.";
    for (const char* length : {"1025", "-1", "abc", ""}) {
        r = run_command(std::string("echo x | CONTENT_LENGTH=") + length + " " + link.string());
        EXPECT_EQ(r.output.substr(0, status_400.size() + web_opening.size() + wrong.size()),
                  status_400 + web_opening + wrong)
            << length;
        // The closing comes after the usage text too.
        EXPECT_EQ(r.output.substr(r.output.size() - 12), web_closing) << length;
    }
    r = run_command("head -c 1100 /dev/zero | tr '\\0' 'q' | CONTENT_LENGTH=1024 " + link.string());
    EXPECT_EQ(r.output, status_400 + web_opening + std::string(1024, 'q') + usage_text() + web_closing);
}

// A web server hands a query without "=" to the program as its arguments: a
// request may run a project of the program's folder and nothing else, and no
// request data, file name or message reaches the reply unescaped.
TEST(entry, web_requests_are_escaped_and_kept_to_the_programs_folder) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    fs::create_symlink(exe, dir / "zavro_web");
    const std::string refused_mode = "Error: a web request cannot choose a run mode or a run count (";
    const std::string refused_path = "Error: a web request can only run a project in the program's folder (";
    const std::string project = (dir / "tilted_plane.prj").string();
    struct case_t {
        std::string form;
        std::string args;
        int status;
        std::string printed;  // expected in the reply
        bool runs;            // whether a run began (it logs its time): a failed run, else a refused request
    } cases[] = {
        {"<script>alert(1)</script>", "tilted_plane.prj", 0, "&lt;script&gt;alert(1)&lt;/script&gt;", true},
        {"x=1", "tilted_plane.prj", 0, "finished event", true},
        {"x=1", "-b2147483647 tilted_plane.prj", 1, refused_mode + "-b2147483647). Nothing was run.\n", false},
        {"x=1", "-v", 1, refused_mode + "-v)", false},
        {"x=1", "tilted_plane.prj -c", 1, refused_mode + "-c)", false},
        {"x=1", "tilted_plane.prj tilted_plane.prj", 1, "Error: a web request names one project file only.",
         false},
        {"x=1", project, 1, refused_path + project + "). Nothing was run.\n", false},
        {"x=1", "../tilted_plane.prj", 1, refused_path + "../tilted_plane.prj)", false},
        // Any ".." part is refused, even one that would stay inside.
        {"x=1", "maps/../tilted_plane.prj", 1, refused_path + "maps/../tilted_plane.prj)", false},
        {"x=1", "'maps\\..\\..\\tilted_plane.prj'", 1, refused_path, false},
        {"x=1", "'../<b>.prj'", 1, refused_path + "../&lt;b&gt;.prj)", false},
        // A plain name is allowed; the run fails to open it, and its
        // messages naming the file are escaped too.
        {"x=1", "'<i>&.prj'", 1, "reading run parameters from project file: &lt;i&gt;&amp;.prj\n", true},
        // What a failed run printed on standard error is in the reply too.
        {"x=1", "not_a_project.prj", 1,
         "Standard error:\nError: the project file not_a_project.prj does not begin with the line ZAVROPROJECT", true},
    };
    zavro_test::write_file(dir / "not_a_project.prj", "PROJECT OF ANOTHER PROGRAM\n");
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove(dir / "out_time.out");
        // Standard error is in the reply and, as a copy, in the server's log (dropped here).
        const auto r = run_command("cd " + dir.str() + " && { printf '%s' '" + c.form + "' | CONTENT_LENGTH=" +
                                   std::to_string(c.form.size()) + " ./zavro_web " + c.args + " 2>/dev/null; }");
        EXPECT_EQ(r.status, c.status);
        const std::string opening = (c.status == 0 ? "" : c.runs ? status_500 : status_400) + web_opening;
        ASSERT_GE(r.output.size(), opening.size() + web_closing.size()) << r.output;
        EXPECT_EQ(r.output.substr(0, opening.size()), opening);
        EXPECT_EQ(r.output.substr(r.output.size() - web_closing.size()), web_closing);
        const std::string body =
            r.output.substr(opening.size(), r.output.size() - opening.size() - web_closing.size());
        EXPECT_EQ(body.find_first_of("<>"), std::string::npos) << body;
        EXPECT_NE(body.find(c.printed), std::string::npos) << body;
        EXPECT_EQ(fs::exists(dir / "out_time.out"), c.runs);
    }
}

TEST(entry, the_small_fixture_project_runs_from_start_to_end) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    const auto r = run_command("cd " + dir.str() + " && " + exe + " tilted_plane.prj");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nfinished reading project file\n"), std::string::npos);
    EXPECT_NE(r.output.find("event  1 elapsed time   120.00   1/01/2000 02:00:00 Qout=    0.00 cms\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("finished event \n"), std::string::npos);
    const std::string report =
        "\n\n_________ZAVRO start-up information________\n"
        "Run parameters read from VEK project file: tilted_plane.prj\n"
        "reading watershed mask from file: maps/mask.asc\n";
    const std::string summary = zavro_test::read_file(dir / "run.sum");
    EXPECT_EQ(summary.substr(0, report.size()), report);
    EXPECT_NE(summary.find("Running.... \n\n"), std::string::npos);
    EXPECT_EQ(zavro_test::read_file(dir / "maskmap"),
              "north:     90.00\nsouth:      0.00\neast:    120.00\nwest:      0.00\nrows:     3\ncols:     4\n"
              "1 2 3 4 \n5 6 7 8 \n9 10 11 12 \n");
}

// Without a wait policy in the environment the program starts itself again
// with one before it reads or prints anything: the start line comes once,
// standard input (the web form) is still whole, and a run writes what it
// writes under the policy the test suite sets.
TEST(entry, started_again_for_its_wait_policy_it_reads_and_writes_as_once) {
    const std::string plain = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT ";
    zavro_test::temp_dir dir, again;
    for (const auto* folder : {&dir, &again})
        fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", folder->path(), fs::copy_options::recursive);
    const auto once = run_command("cd " + dir.str() + " && OMP_WAIT_POLICY=passive " + exe + " tilted_plane.prj");
    const auto twice = run_command("cd " + again.str() + " && " + plain + exe + " tilted_plane.prj");
    ASSERT_EQ(twice.status, 0) << twice.output;
    EXPECT_EQ(zavro_test::values_after(twice.output, "Parallel version of ZAVRO").size(), 1u);
    for (const char* name : {"run.sum", "run.otl"})
        EXPECT_EQ(zavro_test::read_file(again / name), zavro_test::read_file(dir / name)) << name;
    EXPECT_EQ(run_command(plain + exe + " --version").output, "ZAVRO " + std::string(zavro_version) + "\n");

    const fs::path link = dir / "zavro_web";
    fs::create_symlink(exe, link);
    const auto web = run_command("printf 'a=1' | CONTENT_LENGTH=3 " + plain + link.string());
    EXPECT_EQ(web.output, status_400 + web_opening + "a=1" + usage_text() + web_closing);
}

// A run's errors go to standard error and nowhere else on the console, its
// progress and its warnings to standard output: a project refused at set-up
// (a coded message with its card line, and a message printed directly) fails
// with its error on standard error only; a warning leaves a run that succeeds.
TEST(entry, errors_go_to_standard_error_and_progress_and_warnings_to_standard_output) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    const std::string project = zavro_test::read_file(dir / "tilted_plane.prj");
    auto with_card = [&](const std::string& from, const std::string& to) {
        std::string text = project;
        const std::size_t at = text.find(from);
        return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
    };
    const struct {
        const char* name;
        std::string text;
        int status;
        const char* error;    // on standard error, never on standard output
        const char* warning;  // on standard output, never on standard error
    } cases[] = {
        {"manning.prj", with_card("MANNING_N        0.035", "MANNING_N        0"), 1,
         "\nInvalid spatially uniform overland flow Manning n value=0.000000\nZAVRO exiting.\n", nullptr},
        {"undated.prj", with_card("START_DATE       2000 1 1\n", ""), 1,
         "You did not specify the starting date and time in the\nproject file.", nullptr},
        {"often.prj", with_card("HYD_FREQ         5", "HYD_FREQ         0.01"), 0, nullptr,
         "Warning: the hydrograph output interval of 0.01 minutes is shorter than the time step of 10 s; writing every "
         "step.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.text.empty());
        zavro_test::write_file(dir / c.name, c.text);
        const auto r = run_command("(cd " + dir.str() + " && " + exe + " " + c.name + " >out.txt 2>err.txt)");
        const std::string out = zavro_test::read_file(dir / "out.txt");
        const std::string err = zavro_test::read_file(dir / "err.txt");
        EXPECT_EQ(r.status, c.status) << out << err;
        EXPECT_NE(out.find("reading run parameters from project file: " + std::string(c.name)), std::string::npos)
            << out;
        EXPECT_EQ(err.find("reading run parameters"), std::string::npos) << err;
        if (c.error != nullptr) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            EXPECT_EQ(out.find(c.error), std::string::npos) << out;
        }
        if (c.warning != nullptr) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
            EXPECT_EQ(err.find(c.warning), std::string::npos) << err;
        }
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    }
}

// An output the project asks for but that this version cannot write stops the run
// at set-up with a clear message, and the run fails; a project that asks for
// no map runs without any note about maps.
TEST(entry, a_project_asking_for_an_unbuilt_map_stops_at_set_up) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    auto r = run_command("cd " + dir.str() + " && " + exe + " tilted_plane.prj");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.find("not available yet"), std::string::npos);

    const std::string project = zavro_test::read_file(dir / "tilted_plane.prj");
    const struct { const char* card; const char* map; } unbuilt[] = {
        {"DAILY_OUTPUT daily.out", "the daily output (DAILY_OUTPUT card)"}};
    for (const auto& [card, map] : unbuilt) {
        zavro_test::write_file(dir / "maps.prj", project + card + "\n");
        r = run_command("cd " + dir.str() + " && " + exe + " maps.prj");
        EXPECT_EQ(r.status, 1) << card;
        EXPECT_NE(r.output.find(std::string("Error: ") + map + " is not available yet in this version of ZAVRO.\n"),
                  std::string::npos)
            << card;
        EXPECT_EQ(r.output.find("Running...."), std::string::npos) << card;
    }
}

// The thread count of the environment stands when the project sets none: the
// start line reports it and the run-time line is the same whatever the
// thread count (no "0:" before it); a NUM_THREADS card still sets its own.
TEST(entry, the_environment_sets_the_thread_count_unless_the_project_does) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    auto r = run_command("cd " + dir.str() + " && OMP_NUM_THREADS=3 " + exe + " tilted_plane.prj");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("(OpenMP), 3 total threads.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nRun time: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("0: Run time"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Setting the thread level"), std::string::npos) << r.output;

    r = run_command("cd " + dir.str() + " && OMP_NUM_THREADS=1 " + exe + " tilted_plane.prj");
    EXPECT_NE(r.output.find("(OpenMP), 1 total threads.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nRun time: "), std::string::npos) << r.output;

    zavro_test::write_file(dir / "two.prj", zavro_test::read_file(dir / "tilted_plane.prj") + "NUM_THREADS 2\n");
    r = run_command("cd " + dir.str() + " && OMP_NUM_THREADS=3 " + exe + " two.prj");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("(OpenMP), 3 total threads.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Setting the thread level to 2.\n"), std::string::npos) << r.output;
}
