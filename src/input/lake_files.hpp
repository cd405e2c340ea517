// The small keyed files that complete the grid description: the overland lake
// file (initial water surface of each overland lake), the low-spot file (the
// low points of overland flow dikes) and the soil-layer file (three-layer soil
// parameters per soil type for the multi-layer Green-Ampt infiltration).
// The set-up routines open each file and hand it over; they close it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/base/number_rules.hpp"
#include "core/base/one_based.hpp"
#include "overland/dike_low_spots.hpp"
#include "overland/overland_lake_extent.hpp"
#include "overland/soil_layer_record.hpp"

namespace zavro {

class file_handle;

// 0 when the first word of `line` (words separated by blanks, tabs and line
// feeds) is LAKE in any case, and the word is then taken off the line; 1 otherwise.
int lake_card_test(std::string& line);
// The same for SPOT.
int spot_card_test(std::string& line);

// Reads the overland lake file: each LAKE card "LAKE number elevation volume"
// sets the water-surface and initial elevation (m) and the volume (m3) of lake
// `number` in `lakes` (1-based, lakes 1..num_lakes). A wrong header, no LAKE
// card, a lake number outside 1..num_lakes or a count of LAKE cards other than
// num_lakes prints its message and stores code 4000, reported at once; the
// result is then false. An elevation outside `stages` (the ground of the grid
// with its margin, channel_elevation_range) is refused with its line.
bool read_overland_lake_file(file_handle& file, int num_lakes, one_based_vector<overland_lake>& lakes,
                             number_range stages = any_finite);

// The width of a low spot's opening, as a fraction of the grid size.
inline constexpr number_range low_spot_widths{0.0, 1.5};

// Reads the low-spot file (named `path` in messages) into `spots` (1-based,
// one entry per SPOT card in file order) and `num_low_spots`. Each value is
// read whole; rows and columns must lie on the grid of grid_rows x grid_cols
// cells, the side must be 1, 2, 4 or 8, the width fraction within
// `low_spot_widths` and the crest elevation within `crests` (the ground of
// the grid with its margin, channel_elevation_range); a word after the
// elevation is refused. Failures print their message and store code 4000,
// reported at once; the result is then false.
bool read_lowspot_file(file_handle& file, std::string_view path, int grid_rows, int grid_cols, int& num_low_spots,
                       one_based_vector<low_spot>& spots, number_range crests = any_finite);

// Reads the soil-layer file into the records of its soil types: per layer the
// conductivity, pore-size distribution index, capillary head, saturated water
// content, field capacity, wilting point, residual and initial water content,
// and the thickness of layers 1 and 2 (read_multi_layer_values: blanks, tabs
// and commas part them, each is whole and within its range, none missing and
// none more). The count and the number of line 2 stand alone on their lines;
// the identifier line may name the soil after the identifier. A soil type
// identifier outside 0..9,999, a value refused or a file that ends before its
// last soil type prints its message and stores code 4000, reported at once;
// the result is then false.
bool read_soil_layer_file(file_handle& file, std::array<soil_layer_record, soil_layer_block_size>& soil_layer_block);

}  // namespace zavro
