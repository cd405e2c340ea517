// Applying the project's card values to the working fields of the run state,
// and the start-up report that opens the summary file.
#pragma once

#include <string>

namespace zavro {

struct run_state;

// Reads the project file and copies its values into the working fields.
// A project file that cannot be opened stores code 3.
void apply_run_parameters(run_state& state, const std::string& project_path);

// Writes the first block of the summary file.
void write_startup_report(run_state& state, const std::string& project_path);

}  // namespace zavro
