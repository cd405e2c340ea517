// Named series of time-value pairs in one process-wide list that each run's teardown empties, and the time-series
// index that maps mapping-table identifiers to them.
#include "core/base/time_series.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"

namespace zavro {

std::vector<std::unique_ptr<time_series>> time_series_list;
std::vector<time_series_index_entry> time_series_index_list;
int time_series_index_read = 0;

bool series_value_fits(double value) { return std::fabs(value) <= series_value_bound; }

bool find_series_interval(const double* x, std::size_t n, double at, std::size_t& i) {
    if (n < 2) return false;
    std::size_t low = 0;
    std::size_t high = n - 1;
    // Kept throughout when x[0] < at <= x[n - 1]: x[low] < at <= x[high].
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        if (x[middle] < at)
            low = middle;
        else
            high = middle;
    }
    i = low;
    return x[low] < at && at <= x[high];
}

void time_series_index_add(int id, time_series* series) {
    time_series_index_list.insert(time_series_index_list.begin(), time_series_index_entry{id, series});
}

const time_series_index_entry* time_series_index_find(int id) {
    for (const time_series_index_entry& entry : time_series_index_list)
        if (entry.id == id) return &entry;
    return nullptr;
}

time_series* new_time_series() {
    time_series_list.push_back(std::make_unique<time_series>());
    return time_series_list.back().get();
}

time_series* time_series_find(std::string_view name) {
    for (const auto& series : time_series_list)
        if (std::string_view(series->name).starts_with(name)) return series.get();
    return nullptr;
}

double time_series_value_at(double t, const time_series* series) {
    if (series == nullptr) {
        print_error("Error: attempting to extract a value from a time series that does not exist.\n");
        raise_error(code_message_printed);
        return 0.0;
    }
    const std::size_t n = std::min(series->times.size(), series->values.size());
    if (n == 0) {
        print_error("Error: attempting to extract a value from a time series [%s] with no entries.\n",
                    series->name.c_str());
        raise_error(code_message_printed);
        return 0.0;
    }
    const double* times = series->times.data();
    const double* values = series->values.data();
    if (n == 1 || t <= times[0]) return values[0];
    if (t >= times[n - 1]) return values[n - 1];
    std::size_t i = 0;
    if (!find_series_interval(times, n, t, i)) {
        print_error("Error: something is really messed up with your time series [%s].\n", series->name.c_str());
        return 0.0;
    }
    // times[i] < t <= times[i + 1], so the interval has a width.
    const double w = (t - times[i]) / (times[i + 1] - times[i]);
    return (1.0 - w) * values[i] + w * values[i + 1];
}

double time_series_value_by_index(int id, double t) {
    const time_series_index_entry* entry = time_series_index_find(id);
    if (entry == nullptr) {
        print_error(
            "Error: attempting to extract a value from an unknown time series in the time series table.    Check "
            "the mapping table file (.cmt). The specified time series index is %d, but the \nindex is not found in "
            "the time series index table.\n",
            id);
        raise_error(code_message_printed);
        return 0.0;
    }
    return time_series_value_at(t, entry->series);
}

bool time_series_value_by_index_quiet(int id, double t, double& value) {
    value = 0.0;
    const time_series_index_entry* entry = time_series_index_find(id);
    if (entry == nullptr || entry->series == nullptr) return false;
    const time_series& series = *entry->series;
    const std::size_t n = std::min(series.times.size(), series.values.size());
    if (n == 0) return false;
    std::size_t i = 0;
    if (n > 1 && t > series.times[0] && t < series.times[n - 1] && !find_series_interval(series.times.data(), n, t, i))
        return false;
    value = time_series_value_at(t, &series);  // found: prints nothing
    return true;
}

void time_series_free_all() {
    time_series_index_list.clear();
    time_series_index_read = 0;
    time_series_list.clear();
}

}  // namespace zavro
