// The card keyword at the start of a line of the channel input files.
#pragma once

#include <string>

namespace zavro {

// Takes the first word off `line` and gives it in lower case: blanks, tabs,
// line feeds and carriage returns before it are passed over and the word runs
// to the next of them or the end of the line (a comma does not end it).
// The line keeps the text from the separator after the word onward, ready
// for the value readers. A line of separators only gives an empty word and
// is emptied.
std::string take_card_word(std::string& line);

}  // namespace zavro
