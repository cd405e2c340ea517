#include "core/run_parameters.hpp"

#include <cstdio>

#include "core/error_state.hpp"
#include "core/process_context.hpp"
#include "core/replace_params.hpp"
#include "core/run_state.hpp"
#include "input/project_reader.hpp"

namespace zavro {

void apply_run_parameters(run_state& state, const std::string& project_path) {
    if (!state.optimize_given && process_context.rank == 0 && state.super_quiet != 1 &&
        state.optimizer_quiet != 1)
        std::printf("reading run parameters from project file: %s\n", project_path.c_str());

    read_project_file(project_path, state.project_input, state.run_parameters, state.rain_input,
                      state.optimizer_quiet);
    if (state.run_parameters.project_not_opened) {
        error_state.code = 3;
        error_state.fatal = 1;
        return;
    }
}

void write_startup_report(run_state& state, const std::string& project_path) {
    if (!state.summary_file.is_open()) return;
    std::FILE* summary = state.summary_file.file;
    std::fputs("\n\n", summary);
    std::fputs("_________ZAVRO start-up information________\n", summary);
    std::fprintf(summary, "Run parameters read from VEK project file: %s\n", project_path.c_str());
    if (replace_active) report_replace_values(state.summary_file, state.optimizer_quiet);
}

}  // namespace zavro
