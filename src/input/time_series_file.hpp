// Reading time series files into the process-wide list of series.
//
// Time series file: any lines up to a "ZAVRO_TS" line are skipped; a block is
//   ZAVRO_TS
//   name line            (whole line, trimmed, one pair of enclosing quotes removed)
//   RELATIVE | ABSOLUTE  (any line other than RELATIVE gives an absolute series)
//   year month day hour minute value     (one row per line)
//   END_TS
// and a file may hold any number of blocks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/line_reader.hpp"
#include "core/base/time_series.hpp"

namespace zavro {

struct run_state;
class file_handle;

// Longest kind name `read_point_time_series` puts in front of the point number.
inline constexpr std::size_t point_series_kind_capacity = 100;
// Julian date of year 0, month 0, day 0 at 0:00: subtracted from the dates of
// a relative series, so that a row of year 0 and month 0 gives the offset
// day + hour / 24 + minute / 1440 days.
inline constexpr double relative_time_origin = 1721028.5;

// Keyword at the start of a line, case-sensitive, by prefix: "END_TS" 3,
// "ABSOLUTE" 2, "RELATIVE" 1, "ZAVRO_TS" 0, anything else 4.
int time_series_keyword(std::string_view line);

// Reads every block of the time series file `path` into the list and prints
// how many were read, or a message when the file cannot be opened (no error
// code in either case). Returns the number of series read, -1 when the file
// could not be opened or a value was refused (code 4000 stored).
int read_time_series_file(std::string_view path);

// Reads the next block of `file` into a new series. Returns 1 when a block
// was read, 0 when the file holds no further "ZAVRO_TS" line (or when a block
// cut off by the end of the file had no rows and was dropped).
//
// A row that does not hold the six numbers is skipped with a message naming
// the file and line; blank lines are passed over. A block without "END_TS"
// ends at the end of the file, or at the next "ZAVRO_TS" line (which then
// starts the next block), with a message; it is kept when it has a row.
// A value beyond `series_value_bound` or not finite is refused: message,
// code 4000 stored, the block dropped and 0 returned.
int read_time_series_block(file_handle& file);

// Creates `count` absolute series named "<kind>_0000", "<kind>_0001" ... from
// the table of rows that follows in `file`: each row holds year, month, day,
// hour, minute and one value per series, all series sharing the row's time.
// Reads up to the first "END_TS" line, which is left as the next line of the
// file, or to the end of the file. Replacement parameters are not expanded
// in these rows. Returns the first new series; null when `count` is 0 or
// less (the rows are then passed over), or, with code 4000 stored and no
// new series kept, when a row lacks its five date numbers or one of its
// `count` values, or a value is refused as in `read_time_series_block`.
time_series* read_point_time_series(file_handle& file, int count, std::string_view kind_name);

// Adds the run's start time (`current_time`, Julian days) to every time of the
// relative series, which then hold Julian dates and are no longer relative.
void shift_relative_time_series(run_state& state);

// Reads the numbers of a series row one after another as the formatted reads
// "%d" and "%lf" do, in the "C" locale: white space is skipped before each
// number and a number ends where its text stops being one, so a row is cut
// short by the first field that is not a number. A whole number outside the
// int range is not read.
class row_scanner {
public:
    explicit row_scanner(const std::string& row) : position_(row.c_str()) {}
    // The next blank-separated word read whole as a number; false (and the
    // word left in place) when it is missing or is not one number.
    bool next_int(int& value);
    bool next_double(double& value);
    // The next word as written; empty when only blanks are left.
    std::string word() const;
    // True when a read stopped at a word that begins as a number and goes on
    // as something else ("1,5", "12abc"): a value typed wrong, never a row
    // that merely ends early.
    bool broken_number() const { return broken_; }
    // Why the next word is no value, for a message: the word in quotes and,
    // for a comma between digits, that a number takes a point.
    std::string word_fault() const;

private:
    const char* position_;
    bool broken_ = false;
};

// True for a line of white space only.
bool is_blank_line(std::string_view line);

// Print the refusal of a series value read from the line that starts at
// `position` and store code 4000 (the run stops at the next check).
void refuse_time_series_value(const std::string& name, file_handle& file, long position, double value);
void refuse_elevation_series_value(const std::string& name, file_handle& file, long position, double value);

}  // namespace zavro
