// The channel network set-up: reads the channel input file with its
// grid-stream file and lake data, checks that the network drains to one
// outlet, allocates the per-node state that the routing and the
// overland-to-channel exchange work on, reads the channel hotstart and the
// output location lists, ties every grid-stream entry to its grid row and
// column, and writes the two check files for the modeller:
//   "short_links.out": the links that have a single computational node;
//   "bad_thalweg.out": the grid-stream entries whose bed lies above the
//                      ground of their cell.
#pragma once

#include "channel/channel_network.hpp"

namespace zavro {

struct run_state;

// The whole set-up, run once per run before the time loop; nothing unless
// explicit channel routing (`chan_explic`) is on. Stops the run (code 4000,
// reported) on a network it cannot route: a reader failure, a network whose
// outlet is not link LINKS, lake links or channel constituent transport
// (not available yet), a link with a node spacing below 1e-4 m.
// `read_locations` reads the output location lists (the writers own them);
// the set-up calls it once the hotstart is read and then checks that the
// lists name nodes of this network.
using channel_location_reader = void (*)(run_state& state);
void init_channel_network(run_state& state, channel_location_reader read_locations);

// With the grid-stream file in use: refuses a node spacing below 1e-4 m on a
// link that carries nodes (neither lake nor structure), then allocates the
// per-entry exchange arrays and stores the grid row and column of every
// entry's cell (`gst_row`, `gst_col`; 0 when the cell is not in the mask).
// False after a reported stop.
bool map_channel_nodes_to_cells(run_state& state);

// The two check files, written in the current output folder. A file that
// cannot be opened is reported by the file wrapper and skipped. A channel
// bed above the ground of its cell is also a warning (link, node and cell)
// on the console and in the summary, where its warnings section lists it.
void write_short_links(const run_state& state);
void write_bad_thalweg(run_state& state);

}  // namespace zavro
