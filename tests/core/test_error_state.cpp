// The coded error reporter: every message byte for byte, the warning codes,
// and where the messages go.
#include <gtest/gtest.h>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;

namespace {

struct error_state_reset : ::testing::Test {
    void SetUp() override {
        error_state = error_record{};
        error_log_file = nullptr;
    }
    void TearDown() override {
        error_state = error_record{};
        error_log_file = nullptr;
    }
};

std::string report(int code, const std::string& what, const std::string& file, int row, int col) {
    error_state = error_record{};
    error_state.code = code;
    error_state.set_what(what);
    error_state.set_file(file);
    error_state.row = row;
    error_state.col = col;
    // Errors on standard error, warnings on standard output, nothing on the other.
    capture_output out(1);
    capture_output err(2);
    report_error(error_state);
    const std::string errors = err.finish();
    const std::string printed = out.finish();
    const bool warning = is_warning_code(code);
    EXPECT_EQ(warning ? errors : printed, "") << "code " << code;
    return warning ? printed : errors;
}

}  // namespace

using error_reporter = error_state_reset;

// The whole table, rendered with fields that would misbehave if a file name
// or label were used as a format, against the golden file of the messages.
TEST_F(error_reporter, every_code_prints_its_message_byte_for_byte) {
    std::string rendered;
    std::vector<int> codes;
    for (int code = 0; code <= 140; ++code) codes.push_back(code);
    codes.push_back(code_message_printed);
    for (int code : codes) {
        error_record record;
        record.code = code;
        record.set_what("WHAT%s");
        record.set_file("dir/f%d.txt");
        record.row = 3;
        record.col = -7;
        rendered += "== code " + std::to_string(code) + " ==\n" + error_message_text(record);
    }
    EXPECT_EQ(rendered, zavro_test::read_file(std::string(ZAVRO_FIXTURES) + "/error_messages.golden"));
}

TEST_F(error_reporter, errors_set_the_fatal_flag_and_warnings_do_not) {
    struct case_t {
        int code;
        int fatal_after;
        const char* printed;
    } cases[] = {
        {55, 0, "\nWarning: Write hydrograph time step not specified, defaulting to 1 hour.\n"},
        {56, 1, "\nError: Outlet slope not specified.\n"},
        {4000, 1, "\n"},
        {129, 1, "\n"},
        {141, 1, "\n"},
        {71, 1, "\nIndex ID exceeds table limit, file: a.cmt [row 3:col 7]\n"},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(report(c.code, "", "a.cmt", 3, 7), c.printed) << "code " << c.code;
        EXPECT_EQ(error_state.fatal, c.fatal_after) << "code " << c.code;
        EXPECT_EQ(error_state.code, 0) << "code " << c.code;
    }
    for (int warning : {14, 16, 17, 39, 41, 55, 95, 96, 160, 161}) {
        error_state = error_record{};
        error_state.fatal = 1;  // a warning clears a flag set before the report
        error_state.code = warning;
        capture_output out(capture_output::both_streams);
        report_error(error_state);
        out.finish();
        EXPECT_EQ(error_state.fatal, 0) << "warning " << warning;
    }
}

TEST_F(error_reporter, no_code_prints_nothing_and_keeps_the_flag) {
    error_state.fatal = 1;
    error_state.code = 0;
    capture_output out(capture_output::both_streams);
    report_error(error_state);
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(error_state.fatal, 1);
}

TEST_F(error_reporter, texts_are_plain_and_cut_to_their_fields) {
    EXPECT_EQ(report(4, "grid%n%s", "x%s%d.asc", 0, 0),
              "\nError: Unable to open grid%n%s file.\n  (File: x%s%d.asc)\n");
    error_record record;
    record.set_what(std::string(200, 'w'));
    record.set_file(std::string(5000, 'f'));
    EXPECT_EQ(record.what.size(), error_what_capacity);
    EXPECT_EQ(record.file.size(), error_file_capacity);
}

TEST_F(error_reporter, messages_reach_the_summary_file_once_it_is_open) {
    zavro_test::temp_dir dir;
    const std::string before = report(3, "", "", 0, 0);
    EXPECT_EQ(before, "\nError: The specified project file was not found.\n");

    file_handle summary;
    ASSERT_TRUE(summary.open((dir / "run.sum").string(), "w"));
    error_log_file = &summary;
    const std::string console = report(56, "", "", 0, 0);
    fail_with_message("Error: stopped here.\n");
    summary.close();
    error_log_file = nullptr;

    EXPECT_EQ(console, "\nError: Outlet slope not specified.\n");
    EXPECT_EQ(error_state.code, code_message_printed);
    EXPECT_EQ(zavro_test::read_file(dir / "run.sum"), "\nError: Outlet slope not specified.\nError: stopped here.\n");
}
