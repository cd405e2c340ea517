// Link/node files: values on the nodes of the channel network, one block per
// output time, one line per link.
//
// A file starts with a five-line header (kind keyword, NUM_LINKS, TIME_STEP
// in whole minutes, NUM_TS, START_TIME day month year hour minute 0); each
// block is "TS    n" (the file's own counter, from 0), one line per link
// and an empty line. A link's line holds up to three parts, one per flag it
// carries: lake (0x20), hydraulic structure (0x40), channel (0x4, 0x8, 0x10).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/base/file_handle.hpp"
#include "core/base/linknode_stream.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

struct run_state;

// Header kinds of a link/node file.
enum linknode_kind : int {
    linknode_stream_depth = 0,
    linknode_stream_flow = 1,
    linknode_stream_stage = 2,
    linknode_stream_velocity = 3,
    linknode_flood_stream_depth = 4,
    linknode_superlink_flow = 5,
    linknode_superlink_head = 6,
    linknode_superlink_tile_flow = 7,
    linknode_first_nutrient_mass = 8,   // 8..16: NO2, NO3, NH4, ON, OP, DP, Alg, CBOD, DO
    linknode_first_nutrient_conc = 17,  // 17..25, the same order
    linknode_mass = 26,
    linknode_concentration = 27,
    linknode_total_nitrogen = 28,
    linknode_total_kjeldahl_nitrogen = 29,
    linknode_total_phosphorus = 30,
    linknode_stream_sed_flux = 31,
};
inline constexpr int linknode_kind_count = 32;

// How a node's value is formed from the two tables handed to the block writer.
enum linknode_value_type : int {
    linknode_first_table = 0,       // discharge, stage, sediment flux, constituent streams
    linknode_difference = 1,        // first - second: depth as water surface minus bed
    linknode_ratio = 2,             // first / second when second > 1e-7, else 0: velocity
};

// The keyword of a header kind, or null for a kind outside the table (such a
// header has no keyword line).
const char* linknode_keyword(int kind);

// Writes the five header lines.
void write_linknode_header(std::FILE* file, int kind, int num_links, int time_step, int num_ts, int day, int month,
                           int year, int hour, int minute);

// The per-link description of the network a block is written over; every
// array is 1-based by link (the data pointer of a one-based vector).
struct linknode_links {
    int num_links = 0;
    const int* node_count = nullptr;     // nodes that carry a value (`nx`, or `nx1` for the constituent streams)
    const int* printed_count = nullptr;  // nodes printed per channel link (`og_nx1`)
    const int* ltype = nullptr;          // `link_type_flags`
    const int* lake2link = nullptr;      // lake of each lake link; may be null without lakes
    const double* lake_elev = nullptr;   // water-surface elevation of each lake, m; may be null without lakes
};

// The run's channel network as the block writer takes it (`nx` nodes).
linknode_links channel_linknode_links(const run_state& state);

// Slots of the channel-state link/node files in `linknode_ts_counters`.
enum linknode_counter : int {
    linknode_counter_depth = 0,
    linknode_counter_discharge = 1,
    linknode_counter_velocity = 2,
    linknode_counter_stage = 3,
    linknode_counter_sed_flux = 4,
};

// Writes block `block` of the [node][link] tables `first` and `second`
// (`second` is read only by value types 1 and 2).
void write_linknode_step(std::FILE* file, const linknode_links& links, int block, const double* const* first,
                         const double* const* second, int value_type);

// Set-up, once the network is read: checks the output locations of the
// channel and drain networks and starts the flood stream's node maxima from
// the initial water surface.
void set_up_stream_linknode_outputs(run_state& state);

// Set-up, once the clock has started: the header of every link/node file the
// project asks for (the channel-state files, the flood stream, the pipe
// files, the contaminant and nutrient streams), each with the interval at
// which it is written, the blocks the run is expected to write and the run's
// start.
void write_stream_linknode_headers(run_state& state);

// The NUM_TS of the run's link/node files: the blocks a run that lasts
// TOT_TIME (or until END_TIME, when that comes first) writes, one at its
// start and one every hydrograph interval (0 without a TOT_TIME).
int expected_linknode_blocks(const run_state& state);

// The header timing of the files written at every hydrograph output time.
linknode_timing hydrograph_linknode_timing(const run_state& state);

// The header timing of the nutrient streams, written with the maps: every
// map interval from the first step, and once more at the end of the run.
linknode_timing map_linknode_timing(const run_state& state);

// At the normal end of a run: the one block (numbered 1) of the flood stream,
// the highest water-surface elevation every node reached, m.
void write_flood_stream_block(run_state& state);

// At an output time: one block to each channel-state link/node file, each
// numbered by its own counter.
void write_channel_linknode_steps(run_state& state);

}  // namespace zavro
