// Shared parts of the fuzz targets of the input readers.
//
// Every target takes one input (a byte string), writes it as one or more
// files into a scratch folder and calls a real reader on a fresh run state.
// An input may carry several files: the bytes up to the first line that
// begins with "#@file " form the target's main file, and each such line
// starts a further file named by the rest of the line (letters, digits, '.',
// '_' and '-' only), so that a mapping table travels with its index maps, a
// precipitation file with its radar grids and a project file with its
// series files.
//
// Nothing of one input may reach the next: `input_scope` empties the scratch
// folder, puts every process-wide record back to its program-start value
// before the reader runs, and afterwards stops the process when the run's
// teardown left anything in the process-wide lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zavro_fuzz {

// The line that starts a further file of an input.
inline constexpr std::string_view file_marker = "#@file ";

struct input_file {
    std::string name;   // inside the scratch folder
    std::string bytes;  // the file's contents
};

// Splits an input into its files; the first is named `main_name`. A marker
// whose name holds other characters, or repeats an earlier name, is dropped
// with its file.
std::vector<input_file> split_input(const std::uint8_t* data, std::size_t size, std::string_view main_name);

// The scratch folder of this process (made on first use, removed at exit),
// ending with '/'.
const std::string& scratch_folder();

// Puts every process-wide record that a run may change back to its
// program-start value: the error record, the path settings, the quiet flag,
// the replacement state, the series and well lists and the thread count.
void reset_process_state();

// One input's lifetime: on construction the scratch folder is emptied and
// becomes the working folder, the process state is reset and the files of
// the input are written; on destruction the lists a run's teardown must
// empty are checked (a leftover stops the process with a message naming the
// list), the process state is reset again and the working folder is put
// back.
class input_scope {
public:
    input_scope(const std::uint8_t* data, std::size_t size, std::string_view main_name);
    ~input_scope();
    input_scope(const input_scope&) = delete;
    input_scope& operator=(const input_scope&) = delete;

    // The absolute name of a file of the input.
    std::string path(std::string_view name) const { return scratch_folder() + std::string(name); }
    const std::vector<input_file>& files() const { return files_; }

private:
    std::vector<input_file> files_;
    std::string saved_cwd_;  // the working folder before the input
};

}  // namespace zavro_fuzz
