#include <gtest/gtest.h>

#include <string>

#include "core/base/console.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/replace_params.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

const std::string improper_line = "Error: Improperly formatted line in the replacement parameter file\nline:";
const std::string improper_format =
    "---> The format must be a C-style format in quotes, such as \"%4.2lf\"\n";

// Every test starts and ends with the process-wide replacement state of a
// fresh process.
class ReplaceParams : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        free_replace_params();
        replace_active = 0;
        replace_line = 0;
        replace_count = 0;
    }

    // Writes the parameter and value files and loads both.
    void load(const std::string& params, const std::string& values) {
        zavro_test::write_file(dir / "params.txt", params);
        zavro_test::write_file(dir / "values.txt", values);
        ASSERT_EQ(read_replace_params((dir / "params.txt").string()), 0);
        ASSERT_EQ(read_replace_vals((dir / "values.txt").string()), 0);
    }

    std::string expand(std::string line) {
        replace_pairs_in_line(line);
        return line;
    }

    zavro_test::temp_dir dir;
};

TEST_F(ReplaceParams, ExpandsNamesWithTheirFormats) {
    load("2\n\n[A] \"%d\"\r\nroughness [B] \"%4.2lf\"\n", "3 2.5\n");
    EXPECT_EQ(replace_active, 1);
    EXPECT_EQ(expand("A=[A], B=[B]"), "A=3, B=2.50");
    EXPECT_EQ(replace_count, 2);
    EXPECT_TRUE(replace_list[0].used);
    EXPECT_TRUE(replace_list[1].used);
}

TEST_F(ReplaceParams, AcceptedFormatsPrintWithTheirOwnType) {
    struct format_case {
        std::string format;
        std::string value;
        std::string printed;
    };
    const format_case cases[] = {
        {"%d", "-7", "-7"},
        {"%05d", "42", "00042"},
        {"%ld", "123", "123"},
        {"%+.3f", "2.5", "+2.500"},
        {"%lf", "1e3", "1000.000000"},
        {"%-6s|", "ab", "ab    |"},
        {"%%%d%%", "3", "%3%"},
        {"n=%s", "\"%s%n%d\"", "n=%s%n%d"},  // a text value is data, never a format
        {"% 4d", "5", "   5"},
        {"%.3e", "1234.5", "1.234e+03"},
        {"%.2E", "-0.000125", "-1.25E-04"},
        {"%le", "2", "2.000000e+00"},
        {"%8.3g", "0.5", "     0.5"},
        {"%G", "1e-20", "1E-20"},
    };
    for (const format_case& c : cases) {
        reset();
        load("1\n[P] \"" + c.format + "\"\n", c.value + "\n");
        ASSERT_EQ(replace_list.size(), 1u) << c.format;
        EXPECT_EQ(expand("<[P]>"), "<" + c.printed + ">") << c.format;
    }
}

// A real far below 1 printed through an exponent format reads back as the
// same double, where the fixed-point form would print it as 0.
TEST_F(ReplaceParams, ExponentFormatsCarrySmallValuesWhole) {
    const double value = 3.2e-10;
    for (const std::string format : {"%.9e", "%g"}) {
        reset();
        load("1\n[K] \"" + format + "\"\n", "3.2e-10\n");
        ASSERT_EQ(replace_list.size(), 1u) << format;
        EXPECT_EQ(replace_list[0].type, replace_type_real) << format;
        std::string line = expand("[K]");
        double read_back = 0.0;
        ASSERT_TRUE(leading_double(line, read_back)) << line;
        EXPECT_EQ(read_back, value) << format << " gave " << line;
    }
    reset();
    load("1\n[K] \"%16.8lf\"\n", "3.2e-10\n");
    EXPECT_EQ(expand("[K]"), "      0.00000000");
}

TEST_F(ReplaceParams, RefusedParameterLines) {
    struct refused_case {
        std::string line;
        bool format_hint;  // the second message line follows
    };
    const refused_case cases[] = {
        {"", false},
        {"no brackets \"%d\"", false},
        {"[A \"%d\"", false},
        {"] before [A \"%d\"", false},
        {"[A] \"%d\" trailing]x[", false},
        {"[NAME_LONGER_THAN_TWENTY_SIX] \"%d\"", false},
        {"[A] \"%x\"", true},
        {"[A]", true},
        {"[A] \"text\"", true},
        {"[A] \"%d %d\"", true},
        {"[A] \"%s%d\"", true},
        {"[A] \"%*d\"", true},
        {"[A] \"%ls\"", true},
        {"[A] \"%n\"", true},
        {"[A] \"%lld\"", true},
        {"[A] \"%d%\"", true},
        {"[A] \"%1000d\"", true},
        {"[A] \"%10.1000f\"", true},
        {"[A] \"value=%4.2lf\"", true},  // 12 characters
    };
    for (const refused_case& c : cases) {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        int result = parse_replace_param_line(c.line);
        std::string text = out.finish();
        EXPECT_EQ(result, -1) << c.line;
        EXPECT_TRUE(replace_list.empty()) << c.line;
        std::string expected = improper_line + c.line + "\n" + (c.format_hint ? improper_format : "");
        EXPECT_EQ(text, expected) << c.line;
    }
    // The longest name and format that fit are accepted.
    EXPECT_EQ(parse_replace_param_line("[NAME_OF_TWENTY_SEVEN_CHAR] \"vals=%4.2lf\""), 0);
    ASSERT_EQ(replace_list.size(), 1u);
    EXPECT_EQ(replace_list[0].name, "[NAME_OF_TWENTY_SEVEN_CHAR]");
    EXPECT_EQ(replace_list[0].type, replace_type_real);
}

TEST_F(ReplaceParams, RefusedLineStillCountsAsALine) {
    zavro_test::write_file(dir / "params.txt", "3\n[A] \"%d\"\n[B] \"%q\"\n[C] \"%s\"\n");
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_EQ(read_replace_params((dir / "params.txt").string()), 0);
    std::string text = out.finish();
    ASSERT_EQ(replace_list.size(), 2u);
    EXPECT_EQ(replace_list[0].name, "[A]");
    EXPECT_EQ(replace_list[1].name, "[C]");
    EXPECT_EQ(replace_list[1].type, replace_type_text);
    EXPECT_EQ(text, improper_line + "[B] \"%q\"\n" + improper_format);
}

TEST_F(ReplaceParams, ParameterFileErrors) {
    struct file_case {
        std::string text;
        std::string message;
        std::size_t entries;
    };
    const file_case cases[] = {
        {"3\n[A] \"%d\"\n[B] \"%d\"",
         "Error: unexpected end of parameter list file after 2 parameters. Expecting 3\n", 2},
        {"1\n", "Error: unexpected end of parameter list file after 0 parameters. Expecting 1\n", 0},
        {"many\n[A] \"%d\"\n", "Error: unable to read the number of parameters in the parameter list file\n", 0},
        {"", "Error: unable to read the number of parameters in the parameter list file\n", 0},
    };
    for (const file_case& c : cases) {
        // A list loaded before is emptied first.
        ASSERT_EQ(parse_replace_param_line("[OLD] \"%d\""), 0);
        zavro_test::write_file(dir / "params.txt", c.text);
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        EXPECT_EQ(read_replace_params((dir / "params.txt").string()), -1) << c.text;
        EXPECT_EQ(out.finish(), c.message) << c.text;
        EXPECT_EQ(replace_list.size(), c.entries) << c.text;
    }

    const std::string missing = (dir / "missing.txt").string();
    zavro_test::capture_output params_out(2);
    EXPECT_EQ(read_replace_params(missing), -1);
    EXPECT_TRUE(params_out.finish().ends_with("Error: unable to open the replace parameter file.\n"));
    zavro_test::capture_output values_out(2);
    EXPECT_EQ(read_replace_vals(missing), -1);
    EXPECT_TRUE(values_out.finish().ends_with("Error: unable to open the value file " + missing));
    EXPECT_EQ(replace_active, 0);
}

TEST_F(ReplaceParams, ValueLineChoice) {
    const std::string params = "3\n[I] \"%d\"\n[R] \"%f\"\n[T] \"%s\"\n";
    struct line_case {
        int replace_line;
        std::string values;
        std::string expanded;
    };
    const line_case cases[] = {
        {0, "1 1.5 one\n2 2.5 two\n", "1 1.500000 one"},
        {1, "1 1.5 one\n2 2.5 two\n", "2 2.500000 two"},
        {2, "1 1.5 one\n2 2.5 two\n", "2 2.500000 two"},          // past the end: the last line
        {1, "1 1.5 one\r\n2\r\n", "2 0.000000 "},  // too few values read as 0 and empty
        {0, "7,8.25,\"two words\"\n", "7 8.250000 two words"},
        {0, "", "0 0.000000 "},
        {-1, "1 1.5 one\n", "0 0.000000 "},
    };
    for (const line_case& c : cases) {
        reset();
        replace_line = c.replace_line;
        load(params, c.values);
        EXPECT_EQ(expand("[I] [R] [T]"), c.expanded) << c.replace_line << ": " << c.values;
    }
}

TEST_F(ReplaceParams, LongTextValueIsCut) {
    load("1\n[T] \"%s\"\n", std::string(300, 't') + "\n");
    EXPECT_EQ(expand("[T]"), std::string(249, 't'));
}

TEST_F(ReplaceParams, UnmatchedNamesStayInTheLine) {
    load("1\n[A] \"%d\"\n", "5\n");
    zavro_test::capture_output out(2);
    std::string line = expand("[a] [A] [B");
    EXPECT_EQ(out.finish(), "Error: unable to match replace pair: [a] [A] [B\n"
                            "Error: unable to match replace pair: [a] 5 [B\n");
    EXPECT_EQ(line, "[a] 5 [B");
    EXPECT_EQ(replace_count, 1);
}

TEST_F(ReplaceParams, ValuesNamingThemselvesStopExpanding) {
    // Growing by one character, by three, and by 237 per replacement (the
    // last passes the length bound long before the count bound).
    std::string many;
    for (int i = 0; i < 80; ++i) many += "[A]";
    const std::string values[] = {"x[A]", "[A][A]", many};
    for (const std::string& value : values) {
        reset();
        load("1\n[A] \"%s\"\n", "\"" + value + "\"\n");
        zavro_test::capture_output out(2);
        std::string line = expand("v=[A];");
        EXPECT_EQ(out.finish(), "Error: replacement parameters in line expand without end: v=[A];\n") << value;
        EXPECT_EQ(line, "v=[A];") << value;
    }
    // A value naming another parameter is expanded once, as the scan goes on
    // inside the inserted value.
    reset();
    load("2\n[A] \"%s\"\n[B] \"%d\"\n", "b=[B] 4\n");
    EXPECT_EQ(expand("[A]!"), "b=4!");
}

TEST_F(ReplaceParams, Reports) {
    load("3\n[ROUGH] \"%4.2lf\"\n[N] \"%d\"\n[T] \"%s\"\n", "0.0351 12 abc\n");
    expand("[N] [N] [ROUGH]");
    file_handle summary;
    ASSERT_TRUE(summary.open((dir / "summary.txt").string(), "w"));
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    report_replace_values(summary, 0);
    report_replace_usage(summary, 0);
    std::string console = out.finish();
    summary.close();
    EXPECT_EQ(zavro_test::read_file(dir / "summary.txt"),
              "\nUsing replacement values:\n"
              "  [ROUGH]        = 0.04\n"
              "  [N]            = 12\n"
              "  [T]            = abc\n\n"
              "\nTotal times a value was replaced: 3\n\n"
              "\nWas replacement value used?:\n"
              "  [ROUGH]        = Yes\n"
              "  [N]            = Yes\n"
              "  [T]            = No\n\n");
    EXPECT_EQ(console,
              "\nUsing replacement values:\n"
              " [ROUGH]        = 0.04\n"
              " [N]            = 12\n"
              " [T]            = abc\n\n"
              "\nTotal times a value was replaced: 3\n\n"
              "\nWas replacement value used?:\n"
              " [ROUGH]        = Yes\n"
              " [N]            = Yes\n"
              " [T]            = No\n\n");
    EXPECT_EQ(replace_count, 0);

    // Quiet optimiser runs, a quiet console and a closed summary print nothing.
    file_handle closed;
    zavro_test::capture_output silent(zavro_test::capture_output::both_streams);
    report_replace_values(closed, 1);
    report_replace_usage(closed, 1);
    console_quiet = true;
    report_replace_values(closed, 0);
    console_quiet = false;
    EXPECT_EQ(silent.finish(), "");
}

}  // namespace
