// Fuzz target of the parameter-estimation toolbox's files: the input is the
// search's control file "control.pst" (with, after "#@file" lines, the
// template, instruction and model output files it names, and the restart
// file "control.rst"). They are read and checked as before a search; the
// instruction files are then followed over the model outputs, the objective
// function is computed, and the restart file is read back. No model runs.
#include <cstddef>
#include <cstdint>

#include "calibration/case_names.hpp"
#include "calibration/control_data.hpp"
#include "calibration/instruction_files.hpp"
#include "calibration/lm_driver_state.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/pest_control_file.hpp"
#include "calibration/phi_by_group.hpp"
#include "calibration/restart_files.hpp"
#include "calibration/template_files.hpp"
#include "calibration/toolbox_files.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zavro;
    zavro_fuzz::input_scope scope(data, size, "control.pst");
    control_data control;
    if (read_pest_control_file(control, "control.pst", "zavro.in") != 0) return 0;
    toolbox_file_table templates, instructions;
    if (open_template_files(control, templates) != 0 || read_template_files(control, templates) != 0) return 0;
    if (open_instruction_files(control, instructions) != 0) return 0;
    count_parameter_types(control);
    init_tied_parameters(control);
    clear_observations_read(control, 0);
    for (int i = 1; i <= listed_count(control.NINSFLE, control.instructions.size()); ++i)
        if (read_instruction_file(control, i, 0, instructions) != 0) return 0;
    if (check_observations_read(control, 0) == 0) {
        double phi = 0.0;
        phi_by_observation_group(control, 0, phi);
    }
    case_file_names names;
    if (FilesNamesForWrite("control.pst", names) != 0) return 0;
    lm_driver_state state;
    size_lm_driver_state(state, control);
    read_restart_file(control, state, names);
    return 0;
}
