// The map outputs of one run: a stream per map kind of the run state, the
// contaminants' map and channel streams, and the values the maps show that
// no process keeps (the writers are output/map_output.hpp and
// output/channel_output.hpp).
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "core/base/one_based.hpp"
#include "core/base/linknode_stream.hpp"
#include "core/base/map_stream.hpp"

namespace zavro {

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

// The object id of the dataset of kind k is map_kind_first_id + k; the
// kinds' names, cards and files are rows of one table (output/map_step.cpp).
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
    // With lakes, the concentration the k-th contaminant's map shows (entry
    // k - 1), per cell: the overland water's, and on a lake's cells (channel
    // or overland lake) the lake's, as the depth map shows the lake's depth
    // there, g/m3.
    std::vector<vec1> contaminant_output_conc;
    // Work: the mass each overland lake holds at a map frame, g.
    vec1 contaminant_lake_mass;
    // Likewise the concentration each nutrient species' map shows (entry =
    // species 0..8), g/m3.
    std::vector<vec1> krl_output_conc;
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

}  // namespace zavro
