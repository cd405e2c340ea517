// The project-file reader: a header line and then one keyword card per line.
#pragma once

#include <string_view>

#include "input/project_cards.hpp"

namespace zavro {

// Reads the whole project file into the three card records. A file that
// cannot be opened sets `run_parameters.project_not_opened`.
void read_project_file(std::string_view path, struct project_input& cards, struct run_parameters& parameters,
                       struct rain_input& rain, int optimizer_quiet);

}  // namespace zavro
