// Sediment, contaminant and nutrient steps that are not built yet: nothing
// while their process is off, a stop when the project switches it on. The
// set-up steps report at once, so that the set-up stops there.
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "quality/quality_steps.hpp"

namespace zavro {

// A run with the nutrient model on stops at set-up (below), so this step has
// nothing to do until the model is built.
void init_krl_nutrient_masses(run_state&) {}

void stop_unbuilt_constituent_transport(run_state& s) {
    if (s.ov_con_trans) stop_not_available("overland constituent transport");
}

void read_aquatic_env_file(run_state& s) {
    if (s.krl_on) stop_not_available("the nutrient model");
}
void alloc_krl_overland(run_state& s) {
    if (s.krl_on) stop_not_available("the nutrient model");
}
void assign_grid_constituent_ics(run_state& s) {
    if (s.krl_on) stop_not_available("the nutrient model");
}
void read_krl_gw_tables(run_state& s) {
    if (s.krl_on) stop_not_available("the nutrient model");
}
void setup_krl_overland_params(run_state& s) {
    if (s.krl_on) stop_not_available("the nutrient model");
}
void read_krl_soil_tables(run_state& s) {
    if (s.krl_on) stop_not_available("the nutrient model");
}

}  // namespace zavro
