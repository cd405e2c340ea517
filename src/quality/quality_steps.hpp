// Sediment, contaminant and nutrient steps that the single-run driver calls.
#pragma once

namespace zavro {

struct run_state;

// Before the time loop, when the nutrient model is on: initial nutrient masses.
void init_krl_nutrient_masses(run_state& state);

}  // namespace zavro
