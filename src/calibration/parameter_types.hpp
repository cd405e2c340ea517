// Parameter bookkeeping done once after the control file is read: the counts
// of adjustable, fixed and tied parameters, the "iw_" marks, and the link of
// each tied parameter to its parent.
#pragma once

#include "calibration/control_data.hpp"

namespace zavro {

// Sets adjustable_count, fixed_count, tied_count, frozen_count (0) and
// iw_count, and iw_flag / iw_name of every parameter. Returns 0.
int count_parameter_types(control_data& data);

// Sets tie_parent and tie_ratio of every parameter: a "tied" parameter is
// linked to the first parameter named by its PARTIED, with the ratio of the
// two start values (the parent's real value for a "log" parent); every other
// parameter gets parent 0 and ratio 1. Returns 0, or 1 after a message when a
// parent's start value is 0 and no ratio exists.
int init_tied_parameters(control_data& data);

// Every tied parameter takes its tie ratio times its parent's value (the
// value the user knows: 10 raised to PARVAL1 for a "log" parent).
void refresh_tied_parameters(control_data& data);

}  // namespace zavro
