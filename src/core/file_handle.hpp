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

// Turns every '\' into '/'.
void normalise_separators(std::string& path);

// True for a name that is not joined to any folder.
bool is_absolute_name(std::string_view name);

// The name under which a file named `path` is to be opened in `mode`.
// Removes one pair of enclosing quotes from `path` in place. Returns false
// (out empty or the last name tried) when no place accepts the name or the
// name is too long.
bool resolve_file_name(std::string& path, std::string_view mode, std::string& out);

// The trial opens that choose the place of a file (reading or writing order).
bool find_file_path(const std::string& subfolder, const std::string& name, std::string_view mode,
                    bool write_order, std::string& out);

// The part of the output folder that goes between the project folder and a
// name; enters or creates that folder the first time.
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
