// The file wrapper through which every model input and output file is opened,
// and the path rules that resolve the names given to it.
//
// Names read from input may use '\' or '/' as the folder separator; names are
// joined and written with '/', and folder names end with '/'. A name that
// begins with '/' is absolute and is never joined to a folder.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zavro {

// Longest name a handle, a resolved name or a folder setting may hold
// (the fields of the original record are 1024 bytes with the terminator).
inline constexpr std::size_t max_name_length = 1023;

// How the text of a file opened for writing reaches its name.
enum class written_as {
    in_place,      // the stream writes the file under its own name
    setup_output,  // under a temporary name beside it until the run's set-up has passed
    state_file,    // under a temporary name beside it until its writer commits it whole
};

// What became of the writes to one file opened for writing. The handle and
// the record of the run's outputs (output_files.hpp) share it, so that a
// failure is found and told once, whoever looks first.
struct written_file {
    std::FILE* stream = nullptr;  // the open stream; null once closed
    std::string name;             // the file's own name (resolved), the one every message gives
    std::string temporary;        // while not empty, the file the stream writes instead of `name`
    written_as kind = written_as::in_place;
    int error = 0;                // errno of the first failed write, flush, close or rename; 0 while none failed
    bool told = false;            // the failure has been reported
    long reserved_end = 0;        // end of the room held on the disc past the file's end (`reserve_room`); 0 for none
};

// The room the summary holds past its end while a run is under way
// (`reserve_room`), bytes: enough for the lines of a run that stopped (the
// file that failed and the files left incomplete), and less than any run
// that ends writes after it (its "SIMULATION TOTALS" block alone is some
// 1.4 KB). So the room held is always room the summary itself fills, and a
// run whose outputs fit on the disc never fails for it.
constexpr long summary_end_room = 1024;

class file_handle {
public:
    std::FILE* file = nullptr;        // the open stream; null when closed
    std::FILE* file_check = nullptr;  // copy of `file`, written only at open and close
    std::string name;                 // resolved name of the open stream; empty when closed
    std::string mode;                 // mode given to the open ("r", "w", "a", "wb"); empty when closed
    std::shared_ptr<written_file> written;  // for a stream opened for writing: where its text goes, what failed
    int open_error = 0;               // errno of the last open that failed (ENOENT, EACCES, EISDIR, ...)

    file_handle() = default;
    ~file_handle();
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;
    // Moving hands the stream over: the source is left closed.
    file_handle(file_handle&& other) noexcept;
    file_handle& operator=(file_handle&& other) noexcept;

    // Opens the file named `path` in `mode` after resolving the name by the
    // path rules. One pair of enclosing double quotes is removed from `path`
    // in place. True when the stream was opened.
    bool open(std::string& path, std::string_view mode);
    bool open(std::string_view path, std::string_view mode);

    // Opens a state file that a later run starts from (a hotstart): the text
    // goes to a temporary file beside the resolved name, and only `commit`
    // puts it in place of the earlier file; closed without a commit, or after
    // a failed write, the temporary file is removed and the earlier file is
    // left as it was.
    bool open_replacing(std::string_view path, std::string_view mode);

    // Closes the stream if one is open and empties the handle. For a stream
    // written: 0 when every write, the flush and the close succeeded; -1
    // after the failure was reported (the file's name and the reason).
    int close();

    // Puts a file opened by `open_replacing` in place of the earlier one:
    // flushes it to the disc, closes it and renames it over its name. False
    // after a report when anything failed (the earlier file then stays).
    // On any other handle the same as `close() == 0`.
    bool commit();

    // False, after a report, when a write to the stream has failed so far.
    bool writes_ok();

    // Holds `bytes` of room on the disc past the present end of a file
    // written (the summary), so that the lines that say how a run ended
    // still find room when the run's other files have filled the disc. Room
    // already held that reaches as far is kept; the rest is given back at
    // the close. False where the disc has no room or its file system keeps
    // none: the file is then written as any other, and nothing has failed.
    bool reserve_room(long bytes);

    bool is_open() const { return file != nullptr; }

private:
    bool open_resolved(const std::string& resolved, std::string_view mode, bool state_file);
};

// Why a name could not be opened in `mode` by the path rules: EISDIR or
// EACCES for a place that holds a folder or a file that may not be read
// (or written), ENOENT when no place holds the file (or its folder).
int open_failure_reason(std::string path, std::string_view mode);

// The reason a file could not be opened, set as `open_error` when an input
// is no regular file (a named pipe, a device): no errno says so.
inline constexpr int not_regular_file = 1 << 20;

// The words for an `open_error`: the system's reason, or why a pipe or a
// device is no input or output.
std::string open_failure_text(int reason);

// The reason of the first failure of a stream whose error flag is set (the
// flag keeps no errno): the stream is flushed once more for the system's own
// reason; else errno as the failed write left it, when it is one a write
// gives; else a full disc or a file-size limit is looked for; else EIO.
int stream_failure_reason(std::FILE* stream);

// Tells that `file` could not be written completely: on the console and in
// the run's summary file (unless that is the file), once per file, and marks
// the run as failed (the fatal flag). Outside a run it marks the process's
// exit status (see `unwritten_file_count`).
void report_unwritten_file(written_file& file);

// Closes a plain stream that was written (the toolbox's own files): false,
// after the same report, when a write, the flush or the close failed.
bool close_written_stream(std::FILE* stream, const std::string& name);

// Ends the temporary file of a stream that will not be committed: a set-up
// output whose name holds no file takes that name (a run stopped at set-up
// adds files but never empties or replaces one); any other is removed.
void settle_unfinished_file(written_file& file);

// The number of files of the process whose writing failed; the program
// exits with status 1 when it is not 0.
int unwritten_file_count();

// Opens a temporary file for writing in the folder of `name` (a hidden
// name beginning with its own name), with the permissions that `name` has
// or a new file would get. Null when the folder takes no new file.
std::FILE* open_temporary_beside(const std::string& name, std::string_view mode, std::string& temporary);

// The temporary files of the process that are not yet renamed or removed,
// kept where a signal handler can reach them: `open_temporary_beside` notes
// each, and whoever renames or removes one forgets it. A process ended at
// once by a second interrupt removes them first (`remove_noted_temporaries`,
// which only calls what a handler may call).
// `note_temporary` notes a file of the process's own that an immediate end
// removes too (the lock files of the folders a run holds).
void note_temporary(const std::string& temporary);
void forget_temporary(const std::string& temporary);
void remove_noted_temporaries();

// Ends a temporary file written in place of `name`: checks the stream's
// error flag, flushes it to the disc, closes it and renames it over `name`.
// 0, or the errno of the step that failed; the temporary file is then
// removed and `name` is left as it was. The stream is closed in every case.
int replace_with_temporary(std::FILE* stream, const std::string& temporary, const std::string& name);

// Process-wide path settings; they outlive every run and no run resets them.
extern std::string project_directory;  // the project folder, ending with '/'; empty until set
extern std::string output_directory;   // the output folder, ending with '/'; empty until set
extern int output_directory_set;       // 1 once an output folder was set
extern int numbered_output;            // 1 once a batch or calibration-callback run has begun
extern int run_index;                  // number put in front of written names while numbered

// The prefix a numbered run puts in front of a written file's own name:
// "0003_" for run 3.
std::string run_number_prefix(long run);
extern int pause_on_exit;              // 1 when the project asked for a pause after input errors

// Puts every path setting back to its program-start value (for tests).
void reset_path_settings();
// Forgets the project and output folders: each run takes them from its own
// project file, so a run never inherits the folders of an earlier run.
void reset_project_folders();

// Turns every '\' into '/'.
void normalise_separators(std::string& path);

// The folder part of a file name, ending with '/' ("../run/" of
// "../run/storm.prj"); empty for a name without a folder.
std::string folder_of(std::string_view path);

// True for a name that is not joined to any folder.
bool is_absolute_name(std::string_view name);

// The folder that outputs go to, ending with '/': the output folder (under
// the project folder unless absolute), else the project folder; empty for
// the working folder.
std::string output_folder();

// Makes the output folder when one is set and it does not exist yet; false
// when it cannot be made. Opening a file for writing does this first.
bool make_output_folder();
// The folders `make_output_folder` made: forgotten when a run begins and
// once its set-up has passed; a run whose outputs were refused at set-up
// removes those still empty, so that it leaves nothing behind.
void forget_made_output_folders();
void remove_made_output_folders();

// The name under which a file named `path` is to be opened in `mode`.
// Removes one pair of enclosing quotes from `path` in place. Returns false
// (out empty or the last name tried) when no place accepts the name or the
// name is too long. Only a writing mode may make the output folder; no
// file is created, emptied or entered while the places are tried.
bool resolve_file_name(std::string& path, std::string_view mode, std::string& out);

// The same place as `resolve_file_name` would give, found without printing
// or making anything (the output folder counts as made).
bool locate_file_name(std::string path, std::string_view mode, std::string& out);

// Where an output name that is a symbolic link leads. Such a name is
// written through only when the file it leads to lies inside the project
// folder (the working folder when none is set), the output folder or one of
// the folders `also` names; a link that leads elsewhere, or nowhere (a
// dangling link, a loop), refuses the name. In web mode no link is followed,
// nor any link among the folders of a relative name.
struct output_link {
    bool is_link = false;   // the name, or in web mode a folder of it, is a symbolic link
    bool followed = false;  // it may be written through: its text goes to `target`
    std::string target;     // the file it leads to (absolute), or for a dangling link where it points
};
output_link examine_output_link(const std::string& place, const std::vector<std::string>& also = {});

// In web mode, whether a name or any folder of a relative name is a
// symbolic link (`link` then holds it, `target` where it leads): a web
// request reads and writes no file through a link.
bool web_name_has_link(const std::string& place, std::string& link, std::string& target);

// The message of a name refused by `examine_output_link`, without a line end.
std::string refused_link_text(const std::string& place, const output_link& link);

// Every place where a name for reading is looked for, in order.
std::vector<std::string> reading_places(std::string path);

// Tries the places of a name in the reading or writing order and gives the
// first that can be opened; `probe` keeps it silent.
bool find_file_path(const std::string& name, bool write_order, bool probe, std::string& out);

// The part of the output folder that goes after the project folder: an
// output folder given by its full name under the project folder becomes
// relative to it. Nothing on disk is made or entered.
void prepare_output_subdirectory(const std::string& subfolder, std::string& out);

// Stores the output folder, with '/' appended when it does not end with one.
void set_output_directory(std::string_view folder);

// Stores the project folder, with '/' appended when it does not end with one;
// the caller's text gets the separator as well.
void set_project_directory(std::string& path);

// Waits for a key after an input error when the project asked for it and
// standard input is a terminal.
void pause_before_exit();

}  // namespace zavro
