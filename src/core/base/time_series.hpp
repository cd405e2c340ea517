// Named series of time-value pairs in one process-wide list that each run's
// teardown empties, and the time-series index that maps mapping-table
// identifiers to them.
//
// Time series file: any lines up to a "ZAVRO_TS" line are skipped; a block is
//   ZAVRO_TS
//   name line            (whole line, trimmed, one pair of enclosing quotes removed)
//   RELATIVE | ABSOLUTE  (any line other than RELATIVE gives an absolute series)
//   year month day hour minute value     (one row per line)
//   END_TS
// and a file may hold any number of blocks.
//
// Look-ups only read the series, so the step routines may call them from
// parallel loops over cells.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zavro {

struct run_state;
class file_handle;

// Longest name a series keeps; a longer name is cut with a message.
inline constexpr std::size_t series_name_capacity = 149;

// The largest magnitude of a value in a time series or elevation series
// file. Series carry discharges (m3/s), stages and elevations (m), volumes
// (m3, the largest reservoirs hold some 1e11) and concentrations; a larger
// value, or one that is not a finite number, is refused when the file is
// read (file, line, series and value) and stops the run.
inline constexpr double series_value_bound = 1e12;

// True for a finite value within +-`series_value_bound`.
bool series_value_fits(double value);
// Longest kind name `read_point_time_series` puts in front of the point number.
inline constexpr std::size_t point_series_kind_capacity = 100;
// Julian date of year 0, month 0, day 0 at 0:00: subtracted from the dates of
// a relative series, so that a row of year 0 and month 0 gives the offset
// day + hour / 24 + minute / 1440 days.
inline constexpr double relative_time_origin = 1721028.5;

struct time_series {
    std::vector<double> times;   // model time, days: Julian dates, or offsets from the start for a relative series
    std::vector<double> values;  // one value per time
    int relative = 0;            // 1 for a RELATIVE series until the run adds its start time
    std::string name;            // at most series_name_capacity characters

    // Number of time-value pairs.
    int count() const { return static_cast<int>(times.size()); }
};

// The process-wide list, in file order. Series are held by pointer so that
// the pointers handed out stay valid while the list grows.
extern std::vector<std::unique_ptr<time_series>> time_series_list;

// One row of the TIME_SERIES_INDEX table: a mapping-table identifier and the
// series whose name it gave (null when no series matched).
struct time_series_index_entry {
    int id = 0;
    time_series* series = nullptr;
};

// The time-series index of the run, newest entry first: an identifier given
// twice resolves to the later row of the table.
extern std::vector<time_series_index_entry> time_series_index_list;
// 1 once the TIME_SERIES_INDEX table has been read in this run.
extern int time_series_index_read;

// Puts an entry at the front of `time_series_index_list`.
void time_series_index_add(int id, time_series* series);

// The first entry of the index with identifier `id`; null when there is none.
const time_series_index_entry* time_series_index_find(int id);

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

// An empty series appended to the list.
time_series* new_time_series();

// The first series in list order whose name begins with `name` (compared
// over the length of `name`); null when none does.
time_series* time_series_find(std::string_view name);

// The value of `series` at model time `t`, days, linearly interpolated;
// at or before the first time the first value, at or after the last time
// the last value. At an inner time that several successive rows share, the
// value of the first of them; just after it, the interpolation goes on from
// the last of them.
// A missing or empty series prints a message and stops the run (code 4000
// reported at once) and gives 0.
double time_series_value_at(double t, const time_series* series);

// The value at `t` of the series that the time-series index maps `id` to.
// An unknown identifier prints a message and stops the run (code 4000).
double time_series_value_by_index(int id, double t);

// The same value without a word, for loops over cells that run in parallel:
// false (and `value` 0) where `time_series_value_by_index` would print a
// message; the caller then asks that function once, for its first failing
// cell, so that the message is printed and the run stopped from one thread.
bool time_series_value_by_index_quiet(int id, double t, double& value);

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

// Frees every series and empties the list; empties the time-series index and
// clears `time_series_index_read` as well, since the index points into the
// series.
void time_series_free_all();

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
    bool next_int(int& value);
    bool next_double(double& value);

private:
    const char* position_;
};

// True for a line of white space only.
bool is_blank_line(std::string_view line);

// For x[0] < at <= x[n - 1]: bisects for an interval i with
// x[i] < at <= x[i + 1], which is the first such interval when x never
// decreases; at an x that several successive points share it is the interval
// that ends at the first of them. False when no interval holds `at` (a NaN).
bool find_series_interval(const double* x, std::size_t n, double at, std::size_t& i);

// The 1-based number of the line of `file` that begins at byte `position`
// (0 when the file cannot be re-read); the read position is kept. For the
// messages of the series readers, which count lines only when one is bad.
int line_number_at(file_handle& file, long position);

// Print the refusal of a series value read from the line that starts at
// `position` and store code 4000 (the run stops at the next check).
void refuse_time_series_value(const std::string& name, file_handle& file, long position, double value);
void refuse_elevation_series_value(const std::string& name, file_handle& file, long position, double value);

}  // namespace zavro
