// Opening and closing the run's input and output files.
#pragma once

#include "core/file_handle.hpp"

namespace zavro {

struct run_state;

// Process-wide files that outlive the record of a run: the outlet discharge
// table for the reservoir water-quality model and the pipe-network flows.
extern file_handle qin_output_file;
extern file_handle superlink_flows_file;

// Opens every file that the cards name and the configuration needs.
void open_project_files(run_state& state);

// Closes every file of the run, the process-wide files that the run opened
// included, so that the next run of a batch starts with none of them open.
void close_model_files(run_state& state);

}  // namespace zavro
