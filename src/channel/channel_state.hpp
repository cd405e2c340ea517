// The channel network of a run: the description that the channel input file
// gives (links, nodes, sections, structures), the depth tables of the
// break-point cross-sections, and the per-node hydraulic state that the
// section geometry converts.
//
// Links are numbered 1..links; input nodes of a link 1..nx1, computational
// nodes 1..nx (nx1 - 1 for trapezoidal and break-point links, each midway
// between two input nodes). Per-link arrays are vectors with links + 1 slots
// (1..links + 1); per-node arrays are matrices [node][link] with rows
// 0..maxnodes + 1 and columns 0..links + 1. Every array is null until the
// channel input reader makes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channel/structure_records.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

struct time_series;
struct elevation_series;

// The type bits of a link (`ltype`).
enum link_type_flags : int {
    link_subsurface = 0x1,      // exchanges water with groundwater through the bed
    link_erodible = 0x2,        // the bed erodes
    link_trapezoid = 0x4,       // trapezoidal section
    link_breakpoint = 0x8,      // break-point (surveyed) section
    link_other_section = 0x10,  // a further section form, counted like 0x4 and 0x8
    link_lake = 0x20,           // lake link
    link_structure = 0x40,      // hydraulic structure link
    link_overtaken = 0x80,      // channel link overtaken by an overland lake (set by the routing)
    link_overbank = 0x100,      // overbank flow
    link_backwater = 0x200,     // backwater
};

// True for a link whose nodes are computed between input nodes.
inline bool link_has_section_nodes(int ltype) {
    return (ltype & (link_trapezoid | link_breakpoint | link_other_section)) != 0;
}

// A pump declared at a channel node. The record keeps the card as read; no
// step of the model applies channel pumps.
struct pump {
    int first_value = 0;                             // first integer of the PUMPTO card
    int second_value = 0;                            // second integer; 1 on a plain trapezoidal link
    int flow_type = 0;                               // 0 "ELEV" (rate by depth), 1 "TS" (rate by time)
    const time_series* series = nullptr;             // rate series of a "TS" pump, or none
    const elevation_series* elev_series = nullptr;   // rate by depth of an "ELEV" pump, or none
};

// Work arrays and counters of the explicit channel routing. They belong to the
// run (a member of its channel state): sized at the routing's first call of
// the run by the network of that run, so a later run of a batch or a
// calibration starts from nothing and never sees nodes or flows of the run
// before it. Matrices are [node][link] like the network's own.
struct channel_routing_memory {
    matrix1 area_old;             // area at the start of the current sub-step, m2 (not the run's `area_old`)
    matrix1 area_iter;            // predictor areas, m2
    matrix1 qp_old;               // discharges at the start of the sub-step, m3/s
    matrix1 qp_iter;              // corrector discharges, m3/s
    matrix1 qp_last;              // predictor discharges, m3/s
    matrix1 qlat_old;             // lateral inflow at the start of the sub-step, m2/s
    matrix1 qriv_old;             // stream-aquifer exchange at the start of the sub-step, m2/s
    imatrix1 status_node;         // 1 for a node that a lake has taken (channel lakes)
    vec1 ov_depth_saved;          // overland depth of each cell at the start of the sub-step, m
    matrix1 lateral_moved;        // [record][k]: volume of each grid-stream entry the step moves, m3 (overbank flow)
    int rows = 0, cols = 0;       // node rows and link columns the matrices were sized for
    int cells = 0;                // cells `ov_depth_saved` was sized for
    int qlat_iteration_on = 0;    // lateral inflow re-split each sub-step (overbank flow); stays set once set
    int ex_flow_route_calls = 0;  // sub-steps routed in the run
    vec1 junction_rate;           // per link: what the junction faces add to its first node's response rate, 1/s
    // ---- the stability limit of the sub-steps, kept for the run summary ----
    long long stable_sub_steps = 0;     // sub-steps whose length the stability limit set
    double shortest_sub_step_s = 0;     // shortest sub-step planned in the run, s (0: none yet)
    long long steps_held_at_floor = 0;  // sub-steps the limit wanted below the shortest cut sub-step (0.0015 s)
    double smallest_stable_step_s = 0;  // the tightest stability limit met, s (0: none)
};

struct channel_state {
    // ---- scalars of the channel input file -------------------------------------
    int links = 0;                       // LINKS: number of links
    int maxnodes = 0;                    // MAXNODES: largest number of input nodes of any link
    int links_plus_one = 0;              // links + 1 (array dimension)
    int maxnodes_plus_one = 0;           // maxnodes + 1 (array dimension)
    int link_node_slots = 0;             // (links + 1) x (maxnodes + 1)
    double alpha = 0;                    // ALPHA, stored only
    double beta = 0;                     // BETA, stored only
    double theta = 0;                    // THETA, stored only
    int og_links = 0;                    // copy of links, set when the network has lakes
    int max_number_of_xsec_pairs = 0;    // largest NPAIRS of the file
    int max_num_interp = 0;              // largest NUM_INTERP of the file
    int num_erodible_bp_links = 0;       // erodible break-point links
    int num_xsec_tables = 0;             // column capacity of the break-point tables
    int total_no_of_hydr_structure_elements = 0;  // recognised STRUCTTYPE cards
    int num_lakes = 0;                   // lake links
    int overbank_links_on = 0;           // 1 when any link carries an OVERBANK card
    int mlake_on = 0;                    // 1 when the file holds an MLAKE card
    int chan_sediment_on = 0;            // channel sediment transport (the reader clears it)

    // ---- per link, 1..links ------------------------------------------------------
    ivec1 ltype;                         // `link_type_flags` bits
    ivec1 ldex;                          // own number of a channel or structure link; lake number of a lake link
    ivec1 nx1;                           // input nodes (NODES; 2 for a structure link)
    ivec1 nx;                            // computational nodes
    ivec1 og_nx1;                        // nx as read
    ivec1 dslink;                        // downstream link, 0 at the outlet
    ivec1 ndep;                          // number of upstream links (at most 20)
    imatrix1 uslinks;                    // [link][k]: upstream links k = 1..ndep
    vec1 node_spacing;                   // DX: distance between computational nodes, m
    vec1 inv_mannings_n;                 // 1 / Manning's n, s/m^(1/3)
    ivec1 bplink;                        // erodible ordinal of an erodible break-point link, else 0

    // ---- per node [node][link] -------------------------------------------------------
    matrix1 bel;                         // bed elevation: of the input node as read, then of the computational node, m
    matrix1 lnx, lny;                    // X_Y: node coordinates, m
    matrix1 bottom;                      // BOTTOM_WIDTH of a trapezoid, m
    matrix1 bankfull_dep;                // BANKFULL_DEPTH of a trapezoid, m
    matrix1 sslope;                      // SIDE_SLOPE of a trapezoid, horizontal per vertical
    matrix1 max_eros;                    // MAX_EROSION: largest erosion depth, m
    matrix1 yp;                          // water-surface elevation, m
    matrix1 qp;                          // discharge from node j to node j + 1, m3/s
    matrix1 Fr;                          // Froude number
    matrix1 qp_vol;                      // volume passed by qp, m3
    matrix1 qp_vol_sed;                  // volume passed by qp for the sediment routing, m3
    matrix1 Krb;                         // bed hydraulic conductivity, m/h as the file gives it (groundwater links or "stream_loss")
    matrix1 Mrb;                         // bed thickness, m
    imatrix1 table_num;                  // break-point table of the node
    one_based_pointer_matrix<const time_series*> stream_pointsource;  // point-source series of the node, or none
    one_based_pointer_matrix<pump*> stream_pumps;  // pump of the node, or none
    std::vector<std::unique_ptr<pump>> chan_pumps;  // every pump read, owning the records

    // ---- structures ------------------------------------------------------------------
    std::vector<structure_link> struct_links;        // entries 0..links + 1, when there are structure links
    std::vector<structure_element> struct_elements;  // entries 0..elements (0 unused), when there are elements

    // ---- break-point depth tables [level][table], level W at depth W x ht_spc ----
    ivec1 numpairs;                      // points of the table's cross-section
    ivec1 numhts;                        // depth levels of the table (1..30000)
    vec1 ht_spc;                         // depth step of the table, m
    matrix1 xarea;                       // wetted area, m2
    matrix1 xtw;                         // top width, m
    matrix1 xk;                          // conveyance A R^(2/3) / n, m3/s
    matrix1 xp;                          // wetted perimeter, m
    matrix1 xi1;                         // mesh routing: first moment of the wetted area about the surface, m3
    matrix1 xdkda;                       // mesh routing: dK/dA, m/s
    cube1 xbp_lnn;                       // erodible links [ordinal][node][point]: station, m
    cube1 ybp_lnn;                       // erodible links [ordinal][node][point]: elevation, m
    matrix1 max_yp;                      // erodible links [ordinal][node], read by the bed update
    matrix1 ch_sand_vol0;                // erodible links [ordinal][node], read by the bed update

    // ---- hydraulic state [node][link], converted by the section geometry ------------
    matrix1 area;                        // wetted area, m2
    matrix1 chan_depth;                  // water depth above the bed, m
    matrix1 conv;                        // conveyance, m3/s
    matrix1 dconv;                       // dK/dy, m2/s
    matrix1 topw;                        // top width, m
    int xsec_table_exceeded = 0;         // 1 once a node's state lay above its table

    // ---- overland-to-channel exchange ---------------------------------------------------
    vec1 cell_roughness;                 // Manning n of each cell at its depth; every exchange refreshes the channel cells
    int lateral_volume_tracking = 0;     // constituent transport follows the lateral volumes
    vec1 chan_lateral_cell_volume;       // with tracking: volume each cell gave to the channels, m3 (spill < 0)

    // ---- set-up and routing state [node][link] -----------------------------------------
    matrix1 yp_max_flood;                // highest water surface of each node in the run, m
    matrix1 area_old;                    // flow area at the start of the channel step, m2
    matrix1 qlat;                        // lateral inflow per metre of channel, m2/s (cleared after each channel step)
    matrix1 qriv;     // stream-aquifer exchange per metre of channel, m2/s (stream loss)
    matrix1 av_qriv;  // exchange applied at each node since the last exchange-series line, m3 (+ from the aquifer)
    int read_chan_hotstart_on = 0;       // a channel hotstart is read at set-up
    int chan_has_water = 0;              // the network holds water and is routed
    const time_series* bound_ts_series = nullptr;  // outlet boundary depth by time (BOUND_TS), or none
    int chan_route_count = 0;            // explicit routing calls of the run
    int stream_seepage_state = 0;        // state code the routing returned (0, 1, 2)
    double outlet_step_volume = 0;       // channel outflow at the outlet in the latest routing step, m3
    double outlet_step_inflow = 0;       // water the held outlet (HEAD_BOUND) let in in that step, m3
    double total_outlet_inflow = 0;      // water the held outlet let in over the run, m3
    double total_lateral_flow_into_channels = 0;    // lateral inflow of the run, m3
    double total_lateral_flow_out_of_channels = 0;  // lateral outflow (spill) of the run, m3, negative

    // ---- network set-up: grid-stream entries tied to the grid, per record and entry
    imatrix1 gst_row, gst_col;           // [record][k]: grid row and column of the entry's cell, 0 when off the mask
    matrix1 gst_qlat;                    // [record][k]: lateral inflow of the entry in a channel step, m3/s
    matrix1 gst_qriv, gst_qriv_vol;      // [record][k]: stream-aquifer exchange of the entry, m3/s and m3
    matrix1 gst_Vp;                      // [node][link]: stream-aquifer exchange volume of the node, m3
    ivec1 channel_cells;                 // per cell: 1 when a grid-stream entry lies in it (soil erosion only)
    channel_routing_memory routing_memory;  // work arrays of the explicit routing, per run
    int dry_channel_passes = 0;          // consecutive channel steps that found the channels nearly empty
};

}  // namespace zavro
