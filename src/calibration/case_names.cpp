// The names of a parameter-estimation case's files, taken from the control file argument.
#include "calibration/case_names.hpp"
#include "core/base/console.hpp"

#include <cstdio>

namespace zavro {

std::size_t file_name_start(const std::string& path) {
    std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

std::string case_name_of(const std::string& control_argument) {
    std::size_t start = file_name_start(control_argument);
    if (start >= control_argument.size()) return control_argument;
    return control_argument.substr(0, control_argument.find('.', start + 1));
}

int FilesNamesForWrite(const std::string& control_argument, case_file_names& names) {
    std::string case_name = case_name_of(control_argument);
    if (file_name_start(case_name) >= case_name.size()) {
        print_error("Error: the control file argument \"%s\" names no file to take the case name from\n",
                    control_argument.c_str());
        return 1;
    }
    names.case_name = case_name;
    names.record_file = case_name + ".rec";
    names.sensitivity_file = case_name + ".sen";
    names.mtt_file = case_name + ".mtt";
    names.parameter_file = case_name + ".par";
    names.restart_file = case_name + ".rst";
    return 0;
}

}  // namespace zavro
