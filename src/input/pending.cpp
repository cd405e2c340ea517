// Set-up steps whose processes are not built yet. A step does nothing while
// its process is off; a project that switches the process on stops at once
// with a clear message, so that no later set-up step runs on missing inputs.
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

namespace {


}  // namespace

void read_groundwater_inputs(run_state& s) {
    if (s.gw_simulation) stop_not_available("saturated groundwater");
}

void read_snow_and_overland_hotstart(run_state& s) {
    if (s.project_input.init_swe_depth_mode > 0 || s.project_input.ov_init_depth_given ||
        s.project_input.init_elev_head_given)
        stop_not_available("the initial snow and overland water (hotstart) input");
}

void read_soil_moisture_hotstart(run_state& s) {
    if (s.project_input.read_sm_hotstart_given) stop_not_available("the soil moisture hotstart input");
}

}  // namespace zavro
