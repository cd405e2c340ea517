// The project-file reader: a header line and then one keyword card per line.
#pragma once

#include <string>
#include <string_view>

#include "core/state/project_cards.hpp"

namespace zavro {

// Reads the whole project file into the three card records. A file that
// cannot be opened sets `run_parameters.project_not_opened`; a wrong header
// stores and reports code 4000 and leaves the records as they were.
void read_project_file(std::string_view path, project_input& cards, run_parameters& parameters, rain_input& rain,
                       int optimizer_quiet);

// Sets the project folder from a project file's PROJECT_FOLDER card, or from
// the folder part of its path, for the calibration front ends.
void read_project_folder(std::string_view path);

// Makes the project folder the one a PROJECT_FOLDER card names
// (`card_folder`, relative to the project file's own folder unless it is
// absolute), or without the card (empty) the project file's own folder: as
// the project's runs resolve it.
void use_project_folder(const std::string& project_path, const std::string& card_folder);

// The line that names the card `keyword` in a set-up message, with where
// `cards` give it: "  (Card TIMESTEP, line 11 of the project file
// storm.prj)\n", or for a card the project does not give "  (Card
// GW_BOUNDFILE: not given in the project file storm.prj)\n". Empty for a
// keyword of no card or before a project file was read.
std::string card_line(const project_input& cards, std::string_view keyword);

// Makes the set-up messages of the run whose cards are `cards` name their
// card (null between runs: no card line).
void name_cards_of_run(const project_input* cards);

}  // namespace zavro
