// Named series of time-value pairs in one process-wide list that each run's
// teardown empties, and the time-series index that maps mapping-table
// identifiers to them. The files they come from are read by the input's
// series reader.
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

// Frees every series and empties the list; empties the time-series index and
// clears `time_series_index_read` as well, since the index points into the
// series.
void time_series_free_all();

// For x[0] < at <= x[n - 1]: bisects for an interval i with
// x[i] < at <= x[i + 1], which is the first such interval when x never
// decreases; at an x that several successive points share it is the interval
// that ends at the first of them. False when no interval holds `at` (a NaN).
bool find_series_interval(const double* x, std::size_t n, double at, std::size_t& i);

}  // namespace zavro
