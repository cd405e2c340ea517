// A run state over a small watershed for the precipitation tests: a grid of
// rows x cols cells of 10 m with every position active, north edge 1000 m
// and west edge 0, and a precipitation file opened from a text.
#pragma once

#include <memory>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/julian_date.hpp"
#include "core/state/run_state.hpp"
#include "support/test_support.hpp"

namespace precip_test {

using namespace zavro;

inline std::unique_ptr<run_state> small_watershed(int rows, int cols, double gridsize = 10.0) {
    auto s = init_run_state();
    s->rows = rows;
    s->cols = cols;
    s->gridsize = gridsize;
    s->north = 1000.0;
    s->west = 0.0;
    alloc_int_matrix_named(s->mask, rows + 1, cols + 1, "mask");
    int cell = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) s->mask[r][c] = ++cell;
    s->num_cells = cell;
    s->rain_rate = vec1::zeroed(cell);
    s->overland_depth = vec1::zeroed(cell);
    s->overland_depth_work = vec1::zeroed(cell);
    return s;
}

// Opens `text`, written to `folder`/`name`, as the run's precipitation file.
inline void open_precip_file(run_state& s, const zavro_test::temp_dir& folder, const std::string& text,
                             const std::string& name = "rain.pre") {
    zavro_test::write_file(folder / name, text);
    s.precip_file_path = (folder / name).string();
    s.precip_file_given = 1;
    s.precip_file.open(s.precip_file_path, "r");
}

// Sets the clock to step `k` of `dt_s` seconds after `start` (Julian days).
inline void clock_at_step(run_state& s, double start, double dt_s, int k) {
    s.start_time_days = start;
    s.dt_days = dt_s / 86400.0;
    s.step_count = k;
    s.current_time = start + k * s.dt_days;
    s.elapsed_time = k * dt_s / 60.0;
}

inline double julian(int y, int mo, int d, int h, int mi, double sec = 0) { return julian_date(y, mo, d, h, mi, sec); }

// A clear error record before and after each test.
inline void clear_errors() {
    error_state = error_record{};
    error_log_file = nullptr;
}

}  // namespace precip_test
