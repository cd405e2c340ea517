// The keyword table of the project file: every keyword with its code, how
// its value is read and where it is stored.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "input/project_cards.hpp"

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

// Stores the value of a card of a storing kind from the rest of its line.
void store_card_value(const card_descriptor& card, std::string& line, card_values& values);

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

}  // namespace zavro
