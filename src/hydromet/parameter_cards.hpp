// The card reading shared by the parameter files of the two lumped models:
// after a header line, one card per line, a name and its number.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zavro {

class file_handle;

struct parameter_card {
    const char* name;  // lower case; the file may give it in any case
    double* field;
};

struct parameter_card_count {
    int counted = 0;          // card lines read, repeats included
    bool duplicated = false;  // some card was given more than once
    bool refused = false;     // a card's value was missing or not a finite number (run stopped)
};

// Reads lines of `file` until `wanted` cards of `cards` have been read or the
// file ends. Each line's first word, in lower case, is a card name; a word
// that names no card goes to `other` with the rest of its line, when given,
// and is passed over otherwise. A value is the number its word begins with;
// a card whose value is missing, begins with no number or is not finite
// stops the run with code 296 naming the line.
parameter_card_count read_parameter_cards(
    file_handle& file, std::span<const parameter_card> cards, int wanted,
    const std::function<void(std::string_view word, std::string& rest)>& other = {});

// Writes `text` on standard error and stops the run (code 4000, reported).
void stop_on_stderr(const char* text);

}  // namespace zavro
