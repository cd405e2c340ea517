// The SCE-UA input file, the checks of the settings and the "-c" front end of
// the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "calibration/sce_input.hpp"
#include "core/base/file_handle.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zavro;

TEST(sce_checks, defaults_and_corrections_of_the_settings) {
    struct check_case {
        const char* name;
        int ideflt, nopt, ngs, kstop;
        int npg, nps, nspl, mings;  // read values (used when ideflt is 1)
        int warnings;               // -1: refused
        int want_ngs, want_npg, want_nps, want_nspl, want_mings, want_kstop;
    };
    const check_case cases[] = {
        {"defaults for three parameters", 0, 3, 2, 10, 0, 0, 0, 0, 0, 2, 7, 4, 7, 2, 10},
        // 7 points exceed 1320 / 200 = 6 and are reset to 7; 7 x 200 = 1400
        // points then exceed the population limit: two complexes.
        {"too many complexes", 0, 3, 200, 10, 0, 0, 0, 0, 2, 2, 7, 4, 7, 200, 10},
        {"kstop 25", 0, 3, 2, 25, 0, 0, 0, 0, 1, 2, 7, 4, 7, 2, 5},
        {"kstop 15 passes", 0, 3, 2, 15, 0, 0, 0, 0, 0, 2, 7, 4, 7, 2, 15},
        {"kstop 0 passes", 0, 3, 2, 0, 0, 0, 0, 0, 0, 2, 7, 4, 7, 2, 0},
        {"no complex", 0, 3, 0, 5, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0},
        {"1320 complexes", 0, 3, 1320, 5, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0},
        {"values read and kept", 1, 3, 3, 5, 9, 5, 4, 2, 0, 3, 9, 5, 4, 2, 5},
        {"nspl 0 takes npg, counted silently", 1, 3, 3, 5, 9, 5, 0, 2, 1, 3, 9, 5, 9, 2, 5},
        {"mings above ngs", 1, 3, 3, 5, 9, 5, 4, 4, 1, 3, 9, 5, 4, 3, 5},
        // A sub-complex takes distinct points of its complex: the default of
        // six points cannot be drawn from three.
        {"sub-complex larger than its complex", 1, 5, 3, 5, 3, 8, 3, 3, 1, 3, 3, 3, 3, 3, 5},
    };
    for (const check_case& t : cases) {
        SCOPED_TRACE(t.name);
        sce_context c;
        c.ideflt = t.ideflt;
        c.nopt = t.nopt;
        c.ngs = t.ngs;
        c.kstop = t.kstop;
        c.npg = t.npg;
        c.nps = t.nps;
        c.nspl = t.nspl;
        c.mings = t.mings;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        const int warnings = sce_check_parameters(c);
        const std::string console = out.finish();
        ASSERT_EQ(warnings, t.warnings) << console;
        if (warnings == -1) {
            EXPECT_NE(console.find(" **ERROR** NUMBER OF COMPLEXES IN INITIAL POPULATION"), std::string::npos);
            continue;
        }
        EXPECT_EQ(c.ngs, t.want_ngs);
        EXPECT_EQ(c.npg, t.want_npg);
        EXPECT_EQ(c.nps, t.want_nps);
        EXPECT_EQ(c.nspl, t.want_nspl);
        EXPECT_EQ(c.mings, t.want_mings);
        EXPECT_EQ(c.kstop, t.want_kstop);
        if (warnings > 0)
            EXPECT_NE(console.find(" *** TOTAL NUMBER OF WARNING MESSAGES IS " + std::to_string(warnings) + "\n"),
                      std::string::npos)
                << console;
        else
            EXPECT_EQ(console, "");
    }
}

class sce_input_test : public ::testing::Test {
protected:
    zavro_test::temp_dir dir;
    void SetUp() override {
        reset_path_settings();
        fs::current_path(dir.path());
        zavro_test::write_file(dir / "plane.prj", "PROJECT_FILE\nWATERSHED_MASK mask.asc\n");
    }
    void TearDown() override { reset_path_settings(); }

    // Opens an input file of `text`; the console output is kept.
    void open(sce_context& c, const std::string& text) {
        zavro_test::write_file(dir / "sce.in", text);
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        sce_open(c, "sce.in", "sce_output.out");
        console = out.finish();
        c.output_file.close();
    }
    std::string console;
};

const std::string paths = "\"plane.prj\"  project\nreplace.in\n obs.txt, observed\n";

TEST_F(sce_input_test, reads_paths_settings_and_bounds_spread_over_lines) {
    sce_context c;
    open(c, paths + "1000 5\n 0.01 2 0 1 2\n9 5 4 1 1 0\n0.5 0 1\n2.5\n1\n 3\n");
    ASSERT_EQ(c.setup_ok, 1) << console;
    EXPECT_EQ(c.project_path, "plane.prj");
    EXPECT_EQ(c.replacement_path, "replace.in");
    EXPECT_EQ(c.observation_path, "obs.txt");
    EXPECT_EQ(c.maxn, 1000);
    EXPECT_EQ(c.kstop, 5);
    EXPECT_DOUBLE_EQ(c.pcento, 0.01);
    EXPECT_EQ(c.iseed, 3737);  // a seed of 0
    EXPECT_EQ(c.npg, 9);
    EXPECT_EQ(c.iniflg, 1);
    EXPECT_EQ(c.initial, (std::vector<double>{0.0, 0.5, 2.5}));
    EXPECT_EQ(c.lower, (std::vector<double>{0.0, 0.0, 1.0}));
    EXPECT_EQ(c.upper, (std::vector<double>{0.0, 1.0, 3.0}));
    EXPECT_TRUE(fs::exists(dir / "sce_output.out"));
}

TEST_F(sce_input_test, refused_inputs_name_what_is_wrong) {
    struct refusal {
        const char* name;
        std::string text;
        std::string message;
    };
    const refusal cases[] = {
        {"six settings only", paths + "1000 5 0.01 2 0 0\n", "The first line must have 7 parameters.\n"},
        {"a word among the settings", paths + "1000 5 0.01 two 0 0 2\n",
         "The first line must have 7 parameters.\n  (Value \"two\" at line 4 of"},
        {"no parameter", paths + "1000 5 0.01 2 0 0 0\n0 0 0 0 0 0\n", "number of parameters 0 must be at least 1"},
        {"equal bounds of parameter 2", paths + "1000 5 0.01 2 0 0 2\n0 0 0 0 0 0\n0.5 0 1\n1 1 1\n",
         "ERROR:  Lower bound is greater than upper bound for varialbe 2\n"},
        {"missing upper bound", paths + "1000 5 0.01 2 0 0 2\n0 0 0 0 0 0\n0.5 0 1\n1 1\n",
         "Variable 2 must have an initial value, a lower bound and an upper bound"},
        {"first point outside its box", paths + "1000 5 0.01 2 0 1 1\n5 3 5 2 1 0\n1.5 0 1\n",
         "Initial value 1.5 of variable 1 is outside its bounds"},
    };
    for (const refusal& t : cases) {
        SCOPED_TRACE(t.name);
        fs::remove(dir / "sce_output.out");
        sce_context c;
        open(c, t.text);
        EXPECT_EQ(c.setup_ok, 0);
        EXPECT_NE(console.find(t.message), std::string::npos) << console;
        EXPECT_FALSE(fs::exists(dir / "sce_output.out"));  // a refused search writes nothing
    }
    sce_context missing;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    sce_open(missing, "absent.in", "sce_output.out");
    EXPECT_NE(out.finish().find("Can't open SCE input file absent.in\n"), std::string::npos);
    EXPECT_EQ(missing.setup_ok, 0);
}

TEST(sce_executable, a_failed_calibration_says_why_and_exits_with_1) {
    zavro_test::temp_dir dir;
    fs::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(), fs::copy_options::recursive);
    const std::string run = "cd '" + dir.str() + "' && '" + ZAVRO_EXE + "' -c ";

    zavro_test::command_result absent = zavro_test::run_command(run + "absent.in");
    EXPECT_EQ(absent.status, 1) << absent.output;
    EXPECT_NE(absent.output.find("Can't open SCE input file absent.in"), std::string::npos) << absent.output;
    EXPECT_NE(absent.output.find("Error: unable to successufully setup SCE-UA. Unable to run.\n"
                                 "Error: unable to successfully run the SCE method\n"),
              std::string::npos)
        << absent.output;

    zavro_test::write_file(dir / "replace.in", "1\n[MAN] \"%lf\"\n");
    zavro_test::write_file(dir / "sce.in", "tilted_plane.prj\nreplace.in\nmissing_obs.txt\n"
                                           "20 5 0.01 1 3 0 1\n0 0 0 0 0 0\n1 0.5 1.5\n");
    zavro_test::command_result no_observations = zavro_test::run_command(run + "sce.in");
    EXPECT_EQ(no_observations.status, 1) << no_observations.output;
    EXPECT_NE(no_observations.output.find("Error: unable to open the observation file for reading or problem while "
                                          "reading it.\nAttempted to read file: missing_obs.txt\n"),
              std::string::npos)
        << no_observations.output;
    EXPECT_EQ(no_observations.output.find("ENTER THE SCEUA SUBROUTINE"), std::string::npos);
}

}  // namespace
