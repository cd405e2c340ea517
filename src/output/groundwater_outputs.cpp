// Set-up checks and map values of the groundwater outputs (see
// groundwater_outputs.hpp). The series writers live with the other series in
// time_series_output.cpp, the well list reader with the other location lists.
#include "output/groundwater_outputs.hpp"

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/unbuilt_outputs.hpp"
#include "core/state/project_cards.hpp"

namespace zavro {

void check_groundwater_output_cards(run_state& s) {
    const card_values& cards = s.project_input;
    if (!s.gw_simulation) {
        if (card_given(cards, card_gw_output)) return raise_error(321, "GW_OUTPUT");
        if (card_given(cards, card_gw_well_level)) return raise_error(321, "GW_WELL_LEVEL");
    }
    // The exchange is computed only with the stream-bed seepage of the
    // explicit channel routing; without it the series would be zeros that
    // look like a result.
    if (!(s.stream_loss && s.chan_explic)) {
        if (s.in_gwflux_location_given) return raise_error(322, "IN_GWFLUX_LOCATION");
        if (card_given(cards, card_out_gwflux_location)) return raise_error(322, "OUT_GWFLUX_LOCATION");
    }
}

void fill_groundwater_recharge_maps(run_state& s) {
    const bool cumulative = s.gw_recharge_cum_given && !s.gw_recharge_cum_map.empty();
    const bool increment = s.gw_recharge_inc_given && !s.gw_recharge_inc_map.empty() && !s.gw_recharge_prev.empty();
    if (!cumulative && !increment) return;
    // Runs whose infiltration passes no water below the soil have no
    // recharge array: their recharge is 0.
    const bool has_recharge = s.gw_recharge_cm.size() >= s.num_cells && !s.gw_recharge_cm.empty();
    for (int k = 1; k <= s.num_cells; ++k) {
        const double total = has_recharge ? s.gw_recharge_cm[k] : 0.0;  // cm
        if (cumulative) s.gw_recharge_cum_map[k] = total;
        if (increment) {
            s.gw_recharge_inc_map[k] = total - s.gw_recharge_prev[k];
            s.gw_recharge_prev[k] = total;
        }
    }
}

}  // namespace zavro
