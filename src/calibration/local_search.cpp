#include "calibration/local_search.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "calibration/case_names.hpp"
#include "calibration/front_ends.hpp"
#include "calibration/instruction_files.hpp"
#include "calibration/lm_driver.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/pest_control_file.hpp"
#include "calibration/template_files.hpp"

namespace zavro {

namespace {

// The case files of a tool, each closed once whatever way the tool ends.
struct case_streams {
    lm_case_files files;
    case_streams() = default;
    case_streams(const case_streams&) = delete;
    case_streams& operator=(const case_streams&) = delete;
    ~case_streams() {
        for (std::FILE* file : {files.record, files.sensitivity, files.mtt, files.parameter_file})
            if (file != nullptr) std::fclose(file);
    }
};

int open_case_file(std::FILE*& file, const std::string& name, const char* mode) {
    file = std::fopen(name.c_str(), mode);
    if (file != nullptr) return 0;
    std::printf("Error: cannot open the case file %s\n", name.c_str());
    return 1;
}

}  // namespace

int write_record_header(char** argv, const control_data& data, std::FILE* record) {
    std::fputs("\n                            RECORD FILE \n\n", record);
    std::fputs("\nINPUT INFORMATION \n\n", record);
    std::fputs("\nINPUT CONTROL FILE \n\n", record);
    std::fprintf(record, "Input control file case name: %s\n\n", argv[2]);
    std::fputs("\nALGORITHM \n\n", record);
    if (data.lm_method == 0) {
        std::fputs("The LM method is employed for this case.", record);
    } else if (data.lm_method == 1) {
        std::fputs("The SLM method is employed for this case.", record);
        std::fprintf(record,
                     "\n\nThe number of columns used for cyclic updating with the SLM method for this case is: %d.",
                     data.slm_cyclic_columns);
        if (data.slm_full_update == 1) {
            std::fputs("\n\nFull updating of the model sensitivity matrix was activated with the SLM method for this "
                       "case.",
                       record);
            std::fprintf(record,
                         "\n\nThe threshold value (i.e., the ratio of the current to the previous objective function "
                         "value) specified to activate a full update with the SLM method for this case is %lf.",
                         data.slm_full_update_ratio);
        }
    }
    std::fputs("\n\n\nCONTROL DATA INPUT", record);
    const std::pair<const char*, int> counts[] = {
        {"\n\nThe number of parameters specified in the input control file is:\t\t\t\t%d", data.NPAR},
        {"\nThe number of adjustable model parameters specified in the input control file is:\t\t%d",
         data.adjustable_count},
        {"\nThe number of fixed model parameters specified in the input control file is:\t\t\t%d", data.fixed_count},
        {"\nThe number of tied model parameters specified in the input control file is:\t\t\t%d", data.tied_count},
        {"\nThe number of observations specified in the input control file is:\t\t\t\t%d", data.NOBS},
        {"\nThe number of pieces of prior information specified in the input control file is:\t\t%d", data.NPRIOR},
        {"\nThe number of parameter groups specified in the input control file is:\t\t\t\t%d", data.NPARGP},
        {"\nThe number of observation groups specified in the input control file is:\t\t\t%d", data.NOBSGP},
    };
    for (const auto& [format, count] : counts) std::fprintf(record, format, count);
    std::fputs("\n\n\n", record);
    return 0;
}

int slm_mub(int argc, char** argv) {
    std::printf("\nUsing the (Secant) Levenberg-Marquardt local search method,\n");
    std::printf("as implemented directly in ZAVRO, to calibrate the current ZAVRO model.\n");
    // Only "/r" may follow the control file: any other word would skip the
    // initial run and start the search from an objective function of zero.
    if (argc < 3 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "/r")) {
        std::printf("Usage: zavro -slm control_file [/r]\n");
        return 1;
    }

    control_data data;
    toolbox_file_table template_files;
    toolbox_file_table instruction_files;
    if (int status = read_pest_control_file(data, argv[2]); status != 0) return status;
    if (int status = open_template_files(data, template_files); status != 0) return status;
    if (int status = read_template_files(data, template_files); status != 0) return status;
    if (int status = open_instruction_files(data, instruction_files); status != 0) return status;

    std::remove("pest.stp");

    if (data.PESTMODE == "prediction") {
        std::printf("\n");
        std::printf("Currently, slm_mub does not support prediction capabilities similar to that within the PEST.\n");
        std::printf("Please change the MODE parameter in the control\n");
        std::printf("file to 'estimation' or 'regularization' and recommence execution of slm_mub.\n");
        std::printf("\n");
        return 1;
    }
    // The local search has no regularisation objective: running none and
    // reporting success would pass an unchanged model off as calibrated.
    if (data.PESTMODE != "estimation") {
        std::printf("\n");
        std::printf("Currently, slm_mub does not support the PESTMODE '%s'.\n", data.PESTMODE.c_str());
        std::printf("Please change the PESTMODE parameter in the control\n");
        std::printf("file to 'estimation' and recommence execution of slm_mub.\n");
        std::printf("\n");
        return 1;
    }

    if (int status = count_parameter_types(data); status != 0) return status;
    if (data.adjustable_count == 0) {
        std::printf("\n\n");
        std::printf("The number of adjustable model parameters is zero. \n");
        std::printf("Modify the input control file and try again. \n");
        std::printf("\n\n");
        return 1;  // nothing was calibrated: a script must not take it for success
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
    case_file_names names;
    if (int status = FilesNamesForWrite(argv[2], names); status != 0) return status;

    case_streams streams;
    lm_case_files& files = streams.files;
    // A restart continues the record and sensitivity files, and keeps the
    // parameter file until the restart file is read (the driver then
    // rewrites it whole): a failed restart loses nothing.
    const char* mode = argc >= 4 ? "a" : "w";
    if (open_case_file(files.record, names.record_file, mode) != 0 ||
        open_case_file(files.sensitivity, names.sensitivity_file, mode) != 0 ||
        open_case_file(files.mtt, names.mtt_file, "w") != 0 ||
        open_case_file(files.parameter_file, names.parameter_file, mode) != 0)
        return 1;

    write_record_header(argv, data, files.record);
    if (int status = run_lm_inversion(argc, argv, data, names, files, template_files, instruction_files);
        status != 0)
        return status;

    close_template_files(data, template_files);
    close_instruction_files(data, instruction_files);
    return 0;
}

}  // namespace zavro
