// Set-up of the nutrient record from the run's cards: its release with the
// project's cards, and the overland compartment, sized per cell with the
// "water_temp" and KM/KOC card values, then given the cell size and the
// "chan_ph" value once the nutrient constituents exist.
#include "core/base/console.hpp"
#include "core/state/run_state.hpp"
#include "core/state/project_cards.hpp"
#include "input/quality_steps.hpp"
#include "input/setup_messages.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

// Set-up step: the overland compartment per cell, with the "water_temp" card
// value and the KM/KOC card values.
void alloc_krl_overland(run_state& s) {
    if (!s.krl_on || s.krl_model == nullptr) return;
    const project_input& cards = s.project_input;
    const double water_temp = krl_water_temperature(cards.water_temp, cards.water_temp_given);
    setup_progress(s, format_text(cards.water_temp_given
                                      ? "Water temperature %.1f deg C for the nutrient equilibria\n"
                                      : "No WATER_TEMP card: the water is taken at %.1f deg C for the nutrient "
                                        "equilibria\n",
                                  water_temp));
    alloc_krl_overland(s.krl_model->overland, s.num_cells, &s.overland_depth, s.gridsize, water_temp,
                       krl_partition_from_cards(cards.nutrient_partition));
}

// Set-up step, after the nutrient constituents exist: their first number, the
// rows of the KRL exchange table, the cell size and the "chan_ph" value.
void setup_krl_overland_params(run_state& s) {
    if (!s.krl_on || s.krl_model == nullptr) return;
    setup_krl_overland_params(s.krl_model->overland, s.first_krl_constituent, s.ov_krl_exchange_mass.rows,
                              s.gridsize, s.krl_model, s.project_input.chan_ph);
}

}  // namespace zavro
