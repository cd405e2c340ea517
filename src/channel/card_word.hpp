// The card keyword at the start of a line of the channel input files, and
// the values after it.
#pragma once

#include <string>
#include <string_view>

#include "core/base/number_rules.hpp"

namespace zavro {

// Takes the first word off `line` and gives it in lower case: blanks, tabs,
// line feeds and carriage returns before it are passed over and the word runs
// to the next of them or the end of the line (a comma does not end it).
// The line keeps the text from the separator after the word onward, ready
// for the value readers. A line of separators only gives an empty word and
// is emptied.
std::string take_card_word(std::string& line);

// The file and line a value is read from, for the message that refuses it;
// `file_kind` reads "the channel input file".
struct value_place {
    std::string_view file_kind;
    std::string_view file;
    int line = 0;
    // A file whose lines list several values and whose writers part them with
    // commas ("2,1,9.1"): a comma between digits parts two values there. In
    // every other file it does not, and "12,5" is refused as one word.
    bool commas_part_values = false;
};

// Take the next word off `line` (blanks, tabs and commas separate words; a
// comma between two digits does not, unless `at` says so, so "12,5" comes
// whole and is refused) and
// read it by the number rules, whole or finite, within `range`. A missing or
// refused word stops the run with a message naming the file, the line, the
// quantity and the word, and gives false; `value` is then left as it was.
bool take_whole_value(std::string& line, const value_place& at, std::string_view quantity, int& value,
                      number_range range = any_finite);
bool take_finite_value(std::string& line, const value_place& at, std::string_view quantity, double& value,
                       number_range range = any_finite);

// True when nothing but a comment (a word that begins with #) is left on
// `line` after the values of `card`, which takes `takes` ("one value");
// otherwise stops the run with a message naming the file, the line, the card
// and the words too many, and gives false.
bool refuse_words_left(const std::string& line, const value_place& at, std::string_view card,
                       std::string_view takes);
// The message of that refusal, or empty when nothing is left; for readers
// that store their refusal rather than stop at once.
std::string words_left_refusal(const std::string& line, const value_place& at, std::string_view card,
                               std::string_view takes);

// The elevations the channel files give (node beds, structure inverts and
// crests, lake levels and rating rows, cross-section points) lie within this
// many metres of the ground of the grid: channel beds lie within tens of
// metres of their cells' ground and the tallest dams stand about 300 m, so
// 1000 m passes every watershed and stops a level such as 2147483648 m, on
// which the channel steps would shrink to nothing.
inline constexpr double channel_elevation_margin = 1000.0;

// The lowest ground of cells 1..num_cells of `elevation` (1-based, m) less
// the margin to the highest plus it; without cells any finite elevation.
number_range channel_elevation_range(const double* elevation, int num_cells);

}  // namespace zavro
