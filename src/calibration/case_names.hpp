// The names of a parameter-estimation case's files, taken from the control
// file argument: the folder is kept, and the file name is cut at its first
// '.' ("runs/c1.pst" gives the case runs/c1 and the record file runs/c1.rec).
#pragma once

#include <cstddef>
#include <string>

#include "calibration/control_data.hpp"

namespace zavro {

// Position in `path` where its file name begins (after the last '/' or '\').
std::size_t file_name_start(const std::string& path);

// The case name of a control file argument: the argument up to the first '.'
// of its file name (a '.' that begins the file name does not count); an
// argument whose file name holds no '.' is taken whole.
std::string case_name_of(const std::string& control_argument);

// Fills the case name and the names of the record, sensitivity, .mtt,
// parameter and restart files. Returns 0, or 1 after a message when the
// argument gives no case name.
int FilesNamesForWrite(const std::string& control_argument, case_file_names& names);

}  // namespace zavro
