// The record of the files a run writes, through which the run makes sure
// that nothing it says it wrote was lost, and that a run which stops in its
// set-up leaves the user's earlier results as they were.
//
// Every stream that a `file_handle` opens for writing while a run is going
// on is listed here (see `active_run_outputs`). Until the set-up has passed,
// a file opened with "w" is written under a temporary name beside its own
// name (written_as::setup_output): the earlier file of that name is neither
// emptied nor removed, and `commit_setup_outputs` renames each into place
// once the set-up has passed. A run stopped before that replaces and
// empties no file: its clean-up removes each temporary file whose name holds
// a file, and gives the others their names (a first run that fails keeps its
// summary with the message); a run whose outputs were refused (`leave_nothing`)
// creates none. Files opened later are written in place, except the state
// files of `file_handle::open_replacing`.
//
// A failed write sets the stream's error flag, which the runtime keeps:
// `check` looks at every open stream (the driver calls it every hundred
// passes), `flush_and_check` pushes every buffer to the system
// first (before a summary says what was written), and every close checks
// its own stream. The first look that finds a failure reports it (the
// file's name and the reason) and sets the fatal flag, so the run ends at
// the driver's next check with exit status 1 and no summary claims the
// file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_handle.hpp"

namespace zavro {

class run_outputs {
public:
    run_outputs() = default;
    run_outputs(const run_outputs&) = delete;
    run_outputs& operator=(const run_outputs&) = delete;
    ~run_outputs();

    // True until `commit_setup_outputs` or `end`: files opened with "w" wait
    // under temporary names.
    bool deferring() const { return deferring_; }

    // Lists a stream opened for writing; dropped again when it is closed
    // (a set-up output closed before the commit stays listed until then).
    void add(const std::shared_ptr<written_file>& file);
    void drop(const written_file* file);

    // Looks at the error flag of every open output; reports each failure
    // not yet told. False when any output of the run has failed.
    bool check();

    // `check` once in `passes_between_checks` calls: the driver's look after
    // each pass, which must cost nothing against a pass of a small grid (a
    // year of 10 s steps makes three million passes). A failure is then
    // found within that many passes, and always before a summary.
    bool check_after_pass() {
        if (++passes_since_check_ < passes_between_checks) return !failed_;
        passes_since_check_ = 0;
        return check();
    }
    static constexpr int passes_between_checks = 100;

    // Flushes every open output, then `check`.
    bool flush_and_check();

    // Puts every set-up output in place of the earlier file of its name and
    // ends the deferring. False after a report when a rename failed.
    bool commit_setup_outputs();

    // Ends the run's writing: set-up outputs that were never committed are
    // settled (`settle_unfinished_file`; a stream still open is settled at
    // its close), or removed after `leave_nothing`.
    void end();

    // The run stopped at set-up saying that it writes nothing (an output
    // with no place to go): its set-up outputs take no names, not even
    // names that hold no file.
    void leave_nothing() { leave_nothing_ = true; }

    // The process ends while the run is under way (the parallel runtime
    // ends it with exit() when it cannot start its threads): every file
    // still under a temporary name is removed, so that an earlier run's
    // file of that name stays as it was and no temporary is left. Gives the
    // names of the outputs that already had their own names and were open:
    // they end early.
    std::vector<std::string> abandon();

    // True once any output of the run failed; `note_failure` records one
    // that a close found.
    bool failed() const { return failed_; }
    void note_failure() { failed_ = true; }

    // The files listed, open or waiting for the commit.
    const std::vector<std::shared_ptr<written_file>>& files() const { return files_; }

private:
    std::vector<std::shared_ptr<written_file>> files_;
    bool deferring_ = true;
    bool failed_ = false;
    bool leave_nothing_ = false;
    int passes_since_check_ = 0;
};

// The outputs of the run being set up or run; null between runs. Set by the
// single-run driver for the life of its run.
extern run_outputs* active_run_outputs;

// When set (in a calibration's worker process, whose model run is made beside
// others), told every name a handle opens for writing, with its mode, as it
// is opened, so that the calibration can give the run's files their own names
// when the run's turn comes, or remove them.
using written_name_observer = void (*)(const std::string& name, std::string_view mode);
extern written_name_observer observe_written_name;

// When set (in a worker process as above), told the name of every set-up
// output of a run that stopped in its set-up, as the output is settled: such
// a file may take a name that holds no file but never replaces one, and the
// name that matters is the one it takes when the run's turn comes.
using unfinished_output_observer = void (*)(const std::string& name);
extern unfinished_output_observer observe_unfinished_output;

}  // namespace zavro
