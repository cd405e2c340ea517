// The card reading shared by the parameter files of the two lumped models:
// after a header line, one card per line, a name and its number.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/base/number_rules.hpp"

namespace zavro {

class file_handle;

struct parameter_card {
    const char* name;             // lower case; the file may give it in any case
    double* field;                // where a real card's value goes (null for a whole-number card)
    number_range range = any_finite;  // the values the card may take
    int* whole = nullptr;         // where a whole-number card's value goes
    bool counted = true;          // the card counts towards the cards wanted
};

struct parameter_card_count {
    int counted = 0;          // counted card lines read, repeats included
    bool duplicated = false;  // some counted card was given more than once
    bool refused = false;     // a card's value was refused (message printed, run stopped)
};

// Reads lines of `file` until `wanted` counted cards of `cards` have been read
// or the file ends. Each line's first word, in lower case, is a card name; a
// word that names no card is passed over. A card's value is the next word,
// by the number rules, within the card's range: a value that is missing, not
// a number or outside its range stops the run with a message naming the file
// (`file_kind`, e.g. "the Sacramento parameter file"), the line, the card and
// the word.
parameter_card_count read_parameter_cards(file_handle& file, std::string_view file_kind,
                                          std::span<const parameter_card> cards, int wanted);

// Writes `text` on standard error and stops the run (code 4000, reported).
void stop_on_stderr(const char* text);

}  // namespace zavro
