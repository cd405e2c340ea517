// The check that a run writes no output over one of its inputs or over
// another of its outputs.
#pragma once

#include <string>
#include <vector>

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

// In a calibration's worker process, whose run writes under a run number of
// its own: the run number whose names the check compares (those its files
// take when the run's turn comes); -1 for the run's own;
// `clash_check_unnumbered` for the names without a run number that the runs
// of a parameter-estimation search write.
extern int clash_check_run_index;
inline constexpr int clash_check_unnumbered = -2;

// Sets the project and output folders as the runs of the project
// `project_path` will: names inside the project lie in its own folder unless
// a PROJECT_FOLDER card says otherwise, outputs there or in OUTPUT_FOLDER.
// False when the project file cannot be opened. Nothing is made; the caller
// puts the folders back (reset_project_folders) when done.
bool use_project_folders_of(const std::string& project_path);

// Every place (absolute, normalised) where the model runs of the project
// `project_path` may write an output: the files its cards name and the files
// the model names itself, resolved by the project's own folder cards. The
// caller's project and output folders are put back.
std::vector<std::string> run_output_places(const std::string& project_path);

// A file of the parameter-estimation toolbox, which opens it as named, in the
// working folder.
struct toolbox_file {
    enum class use {
        read,          // read only (the control, template and instruction files)
        written,       // written by the toolbox (its list, value, case and Jacobian files)
        model_output,  // an output of the model that the toolbox removes before every model run
    };
    std::string label;  // what it is, as a refusal names it
    std::string name;   // as the toolbox opens it
    use how = use::read;
    int card = -1;      // a written file that the project may read through this card; when the
                        // project gives the card, it must name this file
};

// The check of a toolbox before it writes or removes anything: every file it
// writes must be none of the project's files (but the one of its `card`) and
// none of its other files; a model output it removes must be no input of the
// project and none of the toolbox's own files; a file it reads must be no
// output of the project; and a card of the project that a written file
// answers must name that file. The project's files are
// those its cards name and the files these name, as written (replacement
// parameters are not yet known). Returns false after printing why, naming
// both files; nothing is written, removed or made.
bool check_toolbox_files(const std::string& project_path, const std::vector<toolbox_file>& files);

}  // namespace zavro
