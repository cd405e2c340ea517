// The dot-leader value line of the summary file: a label, dots up to a fixed
// column and a value whose decimal point stands in a fixed column.
#pragma once

#include <cstdio>
#include <string_view>

namespace zavro {

// Writes `label`, one blank, fill characters up to `field_width` characters,
// blanks so that the value's decimal point lands at `point_column` + 1
// characters after that (at least one blank), the value formatted with
// `format`, and `extra_newlines` + 1 line ends. `format` must be a literal of
// the program with exactly one double conversion ("%14.2lf", "%14.4lf").
// A value text without a point is placed as if its point followed it.
void write_summary_value_line(std::FILE* file, std::string_view label, double value, int field_width,
                              const char* format, char fill, int point_column, int extra_newlines);

}  // namespace zavro
