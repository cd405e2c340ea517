// Warnings a run gives, from the reading of its project file to its end.
//
// A process that warns calls `give_run_warning` (or prints the warning its
// own way and calls `keep_run_warning`): the text is printed on the console
// as before and kept, and the warnings section of the next event summary
// lists it, so that a summary never says "No Warnings." after a warning, be
// it given at set-up or in the time loop. A text given again is printed again but listed once, with the
// number of times it was given. Warnings are given from serial code, never
// from inside a parallel loop (the loops note a failure and warn after it).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/run_warning_sink.hpp"

namespace zavro {

struct run_state;

struct run_warning {
    std::string text;     // as printed, with its line ends
    long long times = 0;  // how often it was given in the run
    bool listed = false;  // an event summary has listed it since it was last given
};

// Prints `text` on the console and keeps it for the warnings section.
void give_run_warning(run_state& s, const std::string& text);

// Keeps `text` for the warnings section without printing it (for a warning
// that its process has already printed).
void keep_run_warning(run_state& s, const std::string& text);

// True when a warning given since the previous event summary is not listed yet.
bool run_warnings_to_list(const run_state& s);

// Writes the warnings not listed yet, each once, and marks them listed.
void list_run_warnings(std::FILE* f, run_state& s);

// The run going on, for code that warns without the run state at hand (the
// coded error reporter, readers and kernels, through core/base/run_warning_sink.hpp).
// The single-run driver sets it as soon as the run's state is built and
// clears it when the run ends, so that set-up warnings are kept as well and
// no run keeps the warnings of another run of the process. Null between runs
// (a calibration front end's own warnings belong to no run).
void set_warning_run(run_state* s);

}  // namespace zavro
