// Fuzz target of the precipitation file and the radar grids: the input is
// the precipitation file (with, after "#@file" lines, the radar grid files
// its records name). On a fresh run state over a 3 x 4 watershed of 10 m
// cells (north edge 1000 m, west edge 0) the file is scanned as before the
// time loop; then its events are read one by one as the event starts read
// them, and the grids of a radar event are mapped, read and applied.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "simulation/precipitation_file.hpp"
#include "simulation/process_steps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zavro;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zavro_fuzz::input_scope scope(data, size, "rain.pre");
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    s.rows = s.grid_rows = 3;
    s.cols = s.grid_cols = 4;
    s.gridsize = 10.0;
    s.north = 1000.0;
    s.south = 970.0;
    s.west = 0.0;
    s.east = 40.0;
    alloc_int_matrix_named(s.mask, s.rows + 1, s.cols + 1, "mask");
    int cell = 0;
    for (int r = 1; r <= s.rows; ++r)
        for (int c = 1; c <= s.cols; ++c) s.mask[r][c] = ++cell;
    s.num_cells = cell;
    s.rain_rate = vec1::zeroed(cell);

    s.precip_file_path = "rain.pre";
    s.precip_file_given = 1;
    if (s.precip_file.open(s.precip_file_path, "r")) {
        prepare_precipitation_input(s);
        if (error_state.code == 0 && error_state.fatal == 0) {
            for (int event = 1; event < max_events; ++event) {
                if (read_precip_file(s.precip_file, s) != precip_event_read) break;
                if (s.radar_flag != 2 || s.radar_filenames.empty()) continue;
                error_state = error_record{};
                if (map_cells_to_radar(s.radar_filenames[0], s.radar_grid, s.mask) != 0) continue;
                const std::size_t grids = std::min<std::size_t>(s.radar_filenames.size(),
                                                                s.record_count > 0 ? s.record_count : 0);
                for (std::size_t l = 0; l < grids; ++l)
                    if (read_radar_grid(s.radar_filenames[l], s.radar_grid, false) == 0)
                        apply_radar_precip(s.radar_grid, s.rain_rate.data());
            }
        }
    }
    destroy_run_state(s);
    return 0;
}
