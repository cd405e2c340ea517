// The console printer of the reports that the "super_quiet" card silences.
#pragma once

#include <string>

namespace zavro {

// Set by the project-file reader when the "super_quiet" card is read; it
// silences the console printer for the rest of that run. The single-run
// driver clears it at the start and at the end of every run, so that a quiet
// run silences neither the next run of a batch or calibration nor the front
// end's own lines.
extern bool console_quiet;

// printf to standard output unless `console_quiet` is set. Returns the number
// of characters written, 0 while quiet. The format must be a literal text of
// the program, never text read from a file.
[[gnu::format(printf, 1, 2)]] int print_out(const char* format, ...);

// printf into a string, for messages composed before they are printed. The
// format must be a literal text of the program.
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);

}  // namespace zavro
