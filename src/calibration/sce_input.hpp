// The SCE-UA calibration front end ("-c"): the input file, the checks of the
// algorithm settings, the observations and the report of the best set.
#pragma once

#include <cstdio>
#include <string_view>

#include "calibration/sce_context.hpp"

namespace zavro {

// Opens the SCE input file, reads it (SCEIN), checks the settings and creates
// the output file `output_name` (none for an empty name); sets `setup_ok`
// when all of that succeeded.
void sce_open(sce_context& context, std::string_view input_path, std::string_view output_name);
// Opens the search's output `output_name` for writing ("w"); clears
// `setup_ok` when it cannot be made.
void sce_open_output(sce_context& context, std::string_view output_name);

// Reads the open input file into the context: the three paths, the seven
// settings, the six further settings and the parameter box. 0, or -1 after
// printing why the file is refused. Closes the file.
int SCEIN(sce_context& context, file_handle& input);

// Puts the defaults in place (ideflt 0) and corrects settings out of range.
// The number of warnings, or -1 when the number of complexes is not valid.
int sce_check_parameters(sce_context& context);

// Creates the objective and reads the observation file into it; false after
// printing the message when the file cannot be read.
bool sce_read_observations(sce_context& context);

// Frees the vectors, closes both files and deletes the objective.
void sce_destroy(sce_context& context);

}  // namespace zavro
