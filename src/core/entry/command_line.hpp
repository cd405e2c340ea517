// The command line: one argument names the project file of a single run; two
// arguments are a mode switch and its input file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/base/process_context.hpp"  // web_mode

namespace zavro {

enum class run_mode {
    none,               // nothing to run: the command line was refused
    help,               // -h, --help: the usage text
    single_run,         // one model run of the project file
    local_search,       // -s...: local Levenberg-Marquardt search
    multistart_search,  // -ms
    trajectory_search,  // -t...
    mlsl_search,        // -mls...
    sce_calibration,    // -c...
    batch,              // -b[count]
    monte_carlo,        // -m[count]
    banner,             // -v...
    version,            // --version: the version string alone
};

struct command_request {
    run_mode mode = run_mode::none;
    int workers = 0;            // -workers N: model runs of a calibration side by side; 0 when not given
    long seed = -1;             // -seed N: the Monte Carlo draws' seed; -1 when not given (the clock's)
    std::string input_file;     // the project or control file, at most 1023 characters
    bool name_too_long = false; // the input file name did not fit and was refused
    bool quiet_model_runs = false;  // a search whose model runs leave out their console lines
};

// The program's version, as the start line, the banner, the web reply and
// --version print it.
inline constexpr std::string_view zavro_version = "5.7a";

// Fills `request` and returns the run count (1 unless a count follows -b or
// -m), or -1 when the command line is refused: no argument, a switch that
// is not one of the program's, a run count below 1 or above 2147483647, a
// word after the input file of a batch or calibration, or a name too long. The
// reason and the usage text are printed first, on standard error (in web
// mode on standard output, which is the reply).
int parse_command_line(int argc, char** argv, command_request& request);

// The most model runs a calibration makes side by side: each is a process
// with the whole state of a model run, and no machine gains from more.
inline constexpr int max_workers = 256;

// Takes "-workers N" (model runs of a calibration side by side, N from 1 to
// max_workers) and "-seed N" (the seed of the Monte Carlo draws, 0 to
// 4294967295) out of the argument list wherever they stand, so that the rest
// reads as it does without them, and stores them in `request`. False, after
// the reason on standard error, when a value is missing or not such a number,
// or a switch is given twice.
bool take_run_switches(int& argc, char** argv, command_request& request);

// False, after the reason, when -workers or -seed was given to a mode that
// has no use for it (-seed is for -m alone; -workers for the calibrations
// and the parameter-estimation searches).
bool run_switches_fit(const command_request& request);

// A calibration or parameter search reads and writes the files that its
// control file names, and its own files, in the control file's folder,
// whatever folder it is started from: the process enters that folder and
// the control file (in `request` and as the second argument) is named from
// there. Other modes are left as they are. False, after a message, when the
// folder cannot be entered.
bool enter_control_folder(command_request& request, char** argv);

// The usage text, on `stream`: standard output when asked for (-h), standard
// error when the command line was refused.
void print_usage(std::FILE* stream = stdout);
void print_version_banner();

}  // namespace zavro
