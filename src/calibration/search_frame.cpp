#include "calibration/search_frame.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "calibration/case_names.hpp"
#include "calibration/instruction_files.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/pest_control_file.hpp"
#include "calibration/template_files.hpp"
#include "core/file_handle.hpp"

namespace zavro {

search_frame::~search_frame() {
    // A record that lost text on a full disc is reported, and the search's
    // exit status says so.
    close_written_stream(files.record, names.record_file);
    close_written_stream(files.sensitivity, names.sensitivity_file);
    close_written_stream(files.mtt, names.mtt_file);
    close_written_stream(files.parameter_file, names.parameter_file);
}

int open_tool_file(std::FILE*& file, const std::string& name, const char* mode) {
    file = std::fopen(name.c_str(), mode);
    if (file != nullptr) return 0;
    std::printf("Error: cannot open the file %s\n", name.c_str());
    return 1;
}

bool search_arguments_valid(int argc, char** argv, const search_tool_texts& tool) {
    // Only "/r" may follow the control file, and only where the tool can
    // restart: any other word would skip the initial run and start the
    // search from an objective function of zero.
    const bool restart_word = argc == 4 && std::string_view(argv[3]) == "/r";
    if (argc < 3 || argc > 4 || (argc == 4 && !(tool.takes_restart && restart_word))) {
        std::printf("%s\n", tool.usage);
        return false;
    }
    return true;
}

int open_search_frame(int argc, char** argv, const search_tool_texts& tool, search_frame& frame) {
    std::fputs(tool.introduction, stdout);
    if (!search_arguments_valid(argc, argv, tool)) return 1;
    const bool restart_word = argc == 4;  // "/r", the only fourth argument let through

    control_data& data = frame.data;
    if (int status = read_pest_control_file(data, argv[2]); status != 0) return status;
    if (int status = open_template_files(data, frame.template_files); status != 0) return status;
    if (int status = read_template_files(data, frame.template_files); status != 0) return status;
    if (int status = open_instruction_files(data, frame.instruction_files); status != 0) return status;

    std::remove("pest.stp");

    if (data.PESTMODE == "prediction") {
        std::printf("\n%s\n", tool.prediction_refusal);
        return 1;
    }
    // The searches have no regularisation objective: running none and
    // reporting success would pass an unchanged model off as calibrated.
    if (data.PESTMODE != "estimation") {
        std::printf("\n");
        std::printf("Currently, %s does not support the PESTMODE '%s'.\n", tool.name, data.PESTMODE.c_str());
        std::printf("Please change the PESTMODE parameter in the control\n");
        std::printf("file to 'estimation' and recommence execution of %s.\n", tool.name);
        std::printf("\n");
        return 1;
    }

    if (int status = count_parameter_types(data); status != 0) return status;
    if (data.adjustable_count == 0) {
        std::printf("\n\n");
        std::printf("The number of adjustable model parameters is zero. \n");
        std::printf("Modify the input control file and try again. \n");
        std::printf("\n\n");
        return 1;
    }

    bool outside = false;
    for (int j = 1; j <= data.NPAR; ++j) {
        const parameter_entry& p = data.parameters[j];
        if (p.PARVAL1 < p.PARLBND || p.PARVAL1 > p.PARUBND) {
            std::printf("\nThe intial value for the following parameter is outside of its specified bounds: %s",
                        p.PARNME.c_str());
            outside = true;
        }
    }
    if (outside) {
        std::printf("\nModify the input control file and try again.\n");
        return 1;
    }

    if (int status = init_tied_parameters(data); status != 0) return status;
    if (int status = FilesNamesForWrite(argv[2], frame.names); status != 0) return status;

    // A restart continues the record and sensitivity files, and keeps the
    // parameter file until the restart file is read (the driver then
    // rewrites it whole): a failed restart loses nothing.
    lm_case_files& files = frame.files;
    const case_file_names& names = frame.names;
    const char* mode = restart_word ? "a" : "w";
    if (open_tool_file(files.record, names.record_file, mode) != 0 ||
        open_tool_file(files.sensitivity, names.sensitivity_file, mode) != 0 ||
        open_tool_file(files.mtt, names.mtt_file, "w") != 0 ||
        open_tool_file(files.parameter_file, names.parameter_file, mode) != 0)
        return 1;
    return 0;
}

}  // namespace zavro
