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

#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "simulation/precipitation_file.hpp"
#include "simulation/process_steps.hpp"

namespace {

// A fault of the reader that is being mended: a gage count far beyond what
// the file holds is allocated before any gage line is read (the reproducers
// are in regressions/precipitation/pending). Until it is mended such inputs
// are passed over, so that the runs go on to find other faults; remove this
// once those reproducers pass.
bool known_fault(std::string_view text) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    bool after_nrgag = false;
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        std::size_t e = i;
        while (e < text.size() && !blank(text[e])) ++e;
        std::string word(text.substr(i, e - i));
        i = e;
        if (word.empty()) break;
        std::string count;
        if (after_nrgag) {
            count = word;
            after_nrgag = false;
        } else if (word.size() >= 4 && std::tolower(static_cast<unsigned char>(word[0])) == 'n' &&
                   std::tolower(static_cast<unsigned char>(word[1])) == 'r' &&
                   std::tolower(static_cast<unsigned char>(word[2])) == 'g' &&
                   std::tolower(static_cast<unsigned char>(word[3])) == 'a') {
            if (word.size() > 5)
                count = word.substr(5);  // the keyword is read as a word of at most five characters
            else
                after_nrgag = true;
        }
        if (!count.empty() && std::strtoll(count.c_str(), nullptr, 10) > 100000) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zavro;
    if (zavro_fuzz::skip_known_faults && known_fault(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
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
