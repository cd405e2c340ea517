// Sizing of the calibration caller's record once the run knows its events
// and output locations.
#include "core/state/calib_output.hpp"

#include <algorithm>

#include "core/state/run_state.hpp"

namespace zavro {

void alloc_calibration_output(run_state& state) {
    if (!state.optimize_given) return;
    // A run that writes only its optimisation output has no caller to hand
    // the values to: the output file carries them.
    calib_output* record = state.calib_receiver;
    if (record == nullptr) return;
    const int locations = state.optimize_sed ? (state.in_sed_loc_given ? state.num_sed_locations : 0)
                                             : (state.in_hyd_location_given ? state.num_hyd_locations : 0);
    record->stride = std::max(locations, 0) + 1;
    // A uniform storm is one event; the precipitation scan counts the events
    // of a rain file.
    record->event_count = std::max(state.event_count, 1);
    const std::size_t slots = static_cast<std::size_t>(record->simulated_count()) + 1;
    record->event_peaks.assign(slots, calib_not_simulated);
    record->event_volumes.assign(slots, calib_not_simulated);
    record->location_peaks.assign(record->stride + 1, 0.0);
    record->location_volumes.assign(record->stride + 1, 0.0);
}

}  // namespace zavro
