// Depth tables of the break-point (surveyed) cross-sections.
//
// A break-point link describes its channel by polylines of (station,
// elevation) points. The section geometry does not work on the polylines but
// on tables: wetted area, top width, conveyance and wetted perimeter at
// evenly spaced depth levels, level W at depth W x ht_spc above the
// section's lowest point. A link with one cross-section shares one table at
// all its nodes; a link with several gets one table per node between its
// first and last cross-section node, interpolated between the sections; an
// erodible link gets one table per node built from a per-node point set
// that the bed update may change.
#pragma once

#include <vector>

namespace zavro {

struct channel_state;

// One surveyed cross-section of a link as read.
struct breakpoint_xsec {
    int node = 0;             // input node that carries it
    int npairs = 0;           // NPAIRS: points announced
    int num_interp = 0;       // NUM_INTERP: depth levels of its table
    std::vector<double> x;    // stations, m (points 1..npairs at indices 0..npairs-1)
    std::vector<double> z;    // elevations, m
};

// What the reader hands over for one break-point link.
struct breakpoint_link_input {
    int link = 0;
    int nx1 = 0;                         // input nodes of the link
    int ltype = 0;                       // `link_type_flags` of the link
    double inv_n = 0;                    // 1 / Manning's n
    std::vector<breakpoint_xsec> xsecs;  // in reading order, at least one
    int first_xsec_node = 1;             // lowest node that carries a cross-section
    int last_xsec_node = 1;              // node of the link's last cross-section in node order
};

// Numbers the link's tables from `next_table` on (advancing it) and builds
// them: `table_num`, `numpairs`, `numhts`, `ht_spc` and the level rows of
// `xarea`, `xtw`, `xk`, `xp` (and `xi1`, `xdkda` when `chan_mesh`); for an
// erodible link also its per-node point sets `xbp_lnn`, `ybp_lnn`. The
// tables must be allocated for `next_table` + the link's tables - 1 and
// `max_num_interp` levels. Returns 0, or -1 after a stop (message printed,
// code 4000 reported).
int build_breakpoint_xsec_tables(channel_state& c, const breakpoint_link_input& in, int& next_table, int chan_mesh);

// Rebuilds the table of input node `node` of erodible link `link` from the
// node's point set (`xbp_lnn`, `ybp_lnn` of the link's `bplink`). Returns 0,
// or -1 after a stop (a section with 50 wet intervals at one level).
int compute_xsec_table(channel_state& c, int chan_mesh, int link, int node, double inv_n);

}  // namespace zavro
