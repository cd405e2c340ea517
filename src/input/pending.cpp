// Set-up steps whose processes are not built yet: a run that reaches them
// stops with a clear message instead of going on without them.
#include <cstdio>
#include <string>

#include "core/error_state.hpp"
#include "core/file_handle.hpp"
#include "core/run_state.hpp"
#include "input/project_reader.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

void read_project_file(std::string_view path, struct project_input&, struct run_parameters& parameters,
                       struct rain_input&, int) {
    parameters.project_not_opened = 0;
    file_handle project;
    std::string name(path);
    if (!project.open(name, "r")) {
        std::fprintf(stderr, "Error opening project file named: %s\n", name.c_str());
        parameters.project_not_opened = 1;
        return;
    }
    fail_not_available("reading the cards of a project file");
}

void read_model_inputs(run_state&) { fail_not_available("the model set-up (maps, tables and grids)"); }
void build_cell_connectivity(run_state&) { fail_not_available("the cell connectivity"); }
void compute_overland_slopes(run_state&) { fail_not_available("the overland slopes"); }
void initialize_cell_water_state(run_state&) { fail_not_available("the initial cell water state"); }
void compute_initial_overland_volume(run_state&) { fail_not_available("the initial surface water volume"); }

}  // namespace zavro
