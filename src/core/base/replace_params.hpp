// Replacement parameters: bracketed names in input lines, such as [ROUGH],
// replaced by the parameter's current value before the line is parsed.
//
// The parameter file declares the names with their printf-style formats, the
// value file holds one line of values per run, and the project file chooses
// the line. The list is emptied by every run's teardown; `replace_active`,
// `replace_line` and `replace_count` live for the whole process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zavro {

class file_handle;

// Value types of a parameter, given by the letter of its format's conversion.
inline constexpr int replace_type_integer = 0;  // %d, %ld
inline constexpr int replace_type_real = 1;     // %f, %lf, %e, %E, %g, %G
inline constexpr int replace_type_text = 2;     // %s

inline constexpr std::size_t replace_name_capacity = 27;     // bracketed name, brackets included
inline constexpr std::size_t replace_format_capacity = 11;   // format without its quotes
inline constexpr std::size_t replace_text_capacity = 249;    // text value

// Bounds of the expansion of one line; a line that passes them expands
// without end (a value that names itself) and is left unexpanded.
inline constexpr int max_replacements_per_line = 5000;
inline constexpr std::size_t max_expansion_growth = 100000;  // characters added to a line

struct replace_param {
    std::string name;          // bracketed name as written, brackets included
    std::string format;        // printf-style format holding exactly one conversion
    int type = replace_type_integer;  // replace_type_integer, _real or _text
    bool long_integer = false;  // the integer conversion is %ld: printed from a long
    double real_value = 0.0;
    int integer_value = 0;
    std::string text_value;    // at most replace_text_capacity characters
    bool used = false;         // set when the entry replaced a name since the values were read
};

// The parameters in the order of the parameter file.
extern std::vector<replace_param> replace_list;
// 1 once values were read (or set by the calibration callback); never cleared.
extern int replace_active;
// Value-line index k: line k + 1 of the value file is read.
extern int replace_line;
// In a worker process of a parameter-estimation search, whose model run
// stands beside others: the one line of values the run takes in place of the
// value file its project names (the search's "values.in", which belongs to
// the runs made in the search's own process). Unused while
// `replace_values_line_given` is false.
extern bool replace_values_line_given;
extern std::string replace_values_line;
// Replacements made since the values were read or the usage was reported.
extern int replace_count;

// Parses one line of the parameter file ("[NAME] "format"") and appends an
// entry. Returns 0, or -1 after printing why the line was refused.
int parse_replace_param_line(std::string_view line);

// Empties the list and loads it from the parameter file. 0 or -1 (a
// negative count is refused). A refused line is reported and passed over; the
// count of such lines is left in `refused_lines` when it is given.
int read_replace_params(std::string_view path, int* refused_lines = nullptr);

// Reads the values of line `replace_line` + 1 of the value file into the list
// and turns replacement on. 0 or -1.
int read_replace_vals(std::string_view path);

// Replaces the bracketed name that stands at `position` in `line` by the
// value of the first entry of that name (compared with its case). Returns 1,
// or 0 when no entry matches (the line is unchanged).
int replace_pair(std::string& line, std::size_t position);

// Expands every bracketed name of a line; prints the unmatched ones and
// leaves them in place. A line that expands without end is left as it was.
void replace_pairs_in_line(std::string& line);

// The value report of the start-up report, in the summary file when it is
// open and on the console unless `optimizer_quiet` is 1.
void report_replace_values(file_handle& summary, int optimizer_quiet);

// The usage report (count of replacements and which entries were used), in
// the same places; clears `replace_count`.
void report_replace_usage(file_handle& summary, int optimizer_quiet);

// Empties the list.
void free_replace_params();

}  // namespace zavro
