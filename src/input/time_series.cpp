#include "input/time_series.hpp"

#include "core/run_state.hpp"

namespace zavro {

std::vector<std::unique_ptr<time_series>> time_series_list;

void time_series_free_all() { time_series_list.clear(); }

void shift_relative_time_series(run_state& state) {
    for (auto& series : time_series_list)
        if (series->relative)
            for (double& t : series->times) t += state.current_time;
}

}  // namespace zavro
