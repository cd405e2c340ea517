// Named x-y tables (rating curves, pump curves, rule curves of structures, boundary stages) in one process-wide
// list, with a linear and a step look-up.
#include "core/base/elevation_series.hpp"

#include <algorithm>
#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/time_series.hpp"

namespace zavro {

std::vector<std::unique_ptr<elevation_series>> elevation_series_list;

namespace {

// The failures shared by both look-ups: false, after the message and the
// report of code 4000, for a missing or empty table.
bool usable_table(const elevation_series* table) {
    if (table == nullptr) {
        print_error("Error: attempting to extract a value from an elevation series that does not exist.\n");
        raise_error(code_message_printed);
        return false;
    }
    if (table->x.empty() || table->y.empty()) {
        print_error("Error: attempting to extract a value from an elevation series [%s] with no entries.\n",
                    table->name.c_str());
        raise_error(code_message_printed);
        return false;
    }
    return true;
}

void report_disordered(const elevation_series& table) {
    print_error("Error: something is really messed up with your elevation series [%s].\n", table.name.c_str());
}

}  // namespace

elevation_series* new_elevation_series() {
    elevation_series_list.push_back(std::make_unique<elevation_series>());
    return elevation_series_list.back().get();
}

elevation_series* elevation_series_find(std::string_view name) {
    for (const auto& table : elevation_series_list)
        if (std::string_view(table->name).starts_with(name)) return table.get();
    return nullptr;
}

double elevation_series_value_at(double x, const elevation_series* table) {
    if (!usable_table(table)) return 0.0;
    const std::size_t n = std::min(table->x.size(), table->y.size());
    const double* xs = table->x.data();
    const double* ys = table->y.data();
    if (n == 1 || x <= xs[0]) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    std::size_t i = 0;
    if (!find_series_interval(xs, n, x, i)) {
        report_disordered(*table);
        return 0.0;
    }
    // xs[i] < x <= xs[i + 1], so the interval has a width.
    const double w = (x - xs[i]) / (xs[i + 1] - xs[i]);
    return (1.0 - w) * ys[i] + w * ys[i + 1];
}

double elevation_series_step_at(double x, const elevation_series* table) {
    if (!usable_table(table)) return 0.0;
    const std::size_t n = std::min(table->x.size(), table->y.size());
    const double* xs = table->x.data();
    const double* ys = table->y.data();
    if (n == 1 || x <= xs[0]) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    std::size_t i = 0;
    if (!find_series_interval(xs, n, x, i)) {
        report_disordered(*table);
        return 0.0;
    }
    return ys[i];
}

void elevation_series_free_all() { elevation_series_list.clear(); }

}  // namespace zavro
