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

// Map kinds of the run state, each with its own dataset.
enum map_kind : int {
    map_kind_depth = 0,
    map_kind_discharge = 1,
    map_kind_rain = 2,
    map_kind_infiltrated_depth = 3,
    map_kind_infiltration_rate = 4,
    map_kind_surface_moisture = 5,
    map_kind_groundwater_head = 6,
    map_kind_sediment_flux = 7,
    map_kind_sediment_volume = 8,
    map_kind_suspended_sediment = 9,
    map_kind_contaminant_conc = 10,
    map_kind_flood_grid = 11,
    map_kind_gw_recharge_cum = 12,
    map_kind_gw_recharge_inc = 13,
    map_kind_snow_water_equivalent = 14,
    map_kind_count = 15,
};

// Dataset name of each kind; its object id is 1010 + kind.
extern const std::array<std::string_view, map_kind_count> map_kind_names;
inline constexpr int map_kind_first_id = 1010;
// Object id of the snow temperature dataset.
inline constexpr int snow_temperature_map_id = 1060;

// The map outputs of one run.
struct map_output_state {
    std::array<map_output, map_kind_count> map_kind_outputs;  // the run-state datasets, by kind
    int map_frame_count = 0;      // map output times so far: the number of the grid files of each kind
    vec1 output_depth;            // depth written for each cell (overland depth, lake depth on lake cells), m
    vec1 flow_magnitude;          // magnitude of the flows across the east and south faces, m3/s
    int num_contaminant_outputs = 0;
    // Element 1 (concentration) and 2 (mass) of the k-th contaminant are
    // entries 2k - 2 and 2k - 1.
    std::vector<map_output> contaminant_map_outputs;
    // The link/node streams of the contaminants in the channels: element 1
    // (concentration) and 2 (mass) of the k-th contaminant are entries 2k - 2
    // and 2k - 1.
    std::vector<chan_output> contaminant_chan_outputs;
    map_output snow_temperature_map;
    // Temperature of each cell's snow cover at the latest map time (the snow
    // model's antecedent temperature index), deg C; 0 where no snow lies.
    vec1 snow_temperature;
    vec1 snow_free_map;           // zeros: the snow water equivalent map of a run without snow state, m
    // Recharge map values at the latest map output time and the cumulative
    // recharge of the one before (the increment's base), cm per cell.
    vec1 gw_recharge_cum_map, gw_recharge_inc_map, gw_recharge_prev;
    int last_map_step = -1;       // step count of the pass that wrote the latest frames; -1 before the first
};

// At the normal end of a run: the flood grid's one frame and the end cards of
// every dataset of the run.
void finish_map_outputs(run_state& state);
// Fills `output_depth` for the maps and the cell series.
void fill_output_depth(run_state& state);

}  // namespace zavro
