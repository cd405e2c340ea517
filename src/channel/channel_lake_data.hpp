// The lakes of the channel network: each lake link (LAKE card of the channel
// input file) stands for a lake that spreads over grid cells. Read here: each
// lake's cards, its initial level, volume, area and cells, and the copies of
// the network as read (the og_ values), which the lake routing needs when a
// lake takes channel links over. The lake's changing extent during the run
// belongs to the lake step.
//
// Cards of a lake follow its LAKE card in the link's block, in any order:
// MINWSE, INITWSE, MAXWSE (m), MLAKE (lake-bed thickness, m), STATIC,
// "NUMRATE n" followed by n lines "elevation volume area" (m, m3, m2), and
// "NUMPTS n" followed by the n search points "row column", ten pairs per line.
#pragma once

#include <string>

#include "channel/channel_network_view.hpp"
#include "channel/channel_state.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

class file_handle;

// Search points of a lake per line after its NUMPTS card.
inline constexpr int lake_points_per_line = 10;

// Lakes are numbered 1..num_lakes in the order of their LAKE cards; per-lake
// vectors have a spare slot num_lakes + 1.
struct channel_lake_state {
    ivec1 lake2link;                // lake number of each lake link, 0 for other links (per link)
    vec1 minwse, initwse, maxwse;   // lowest, initial and highest water-surface elevation, m
    ivec1 numpts;                   // points in the lake's search order
    icube1 lake_search;             // [lake][1 row, 2 column][point]: the search order of the lake's cells
    ivec1 yes_static_lake;          // 1: the lake always covers all its listed cells (STATIC)
    ivec1 numrate;                  // rows of the lake's rating table
    matrix1 lake_rate_elev;         // [lake][row]: rating elevation, m (row 0 holds 0)
    matrix1 lake_rate_volume;       // [lake][row]: rating volume, m3 (row 0 holds 0)
    matrix1 lake_rate_area;         // [lake][row]: rating area, m2 (row 0 holds 0)
    ivec1 yes_defined_curve_lake;   // 1 after a NUMRATE card: level and area come from the rating table
    vec1 Mlake;                     // lake-bed thickness for lake losses, m (only with lake losses in the file)
    ivec1 calc_loss;                // 1 after an MLAKE card (only with lake losses in the file)
    vec1 lake_elev;                 // current water-surface elevation, m
    vec1 lake_volume;               // current volume, m3
    vec1 prevlake_volume;           // volume at the previous extent update, m3
    vec1 lake_volume_last_chan;     // volume at the last channel step, m3
    vec1 lake_area;                 // current surface area, m2
    ivec1 lake_cells;               // cells currently in the lake
    vec1 lake_in_dv, lake_out_dv;   // volume taken in from and given back to the cells since the last update, m3
    vec1 cumulative_lake_evap;      // evaporated since the start of the run, m3
    ivec1 new_flooded_grid;         // per cell: 1 taken, -1 released by the latest extent update
    matrix1 pct_flooded;            // [node][link]: share of the node's length under a lake
    // The network as read, before lakes take links over (per link).
    ivec1 og_ndep, og_dslink, og_lytpe;
    imatrix1 og_uslinks;            // [link][k]: upstream links as read
    int og_links = 0;               // LINKS as read
    int lake_extent_warned = 0;     // the maximum-extent warning of the run has been written
    // Lake-bed seepage (only with lake losses in the file):
    vec1 lake_gw_flux;              // per cell: bed seepage per metre of cell side, m2/s, positive from the
                                    // aquifer into the lake (the cell's rate is this x gridsize, m3/s)
    vec1 lake_source;               // per cell: bed seepage since the aquifer last took it, m3, positive from
                                    // the aquifer
    vec1 lake_bed_loss;             // per lake: scratch of the seepage booking, m3
    ivec1 og_gwbound_type;          // per cell: groundwater boundary codes before the lakes marked their cells
                                    // (only with the aquifer simulated)
};

// The lake of the link whose taken water `link`'s nodes join or leave: the
// lake of its downstream link, or, when that link has been given back by its
// lake meanwhile, the first lake further down the network. 0 when none.
// Inline: the lake steps ask it for every node of every link.
inline int lake_of_taken_nodes(const channel_state& c, const ivec1& lake2link, int link) {
    int d = c.dslink[link];
    for (int step = 0; d >= 1 && step < c.links; ++step) {
        if (lake2link[d] >= 1) return lake2link[d];
        d = c.dslink[d];
    }
    return 0;
}

// The same on a record that holds both the network and its lakes.
template <class Network>
int lake_of_taken_nodes(const Network& s, int link) {
    return lake_of_taken_nodes(static_cast<const channel_state&>(s), s.lake2link, link);
}

// What the lake data read from the rest of the run.
struct channel_lake_inputs {
    int mlake_on = 0;               // the channel input file holds an MLAKE card (lake losses)
    int gw_simulation = 0;          // the saturated groundwater is simulated
    int rows = 0, cols = 0;         // the grid
    const imatrix1* mask = nullptr; // [row][column]: cell number, 0 outside the watershed
    int num_cells = 0;              // active cells
    const double* elevation = nullptr;  // ground elevation per cell (1-based), m
    double gridsize = 0;            // cell side, m
};

// Reads the lake cards of the open channel input file (rewound first) for a
// network with at least one lake link, allocates the lake arrays and the
// per-cell `lake_mask`, and sets each lake's initial level, volume, area and
// cells; cells of lakes with lake losses get groundwater boundary type 7 in
// `gwbound` when the groundwater is simulated, fixed-head cells excepted (the
// codes before are kept in `og_gwbound_type`, which a released cell takes
// back). Prints the lake summary lines
// whatever the quiet settings. A card that cannot be used (a lake card before
// the first LAKE card, a table that ends early, a search point off the grid
// or the watershed, a cell claimed by two lakes, a lake without INITWSE)
// prints a message naming the file and line, stores code 4000, reports it and
// gives false.
bool read_channel_lake_data(file_handle& file, const channel_network_view& network, const channel_lake_inputs& in,
                            ivec1& lake_mask, ivec1& gwbound, channel_lake_state& out);

// The linear look-up in row 0..n of a lake's rating columns: y at x. Outside
// the table prints the rating-curve message for `lake` and gives the y of the
// end row passed (row 0 below, row n above); with n <= 0 the message and 0.
// A row of zero width holding x gives the y of its upper end.
double interp_lake_rating(int lake, double x, int n, const matrix1& x_table, const matrix1& y_table);

}  // namespace zavro
