// The template files of a PEST-format control file. The toolbox hands trial
// parameter values to the model through its replacement parameters, not by
// filling templates; the templates are still checked for a valid header,
// scanned for their parameter markers, and each marked name is matched to a
// parameter, the results kept in the `template_entry` records.
//
// Template layout: a first line "ptf M" or "jtf M" whose fifth character M is
// the marker; then model input text in which each parameter field is a name,
// padded with blanks to the field width, between two markers.
#pragma once

#include "calibration/control_data.hpp"
#include "calibration/toolbox_files.hpp"

namespace zavro {

// Opens template files 1 to NTPLFLE for binary reading into the table.
// Returns 1 after a message when the control file pairs more than 25
// templates (nothing is opened) or when a template cannot be opened (those
// already opened are closed again); 0 otherwise.
int open_template_files(control_data& data, toolbox_file_table& template_files);

// Reads each open template: checks its header, records the position just
// after every marker (`marker_positions`, 1-based), pairs the markers in file
// order (an odd last marker is ignored) and stores for each pair the index of
// the parameter it names (`marker_parameters`, 1-based; 0 when no parameter
// has the name). A name is the field's text without its blanks and is
// matched in lower case first, then in upper case. Leaves each file at its
// end. Returns 1 after a message at the first template with an invalid header
// (the later ones are not read), else 0.
int read_template_files(control_data& data, toolbox_file_table& template_files);

// Closes entries 1 to NTPLFLE of the table; 0.
int close_template_files(control_data& data, toolbox_file_table& template_files);

}  // namespace zavro
