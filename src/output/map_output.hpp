// Gridded map output streams: one map written either as one ASCII grid file
// per frame, or as frames appended to one ASCII or binary dataset of the
// display system, chosen once for the run by the "map_type" card.
//
// A stream that opened a dataset knows whether it has written the dataset's
// end card; ending writes the card of its form once (210 binary, "ENDDS"
// ASCII, nothing for grid files), at the normal end of a run or, for a run
// that stopped early, when the run's record is torn down.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/checked_containers.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/map_stream.hpp"
#include "core/base/one_based.hpp"
#include "output/channel_output.hpp"

namespace zavro {

struct run_state;

// The form every map stream of the run takes.
int map_format_code(const run_state& state);
// False, with the run stopped, when the run's MAP_TYPE names no map form.
bool map_form_known(const run_state& state);
// The run's grid as a map stream writes over it.
map_grid run_map_grid(const run_state& state);

// At the normal end of a run: the flood grid's one frame and the end cards of
// every dataset of the run.
void finish_map_outputs(run_state& state);
// Fills `output_depth` for the maps and the cell series.
void fill_output_depth(run_state& state);

}  // namespace zavro
