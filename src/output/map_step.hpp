// Helpers shared by the map set-up and the per-step map writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/grid_writers.hpp"
#include "output/map_output.hpp"

namespace zavro {

// `folder` as the folder part of a grid-file name: '/' separators, ending
// with '/'; empty stays empty.
std::string map_folder_prefix(std::string_view folder);

// Opens `path` for writing, writes one ASCII grid of `values` and closes it;
// false when the file does not open. Prints "opening file" unless quiet.
bool write_grid_file(std::string& path, const map_grid& grid, cell_values values, bool quiet);

// The card's file name of a run-state map kind (a dataset, or the folder of
// its grid files); empty for kinds this version does not write.
const std::string& map_kind_path(const run_state& state, int kind);
// The values a run-state map kind writes; null for kinds this version does
// not write.
const vec1* map_kind_values(run_state& state, int kind);
bool map_kind_on(const run_state& state, int kind);
// The per-cell arrays of the sediment maps the project asks for, in the
// overland sediment record (made once, zeroed).
void make_sediment_map_arrays(run_state& state);

// One frame of every run-state map and map stream at `elapsed_time`.
void write_map_frames(run_state& state);
// The grid files that grid-file mode (MAP_TYPE 0) numbers frame by frame, one
// family per run-state map asked for: `first` is the name of frame 1,
// "<folder>/<stem>.0001.asc"; frame n has n in place of 0001. Empty in the
// other map forms.
struct grid_frame_family {
    std::string what;   // the family, as a file-clash message names it
    std::string first;  // the name of its first frame
};
std::vector<grid_frame_family> grid_frame_families(const run_state& state);
// Whether the folder of the grid file `first_frame` takes the frames of a
// map (a folder named in a table, which the set-up's check of the cards'
// files does not see): false, after storing the error (404 for a folder
// that does not exist, 400 for one that cannot be written) naming `what`
// and the card `card`, when it does not. Looks only: nothing is made.
bool frame_folder_ready(const std::string& first_frame, std::string_view what, std::string_view card);
// The grid file of the flood grid in grid-file mode, in the card's folder.
std::string flood_grid_file_name(const run_state& state);

// The flood grid: one dataset frame, or one grid file "flood_grid.asc" in the
// card's folder.
void write_flood_grid(run_state& state);

}  // namespace zavro
