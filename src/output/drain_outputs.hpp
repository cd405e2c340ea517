// The outputs of the drain (pipe) network: the link/node files of pipe flow,
// pipe water depth and tile inflow, one block per hydrograph output time,
// and the flow series at the listed superjunctions and superlink nodes.
//
// A pipe block has one line per superlink: the number of values that follow,
// then "1  value   " for each. Flows and tile inflows are given per input
// pipe (nnodes values), depths per input node (nnodes + 1 values); with the
// computational subdivision every input pipe and node is read at the
// computational pipe or node that lies at it. Flows in m3/s (ft3/s with
// "qout_cfs" in the location series only), depths in m.
#pragma once

#include <cstdio>

#include "core/base/linknode_stream.hpp"

namespace zavro {

struct run_state;
struct superlink_network;

enum class pipe_series {
    flow,       // `pipe_flow` of each input pipe
    depth,      // `slink_node_depth` of each input node
    tile_flow,  // `superlink_tile_flow` of each input pipe
};

// Writes block `block` of the series over every superlink of `net`;
// `computational` reads input pipes and nodes through `otc_pipe`/`otc_node`.
void write_pipe_block(std::FILE* file, const superlink_network& net, pipe_series series, int block,
                      bool computational);

// Set-up, once the network and the location lists are read: refuses a listed
// superjunction, superlink or node that the network does not have (codes 350
// to 352) and a superjunction or node series without a drain network (353).
// False after a refusal.
bool setup_drain_outputs(run_state& state);

// Set-up, once the clock has started: the headers of the pipe link/node files
// the project asks for, with the interval, block count and start of `timing`.
void write_drain_linknode_headers(run_state& state, const linknode_timing& timing);

// At an output time: one block to each pipe link/node file, numbered by the
// file's own counter.
void write_pipe_linknode_steps(run_state& state);

// At an output time: the time column, then the external inflow (`Q_junc`) of
// each listed superjunction, or the inflow (`Q_node`) of each listed node.
void write_superjunction_flow_series(const run_state& state);
void write_superlink_node_flow_series(const run_state& state);

}  // namespace zavro
