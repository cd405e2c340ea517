// Warnings a run gives while it runs.
//
// A process that warns during the run (not at set-up, where the start-up
// report holds its lines) calls `give_run_warning`: the text is printed on the
// console as before and kept, and the warnings section of the next event
// summary lists it, so that a summary never says "No Warnings." after a
// warning. A text given again is printed again but listed once, with the
// number of times it was given.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace zavro
