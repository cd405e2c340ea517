// The one-dimensional Richards soil column under every cell: an implicit
// finite-difference form of Richards' equation with adaptive sub-steps and
// Picard-style iterations, the ponded surface water as the upper boundary,
// free drainage (the bottom node follows the node above: unit gradient) or a
// fixed water-table head at the bottom, and in long-term runs evaporation from
// the surface water and the root zone.
//
// Units inside the solver: lengths and heads in cm, time in hours,
// conductivities in cm/h, water contents as volume fractions; z grows
// downwards and fluxes are positive downwards. The cell arrays passed in
// (depths, rates) keep their own units, noted on each member.
//
// Every column depends only on its own cell, so the cells are solved in a
// parallel loop; each thread uses its own work vectors, made once by
// `allocate_richards_columns`, so a step allocates nothing. The results do
// not depend on the number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/cell_chunks.hpp"
#include "core/base/one_based.hpp"
#include "overland/richards_hydraulics.hpp"

namespace zavro {

// What the soil law gave one node at its last evaluation, keyed by the bits of
// its arguments: the same arguments give the same bits, so a node whose head
// (or content) has not changed since, in this step or an earlier one, takes
// the stored result instead of evaluating the law's powers again. The results
// also depend on the node's soil, which only a re-layout of the column
// changes: that forgets the column's memo.
struct richards_node_memo {
    std::uint64_t hydraulics_h = 0;      // head, cm, and content of the stored Kr and Cw (bits)
    std::uint64_t hydraulics_theta = 0;
    node_hydraulics hydraulics{};        // Kr and Cw, 1/cm
    std::uint64_t head_theta = 0;        // content of the stored head (bits)
    double head = 0;                     // head at that content, cm
    std::uint64_t content_h = 0;         // head of the stored content (bits)
    double content = 0;                  // content at that head
    brooks_corey_junction junction;      // the node's Brooks-Corey junction constants, once made
    bool hydraulics_known = false;
    bool head_known = false;             // a head is stored for head_theta
    bool head_defined = false;           // the law gives a head at head_theta
    bool content_known = false;
};

// Work vectors of one thread, nodes 0..node capacity. On a cache line of its
// own: its counters are written at every cell, and a neighbour's vector
// pointers on the same line would be fetched again after each write.
struct alignas(64) richards_work {
    vec1 richards_k_face;      // face conductivities K_l (face l between nodes l-1 and l), cm/h
    vec1 richards_head_prev;   // heads of the previous iteration, cm
    vec1 A, B, C, D;           // upper, main and lower diagonal, right side (then solution)
    vec1 PHEADOLD;             // heads at the start of the sub-step, cm
    vec1 richards_theta_save;  // water contents at the start of the sub-step
    vec1 richards_theta_flux;  // contents the face fluxes of the iteration leave, start + flux divergence
    ivec1 richards_near_saturation;  // 1: the node or a neighbour is saturated; its head is the solved one
    long long node_iterations = 0;  // nodes times iterations solved since the count was last cleared
    int flux_not_number = 0;     // set when a face flux of the current cell was not a number
    int content_not_number = 0;  // set when a water content of the current cell was not a number
};

// Surface face under ponded water (`richards_upper_option`): "green_ampt" sets
// its conductivity to 1 cm/h, "average" gives the ghost node above the
// surface a relative conductivity of 1; any other value gives the ghost node
// the top node's.
inline constexpr int richards_face_green_ampt = 2;
inline constexpr int richards_face_average = 3;

// The soil columns of a run, [cell][node] matrices with node 0 the ghost node
// above the surface and nodes 1..numcells[cell] the soil. Empty (nothing
// allocated) in runs without Richards infiltration.
struct richards_columns {
    int num_cells = 0;
    int max_nodes = 0;         // node capacity of every column: nodes 0..max_nodes exist

    matrix1 PHEAD;             // pressure head h, cm
    matrix1 KHEAD;             // relative conductivity Kr
    matrix1 THETA;             // water content
    matrix1 WATCAP;            // moisture capacity d theta / d h, 1/cm
    matrix1 WATFLUX;           // flux through the node's upper face, cm/h (downwards positive)
    matrix1 SOURCE;            // source (+) or sink per unit thickness, 1/h
    matrix1 DZ;                // node thickness, cm
    matrix1 KS;                // saturated conductivity, cm/h
    matrix1 THETAS, THETAR;    // saturated and residual content
    matrix1 THETAFC, THETAWP;  // field capacity and wilting point
    matrix1 LAM;               // Brooks-Corey pore-size index lambda
    matrix1 BP;                // Brooks-Corey bubbling head hb, cm (negative)
    matrix1 BChc;              // Brooks-Corey junction head hc, cm (negative)
    matrix1 thehac;            // water content theta_c at hc
    matrix1 ALPHA, BETA;       // Haverkamp retention: alpha (cm) and beta (made with that law only)
    matrix1 AHAV, BHAV;        // Haverkamp conductivity: A (cm^B) and B (made with that law only)

    ivec1 numcells;            // node count N of each column
    ivec1 bound_type;          // surface state: 1 flux, 2 ponded, 3 just drained while saturated
    vec1 dtr;                  // proposed next sub-step of each cell, h

    int richards_k_option = 1;       // face conductivity: 1 weighted arithmetic mean, 2 geometric mean
    double richards_weight = 0.5;    // weight of the upper node in the arithmetic mean
    int richards_c_option = 1;       // soil law: 1 Brooks-Corey, 2 Haverkamp
    int richards_upper_option = 0;   // ponded top face: richards_face_green_ampt, richards_face_average, else
                                     // the ghost node takes node 1's conductivity
    int richards_iter_max = 1;       // iteration limit in the flux state (at least 1)
    double richards_dtheta_max = 0.01;  // target largest change of water content per sub-step
    int water_table_given = 0;       // 1: the bottom node holds a fixed (water-table) head

    std::vector<richards_work> work;  // one per thread
    // Soil-law results of every node, [cell * (max_nodes + 1) + node], valid
    // for cell k's column while memo_held[k] is 1 (cleared by
    // richards_forget_memo; 0 for every cell when made).
    block_vector<richards_node_memo> node_memo;
    std::vector<unsigned char> memo_held;
    // Nodes times iterations each chunk of cells (core/cell_chunks.hpp) took at
    // its last step: the next step hands out the costliest chunks first, so that
    // no thread is left with a long chunk when the others are done.
    std::array<long long, cell_chunk_count> chunk_cost{};

    vec1 gw_column_release;    // water a column released to the saturated zone at its last re-layout
                               // under a moved water table, cm (negative: taken from it)
};

// Makes the columns of `num_cells` cells with nodes 0..max_nodes (all zeroed;
// numcells 0, bound_type 1; the Haverkamp matrices only when
// richards_c_option is not 1) and the work vectors of `threads` threads; the
// switches set before the call are kept.
// Returns false (nothing kept) when an array cannot be made.
bool allocate_richards_columns(richards_columns& columns, int num_cells, int max_nodes, int threads);

// The cell fields one column step reads and writes. Optional arrays are null
// when their process is off.
struct richards_cells {
    int num_cells = 0;
    double gridsize = 0;                       // cell side, m
    int long_term = 0;
    double* overland_depth = nullptr;          // ponded water, m; read and changed
    double* infiltration_rate = nullptr;       // flux through the surface face, cm/h; written
    double* infiltration_depth = nullptr;      // raised by downward surface fluxes, m
    double* inf_rich = nullptr;                // raised by the signed surface flux, m
    double* gw_recharge = nullptr;             // raised by the flux through the bottom face, cm
    double* gw_recharge_cum = nullptr;         // the same, cumulative, cm
    double* cell_direct_evap_depth = nullptr;  // evaporation from surface water, cm (long-term)
    const double* rain_rate = nullptr;         // above 0: it rains on the cell (long-term)
    const int* yes_exfil = nullptr;            // 1: exfiltrating cell, not solved
    const double* root_depth = nullptr;        // m (long-term)
    const double* richards_et_rate = nullptr;       // evaporation demand, cm/s (long-term)
    const double* richards_root_et_rate = nullptr;  // root-zone demand, cm/s (long-term)
    const double* frozen_ground_index = nullptr;    // long-term: above 83 the cell is skipped
    const int* lake_mask = nullptr;            // channel-network lake, null without those lakes
    const int* boundary_type = nullptr;        // overland boundary type, null without boundaries
    // Given: set to the content of each column's top node after the step,
    // except on cells where overland_lakes holds a lake (above 0).
    double* surface_moisture = nullptr;
    const int* overland_lakes = nullptr;       // overland lake of each cell, null without those lakes
    double volume_gained_from_specified_head_boundary = 0;  // m3; raised by the step
};

// Advances every cell's column over `dt` seconds. Returns the depth in m,
// summed over the cells, that left the soil upwards through the surface or
// evaporated from surface water (the caller adds it, times the cell area, to
// its evaporation totals).
double solve_richards_column(double dt, richards_columns& columns, richards_cells& cells);

// One sub-step's iterations for cell k over s hours, once the caller has set
// the sub-step's start (the work's PHEADOLD and richards_theta_save), the
// ghost head PHEAD[k][0] and the sources, in surface state `state` (1 flux,
// 2 head boundary; a flux surface that cannot take its supply turns into 2)
// with `supply` the water the surface holds, cm, and at most `limit`
// iterations. Returns the flux through the surface face, cm/h (WATFLUX[k]
// holds every face's flux), and sets `proposal`, the next sub-step, h. The
// column solver calls it once per sub-step; a surface held at a given head is
// driven through it directly.
double richards_iterate_substep(richards_columns& columns, richards_work& work, int k, double s, int& state,
                                double supply, int limit, double& proposal);

// Copies the column of cell k into the work's start-of-sub-step arrays and
// clears its sources.
void richards_save_substep_start(richards_columns& columns, richards_work& work, int k);

// Forgets the soil-law results held for the nodes of cell k's column.
// Whoever changes the soil or the node layout of a column after set-up (the
// water-table re-layout; a caller that drives `richards_iterate_substep`
// itself on a soil it changes) calls it before the column is stepped again.
void richards_forget_memo(richards_columns& columns, int k);

}  // namespace zavro
