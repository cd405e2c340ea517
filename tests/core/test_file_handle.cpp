// The file wrapper and the path rules, on temporary folders: where names for
// reading are looked for, where names for writing go, and run numbering.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/base/file_handle.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::read_file;
using zavro_test::temp_dir;
using zavro_test::write_file;
namespace fs = std::filesystem;

namespace {

// A working folder and a project folder side by side, with the path settings
// at their program-start values.
struct path_rules : ::testing::Test {
    temp_dir root;
    fs::path work;
    fs::path project;

    void SetUp() override {
        reset_path_settings();
        work = root / "work";
        project = root / "run";
        fs::create_directories(work);
        fs::create_directories(project);
        fs::current_path(work);
    }
    void TearDown() override { reset_path_settings(); }

    void use_project_folder() {
        std::string folder = project.string();
        set_project_directory(folder);
    }
    std::string resolve(std::string name, const char* mode) {
        std::string out;
        resolve_file_name(name, mode, out);
        return out;
    }
};

}  // namespace

TEST_F(path_rules, refused_opens_change_nothing_and_print_nothing) {
    file_handle h;
    capture_output out(capture_output::both_streams);
    EXPECT_FALSE(h.open(std::string(""), "r"));
    EXPECT_FALSE(h.open(std::string("x.txt"), "x"));
    EXPECT_FALSE(h.open(std::string("x.txt"), ""));
    h.close();
    h.close();
    EXPECT_EQ(out.finish(), "");
    EXPECT_FALSE(h.is_open());
    EXPECT_TRUE(h.name.empty());
}

TEST_F(path_rules, writing_goes_to_the_project_folder_and_reading_prefers_it_too) {
    use_project_folder();
    write_file(work / "q.out", "old");
    write_file(project / "kept.out", "old");
    EXPECT_EQ(resolve("q.out", "w"), project.string() + "/q.out");
    EXPECT_EQ(resolve("kept.out", "w"), project.string() + "/kept.out");
    // Finding the place creates, empties and enters nothing.
    EXPECT_FALSE(fs::exists(project / "q.out"));
    EXPECT_EQ(read_file(project / "kept.out"), "old");
    EXPECT_EQ(read_file(work / "q.out"), "old");
    EXPECT_EQ(fs::current_path(), work);

    // A name for reading is the project's: a file of that name in the
    // working folder is read only when the project folder has none.
    write_file(work / "q.in", "w");
    EXPECT_EQ(resolve("q.in", "r"), "q.in");
    write_file(project / "q.in", "p");
    EXPECT_EQ(resolve("q.in", "r"), project.string() + "/q.in");
}

// Inputs stay where the user put them, relative to the project folder; the
// output folder is looked in last, for a file an earlier run wrote there.
TEST_F(path_rules, reading_with_an_output_folder_looks_in_the_project_folder_first) {
    use_project_folder();
    set_output_directory("res");
    write_file(project / "q.in", "project");
    EXPECT_EQ(resolve("q.in", "r"), project.string() + "/q.in");
    EXPECT_FALSE(fs::exists(project / "res"));
    fs::create_directories(project / "res");
    write_file(project / "res" / "hot.in", "written by the last run");
    EXPECT_EQ(resolve("hot.in", "r"), project.string() + "/res/hot.in");
    capture_output out(2);
    EXPECT_EQ(resolve("none.in", "r"), project.string() + "/res/none.in");
    EXPECT_EQ(out.finish(), "");  // the caller says what is missing
}

TEST_F(path_rules, batch_runs_number_written_names_in_front_of_the_file_name) {
    use_project_folder();
    set_output_directory("res/");
    numbered_output = 1;
    run_index = 2;
    // Writing makes the output folder first.
    EXPECT_EQ(resolve("q.out", "w"), project.string() + "/res/0002_q.out");
    EXPECT_TRUE(fs::is_directory(project / "res"));
    // The number goes in front of the file's own name, not of its folder.
    fs::create_directories(project / "res" / "sub");
    EXPECT_EQ(resolve("sub\\flow.out", "a"), project.string() + "/res/sub/0002_flow.out");
    // Names opened for reading are never numbered.
    write_file(work / "q.in", "");
    EXPECT_EQ(resolve("q.in", "r"), "q.in");
}

// An output folder, given under the project folder by its full name, by a
// name relative to it, elsewhere, or without a project folder (relative to
// the working folder), is made when the first output is written there and
// never entered; looking up an input makes nothing.
TEST_F(path_rules, the_output_folder_is_made_by_the_first_output_and_never_entered) {
    use_project_folder();
    set_output_directory(project.string() + "/res");
    EXPECT_EQ(resolve("a.in", "r"), project.string() + "/res/a.in");
    EXPECT_FALSE(fs::exists(project / "res"));
    EXPECT_EQ(output_directory, "res/");
    EXPECT_EQ(resolve("a.out", "w"), project.string() + "/res/a.out");
    EXPECT_TRUE(fs::is_directory(project / "res"));
    EXPECT_EQ(fs::current_path(), work);

    const fs::path elsewhere = root / "elsewhere" / "out";
    set_output_directory(elsewhere.string());
    EXPECT_EQ(resolve("b.out", "w"), elsewhere.string() + "/b.out");
    EXPECT_TRUE(fs::is_directory(elsewhere));

    reset_path_settings();
    set_output_directory("results");
    EXPECT_EQ(output_folder(), "results/");
    EXPECT_EQ(resolve("c.out", "w"), "results/c.out");
    EXPECT_TRUE(fs::is_directory(work / "results"));
    EXPECT_EQ(fs::current_path(), work);
}

// The check of a run's names looks up every place without making the output
// folder, and gives the place the writer will then use.
TEST_F(path_rules, locating_a_name_makes_nothing_and_agrees_with_the_writer) {
    use_project_folder();
    set_output_directory("res");
    std::string planned;
    capture_output out(capture_output::both_streams);
    ASSERT_TRUE(locate_file_name("q.out", "w", planned));
    EXPECT_FALSE(locate_file_name("sub/q.out", "w", planned));  // no folder sub/ anywhere
    EXPECT_EQ(out.finish(), "");
    EXPECT_FALSE(fs::exists(project / "res"));
    ASSERT_TRUE(locate_file_name("q.out", "w", planned));
    EXPECT_EQ(planned, resolve("q.out", "w"));
    EXPECT_EQ(reading_places("q.in"),
              (std::vector<std::string>{project.string() + "/q.in", "q.in", project.string() + "/res/q.in"}));
}

TEST_F(path_rules, absolute_names_and_backslashes) {
    use_project_folder();
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    EXPECT_EQ(resolve((elsewhere / "abs.out").string(), "w"), (elsewhere / "abs.out").string());
    fs::create_directories(project / "maps");
    write_file(project / "maps" / "dem.asc", "");
    EXPECT_EQ(resolve("maps\\dem.asc", "r"), project.string() + "/maps/dem.asc");
    std::string folder = "C:\\data\\run";
    set_project_directory(folder);
    EXPECT_EQ(folder, "C:/data/run/");
    EXPECT_EQ(project_directory, "C:/data/run/");
}

TEST_F(path_rules, quotes_are_removed_from_the_callers_name) {
    file_handle h;
    std::string name = "\"quoted name.txt\"";
    ASSERT_TRUE(h.open(name, "w"));
    EXPECT_EQ(name, "quoted name.txt");
    EXPECT_TRUE(fs::exists(work / "quoted name.txt"));
}

TEST_F(path_rules, a_name_no_place_accepts_fails_for_the_caller_to_report) {
    file_handle h;
    capture_output out(2);
    EXPECT_FALSE(h.open(std::string("missing/none.txt"), "r"));
    EXPECT_EQ(out.finish(), "");  // the caller names the file
}

TEST_F(path_rules, a_folder_named_as_a_file_is_not_opened) {
    // Reading a folder would give an input file without lines and no error.
    fs::create_directories(work / "maps");
    file_handle h;
    capture_output out(2);
    EXPECT_FALSE(h.open(std::string("maps"), "r"));
    EXPECT_EQ(out.finish(), "");
    EXPECT_FALSE(h.is_open());
}

TEST_F(path_rules, names_that_do_not_fit_are_refused) {
    file_handle h;
    capture_output out(capture_output::both_streams);
    EXPECT_FALSE(h.open(std::string(max_name_length + 1, 'n'), "w"));
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("Error.... name too long!!!\n\n\n"), std::string::npos);
    EXPECT_FALSE(h.is_open());

    // A project folder so long that the joined name does not fit: an output
    // goes to its folder or nowhere, so the name is refused as too long,
    // never written in the working folder instead.
    std::string deep_folder = "/" + std::string(max_name_length - 5, 'd');
    set_project_directory(deep_folder);
    capture_output joined(2);
    std::string long_name = "flow.out";
    std::string resolved;
    EXPECT_FALSE(resolve_file_name(long_name, "w", resolved));
    EXPECT_NE(joined.finish().find("Error.... name too long!!!"), std::string::npos);
    reset_path_settings();

    capture_output quiet(2);
    std::string long_folder(max_name_length + 5, 'd');
    set_project_directory(long_folder);
    EXPECT_EQ(quiet.finish(), "Error.... name too long!!!\n\n\n");
    EXPECT_TRUE(project_directory.empty());
}

TEST_F(path_rules, reopening_an_open_handle_reports_and_closes_the_earlier_stream) {
    file_handle h;
    ASSERT_TRUE(h.open(std::string("first.txt"), "w"));
    std::fputs("kept", h.file);  // buffered: reaches the file only when the stream is closed
    capture_output out(2);
    ASSERT_TRUE(h.open(std::string("second.txt"), "w"));
    EXPECT_EQ(out.finish(),
              "\n\nError!!!!!!! opening a file when the previous file was not closed.\n"
              "Original file: first.txt\nNew file: second.txt\n\n\n");
    EXPECT_EQ(read_file(work / "first.txt"), "kept");
    EXPECT_EQ(h.name, "second.txt");
}

TEST_F(path_rules, destroying_an_open_handle_flushes_and_a_corrupt_pointer_is_reported) {
    {
        file_handle h;
        ASSERT_TRUE(h.open(std::string("d.txt"), "w"));
        std::fputs("data", h.file);
    }
    EXPECT_EQ(read_file(work / "d.txt"), "data");

    file_handle h;
    ASSERT_TRUE(h.open(std::string("e.txt"), "w"));
    std::FILE* real = h.file;
    h.file_check = nullptr;  // a stray write over the checking copy
    capture_output out(2);
    h.close();
    EXPECT_EQ(out.finish(), "\n\n\nError with the file e.txt. The file pointer is corrupt.\n\n\n\n");
    EXPECT_EQ(h.file, nullptr);
    (void)real;
}

// The wait for a key after an input error is for a person at a terminal: a
// batch, CI or web run (standard input not a terminal) goes straight on.
TEST_F(path_rules, the_pause_does_not_wait_without_a_terminal) {
    const int saved_stdin = ::dup(0);
    std::FILE* null_input = std::fopen("/dev/null", "r");
    ASSERT_GE(saved_stdin, 0);
    ASSERT_NE(null_input, nullptr);
    ::dup2(::fileno(null_input), 0);
    std::fclose(null_input);
    pause_on_exit = 1;
    capture_output err(2);
    pause_before_exit();
    EXPECT_EQ(err.finish(), "");
    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    pause_on_exit = 0;
}

