// Named x-y tables (rating curves, pump curves, rule curves of structures,
// boundary stages) in one process-wide list, with a linear and a step
// look-up. The files they come from are read by the input's series reader.
//
// The tables of a run are freed by `elevation_series_free_all` at the run's
// teardown, so that every run of a batch or calibration reads its own file
// (with its own replaced values) instead of finding the first run's tables.
// Look-ups only read a table and may run from several threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zavro {

struct elevation_series {
    std::vector<double> x;  // abscissas, increasing
    std::vector<double> y;  // one ordinate per x
    std::string name;       // at most series_name_capacity (149) characters

    // Number of x-y pairs.
    int count() const { return static_cast<int>(x.size()); }
};

// The process-wide list, in file order. Tables are held by pointer so that
// the pointers handed out stay valid while the list grows.
extern std::vector<std::unique_ptr<elevation_series>> elevation_series_list;

// An empty table appended to the list.
elevation_series* new_elevation_series();

// The first table in list order whose name begins with `name` (compared over
// the length of `name`); null when none does.
elevation_series* elevation_series_find(std::string_view name);

// y at `x` by linear interpolation; at or below the first x the first y, at
// or above the last x the last y. At an inner x that several successive pairs
// share, the y of the first of them. A missing or empty table prints a
// message and stops the run (code 4000 reported at once) and gives 0.
double elevation_series_value_at(double x, const elevation_series* table);

// y at `x` as a step function: the y of the pair that begins the interval
// holding x, so at an inner table x the y of the pair before it; at or below
// the first x the first y, at or above the last x the last y. Failures as in
// `elevation_series_value_at`.
double elevation_series_step_at(double x, const elevation_series* table);

// Frees every table and empties the list.
void elevation_series_free_all();

}  // namespace zavro
