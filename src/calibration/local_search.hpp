// The frame of the toolbox's search tools and its local search ("-slm"):
// the control, template and instruction files read, the case files opened,
// and one Levenberg-Marquardt search run on them.
#pragma once

#include <cstdio>

#include "calibration/control_data.hpp"

namespace zavro {

// The record file's header: the control file argument (argv[2]), the
// method and the counts of the control file. Returns 0.
int write_record_header(char** argv, const control_data& data, std::FILE* record);

}  // namespace zavro
