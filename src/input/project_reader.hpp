// The project-file reader: a header line and then one keyword card per line.
#pragma once

#include <string_view>

#include "input/project_cards.hpp"

namespace zavro {

// Reads the whole project file into the three card records. A file that
// cannot be opened sets `run_parameters.project_not_opened`; a wrong header
// stores and reports code 4000 and leaves the records as they were.
void read_project_file(std::string_view path, project_input& cards, run_parameters& parameters, rain_input& rain,
                       int optimizer_quiet);

// Sets the project folder from a project file's PROJECT_FOLDER card, or from
// the folder part of its path, for the calibration front ends.
void read_project_folder(std::string_view path);

}  // namespace zavro
