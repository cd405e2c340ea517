// The overland set-up of the dikes: the overland scheme in use, the dike map
// and the low-spot file. The low spots are checked against the dikes and the
// cell neighbours later, once the neighbours exist (cell connectivity).
#include <string>

#include "channel/card_word.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "input/lake_files.hpp"
#include "input/setup_messages.hpp"
#include "input/setup_steps.hpp"
#include "overland/overland_explicit.hpp"

namespace zavro {

namespace {

// Opens `path` for reading; on failure stops the run with the dike-map
// wording, which the low-spot file shares, and names the `card`.
bool open_dike_input(file_handle& file, const std::string& path, std::string_view card) {
    std::string name = path;
    if (file.open(name, "r")) return true;
    stop_with_message(format_text("Can't open input dike mask file named: %s\n", path.c_str()) + card_line_text(card));
    return false;
}

}  // namespace

void read_dike_map(run_state& s) {
    // An overland method card that selects no scheme stops the set-up here,
    // before any map is read.
    if (!check_overland_method(s.overtype)) return;
    if (!s.dike_map_given) return;

    file_handle dike_file;
    if (!open_dike_input(dike_file, s.dike_map_path, "dike_map")) return;
    alloc_int_vector(s.dike_mask, s.num_cells, "dike_mask");
    setup_progress(s, format_text("reading overland flow dike map from file: %s\n", s.dike_map_path.c_str()),
                   console_rule::unless_super_quiet);
    if (!read_cell_index_map(s, dike_file, s.dike_map_path, s.dike_mask.empty() ? nullptr : &s.dike_mask)) return;

    if (!s.lowspot_file_given) return;
    file_handle lowspot_file;
    if (!open_dike_input(lowspot_file, s.lowspot_file_path, "lowspot_file")) return;
    read_lowspot_file(lowspot_file, s.lowspot_file_path, s.grid_rows, s.grid_cols, s.num_low_spots, s.low_spots,
                      channel_elevation_range(s.elevation.empty() ? nullptr : s.elevation.data(), s.num_cells));
    lowspot_file.close();
}

}  // namespace zavro
