// The record of one gridded map stream: its form, the grid it writes over,
// the borrowed per-cell values and the dataset or grid files it writes. The
// state that owns a stream holds it; output/map_output.cpp opens it and
// writes its frames, and the record ends its dataset itself, so that whoever
// holds one may destroy it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/base/checked_containers.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

// Form of a map stream's frames, derived from the run's switches.
enum map_format : int {
    map_format_none = 0,
    map_format_grid_files = 1,     // one ASCII grid file per frame
    map_format_ascii_dataset = 2,  // frames of an ASCII dataset
    map_format_binary_dataset = 3, // frames of a binary dataset
    map_format_plox = 4,           // nothing is written (refused at set-up)
};

// The end card of a dataset: the int32 210 (binary) or the line "ENDDS".
inline constexpr int binary_dataset_end_card = 210;
void write_dataset_end_card(std::FILE* file, bool binary);

// The grid a map stream writes over (the mask and arrays are not owned).
struct map_grid {
    const imatrix1* mask = nullptr;  // cell number per row and column, 0 outside the watershed
    double north = 0, south = 0, east = 0, west = 0;  // grid bounds, map units
    int rows = 0, cols = 0;
    double cell_size = 0;            // m
};

class map_output {
public:
    file_handle file;               // the dataset (formats 2 and 3); a grid file only while it is written
    std::string path_prefix;        // folder or name stem of the output
    const vec1* values = nullptr;   // one value per active cell, 1-based by cell number (not owned)
    // In place of `values`, looked up at every frame (not owned): a growable
    // per-cell array (a nutrient group's), or row `table_row` of a
    // [constituent][cell] table.
    const checked_array<double>* checked_values = nullptr;
    const array2d<double>* table_values = nullptr;
    int table_row = 0;
    map_grid grid;
    int format_code = map_format_none;
    int frame_counter = 1;          // number of the next grid file
    int frames_written = 0;         // frames this run has written, in any form (the summaries name only these maps)
    std::string dataset_extension, grid_extension, dataset_name;
    bool ended = false;             // the dataset's end card is written

    map_output() = default;
    ~map_output() { end(); }
    map_output(const map_output&) = delete;
    map_output& operator=(const map_output&) = delete;

    // Stores the texts and opens the dataset (nothing for grid files); false
    // with code 59 (fatal) and the path in the error record when it does not
    // open.
    bool open(int code, std::string_view prefix, std::string_view dataset_ext, std::string_view grid_ext, int id,
              std::string_view name, bool quiet);
    // One frame at `time` (minutes); false with code 4000 (reported) when a
    // grid file does not open.
    bool write_frame(double time, bool quiet);
    // Writes the dataset's end card unless it is written already.
    void end();
};

}  // namespace zavro
