// The record through which one model run hands its event peaks and volumes
// to the calibration caller.
#pragma once

#include <vector>

#include "core/one_based.hpp"

namespace zavro {

struct run_state;

struct calib_output {
    int stride = 0;                    // hydrograph locations + 1: entries per event
    int num_events = 0;                // events the caller expects
    std::vector<double> event_peaks;   // outlet and location peaks per event, m3/s
    std::vector<double> event_volumes; // outlet and location volumes per event, m3
    vec1 location_peaks;               // peak of the current event per hydrograph location, m3/s
    vec1 location_volumes;             // volume of the current event per hydrograph location, m3
};

// When `optimize_given` is set, sizes the caller's record from the number of
// hydrograph locations and of events.
void alloc_calibration_output(run_state& state);

}  // namespace zavro
