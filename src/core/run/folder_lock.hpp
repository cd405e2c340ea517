// One run per folder. A run writes its outputs into its output folder only
// while it holds an advisory lock (flock) on the file "zavro.lock" there,
// which holds the process id of the run. A second run that finds the folder
// taken is refused before it writes anything, naming the folder and the
// running process. The lock goes with the process: the file is removed when
// the run ends, and the system drops the lock of a process that is killed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zavro {

struct run_state;

// Takes the lock on the folder the run's outputs are written to (its output
// folder, else its project folder, else the working folder) for the run, after
// checking that the folder can be written. On failure stores code 400 (the
// folder cannot be written) or 402 (another process holds it) with the folder,
// sets the fatal flag and marks the run's outputs refused (the run then
// writes nothing, its run-time log included). An output folder that cannot be
// made is left to the first output, which names it.
void lock_run_output_folder(run_state& state);

// The name of the lock file a run keeps in each folder it writes into.
inline constexpr const char* run_lock_file_name = "zavro.lock";

// Takes, for the run, the lock of every folder in `folders` (canonical, each
// ending with '/': the folders its outputs are written into) besides its
// output folder, so that no other run writes there while it runs. A folder
// that another process holds, or whose lock file's name is taken by what is
// no lock, refuses the run as lock_run_output_folder does (codes 402, 480);
// a folder that cannot be written is left to the output's own opening.
void lock_run_written_folders(run_state& state, const std::vector<std::string>& folders);

// The folders the current run holds (canonical, each ending with '/').
std::vector<std::string> run_held_folders();

// In a calibration's worker process: its model run writes names of its own
// in folders that the calibration process holds, so the run takes no lock
// (the holder's would refuse it).
void runs_under_calibration_lock();

// Gives back the lock the run took; kept while a `folder_lock_hold` stands.
void release_run_output_folder();

// Holds `folder` (the working folder unless another is given) for a
// calibration or a batch, whose model runs are one process: their runs' own
// locks are kept until the hold ends, so that no other process slips in
// between two runs. `held()` is false (after a message naming the folder and
// the process) when another process holds the folder; a folder that cannot
// be written is not held, and the runs go on.
class folder_lock_hold {
public:
    explicit folder_lock_hold(const std::string& folder = ".");
    ~folder_lock_hold();
    folder_lock_hold(const folder_lock_hold&) = delete;
    folder_lock_hold& operator=(const folder_lock_hold&) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
    std::string folder_;  // the folder held, "" when none
};

// The folder that the model runs of the project `project_path` write to, as
// their own lock finds it: its output folder (made when missing, as the
// run's lock makes it), else its project folder, else the working folder.
// Empty when the project file cannot be read or the output folder cannot be
// made: the runs report that themselves.
std::string run_outputs_folder_of(const std::string& project_path);

// Holds the folder that the model runs of `project_path` write to for a
// calibration's whole life, as the calibration's own folder is held: its runs
// made by worker processes take no lock of their own, and one after another
// they would take it only at the first run. False, after the message naming
// the folder and the process, when another process holds it (`hold` is then
// empty); true when it is held, or when there is no folder to hold.
bool hold_run_outputs_folder(const std::string& project_path, std::optional<folder_lock_hold>& hold);

}  // namespace zavro
