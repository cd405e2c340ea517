// Named series of time-value pairs in one process-wide list that each run's
// teardown empties.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zavro {

struct run_state;

struct time_series {
    std::vector<double> times;   // model time, days: Julian dates, or offsets from the start for a relative series
    std::vector<double> values;  // one value per time
    int relative = 0;            // 1 for a RELATIVE series until the run adds its start time
    std::string name;            // at most 149 characters
    int cached_index = 0;        // interval in which the last look-up found its time
};

// The process-wide list, in file order.
extern std::vector<std::unique_ptr<time_series>> time_series_list;

// Frees every series and empties the list.
void time_series_free_all();

// Adds the run's start time (`current_time`, Julian days) to every time of the
// relative series, which then hold Julian dates.
void shift_relative_time_series(run_state& state);

}  // namespace zavro
