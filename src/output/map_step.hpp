// Helpers shared by the map set-up and the per-step map writer.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "output/grid_writers.hpp"
#include "core/state/map_output_state.hpp"
#include "output/map_output.hpp"

namespace zavro {

// `folder` as the folder part of a grid-file name: '/' separators, ending
// with '/'; empty stays empty.
std::string map_folder_prefix(std::string_view folder);

// Opens `path` for writing, writes one ASCII grid of `values` and closes it;
// false when the file does not open. Prints "opening file" unless quiet.
bool write_grid_file(std::string& path, const map_grid& grid, cell_values values, bool quiet);

// A run-state map kind: its row in the one table of kinds (map_step.cpp).
struct map_kind_row {
    int kind;                  // the kind (`map_kind`); its dataset's object id is map_kind_first_id + kind
    const char* dataset_name;  // the name in its dataset's header
    const char* card;          // the project card that asks for it
    const char* grid_stem;     // the stem of its numbered grid files; null for a kind written as none
    const char* failure_name;  // what "Can't open ... map for writing" calls it; null without grid files
    int setup_place;           // its place when the maps are set up (their datasets opened)
    int frame_place;           // its place in each pass of frames; -1 for a kind with no frames in the pass
    bool (*given)(const run_state&);                  // the project asks for it
    const std::string& (*path)(const run_state&);     // the card's file name (a dataset, or a folder)
    const vec1* (*values)(run_state&);                // the values it writes; null for none
    // Its line in the event summary's list of the maps written; null for a
    // kind the list leaves out.
    const char* summary_line = nullptr;
};
const map_kind_row& map_kind_row_of(int kind);
// The kinds in the order of their `setup_place`.
const std::array<int, map_kind_count>& map_kinds_in_setup_order();

// The card's file name of a run-state map kind (a dataset, or the folder of
// its grid files).
const std::string& map_kind_path(const run_state& state, int kind);
// Whether the project asks for a run-state map kind.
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
