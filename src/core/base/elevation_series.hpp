// Named x-y tables (rating curves, pump curves, rule curves of structures,
// boundary stages) in one process-wide list, with a linear and a step
// look-up.
//
// Elevation series file: any lines up to a "ZAVRO_ES" line are skipped; a
// block is
//   ZAVRO_ES
//   name line   (its first token; a name with blanks is written in double quotes)
//   x y         (one pair per line, x increasing)
//   END_ES
// and blocks follow one another.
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

class file_handle;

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

// Reads every block of the elevation series file `path` and prints how many
// were read, or a message when the file cannot be opened (no error code in
// either case). Returns the number of tables read, -1 when the file could not
// be opened or a value was refused (code 4000 stored).
int read_elevation_series_file(std::string_view path);

// Reads the next block of `file` into a new table. Returns 1 when a block was
// read, 0 when no further "ZAVRO_ES" line exists (or when a block cut off by
// the end of the file had no pairs and was dropped).
//
// A pair line without two numbers is skipped with a message naming the file
// and line; blank lines are passed over. A block without "END_ES" ends at the
// end of the file, or at the next "ZAVRO_ES" line (which then starts the next
// block), with a message; it is kept when it has a pair. An x or y that is
// not a finite number within `series_value_bound` is refused: message, code
// 4000 stored, the block dropped and 0 returned.
int read_elevation_series_block(file_handle& file);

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
