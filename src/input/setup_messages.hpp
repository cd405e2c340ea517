// Progress lines and map reading shared by the set-up steps.
#pragma once

#include "input/ascii_map.hpp"

#include <string>
#include <string_view>

#include "core/base/one_based.hpp"
#include "input/mapping_table.hpp"

namespace zavro {

struct run_state;
class file_handle;

// Who sees a progress line on the console.
enum class console_rule {
    unless_quiet,        // not with "super_quiet", outside process 0, or in an optimiser run
    unless_super_quiet,  // not with "super_quiet" or outside process 0
    always,
    never,
};

// Writes `text` as it stands: on the console by `rule`, and into the run's
// summary file (when open) unless `to_summary` is false.
void setup_progress(const run_state& state, std::string_view text, console_rule rule = console_rule::unless_quiet,
                    bool to_summary = true);

// Reads the map open on `file` (named `path`) with one double per active cell
// into `values` (null: read and checked only), each within +-`value_bound`,
// closes the file. False after a reported failure. `every_value`: a
// hotstart, refused when cut short (see read_ascii_map).
// "grid cell N (row R, column C)" of cell `cell`, for messages.
std::string cell_text(const run_state& state, int cell);

bool read_cell_map(run_state& state, file_handle& file, std::string_view path, vec1* values,
                   double value_bound = default_map_value_bound, bool every_value = false);

// Reads the index map open on `file` with one identifier per active cell into
// `ids`, closes the file. False after a reported failure.
bool read_cell_index_map(run_state& state, file_handle& file, std::string_view path, ivec1* ids);

// The run's grid as the mapping-table readers take it: the header fields of
// the last map, the mask, the grid size, the summary file and the quiet flag.
index_map_grid run_index_map_grid(run_state& state);

}  // namespace zavro
