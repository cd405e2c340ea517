// Reading elevation series files into the process-wide list of x-y tables.
//
// Elevation series file: any lines up to a "ZAVRO_ES" line are skipped; a
// block is
//   ZAVRO_ES
//   name line   (its first token; a name with blanks is written in double quotes)
//   x y         (one pair per line, x increasing)
//   END_ES
// and blocks follow one another.
#pragma once

#include <string_view>

#include "core/base/elevation_series.hpp"

namespace zavro {

class file_handle;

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

}  // namespace zavro
