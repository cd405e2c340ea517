// The keyword table of the project file: every keyword with its code, how
// its value is read and where it is stored.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/state/project_cards.hpp"

namespace zavro {

enum class card_kind {
    name,           // a file or map name -> field_path
    name_given,     // a name and its given-flag
    name_if_value,  // a name and its given-flag, only when a value follows
    flag,           // a switch set to 1 by the bare card
    integer,        // an integer value
    integer_given,  // an integer and its given-flag
    real,           // a real value
    real_given,     // a real and its given-flag
    special,        // read by code of its own in the project reader
    ignored,        // accepted and stored nowhere
    comment,        // the code of lines that are no card
    alias,          // a further keyword of an earlier card
};

struct card_descriptor {
    std::string_view keyword;                  // lower case
    int code;                                  // `project_card`
    card_kind kind;
    card_home home;                            // where the run takes the value from
    std::string card_values::*name = nullptr;  // where a name goes
    int card_values::*flag = nullptr;          // the given-flag or the switch
    int card_values::*integer = nullptr;       // where an integer goes
    double card_values::*real = nullptr;       // where a real goes
};

// Every keyword of the project file, in code order (436 keywords).
std::span<const card_descriptor> project_card_table();

// The descriptor of a lower-case keyword; null for an unknown word. An alias
// gives the descriptor of the card it stands for.
const card_descriptor* find_project_card(std::string_view keyword);

// The descriptor of a code's first keyword; null for codes without one.
const card_descriptor* project_card_by_code(int code);

// Why a card's value was refused.
enum class card_value_fault {
    none,
    missing,         // no value where the card's range excludes the 0 that stands for it
    not_a_number,    // a real value that does not read as a number
    not_an_integer,  // an integer value written otherwise than as digits with a sign
    not_finite,      // nan or inf
    out_of_range,    // outside the card's range, or outside the int range
    decimal_comma,   // a comma between digits ("12,5", "1,000")
    extra_words,     // words after the values that the card does not take
};

// The range of one value of a card (inclusive ends; infinite for an open end).
struct card_value_range {
    double low = 0;
    double high = 0;
    std::string_view what;  // names the value in messages
};

// The outcome of reading one value of a card.
struct card_value_check {
    card_value_fault fault = card_value_fault::none;
    std::string token;       // the value as written
    card_value_range range;  // the range it had to meet
    explicit operator bool() const { return fault != card_value_fault::none; }
};

// The range of value `position` (1 for the first) of the card with `code`.
card_value_range card_value_limits(int code, int position);

// Take the next value off the front of `line` as value `position` of card
// `code`, read by the card's value rule (integer, or finite real) and range.
// A missing value is refused, as is a word with a comma between digits. The
// check tells whether and why the value is refused; `value` is then 0.
card_value_check read_card_integer(int code, int position, std::string& line, int& value);
card_value_check read_card_real(int code, int position, std::string& line, double& value);

// "card KEYWORD: <why the value was refused>" for messages.
std::string card_value_complaint(int code, const card_value_check& check);

// Stores the value of a card of a storing kind from the rest of its line; a
// refused value is stored as 0 and returned in the check, as are words left
// after the value (a word beginning with '#' starts a comment).
card_value_check store_card_value(const card_descriptor& card, std::string& line, card_values& values);

// The refusal of a word left on `line` after a card's values (`values` of
// them, or one name when `name` is set); none when only a comment or nothing
// is left.
card_value_check card_words_left(int values, bool name, const std::string& line);

// What the run does with the file that a card names.
enum class card_file_role {
    input,            // read by the run
    output,           // written by the run
    hotstart_input,   // read whole at set-up; may be a hotstart_output of the same run
    hotstart_output,  // written at the end of the run for a later run to read
};

struct card_file {
    int code;                   // `project_card`
    card_file_role role;
    std::string_view suffixes;  // endings put after the name, blank separated; empty for none
};

// Every card that names a file the run reads or writes.
std::span<const card_file> project_card_files();

// The file entry of a card code; null for a card that names no file.
const card_file* project_card_file(int code);

// Classifies a project-file line: takes the keyword (and the separators after
// it) off the front of the line and returns the card's code; `card_none` for
// comments, empty lines and unknown keywords (these warn unless quiet; with a
// line number the warning names the line of `file` and the nearest known card).
int lookup_project_card(std::string& line, int optimizer_quiet, int line_number = 0, std::string_view file = {});

// The keyword of the table nearest to `word` (fewest letters added, removed
// or changed; the first such keyword in code order), in upper case.
std::string nearest_project_card(std::string_view word);

// The first keyword of a card code (empty for codes without a keyword).
std::string_view project_card_keyword(int code);

}  // namespace zavro
