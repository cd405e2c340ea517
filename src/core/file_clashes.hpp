// The check that a run writes no output over one of its inputs or over
// another of its outputs.
#pragma once

namespace zavro {

struct error_record;
struct run_state;

// Resolves every file name of the run as its reader or writer will (the
// project file, every card of the card table that names a file, and the
// files the model names itself) and compares the places: an output that
// would be written where an input is read, or where another output is
// written, stops the run (code 137, both names) before any output is opened.
// A hotstart written at the end of the run for the next one may be the
// run's hotstart input of the same state. Nothing is opened, made or emptied;
// a refused run sets `outputs_refused` (and that of its calibration record),
// and writes not even its run-time log.
// A calibration's model run also checks the calibration's result files.
// The first output named in a folder that does not exist is recorded in
// `missing_folder` (code 404, the output, the folder and its card) for the
// caller to report once the files that set-up opens have had their own
// messages; it does not stop the check.
void check_file_clashes(run_state& state, error_record& missing_folder);

}  // namespace zavro
