// The command line: the project file of a single run, or a mode switch and its input file.
#include "core/entry/command_line.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <string_view>

#include "core/base/file_handle.hpp"
#include "core/base/console.hpp"

namespace zavro {

namespace {

// Where a refused command line says why: standard error, except in web
// mode, whose reply is standard output.
std::FILE* refusal_stream() { return web_mode ? stdout : stderr; }

// The usage text after a refused command line.
void refuse_with_usage() { print_usage(refusal_stream()); }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text after "-b" or "-m" is nothing (one run) or a whole count, with
// an optional sign; anything else ("-bx", "-b3x") makes no switch of ours.
bool is_run_count(std::string_view text) {
    if (text.empty()) return true;
    if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The count after "-b" or "-m" (checked by is_run_count): 1 when there is
// none; false for a count beyond the int range, which no run index reaches.
bool read_run_count(const char* digits, int& count) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(digits, &end, 10);
    if (end == digits) {
        count = 1;
        return true;
    }
    if (errno == ERANGE ? value > 0 : value > INT_MAX) return false;
    // A count below the int range asks for no runs, as 0 does.
    count = static_cast<int>(value < INT_MIN ? INT_MIN : value);
    return true;
}

// "-h" and "--help" ask for the usage text; before a second argument any
// switch that begins with "-h" does.
bool is_help_switch(std::string_view option, int argc) {
    return option == "-h" || option == "--help" || (argc > 2 && starts_with(option, "-h"));
}

// Copies a file name into the request, refusing one that does not fit.
void store_input_file(command_request& request, const char* name) {
    const std::string_view text(name);
    if (text.size() > max_name_length) {
        request.name_too_long = true;
        std::fflush(stdout);
        std::fprintf(refusal_stream(), "Error: the input file name is longer than %zu characters:\n%s\n",
                     max_name_length, name);
        return;
    }
    request.input_file.assign(text);
}

bool is_calibration(run_mode mode) {
    switch (mode) {
    case run_mode::sce_calibration:
    case run_mode::monte_carlo:
    case run_mode::local_search:
    case run_mode::multistart_search:
    case run_mode::trajectory_search:
    case run_mode::mlsl_search: return true;
    default: return false;
    }
}

// A whole number from `lowest` to `highest` with nothing after it.
bool read_switch_value(const char* text, long long lowest, long long highest, long long& value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long long read = std::strtoll(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || read < lowest || read > highest) return false;
    value = read;
    return true;
}

}  // namespace

bool take_run_switches(int& argc, char** argv, command_request& request) {
    int kept = 1;
    bool workers_given = false, seed_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word(argv[i]);
        const bool workers = word == "-workers";
        if (!workers && word != "-seed") {
            argv[kept++] = argv[i];
            continue;
        }
        // Given twice, one of the two values would be dropped without a word.
        bool& given = workers ? workers_given : seed_given;
        if (given) {
            std::fflush(stdout);
            std::fprintf(refusal_stream(), "Error: %s is given twice; give it once. Nothing was run.\n", argv[i]);
            return false;
        }
        given = true;
        long long value = 0;
        const char* text = i + 1 < argc ? argv[i + 1] : nullptr;
        const bool read = workers ? read_switch_value(text, 1, max_workers, value)
                                  : read_switch_value(text, 0, 4294967295LL, value);
        if (!read) {
            std::fflush(stdout);
            const std::string range = workers ? "a count of model runs side by side from 1 to " +
                                                    std::to_string(max_workers)
                                              : std::string("a whole number from 0 to 4294967295");
            std::fprintf(refusal_stream(), "Error: %s takes %s, not %s. Nothing was run.\n", argv[i], range.c_str(),
                         text == nullptr ? "nothing" : text);
            return false;
        }
        if (workers)
            request.workers = static_cast<int>(value);
        else
            request.seed = static_cast<long>(value);
        ++i;
    }
    argv[kept] = nullptr;
    argc = kept;
    return true;
}

bool run_switches_fit(const command_request& request) {
    // A single run and a batch make their runs in this process.
    const bool workers_fit = request.workers == 0 || is_calibration(request.mode);
    const bool seed_fits = request.seed < 0 || request.mode == run_mode::monte_carlo;
    if (workers_fit && seed_fits) return true;
    std::fflush(stdout);
    std::fprintf(refusal_stream(), "Error: %s\n",
                 !workers_fit ? "-workers is for a calibration or a parameter-estimation search (-m, -c, -slm, "
                                "-ms, -tr, -mlsl). Nothing was run."
                              : "-seed is for a Monte Carlo calibration (-m). Nothing was run.");
    return false;
}

bool enter_control_folder(command_request& request, char** argv) {
    if (!is_calibration(request.mode)) return true;
    const std::string folder = folder_of(request.input_file);
    if (folder.empty()) return true;
    std::error_code failure;
    std::filesystem::current_path(folder, failure);
    if (failure) {
        print_error("Error: cannot enter the folder %s of the control file %s: %s.\n", folder.c_str(),
                    request.input_file.c_str(), failure.message().c_str());
        return false;
    }
    // The name the control file has from its own folder; the argument list
    // that the searches receive gives the same name.
    static std::string own_name;
    own_name = request.input_file.substr(folder.size());
    request.input_file = own_name;
    argv[2] = own_name.data();
    std::printf("The files of the calibration are read and written in the folder of its control file: %s\n",
                folder.c_str());
    return true;
}

void print_usage(std::FILE* stream) {
    std::fflush(stdout);
    std::fputs(
        "\nUsage: zavro [-option] [inputfile]\n\n where -option is one of:\n"
        "      -c = SCE calibration mode (input file is the calibration control file)\n"
        "      -m = Monte Carlo calibration mode (input file is the calibration control file)\n"
        "      -b = batch mode (input file is the project file, run once per batch run)\n"
        "      -v = display version information (no project will be run)\n"
        "      -h = display this text (no project will be run; --help does the same)\n"
        "      --version = print the version alone (no project will be run)\n"
        "      -slm = parameter estimation by the Levenberg-Marquardt local search\n"
        "             (input file is the PEST-style control file; any option beginning with -s)\n"
        "      -ms = multistart global search (exactly -ms; its settings in ms.in)\n"
        "      -tr = trajectory-repulsion global search (any option beginning with -t; its settings in tr.in)\n"
        "      -mlsl = multi-level single-linkage global search (any option beginning with -mls;\n"
        "              its settings in mlsl.in)\n"
        "  The c, m, b, v, h and search commands are optional and if not present the input file is\n"
        " treated as the project file\n\n"
        "  For the -b option, the command line should be:\n"
        "      zavro -b[num_batch] project_file\n\n"
        "  For the -c option, the command line should be:\n"
        "      zavro -c sce_inputfile\n\n"
        "  For the -m option, the command line should be:\n"
        "      zavro -m[num_batch] mc_inputfile\n\n"
        "  For the search options, the command line should be:\n"
        "      zavro -slm control_file [/r]   (/r continues a search stopped by pest.stp)\n"
        "      zavro -ms control_file, zavro -tr control_file or zavro -mlsl control_file\n\n"
        "  For the -v option, the command line should be (a switch alone runs nothing):\n"
        "      zavro -v any_word\n\n"
        "  where [num_batch] is the number of runs to make (at least 1; 1 when it is left out),\n"
        "  sce_inputfile is the SCE input file, and mc_inputfile is the Monte Carlo input file.\n\n"
        "  A calibration or search (-m, -c, -slm, -ms, -tr, -mlsl) may be given -workers N (its model\n"
        "  runs side by side, N at most; as many as there are processors when left out), and -m may\n"
        "  be given -seed N (the draws' seed; the clock when left out), anywhere on the line:\n"
        "  zavro -m40 mc_inputfile -workers 4\n\n",
        stream);
}

void print_version_banner() {
    std::printf("\n    -- ZAVRO version %.*s --\n \n", static_cast<int>(zavro_version.size()), zavro_version.data());
    std::fputs("    A physically based, distributed watershed hydrology model:\n"
               "    rainfall, infiltration, overland and channel flow, groundwater,\n"
               "    snow, sediments, contaminants and nutrients on a grid of cells.\n"
               "    Developed and maintained by the ZAVRO developers.\n \n",
               stdout);
    std::fputs("Intended for use with VEK Version 8.0 or higher", stdout);
    std::fputs("\n \n", stdout);
}

int parse_command_line(int argc, char** argv, command_request& request) {
    request = command_request{};
    if (argc < 2) {
        refuse_with_usage();
        return -1;
    }
    const std::string_view option(argv[1]);
    if (option == "--version") {
        request.mode = run_mode::version;
        return 1;
    }
    if (is_help_switch(option, argc)) {
        request.mode = run_mode::help;
        return 1;
    }
    if (argc == 2) {
        // A lone switch ("-m", "-x") is a command line missing its input
        // file, not a project file named like a switch: run nothing.
        if (!option.empty() && option.front() == '-') {
            std::fflush(stdout);
            std::fprintf(refusal_stream(),
                         "Error: %s is a switch without its input file; a project file is named without a\n"
                         "leading - (write ./%s for a file of that name). Nothing was run.\n",
                         argv[1], argv[1]);
            refuse_with_usage();
            return -1;
        }
        request.mode = run_mode::single_run;
        store_input_file(request, argv[1]);
        return request.name_too_long ? -1 : 1;
    }

    int count = 1;
    const bool counted = (starts_with(option, "-b") || starts_with(option, "-m")) && is_run_count(option.substr(2));
    if (starts_with(option, "-s"))
        request.mode = run_mode::local_search;
    else if (option == "-ms")
        request.mode = run_mode::multistart_search;
    else if (starts_with(option, "-t"))
        request.mode = run_mode::trajectory_search;
    else if (starts_with(option, "-mls"))
        request.mode = run_mode::mlsl_search;
    else if (starts_with(option, "-c"))
        request.mode = run_mode::sce_calibration;
    else if (starts_with(option, "-b") && counted)
        request.mode = run_mode::batch;
    else if (starts_with(option, "-m") && counted)
        request.mode = run_mode::monte_carlo;
    else if (starts_with(option, "-v")) {
        request.mode = run_mode::banner;
        return count;
    } else {
        std::fflush(stdout);
        if (option.empty() || option[0] != '-')
            // Words without a switch: the first is no switch, and a project
            // file comes alone.
            std::fprintf(refusal_stream(),
                         "Error: %s is not a switch of ZAVRO, and a project file comes alone: the command line "
                         "takes a project file, or a switch and its input file (see below).\n",
                         argv[1]);
        else
            std::fprintf(refusal_stream(), "Error: %s is not a switch of ZAVRO.\n", argv[1]);
        refuse_with_usage();
        return -1;
    }
    // A search's model runs are quiet when its switch is written as the usage
    // text gives it; a shortened or lengthened one ("-s", "-slmx") selects the
    // same search with model runs that talk.
    request.quiet_model_runs = option == "-slm" || option == "-ms" || option == "-tr" || option == "-mlsl";
    if ((request.mode == run_mode::batch || request.mode == run_mode::monte_carlo) &&
        !read_run_count(argv[1] + 2, count)) {
        std::fflush(stdout);
        std::fprintf(refusal_stream(),
                     "Error: %s asks for more runs than ZAVRO can count; the run count is at most %d. Nothing was "
                     "run.\n",
                     argv[1], INT_MAX);
        request.mode = run_mode::none;
        return -1;
    }
    // A count of no runs would run nothing and look like success.
    if (count < 1) {
        std::fflush(stdout);
        std::fprintf(refusal_stream(),
                     "Error: %s asks for %d runs; the run count must be at least 1. Nothing was run.\n", argv[1],
                     count);
        request.mode = run_mode::none;
        return -1;
    }
    // The batch and the calibrations take their input file and nothing
    // else: a word after it ("-b p.prj 3") would be dropped without a word.
    // The searches read the words after the control file themselves.
    const bool single_input = request.mode == run_mode::batch || request.mode == run_mode::monte_carlo ||
                              request.mode == run_mode::sce_calibration;
    if (single_input && argc > 3) {
        std::fflush(stdout);
        std::fprintf(refusal_stream(), "Error: %s takes one input file; \"%s\" after %s is not read by it%s. Nothing "
                     "was run.\n",
                     argv[1], argv[3], argv[2],
                     request.mode == run_mode::sce_calibration ? "" : " (a run count is written onto the switch: -b3)");
        refuse_with_usage();
        request.mode = run_mode::none;
        return -1;
    }
    store_input_file(request, argv[2]);
    return request.name_too_long ? -1 : count;
}

}  // namespace zavro
