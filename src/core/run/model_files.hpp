// Opening and closing the run's input and output files.
#pragma once

#include "core/base/file_handle.hpp"

namespace zavro {

struct run_state;

// Process-wide file that outlives the record of a run: the outlet discharge
// table for the reservoir water-quality model.
extern file_handle qin_output_file;

// Opens every file that the cards name and the configuration needs.
void open_project_files(run_state& state);

// Closes every file of the run, the process-wide file and the drain
// network's log included, so that the next run of a batch starts with none
// of them open.
void close_model_files(run_state& state);

}  // namespace zavro
