// The dot-leader value line: the label filled with dots to 50 characters, and
// the value's decimal point in column 65 while its integer part is short.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "output/summary_lines.hpp"
#include "support/test_support.hpp"

namespace {

std::string value_line(const std::string& label, double value, const char* format, int extra_newlines = 0) {
    zavro_test::temp_dir dir;
    const std::string name = (dir / "line.txt").string();
    std::FILE* f = std::fopen(name.c_str(), "w");
    zavro::write_summary_value_line(f, label, value, 50, format, '.', 14, extra_newlines);
    std::fclose(f);
    return zavro_test::read_file(name);
}

struct line_case {
    const char* label;
    double value;
    const char* format;
    int extra_newlines;
    std::string expected;
};

TEST(summary_value_line, label_dots_blanks_and_value) {
    const std::string label_49(49, 'L');
    const std::string label_60(60, 'L');
    const line_case cases[] = {
        // 13-character label: a blank and 36 dots; "%14.2lf" of 12.5 has its point at 11: 4 blanks.
        {"Negative mass", 12.5, "%14.2lf", 0, "Negative mass " + std::string(36, '.') + "    " + "         12.50\n"},
        // "%14.4lf" puts the point at 9: 6 blanks.
        {"Negative mass", -3.25, "%14.4lf", 2,
         "Negative mass " + std::string(36, '.') + "      " + "       -3.2500\n\n\n"},
        // 49 characters or more: one blank and no dots.
        {label_49.c_str(), 1.0, "%14.2lf", 0, label_49 + " " + "    " + "          1.00\n"},
        {label_60.c_str(), 1.0, "%14.2lf", 0, label_60 + " " + "    " + "          1.00\n"},
        // A 12-digit integer part puts the point at 12 (3 blanks), 14 digits or more leave one blank.
        {"x", 123456789012.0, "%14.2lf", 0, "x " + std::string(48, '.') + "   " + "123456789012.00\n"},
        {"x", 12345678901234.0, "%14.2lf", 0, "x " + std::string(48, '.') + " " + "12345678901234.00\n"},
        {"x", 1234567890123456.0, "%14.2lf", 0, "x " + std::string(48, '.') + " " + "1234567890123456.00\n"},
    };
    for (const line_case& c : cases)
        EXPECT_EQ(value_line(c.label, c.value, c.format, c.extra_newlines), c.expected) << c.label << " " << c.value;
}

TEST(summary_value_line, point_stands_in_column_65) {
    const std::string line = value_line("Initial mass", 42.0, "%14.2lf");
    EXPECT_EQ(line.find('.', 50), 65u);
}

}  // namespace
