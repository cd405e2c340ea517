// Where a warning goes from code that has no run state at hand: the readers,
// the physics kernels and the coded error reporter. The warning is printed
// as before and handed to the keeper of the run going on, which lists it in
// the summary's warnings (core/state/run_warnings.hpp installs it for the life of
// each run); between runs nothing keeps it. Warnings are given from serial
// code, never from inside a parallel loop.
#pragma once

#include <string>

namespace zavro {

// Keeps a warning, already printed, for the run going on.
using run_warning_keeper = void (*)(const std::string& text);

// Installs `keeper` for the run going on; null between runs.
void set_run_warning_keeper(run_warning_keeper keeper);

// Prints `text` on the console and keeps it in the warnings of the run going
// on (only prints when none is).
void give_run_warning(const std::string& text);

// Keeps `text`, which its process has printed already, in the warnings of
// the run going on; nothing when none is.
void keep_run_warning(const std::string& text);

// Prints `text` on the console and in the run's summary file (when open), as
// the coded messages are, and keeps it for the warnings section.
void emit_run_warning(const std::string& text);

}  // namespace zavro
