// Opening and closing the run's input and output files.
#pragma once

#include "core/base/file_handle.hpp"

namespace zavro {

struct run_state;

// Opens every file that the cards name and the configuration needs.
void open_project_files(run_state& state);

// Closes every file of the run, the reservoir discharge table and the drain
// network's log included, so that the next run of a batch starts with none
// of them open.
void close_model_files(run_state& state);

}  // namespace zavro
