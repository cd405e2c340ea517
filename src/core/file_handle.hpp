// The file wrapper through which every model input and output file is opened,
// and the path rules that resolve the names given to it.
//
// Names read from input may use '\' or '/' as the folder separator; names are
// joined and written with '/', and folder names end with '/'. A name that
// begins with '/' is absolute and is never joined to a folder.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zavro {

// Longest name a handle, a resolved name or a folder setting may hold
// (the fields of the original record are 1024 bytes with the terminator).
inline constexpr std::size_t max_name_length = 1023;

class file_handle {
public:
    std::FILE* file = nullptr;        // the open stream; null when closed
    std::FILE* file_check = nullptr;  // copy of `file`, written only at open and close
    std::string name;                 // resolved name of the open stream; empty when closed
    std::string mode;                 // mode given to the open ("r", "w", "a", "wb"); empty when closed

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

    // Closes the stream if one is open and empties the handle; always 0.
    int close();

    bool is_open() const { return file != nullptr; }
};

// Process-wide path settings; they outlive every run and no run resets them.
extern std::string project_directory;  // the project folder, ending with '/'; empty until set
extern std::string output_directory;   // the output folder, ending with '/'; empty until set
extern int output_directory_set;       // 1 once an output folder was set
extern int numbered_output;            // 1 once a batch or calibration-callback run has begun
extern int run_index;                  // number put in front of written names while numbered
extern int pause_on_exit;              // 1 when the project asked for a pause after input errors

// Puts every path setting back to its program-start value (for tests).
void reset_path_settings();
// Forgets the project and output folders: each run takes them from its own
// project file, so a run never inherits the folders of an earlier run.
void reset_project_folders();

// Turns every '\' into '/'.
void normalise_separators(std::string& path);

// True for a name that is not joined to any folder.
bool is_absolute_name(std::string_view name);

// The folder that outputs go to, ending with '/': the output folder (under
// the project folder unless absolute), else the project folder; empty for
// the working folder.
std::string output_folder();

// Makes the output folder when one is set and it does not exist yet; false
// when it cannot be made. Opening a file for writing does this first.
bool make_output_folder();

// The name under which a file named `path` is to be opened in `mode`.
// Removes one pair of enclosing quotes from `path` in place. Returns false
// (out empty or the last name tried) when no place accepts the name or the
// name is too long. Only a writing mode may make the output folder; no
// file is created, emptied or entered while the places are tried.
bool resolve_file_name(std::string& path, std::string_view mode, std::string& out);

// The same place as `resolve_file_name` would give, found without printing
// or making anything (the output folder counts as made).
bool locate_file_name(std::string path, std::string_view mode, std::string& out);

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
