// The instruction files of a PEST-format control file and the reading of the
// simulated values from the model's output files after each model run.
//
// Instruction layout: a first line "pif M" or "jif M" whose fifth character M
// is the marker; then instructions, read one character at a time (any other
// character, blanks and tabs included, is passed over):
//   line end      reads the rest of the current output line
//   M text M      reads lines until one holds the text; stands just after it
//   lN            (N >= 1, then a blank) reads N lines, stands at the start
//                 of the last one
//   tN            (then a blank) passes over N characters
//   w             passes over the characters up to the next blank, then the
//                 blanks
//   !name!        passes over blanks, reads the run of 0-9 . + - E e as a
//                 number (an empty run gives 0) and stands on what ends it
//   [name]f:l     reads the number that fills columns f to l of the current
//                 line (counted from its start; D exponents read as E); at
//                 the end of an instruction line it ends that line too
//   &             continuation, no effect
// Only the blank counts as a blank; the output file is read as bytes, so
// carriage returns stay in its lines.
#pragma once

#include "calibration/control_data.hpp"
#include "calibration/toolbox_files.hpp"

namespace zavro {

// Opens instruction files 1 to NINSFLE for reading into the table. Returns 1
// after a message when the control file pairs more than 25 instruction files
// (nothing is opened) or when one cannot be opened (those already opened are
// closed again); 0 otherwise.
int open_instruction_files(control_data& data, toolbox_file_table& instruction_files);

// Closes entries 1 to NINSFLE of the table; 0.
int close_instruction_files(control_data& data, toolbox_file_table& instruction_files);

// Follows instruction file `number` (1 to NINSFLE) over its model output file
// and stores each value it reads into `simulated`[slot] of the observation it
// names, marking `simulated_read`[slot]; a slot other than 0, 1 or 2 stores
// and marks nothing. Observation names match as written, in lower case or in
// upper case, the first observation that matches taking the value. Returns 0
// when the whole instruction file was followed; 1 after a message naming the
// files and the instruction when a file cannot be opened or read, the header
// is not "pif"/"jif" with a marker, an instruction is malformed, a search
// text is not found, the output ends before a line advance, a name matches
// no observation, a fixed field holds no number, or a semi-fixed observation
// "(" is met. Values stored before a failure stay stored.
int read_instruction_file(control_data& data, int number, int slot, toolbox_file_table& instruction_files);

// Before each model run: clears `simulated_read`[slot] of every observation.
void clear_observations_read(control_data& data, int slot);

// After the instruction files of a model run were read: 0 when every
// observation received a value in `slot`; otherwise prints the count and the
// first names of those that did not and returns 1.
int check_observations_read(const control_data& data, int slot);

}  // namespace zavro
