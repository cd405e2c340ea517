// The frame that the toolbox's search tools share: the control, template and
// instruction files read and checked, the start values checked against their
// bounds, the case files opened, and every stream closed once however the
// tool ends.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/lm_driver.hpp"
#include "calibration/toolbox_files.hpp"
#include "core/run/file_clashes.hpp"
#include "core/run/folder_lock.hpp"

namespace zavro {

// What differs between the tools in the frame: their name, command line and
// introduction, and the three lines that refuse prediction mode.
struct search_tool_texts {
    const char* name;              // "slm_mub", "slm_mub_ms1", ...
    const char* usage;             // one line, printed when the arguments are wrong
    bool takes_restart;            // "/r" may follow the control file
    const char* introduction;      // printed first
    const char* prediction_refusal;  // printed between two "\n" lines
    const char* input_file = nullptr;  // the tool's own input file ("ms.in"), or null
    std::array<const char*, 3> written_files{};  // the files the tool writes besides the case files (null: none)
};

// Every file the search reads, writes or removes in the working folder, for
// the check against the project's files before anything is written.
std::vector<toolbox_file> toolbox_files_of(const control_data& data, const std::string& control_argument,
                                           const search_tool_texts& tool);

// Everything a tool owns for its run. The tables and case files are closed
// by the destructors, so an early return loses no stream.
struct search_frame {
    control_data data;
    toolbox_file_table template_files;
    toolbox_file_table instruction_files;
    case_file_names names;
    lm_case_files files;
    std::optional<folder_lock_hold> outputs_hold;  // the folder the model runs write to, held while the tool runs

    search_frame() = default;
    search_frame(const search_frame&) = delete;
    search_frame& operator=(const search_frame&) = delete;
    ~search_frame();
};

// The command line of a tool: the switch, the control file and, where the
// tool can restart, "/r". Prints the usage line and returns false otherwise.
bool search_arguments_valid(int argc, char** argv, const search_tool_texts& tool);

// Prints the tool's introduction, checks the command line, reads the control
// file with its template and instruction files, removes a stop request left
// by an earlier run, refuses every mode but estimation, counts and checks
// the parameters, links the tied ones, holds the folder the model runs write
// to and opens the case files (the record and sensitivity files continued
// when "/r" follows the control file). When the command line asked for more
// than one worker and a post-run command makes the runs one after another,
// it says so.
// Returns 0 when the tool's own work may start, otherwise 1 after a message:
// nothing was calibrated, so a script must not take the run for a success.
int open_search_frame(int argc, char** argv, const search_tool_texts& tool, search_frame& frame);

// A stream of a tool's own (its record file, its seeds file) opened by name;
// a stream that cannot be opened is reported by name. Returns 0 or 1.
int open_tool_file(std::FILE*& file, const std::string& name, const char* mode);

// A search's parameter set on standard error under `heading`, each
// parameter by its name with its value (`stored` as the search holds the
// values, 1..NPAR: a log-transformed parameter as its logarithm), so that
// the user reads what the search found without opening its files.
void print_parameter_set(const control_data& data, const std::vector<double>& stored, const std::string& heading);

}  // namespace zavro
