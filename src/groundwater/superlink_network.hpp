// The buried pipe and tile-drain network of one run: superjunctions
// (manholes, inlets, outlets) joined by superlinks, each a chain of pipes
// between nodes, and the tables that couple it to the grid and the aquifer.
//
// The record is a member of the run state, so every run starts with an empty
// network and nothing of a former run survives. Every table is created by the
// reader, sized from what it holds, and zeroed:
//   - per superjunction j = 1..n_sjunc, per superlink k = 1..superlinks;
//   - [node][superlink] for nodes 1..superlink_cnodes[k] + 1 of superlink k,
//     [pipe][superlink] for pipes 1..superlink_cnodes[k] (row N + 1 of a pipe
//     table exists and stays 0, so the pipe terms past the last node read 0);
//   - input-pipe tables (`dx`, `otc_node`, `otc_pipe`) by the pipes of the
//     input file, before any computational subdivision.
// Units: elevations, depths, lengths and widths in m, areas in m2, flows in
// m3/s, conductivities in cm/h as the input file gives them.
#pragma once

#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"
#include "groundwater/superlink_solution.hpp"

namespace zavro {

// Superjunction and node codes: 1..9 a surface inlet of that many grates,
// 0 no inlet, 11 and above a boundary superjunction whose head is held, among
// them 888 an outlet onto the junction's cell and 999 an outlet to a channel.
inline constexpr int superlink_boundary_code = 11;
inline constexpr int superlink_overland_outlet = 888;
inline constexpr int superlink_channel_outlet = 999;

// Largest count the reader takes (superjunctions, superlinks, pipes of one
// superlink), and the largest the set-up runs (codes 99, 100, 101).
inline constexpr int superlink_read_limit = 2000;
inline constexpr int superlink_run_limit = 1000;

struct superlink_network {
    // ---- counts ---------------------------------------------------------------
    int superlinks = 0;              // CONNECT lines
    int n_sjunc = 0;                 // SJUNC lines
    int max_input_pipes = 0;         // largest pipe count of a SLINK line
    int max_superlink_nodes = 0;     // largest pipe count the step uses (computational with subdivision)
    int superlink_dimension = 0;     // work-table size D of the step: largest count + 2 (+ 2 with subdivision)
    int leaky_pipes = 0;             // 1 when some pipe conductivity is above 0

    // ---- superlinks (k = 1..superlinks) ------------------------------------------
    ivec1 us_sjunc, ds_sjunc;        // upstream and downstream superjunction
    ivec1 nnodes;                    // input pipes (nodes 1..nnodes + 1)
    ivec1 superlink_cnodes;          // pipes used by the step: nnodes, or the computational count
    vec1 us_Zinv, ds_Zinv;           // invert of the first and last node, m

    // ---- superjunctions (j = 1..n_sjunc) -----------------------------------------
    ivec1 bound;                     // 1 when the code is 11 or more (head held)
    vec1 ground_elev, junc_bottom;   // ground and bottom elevation, m
    vec1 As_sjunc;                   // plan area, m2
    vec1 grate_sidelength_sjunc, grate_dia_sjunc;  // grate side length and diameter, m
    vec1 sjunc_head;                 // head of the step, m
    vec1 Q_junc;                     // external inflow of the step, m3/s
    ivec1 superjunct_i, superjunct_j;  // grid row and column (code 999: channel link and node)
    ivec1 superlink_junc_gnum;       // cell of the superjunction, 0 none

    // ---- nodes [n][k] (row 0 of inlet_type: superjunction codes by j) -----------
    imatrix1 inlet_type;             // inlet or outlet code; columns up to the larger of n_sjunc and superlinks
    matrix1 node_ground_elev, slink_node_Zinv;  // ground and invert elevation, m
    matrix1 As;                      // surface area, m2
    matrix1 grate_sidelength_node, grate_dia_node;  // grate side length and diameter, m
    imatrix1 superlink_node_i, superlink_node_j;    // grid row and column
    imatrix1 superlink_node_gnum;    // cell of the node, 0 none
    matrix1 slink_node_depth;        // water depth of the step, m
    matrix1 Q_node;                  // inflow of the step, m3/s

    // ---- pipes [p][k] --------------------------------------------------------------
    imatrix1 sec_type;               // section: 1 circular, 2 arch, 3 rectangular
    matrix1 diameter, width;         // diameter (height) and width, m
    matrix1 S0;                      // bed slope, -
    matrix1 M_n;                     // Manning roughness, s/m^(1/3)
    matrix1 superlink_pipe_conductivity;  // conductivity of a leaky pipe, cm/h
    matrix1 drain_spacing;           // drain spacing, m
    matrix1 dxc;                     // computational pipe length, m (the input length without subdivision)

    // ---- input pipes [p][k] ----------------------------------------------------------
    matrix1 dx;                      // input pipe length, m
    imatrix1 otc_node;               // input node n -> computational node that lies at it
    imatrix1 otc_pipe;               // input pipe p -> its first computational pipe

    // ---- coupling with the surface and the aquifer --------------------------------------
    matrix1 superlink_tile_flow;     // [input pipe][k]: tile inflow, m3/s
    matrix1 indep;                   // [node][k]: zeroed table of the drain step
    matrix1 flow_to_superlink;       // [node][j or k]: surface flow offered at inlets (row 0 by superjunction)
    vec1 Q_tile_grid;                // [cell]: tile inflow taken from the cell, m3/s
    vec1 vol_tile_grid;              // [cell]: tile volume taken from the cell, m3
    vec1 tilerecharge_to_gw;         // [cell]: tile exchange returned to the aquifer, m3

    // ---- grid-pipe records (r = 1..gpi_pipecells, entry e = 1..gpi_ncellsingrid[r]) ----
    int gpi_pipecells = 0;           // PIPECELLS: records in the file
    int gpi_max_pipes = 0;           // largest NUMPIPES value
    ivec1 gpi_ncellsingrid;          // NUMPIPES of each record
    imatrix1 gpi_link, gpi_node;     // [r][e]: superlink and input pipe
    imatrix1 gpi_gnum;               // [r][e]: cell number of the record's cell
    matrix1 gpi_pct;                 // [r][e]: share of the pipe in the cell

    // ---- state of the step (made by the first step of a run) ------------------------
    matrix1 pipe_flow;               // [p][k]: flow of pipe p, m3/s
    vec1 Qu, Qd;                     // [k]: flow into the first node and out of the last one, m3/s
    vec1 Qu_step, Qd_step;           // [k]: their means over the last drain step (its sub-steps), m3/s

    // ---- the network step's log ------------------------------------------------------
    file_handle superlink_flows_file;  // "superlink_flows.out"

    // ---- the drain step of the run (schedule, exchanges, volumes) -------------------
    int drain_call_count = 0;          // network steps done in this run (restarts at each event start)
    int drain_network_active = 0;      // 0 while the network rests in a quiet long-term period
    int superlink_to_channel_flag = 0;   // the last step delivered water to a channel node
    int superlink_to_overland_flag = 0;  // the last step put water on the surface
    double superlink_initial_volume = 0; // water in the network after its first step, m3
    long long divided_steps = 0;         // steps the flow velocities divided into sub-steps
    int most_sub_steps = 0;              // most sub-steps of one step
    long long limited_steps = 0;         // steps whose sub-steps were too few for the velocities
    double superlink_start_volume = 0;   // water in the network's starting state (first step, before inflow), m3
    vec1 sjunc_chan_exchange;        // [j]: volume an outlet holds for its channel node until routing takes it, m3
    vec1 sjunc_volume_to_overland;   // [j]: volume put on the surface since the last booking, m3
    vec1 sjunc_surface_volume;       // [j]: water the last step took from the junction's cell (negative: gave it), m3
    matrix1 node_surface_volume;     // [n][k]: the same for the cell of node n of superlink k, m3
    vec1 sjunc_outfall_level;        // [j]: water surface of a 999 outlet's channel node, m
    ivec1 superlink_chan_con_link;   // [j]: channel link of a 999 outlet, 0 otherwise
    ivec1 superlink_chan_con_node;   // [j]: channel node of a 999 outlet, 0 otherwise

    // ---- work tables of the implicit solution (made with the step state) ----------
    superlink_work solution;
};

}  // namespace zavro
