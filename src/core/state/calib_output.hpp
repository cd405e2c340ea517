// The record through which one model run hands its event peaks and volumes
// to the calibration caller.
#pragma once

#include <vector>

namespace zavro {

struct run_state;

// Marks a slot whose event has not ended (a run that stops early never
// writes it); the measures of fit read any negative value as not simulated.
inline constexpr double calib_not_simulated = -999.99;

struct calib_output {
    int event_count = 0;                // precipitation events of the run
    int stride = 0;                     // values per event: the outlet + each output location
    // 1-based, stride x event_count values: slot (k - 1) x stride + 1 + m holds
    // event k's value at location m (0 the outlet). m3/s and m3, or cfs and
    // ft3 under "qout_cfs".
    std::vector<double> event_peaks;
    std::vector<double> event_volumes;
    std::vector<double> location_peaks;    // current event's peak per output location (1 .. stride - 1)
    std::vector<double> location_volumes;  // current event's volume per output location
    // Set when the run's outputs were refused: it, or the calibration after
    // it, would write over one of its inputs, or a folder it writes into
    // cannot be written or is another run's.
    bool outputs_refused = false;

    // Slots the run can fill: stride x event_count.
    int simulated_count() const { return stride * event_count; }
};

// When `optimize_given` is set, sizes the caller's record from the number of
// output locations and of events; every event slot starts not simulated.
void alloc_calibration_output(run_state& state);

}  // namespace zavro
