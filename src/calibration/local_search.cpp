// The frame of the toolbox's search tools and its local search ("-slm").
#include "calibration/local_search.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calibration/front_ends.hpp"
#include "calibration/lm_driver.hpp"
#include "calibration/search_frame.hpp"
#include "calibration/start_sampling.hpp"
#include "core/base/console.hpp"
#include "core/base/interrupts.hpp"

namespace zavro {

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

int slm_mub(int argc, char** argv, run_console model_runs) {
    static constexpr search_tool_texts tool{
        "slm_mub",
        "Usage: zavro -slm control_file [/r]",
        true,
        "\nUsing the (Secant) Levenberg-Marquardt local search method,\n"
        "as implemented directly in ZAVRO, to calibrate the current ZAVRO model.\n",
        "Currently, slm_mub does not support prediction capabilities similar to that within the PEST.\n"
        "Please change the MODE parameter in the control\n"
        "file to 'estimation' or 'regularization' and recommence execution of slm_mub.\n",
    };
    search_frame frame;
    if (int status = open_search_frame(argc, argv, tool, frame); status != 0) return status;
    frame.data.model_runs = model_runs;

    write_record_header(argv, frame.data, frame.files.record);
    const int status = run_lm_inversion(argc, argv, frame.data, frame.names, frame.files, frame.template_files,
                                        frame.instruction_files);
    // The search ends on its best set, the values of its last model run.
    if (status == 0 && !interrupt_requested()) {
        std::vector<double> stored(static_cast<std::size_t>(frame.data.NPAR) + 1, 0.0);
        for (int j = 1; j <= frame.data.NPAR; ++j) stored[j] = frame.data.parameters[j].PARVAL1;
        print_parameter_set(frame.data, stored,
                            format_text("Best parameter set of the local search, objective function %E (also in "
                                        "%s):",
                                        group_objectives(frame.data)[0], frame.names.parameter_file.c_str()));
    }
    return status;
}

}  // namespace zavro
