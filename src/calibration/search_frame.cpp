// The frame that the toolbox's search tools share.
#include "calibration/search_frame.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/case_names.hpp"
#include "calibration/instruction_files.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/pest_control_file.hpp"
#include "core/base/console.hpp"
#include "calibration/template_files.hpp"
#include "core/run/file_clashes.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/process_context.hpp"
#include "core/state/project_cards.hpp"
#include "core/base/console.hpp"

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
    print_error("Error: cannot open the file %s\n", name.c_str());
    return 1;
}

bool search_arguments_valid(int argc, char** argv, const search_tool_texts& tool) {
    // Only "/r" may follow the control file, and only where the tool can
    // restart: any other word would skip the initial run and start the
    // search from an objective function of zero.
    const bool restart_word = argc >= 4 && std::string_view(argv[3]) == "/r";
    if (argc < 3) {
        print_error("%s\n", tool.usage);
        return false;
    }
    // The first word the tool does not read, named with what it takes.
    const int extra = tool.takes_restart && restart_word ? 4 : 3;
    if (argc <= extra) return true;
    const bool foreign_restart = !tool.takes_restart && std::string_view(argv[extra]) == "/r";
    print_error("Error: %s takes one control file%s; \"%s\" after %s is not read by it%s. Nothing was run.\n%s\n",
                argv[1], tool.takes_restart ? " and, to continue a stopped search, /r" : "", argv[extra],
                argv[extra - 1], foreign_restart ? " (only -slm continues a stopped search)" : "", tool.usage);
    return false;
}

std::vector<toolbox_file> toolbox_files_of(const control_data& data, const std::string& control_argument,
                                           const search_tool_texts& tool) {
    using use = toolbox_file::use;
    std::vector<toolbox_file> files;
    files.push_back({"the control file " + control_file_name(control_argument), control_file_name(control_argument),
                     use::read});
    for (int i = 1; i <= listed_count(data.NTPLFLE, data.templates.size()); ++i)
        files.push_back({"the template file " + data.templates[i].template_file, data.templates[i].template_file,
                         use::read});
    for (int i = 1; i <= listed_count(data.NINSFLE, data.instructions.size()); ++i)
        files.push_back({"the instruction file " + data.instructions[i].instruction_file,
                         data.instructions[i].instruction_file, use::read});
    if (tool.input_file != nullptr)
        files.push_back({std::string("the tool's input file ") + tool.input_file, tool.input_file, use::read});
    // The trial values reach the model through the project's replacement
    // cards, which must name these two files when the project gives them.
    files.push_back({"the replacement parameter list zavro.in", "zavro.in", use::written, card_replace_params});
    files.push_back({"the values file values.in", "values.in", use::written, card_replace_vals});
    case_file_names names;
    if (!case_name_of(control_argument).empty() && FilesNamesForWrite(control_argument, names) == 0)
        for (const std::string* name : {&names.record_file, &names.sensitivity_file, &names.mtt_file,
                                        &names.parameter_file, &names.restart_file})
            files.push_back({"the case file " + *name, *name, use::written});
    files.push_back({"the Jacobian file jac.txt", "jac.txt", use::written});
    files.push_back({"the stop file pest.stp", "pest.stp", use::written});
    for (const char* name : tool.written_files)
        if (name != nullptr) files.push_back({std::string("the tool's file ") + name, name, use::written});
    for (int i = 1; i <= listed_count(data.NINSFLE, data.instructions.size()); ++i)
        files.push_back({"the model output file " + data.instructions[i].model_output_file + " of " +
                             data.instructions[i].instruction_file,
                         data.instructions[i].model_output_file, use::model_output});
    return files;
}

int open_search_frame(int argc, char** argv, const search_tool_texts& tool, search_frame& frame) {
    std::fputs(tool.introduction, stdout);
    if (!search_arguments_valid(argc, argv, tool)) return 1;
    const bool restart_word = argc == 4;  // "/r", the only fourth argument let through

    control_data& data = frame.data;
    // Nothing is written or removed while a file of the search is one the
    // project reads, or one of the search's other files.
    const std::string control_argument = argv[2];
    const auto may_write = [&](const control_data& read) {
        return check_toolbox_files(read.project_file, toolbox_files_of(read, control_argument, tool));
    };
    if (int status = read_pest_control_file(data, argv[2], "zavro.in", may_write); status != 0) return status;
    if (int status = open_template_files(data, frame.template_files); status != 0) return status;
    if (int status = read_template_files(data, frame.template_files); status != 0) return status;
    if (int status = open_instruction_files(data, frame.instruction_files); status != 0) return status;

    std::remove("pest.stp");

    if (data.PESTMODE == "prediction") {
        print_error("Error: control data, in file %s, line %d: PESTMODE is \"prediction\"\n", argv[2],
                    data.pestmode_line);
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
    if (!hold_run_outputs_folder(data.project_file, frame.outputs_hold)) return 1;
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
    // Workers asked for (-workers N) that the command leaves idle: said once,
    // so that the user does not wait for runs side by side that never come.
    if (process_context.parallel_runs > 1 && has_post_run_command(data))
        std::printf("The control file names a post-run command (%s), which may write files that every run shares: "
                    "the model runs are made one after another.\n",
                    data.post_batch_file.c_str());
    return 0;
}

void print_parameter_set(const control_data& data, const std::vector<double>& stored, const std::string& heading) {
    std::vector<std::string> names;
    std::vector<double> values;
    for (int j = 1; j <= data.NPAR && static_cast<std::size_t>(j) < stored.size(); ++j) {
        names.push_back(data.parameters[j].PARNME);
        values.push_back(real_value(stored[j], data.parameters[j].PARTRANS == "log"));
    }
    print_named_parameters(heading, names, values);
}

}  // namespace zavro
