// Nutrient steps that are not built yet. The nutrient model is switched on
// only by a project card, which no project can give yet, so the set-up step
// has nothing to do until then.
#include "quality/quality_steps.hpp"

namespace zavro {

void init_krl_nutrient_masses(run_state&) {}

}  // namespace zavro
