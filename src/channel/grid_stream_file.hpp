// The grid-stream file: for every grid cell that a stream crosses, the
// channel nodes that lie in the cell and the share of each node's length
// that lies in it. The overland-to-channel exchange, the network set-up and
// the conceptual-model weights walk these entries.
//
// File layout: a first line whose first word begins with "GRIDSTREAMFILE"
// (capitals), a second line "STREAMCELLS n", then one record per crossed
// cell: "CELLIJ row column", "NUMNODES m" and m lines "LINKNODE link node
// share". Keywords after the first are matched without regard to case; other
// lines are ignored.
#pragma once

#include "channel/channel_network_view.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

class file_handle;

// Records are numbered 1..streamcells in file order; the entry index k runs
// 1..gst_ncellsingrid[record] (at most gst_max_nodes).
struct grid_stream_state {
    int streamcells = 0;      // STREAMCELLS: number of cell records
    ivec1 gst_ncellsingrid;   // NUMNODES of each record: channel nodes in the cell
    int gst_max_nodes = 0;    // largest NUMNODES value
    imatrix1 gst_link;        // [record][k]: link of entry k
    imatrix1 gst_node;        // [record][k]: computational node of entry k
    matrix1 gst_pct;          // [record][k]: share of the node's length in the cell, as written (fraction)
    imatrix1 gst_gnum;        // [record][k]: cell number of the record's cell, the same for every entry
    matrix1 gst_sac_weight;   // [record][k]: Sacramento channel-inflow weight (filled by the weights set-up)
    matrix1 gst_cgw_weight;   // [record][k]: conceptual groundwater channel-inflow weight
    matrix1 gst_Vlat;         // [record][k]: lateral volume of the entry in a channel step, m3
};

// Reads the open grid-stream file into `out` (run only with explicit channel
// routing, after the channel network and its computational nodes are set).
// `mask` is the watershed mask [row][column] of `rows` x `cols` positions.
// Every record is checked before anything is stored: its row and column must
// name an active cell, its LINKNODE lines must follow its NUMNODES card and
// match its count, and each names a link 1..LINKS and a computational node of
// that link; the file must hold exactly STREAMCELLS records. A failure prints
// a message naming the file and the line, stores code 4000 and reports it,
// and gives false with `out` left empty. On success prints the finishing line
// when `progress` is set.
bool read_grid_stream_file(file_handle& file, const channel_network_view& network, const imatrix1& mask, int rows,
                           int cols, bool progress, grid_stream_state& out);

}  // namespace zavro
