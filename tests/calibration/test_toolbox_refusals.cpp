// The local search through the real executable, where it must refuse: a file
// it writes or removes that is one of the project's files, a project that
// takes its replacement values from another file than the one the search
// writes, and numbers that are not finite (a trial value, an objective, a
// restart file). Each ends with exit 1 and the reason; a refused start writes
// and removes nothing.
//
// The model is the stand-in of the calibration tests: the tilted plane runs,
// then a post-run script writes model.out from values.in.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "calibration/stand_in_project.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::write_file;

// y = p, measured 50, with p "log" between 1 and 100 starting at 10.
struct search_case {
    zavro_test::temp_dir dir;
    std::string control = "fr.pst";  // the control file's name
    std::string project = "tilted_plane.prj";
    std::string model_output = "model.out";
    std::string script = "awk '{ print $1 }' values.in > model.out\n";  // after "n": the run's number

    void write() const {
        zavro_test::copy_stand_in_projects(dir.path());
        write_file(dir / "model.sh", "#!/bin/sh\necho run >> runs.log; n=$(wc -l < runs.log)\n" + script);
        fs::permissions(dir / "model.sh", fs::perms::owner_all, fs::perm_options::add);
        write_file(dir / "model.ins", "pif #\nl1 !y1!\n");
        write_file(dir / control,
                   "pcf\n* control data\nrestart estimation\n1 1 1 0 1\n0 1 single point 1 0 0\n"
                   "5.0 2.0 0.3 0.03 10\n3.0 3.0 0.001\n0 0.1 aui\n30 1e-6 3 3 1e-5 3\n1 1 1\n"
                   "0 0 1.5 1 0.05 " + project + "\n* parameter groups\np relative 0.001 0.0001 switch 2.0 parabolic\n"
                   "* parameter data\np log factor 10 1 100 p 1.0 0.0 1\n* observation groups\ny\n"
                   "* observation data\ny1 50 1.0 y\n* model command line\nnone ./model.sh\n"
                   "* model input/output\nmodel.ins " + model_output + "\n* prior information\n");
    }
    zavro_test::command_result run(const std::string& extra = "") const {
        return zavro_test::run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE + "' -slm " + control +
                                       extra);
    }
    void edit_project(const std::string& from, const std::string& to) const {
        std::string text = read_file(dir / "tilted_plane.prj");
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        write_file(dir / "tilted_plane.prj", text);
    }
};

std::set<std::string> names_below(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

}  // namespace

// A file the search would write or remove is a file of the project or of the
// search itself: refused before anything is written or removed (zavro.in and
// the case files included), naming both.
TEST(toolbox_refusals, a_file_the_search_writes_or_removes_may_be_no_other_file_of_the_run) {
    struct clash_case {
        const char* what;
        std::string model_output = "model.out";
        std::string control = "fr.pst";
        std::string project_from, project_to;  // an edit of the project file
        std::string message;
    } cases[] = {
        {"the model output over the elevation map", "maps/elevation.asc", "fr.pst", "", "",
         "the model output file maps/elevation.asc of model.ins and the project's ELEVATION name the same file, "
         "which the toolbox removes before every model run"},
        {"the model output over its own instruction file", "./model.ins", "fr.pst", "", "",
         "the model output file ./model.ins of model.ins and the instruction file model.ins name the same file"},
        {"the model output over the project file", "tilted_plane.prj", "fr.pst", "", "",
         "the model output file tilted_plane.prj of model.ins and the project file tilted_plane.prj name"},
        {"the parameter file over the control file", "model.out", "fr.par", "", "",
         "the case file fr.par and the control file fr.par name the same file, which the toolbox writes"},
        {"a model summary over the Jacobian file", "model.out", "fr.pst", "SUMMARY          run.sum",
         "SUMMARY          jac.txt", "the Jacobian file jac.txt and the project's SUMMARY name the same file"},
        {"the values file over the elevation map", "model.out", "fr.pst", "ELEVATION        maps/elevation.asc",
         "ELEVATION        values.in", "the values file values.in and the project's ELEVATION name the same file"},
        {"a model summary over the instruction file", "model.out", "fr.pst", "SUMMARY          run.sum",
         "SUMMARY          model.ins",
         "the instruction file model.ins and the project's SUMMARY name the same file, which every model run "
         "writes"},
        {"the record over the watershed mask", "model.out", "mask.pst", "", "",
         "the case file mask.rec and the project's WATERSHED_MASK name the same file"},
    };
    for (const clash_case& c : cases) {
        search_case s;
        s.model_output = c.model_output;
        s.control = c.control;
        s.write();
        if (c.control == "mask.pst") {
            // The case files go beside the control file: mask.rec over a map named so.
            write_file(s.dir / "mask.rec", "kept\n");
            s.edit_project("WATERSHED_MASK   maps/mask.asc", "WATERSHED_MASK   mask.rec");
        }
        if (!c.project_from.empty()) s.edit_project(c.project_from, c.project_to);
        write_file(s.dir / "values.in", "7\n");
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(s.dir.path());
        const std::set<std::string> names = names_below(s.dir.path());

        const auto r = s.run();
        EXPECT_EQ(r.status, 1) << c.what << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << r.output;
        EXPECT_EQ(r.output.find("running model"), std::string::npos) << c.what;
        EXPECT_EQ(zavro_test::changed_files(before, s.dir.path()), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(names_below(s.dir.path()), names) << c.what;
    }
}

// The project's names are resolved as its runs resolve them: from the
// project file's own folder. A model output over a map of a project lying
// in a subfolder is found; a project file that cannot be read stops the
// search before anything is written or removed.
TEST(toolbox_refusals, the_project_is_read_from_its_own_folder_or_refused) {
    struct folder_case {
        const char* what;
        std::string project, model_output, message;
    } cases[] = {
        {"a model output over a map of a project in a subfolder", "sub/tilted_plane.prj", "sub/maps/elevation.asc",
         "the model output file sub/maps/elevation.asc of model.ins and the project's ELEVATION name the same "
         "file"},
        {"a project file that cannot be read", "absent.prj", "model.out",
         "Error opening project file named: absent.prj\n  (Reason: No such file or directory)"},
    };
    for (const folder_case& c : cases) {
        search_case s;
        s.project = c.project;
        s.model_output = c.model_output;
        s.write();
        fs::create_directory(s.dir / "sub");
        fs::rename(s.dir / "tilted_plane.prj", s.dir / "sub" / "tilted_plane.prj");
        fs::rename(s.dir / "maps", s.dir / "sub" / "maps");
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(s.dir.path());
        const std::set<std::string> names = names_below(s.dir.path());

        const auto r = s.run();
        EXPECT_EQ(r.status, 1) << c.what << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << r.output;
        EXPECT_EQ(r.output.find("running model"), std::string::npos) << c.what;
        EXPECT_EQ(zavro_test::changed_files(before, s.dir.path()), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(names_below(s.dir.path()), names) << c.what;
    }
}

// The files every model run writes under names of the model's own (the cell
// numbering maskmap, the run-time log out_time.out, and those of the
// processes the project turns on) take part as the project's outputs: a
// template file of that name would be overwritten by the first model run.
TEST(toolbox_refusals, a_file_the_search_reads_may_be_no_file_the_model_names_itself) {
    struct own_case {
        std::string template_name, cards, message;
    } cases[] = {
        {"maskmap", "", "the template file maskmap and the cell numbering file maskmap name the same file"},
        {"out_time.out", "", "the run-time log out_time.out name the same file"},
        {"evap_out", "GREEN_AMPT\nINF_REDIST\n", "the evaporation output evap_out name the same file"},
    };
    for (const own_case& c : cases) {
        SCOPED_TRACE(c.template_name);
        search_case s;
        s.write();
        std::string control = read_file(s.dir / s.control);
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"0 1 single point", "1 1 single point"},
                                       {"* model input/output\n", "* model input/output\n" + c.template_name +
                                                                        " trial.txt\n"}}) {
            const std::size_t at = control.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            control.replace(at, from.size(), to);
        }
        write_file(s.dir / s.control, control);
        write_file(s.dir / c.template_name, "ptf #\n#p         #\n");
        if (!c.cards.empty()) write_file(s.dir / "tilted_plane.prj", read_file(s.dir / "tilted_plane.prj") + c.cards);
        const zavro_test::file_snapshot before = zavro_test::snapshot_files(s.dir.path());
        const std::set<std::string> names = names_below(s.dir.path());

        const auto r = s.run();
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("running model"), std::string::npos);
        EXPECT_EQ(zavro_test::changed_files(before, s.dir.path()), std::vector<std::string>{});
        EXPECT_EQ(names_below(s.dir.path()), names);
    }
}

// The search writes its trial values to values.in and its list to zavro.in:
// a project whose replacement cards name other files would run every model
// run with the same values. A project that names these two runs the search.
TEST(toolbox_refusals, replacement_cards_of_the_project_must_name_the_files_the_search_writes) {
    struct card_case {
        std::string cards;
        std::string message;  // empty: the search runs
    } cases[] = {
        {"REPLACE_PARAMS   zavro.in\nREPLACE_VALS     trial.in\n",
         "the REPLACE_VALS card of tilted_plane.prj names trial.in, but the toolbox writes the values file values.in"},
        {"REPLACE_PARAMS   list.in\nREPLACE_VALS     values.in\n",
         "the REPLACE_PARAMS card of tilted_plane.prj names list.in, but the toolbox writes the replacement "
         "parameter list zavro.in"},
        {"REPLACE_PARAMS   zavro.in\nREPLACE_VALS     values.in\n", ""},
    };
    for (const card_case& c : cases) {
        search_case s;
        s.write();
        s.edit_project("ZAVROPROJECT\n", "ZAVROPROJECT\n" + c.cards);
        write_file(s.dir / "trial.in", "7\n");
        write_file(s.dir / "list.in", "1\n[p] \"%.9e\"\n");
        const auto r = s.run();
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << c.cards << r.output;
            EXPECT_TRUE(fs::exists(s.dir / "fr.par")) << c.cards;
        } else {
            EXPECT_EQ(r.status, 1) << c.cards << r.output;
            EXPECT_NE(r.output.find(c.message), std::string::npos) << c.cards << r.output;
            EXPECT_FALSE(fs::exists(s.dir / "zavro.in")) << c.cards;
            EXPECT_FALSE(fs::exists(s.dir / "runs.log")) << c.cards;
        }
    }
}

// Numbers that are not finite end the search with exit 1 and the reason: an
// objective function of inf (the model wrote 1e200, whose square overflows),
// and a trial value of nan (the derivative runs wrote 1e308, so the Jacobian
// is infinite and the upgrade nan).
TEST(toolbox_refusals, a_search_whose_numbers_are_not_finite_ends_with_exit_1) {
    struct number_case {
        const char* script;
        const char* message;
    } cases[] = {
        {"echo 1e200 > model.out\n", "the objective function of the model run is inf, which is not a finite number"},
        {"if [ $n -eq 1 ]; then echo 20 > model.out; else echo 1e308 > model.out; fi\n",
         "nan, which is not a finite number: the search cannot go on"},
    };
    for (const number_case& c : cases) {
        search_case s;
        s.script = c.script;
        s.write();
        const auto r = s.run();
        EXPECT_EQ(r.status, 1) << c.script << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.script << r.output;
    }
}

// A restart file that holds inf or nan where a number is due is refused on
// "/r", naming the file and the line; the search runs no model.
TEST(toolbox_refusals, a_restart_file_with_a_number_that_is_not_finite_is_refused) {
    search_case s;
    s.script = "[ $n -eq 6 ] && echo 1 > pest.stp\nawk '{ print $1 }' values.in > model.out\n";
    s.write();
    ASSERT_EQ(s.run().status, 0);
    ASSERT_TRUE(fs::exists(s.dir / "fr.rst"));
    std::vector<std::string> lines = zavro_test::lines_of(read_file(s.dir / "fr.rst"));
    ASSERT_GT(lines.size(), 3u);
    for (const char* bad : {"inf", "-nan"}) {
        std::vector<std::string> damaged = lines;
        damaged[2] = bad;  // line 3: slm_full_update_ratio
        std::string text;
        for (const std::string& line : damaged) text += line + "\n";
        write_file(s.dir / "fr.rst", text);
        const std::string runs = read_file(s.dir / "runs.log");
        const auto r = s.run(" /r");
        EXPECT_EQ(r.status, 1) << bad << r.output;
        EXPECT_NE(r.output.find("the restart file fr.rst"), std::string::npos) << bad << r.output;
        EXPECT_NE(r.output.find("slm_full_update_ratio (line 3): " + std::string(bad) + " is not a finite number"),
                  std::string::npos)
            << bad << r.output;
        EXPECT_EQ(read_file(s.dir / "runs.log"), runs) << bad;
    }
}

// A file the search writes, made a symbolic link to a file outside the
// search's and the project's folders (or to nothing): the search is refused
// before it writes or removes anything, naming the link and its target.
TEST(toolbox_refusals, a_file_the_search_writes_may_be_no_link_out_of_its_folders) {
    for (const char* name : {"values.in", "jac.txt", "fr.rec"}) {
        for (const char* target : {"kept.txt", "made.txt"}) {
            SCOPED_TRACE(std::string(name) + " -> " + target);
            search_case c;
            c.write();
            const fs::path outside = c.dir / ".." / (c.dir.path().filename().string() + "_outside");
            fs::create_directories(outside);
            write_file(outside / "kept.txt", "the user's file\n");
            fs::create_symlink(outside / target, c.dir / name);
            const std::set<std::string> names = names_below(c.dir.path());
            const zavro_test::file_snapshot before = zavro_test::snapshot_files(c.dir.path());
            const auto r = c.run();
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find(std::string("Error: ") + name + " is a symbolic link to " +
                                    (fs::canonical(outside) / target).string() + ", which lies outside"),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(read_file(outside / "kept.txt"), "the user's file\n");
            EXPECT_FALSE(fs::exists(outside / "made.txt"));
            EXPECT_EQ(names_below(c.dir.path()), names);
            EXPECT_EQ(zavro_test::changed_files(before, c.dir.path()), std::vector<std::string>{});
            fs::remove_all(outside);
        }
    }
}

// What the search refuses in its command line, its control file and its
// template files, each naming the word, or the file and line, to mend: exit
// 1 before any model run.
TEST(toolbox_refusals, words_numbers_and_markers_are_refused_naming_their_place) {
    struct refusal_case {
        const char* what;
        std::string arguments;      // after "-slm fr.pst"
        std::string from, to;       // an edit of the control file
        std::string template_text;  // a template file tp.tpl, when not empty
        std::string message;
    } cases[] = {
        {"a word after the control file", " extra", "", "", "",
         "Error: -slm takes one control file and, to continue a stopped search, /r; \"extra\" after fr.pst is not "
         "read by it. Nothing was run.\nUsage: zavro -slm control_file [/r]\n"},
        {"a word after /r", " /r again", "", "", "", "; \"again\" after /r is not read by it. Nothing was run.\n"},
        {"PARCHGLIM multiply", "", "p log factor", "p log multiply", "",
         "Error: parameter data, in file fr.pst, line 15: PARCHGLIM must be one of relative factor, found "
         "\"multiply\""},
        {"SCALE 0", "", "p 1.0 0.0 1\n", "p 0 0.0 1\n", "",
         "Error: parameter data, in file fr.pst, line 15: the parameter p has the SCALE 0; a scale is not 0"},
        {"NOPTMAX -5", "", "30 1e-6 3 3", "-5 1e-6 3 3", "",
         "Error: control data, in file fr.pst, line 9: NOPTMAX (the most iterations) must be -1"},
        {"RSTFLE sometimes", "", "restart estimation", "sometimes estimation", "",
         "Error: control data, in file fr.pst, line 3: RSTFLE must be one of restart norestart, found \"sometimes\""},
        {"RLAMFAC 1.0", "", "5.0 2.0 0.3", "5.0 1.0 0.3", "",
         "Error: control data, in file fr.pst, line 6: RLAMFAC (the factor that changes lambda) must be above 1"},
        {"RLAMBDA1 -5", "", "5.0 2.0 0.3", "-5 2.0 0.3", "",
         "Error: control data, in file fr.pst, line 6: RLAMBDA1 (the first Marquardt lambda) must be 0 or more"},
        {"a value outside its bounds", "", "factor 10 1 100", "factor 200 1 100", "",
         "Error: parameter data, in file fr.pst, line 15: the parameter p has PARVAL1 200, outside its bounds"},
        {"a log-transformed parameter with a lower bound of 0", "", "factor 10 1 100", "factor 10 0 100", "",
         "Error: parameter data, in file fr.pst, line 15: the log-transformed parameter p has PARVAL1 10, PARLBND 0"},
        {"PESTMODE prediction", "", "restart estimation", "restart prediction", "",
         "Error: control data, in file fr.pst, line 3: PESTMODE is \"prediction\""},
        // The stray marker shifts every pair after it: the first pair that
        // spans a line end points at it, not the last marker at line 7.
        {"a stray template marker on line 2", "", "", "", "ptf #\na stray # here\nx\ny\nz\nw\nv #p     #\n",
         "Error: line 2 of the template file tp.tpl opens a parameter marker that it does not close on that line."},
        {"a marker left open on the last line", "", "", "", "ptf #\n#p   #\nx\n#p\n",
         "Error: line 4 of the template file tp.tpl opens a parameter marker that it does not close."},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        search_case s;
        s.write();
        std::string control = read_file(s.dir / s.control);
        std::vector<std::pair<std::string, std::string>> edits;
        if (!c.from.empty()) edits.emplace_back(c.from, c.to);
        if (!c.template_text.empty()) {
            write_file(s.dir / "tp.tpl", c.template_text);
            edits.emplace_back("0 1 single point", "1 1 single point");
            edits.emplace_back("* model input/output\n", "* model input/output\ntp.tpl trial.txt\n");
        }
        for (const auto& [from, to] : edits) {
            const std::size_t at = control.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            control.replace(at, from.size(), to);
        }
        write_file(s.dir / s.control, control);
        const auto r = s.run(c.arguments);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(s.dir / "runs.log"));
    }
}
