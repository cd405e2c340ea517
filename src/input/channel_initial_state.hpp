// The channel state before the first time step: the channel hotstart, the
// outlet boundary depth, the flow areas and stored volume of every node, and
// the first values of the channel point sources.
//
// Channel hotstart file: plain text, one line per computational node of
// every link that carries water (see `channel_hotstart_carries_link`), links
// in order 1..LINKS and nodes 1..nx within a link. Each line holds node
// number, link number, the stage (water-surface elevation, m) and optionally
// the flow area (m2), separated by blanks, tabs or commas. The end-of-run
// channel hotstart is written in the same form ("%d %d %lf \n").
#pragma once

namespace zavro {

struct run_state;

// The one rule shared by the channel hotstart reader and writer: a link
// carries water, and has a line per node in the hotstart, unless it is a
// structure link, a lake link, or a section link (trapezoid, break-point or
// the further form) that an overland lake has overtaken.
bool channel_hotstart_carries_link(int ltype);

// With a channel hotstart in use ("explic_hotstart" or "read_chan_hotstart"
// card), reads the stage of every node of every carrying link from the open
// hotstart file; a stage below the bed sets the stage to the bed and the
// depth to 0. A file with fewer lines than the network has such nodes, a line
// whose node and link numbers are not those of the node it must hold, or a
// stage that is not a number is refused, naming the file, the line and the
// node (code 4000, reported). Lines beyond the network are warned about.
void read_channel_initial_state(run_state& state);

// Sets the outlet (last node of link LINKS) to the boundary depth: the
// "bound_ts" series at the current time when one is given, else
// "bound_depth". A depth that is negative or not a number stops the run
// (code 4000, reported) and gives -1; otherwise 0.
int set_channel_outlet_boundary(run_state& state);

// The initial channel state, called once by the single-run driver after the
// initial cell water state: the outlet boundary (with "head_bound"), the flow
// area and section properties of every node from its stage, the initial
// channel volume `run_initial_volume_in_channels`, and the channel
// point-source file ("chan_point_input") with its first values and the date
// of its first timed change. `chan_has_water` is set when some node holds
// water, the outlet has a boundary depth or point sources flow.
void initialize_channel_state(run_state& state);

}  // namespace zavro
