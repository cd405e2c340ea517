// Shared helpers of the test suite: temporary folders, captured console
// output and runs of the real executable.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zavro_test {

// A fresh folder under the system temporary folder, removed with its contents
// when the object goes out of scope. The process working directory is put
// back as well, because the path rules may enter an output folder.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // The folder as the path rules want it: ending with '/'.
    std::string folder() const { return path_.string() + "/"; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    std::filesystem::path saved_cwd_;
};

// Captures what the code under test writes to standard output (or standard
// error) at the file-descriptor level, so printf and std::cout are both seen.
// `both_streams` captures the two into one text, in the order written, as a
// console shows them: for a check that a text appears on neither stream.
class capture_output {
public:
    static constexpr int both_streams = -1;
    explicit capture_output(int fd = 1);
    ~capture_output();
    capture_output(const capture_output&) = delete;
    capture_output& operator=(const capture_output&) = delete;
    // Stops capturing and returns everything written since construction.
    std::string finish();

private:
    int fd_;
    int saved_fd_ = -1;
    int saved_err_ = -1;  // standard error, kept while `both_streams` captures it
    std::string file_;
    bool done_ = false;
};

struct command_result {
    int status = -1;     // exit status of the command
    std::string output;  // standard output and standard error together
};

// Runs a shell command and collects its output and exit status.
command_result run_command(const std::string& command);

// The temporary files a run writes beside its outputs ("." + name +
// ".zavro-XXXXXX") anywhere below `folder`.
std::vector<std::string> temporaries_below(const std::filesystem::path& folder);

void write_file(const std::filesystem::path& path, const std::string& text);

// The contents of every regular file below `folder`, keyed by the path
// relative to it: taken before a run, it shows afterwards whether the run
// changed or removed any of the user's files.
using file_snapshot = std::map<std::string, std::string>;
file_snapshot snapshot_files(const std::filesystem::path& folder);
// The names of the files of `before` that are now missing or different below
// `folder` (files the run added are not listed).
std::vector<std::string> changed_files(const file_snapshot& before, const std::filesystem::path& folder);
std::string read_file(const std::filesystem::path& path);
// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// The value at `row`, `col` (1-based) of a grid text with six header lines
// (a map or a hotstart grid).
double grid_value(const std::string& grid, int row, int col);

// The number printed after `label` in `text` (past blanks and a dot leader);
// NaN when the label is missing or no number follows it.
double value_after(const std::string& text, const std::string& label);
// Every number that follows `label` in `text`, in order (NaN where none does).
std::vector<double> values_after(const std::string& text, const std::string& label);

// The values of each frame of a dataset map file (MAP_TYPE 1), frame by frame
// (the active flags that come first in a frame are passed over).
std::vector<std::vector<double>> dataset_frames(const std::string& text);

// The numbers of each line of `text` that begins with one, line by line
// (a series file's rows: its time, then its values).
std::vector<std::vector<double>> number_rows(const std::string& text);

// The node values of the first link in each frame of a link-node series file
// ("TS k", then the link's node count and a flag and a value per node).
std::vector<std::vector<double>> link_one_frames(const std::string& text);

// Expects every event of the summary `summary` to close its water balance:
// the event's input total ("Mass input + original mass:") and output total
// ("Mass output + final mass:") agree to `tolerance` m3 (printed to 1e-6).
// Prints each event's figures and returns the number of events found.
int expect_event_balances_close(const std::string& summary, double tolerance = 1e-5);

// Runs `project` of the folder `batch` as a batch of two runs and that of the
// folder `fresh` (prepared alike) alone, and expects each output in `names`
// of both batch runs to equal the lone run's, byte for byte: nothing of one
// run reaches the next.
void expect_batch_matches_fresh_run(const std::filesystem::path& batch, const std::filesystem::path& fresh,
                                    const std::string& project, const std::vector<std::string>& names);

}  // namespace zavro_test
