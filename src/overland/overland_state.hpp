// Working state of the overland routing that lives between steps.
//
// The per-cell surface state shared by every overland process lives with the
// grid (`grid_state`): `overland_depth` (m), `overland_depth_work` (the depth
// change gathered by the face transfers of a sub-step, m), the face flows
// `overland_flux_x` and `overland_flux_y` (m3/s between steps), the slopes,
// `retent_dep`, `dist_rough`, `roughness_exp`, `dike_mask`, the low spots and
// `low_spot_flow_cell`. What is here belongs to the two routing schemes and
// the overland step alone.
#pragma once

#include <vector>

#include "core/base/one_based.hpp"
#include "overland/wetland.hpp"
#include "overland/overland_ade.hpp"
#include "overland/overland_lake_extent.hpp"

namespace zavro {

// The step memory and work arrays of the explicit overland scheme. They
// belong to the run: every run starts with the full step and the first call
// of a run sweeps y before x. The arrays are sized by the first call of the
// run and reused by every later call.
struct explicit_overland_memory {
    double reduced_step_s = 0;      // sub-step set by the last cut, s
    int cut_countdown = 0;          // further calls that start with the reduced step
    int reduced_step_on = 0;        // 1 while calls run with the reduced step
    int sweep_toggle = 0;           // flipped at every call: 1 sweeps y then x, 0 x then y
    // Cells whose faces the sweep computes at once: 8 where the processor
    // has the 512-bit vectors, 4 where it has AVX2, else 2. Chosen at the
    // first call (0 until then); the results are the same to the bit either way.
    int face_lanes = 0;

    unfilled_block_vector<double> saved_depth;  // depths at the start of the call, m (cells 0..n)
    std::vector<double> saved_lake_elev;    // channel-lake levels at the start of the call, m (lakes 0..k)
    std::vector<double> saved_lake_volume;  // channel-lake volumes at the start of the call, m3
    std::vector<double> lake_share;         // share of its planned giving each channel lake gives in a sub-step
    // Depth changes of one sub-step per face, m (cells 0..n, the face owned by
    // the cell): the change of the owning cell and of its neighbour across the
    // x face and the y face. A face between two cells changes both by equal and
    // opposite amounts; a face at a lake's edge changes only the cell outside.
    unfilled_block_vector<double> owner_change_x, neighbour_change_x;
    unfilled_block_vector<double> owner_change_y, neighbour_change_y;
    unfilled_block_vector<double> planned_outflow;  // depth a cell would give in the planned sub-step, m (cells 0..n)
    // Water each face moved in the sub-steps of the current call, m3 (cells
    // 0..n; made only when the call keeps face volumes): a restarted call
    // starts them anew, and the call hands them on when it ends.
    unfilled_block_vector<double> call_volume_x, call_volume_y;
    // Linear response rates of one sub-step per face, 1/s: how fast a depth
    // difference across the face decays, charged to the owning cell and to
    // its neighbour (the upstream side also carries the kinematic part).
    // Summed per cell they give the stable sub-step, 1 / sum.
    unfilled_block_vector<float> owner_rate_x, neighbour_rate_x;
    unfilled_block_vector<float> owner_rate_y, neighbour_rate_y;
    // The head-boundary cells in cell order: they keep their depth, and what
    // their faces bring or take is booked after each update in this order,
    // so that the volumes do not depend on how the cells are shared among
    // threads. Listed for the boundary types at `head_cells_of` (a run's
    // types are fixed once set up) and `head_cells_count_of` cells.
    std::vector<int> head_cells;
    bool fluxes_in_m3 = false;  // the call's last sub-step left the face fluxes in m3/s
    // One contiguous block of the face sweep's cells per thread: the first
    // cell of each block, threads + 1 entries (the last n + 1), each on a
    // group of the sweep. The blocks are sized by how long each thread took
    // over its block in the last sub-step, so that a slower processor sweeps
    // fewer cells; any division gives the same bits, as it only decides which
    // thread computes a cell. Equal blocks where the entries do not fit the team
    // and the groups.
    std::vector<int> face_block_start;
    std::vector<int> face_block_next;        // the next division while it is made
    std::vector<double> face_block_seconds;  // each thread's time over its block in the last sub-step, s
    const int* head_cells_of = nullptr;
    int head_cells_count_of = -1;

    // ---- length of the sub-steps, carried from one sub-step to the next -------
    double stable_step_s = 0;         // stable sub-step of the latest passes, s (0: none yet)
    // Sub-step in which the fastest face of the latest passes moves its share
    // of the celerity limit, s (0: none yet). With the stable sub-step it
    // plans the next one, so that a cut stays a rare safety net.
    double depth_change_step_s = 0;

    // ---- what the step control did, kept for the run summary -----------------
    long long sub_steps = 0;          // sub-steps applied in the run
    double smallest_sub_step_s = 0;   // shortest sub-step applied, s (0: none yet)
    long long steps_held_at_floor = 0;  // sub-steps the stability limit wanted below the shortest allowed
    double smallest_stable_step_s = 0;  // shortest sub-step the stability limit asked for, s (0: none)
    double floor_step_s = 0;          // the shortest allowed sub-step when that happened, s
    long long step_control_lines = 0;  // per-face lines of the step control asked for (a run prints a limited number)
    long long cuts = 0;               // sub-steps cut to a third because a face failed a check
    long long give_ups = 0;           // calls that stopped cutting and went on with the sub-step they had
};

struct overland_state {
    explicit_overland_memory explicit_memory;  // the explicit scheme's memory, kept from call to call
    ade_overland_memory ade_memory;            // the alternating-direction scheme's memory and work arrays

    // ---- wetlands (WETLAND_PROPERTIES), read by the wetland set-up ----------------
    ivec1 wetland_mask;               // wetland record of the cell, 0 none; empty without wetlands
    int wetland_count = 0;            // wetland records 1..wetland_count
    std::vector<wetland> wetlands;    // records 0..wetland_count (record 0 unused)

    // ---- flags of the overland step ------------------------------------------------
    int overland_water_present = 0;   // some cell outside the lakes holds more than 1e-16 m
    int overland_flow_present = 0;    // some cell has a face flow above 1e-16 m3/s
    int overland_lake_changed = 0;    // overland flow changed an overland lake this step

    // ---- run totals, m3 -----------------------------------------------------------------
    double total_amount_of_discharge = 0;  // left through the outlet cell since the start of the run
    double ov_outlet_volume = 0;           // the same for the overland constituents
    double volume_overland_to_lake = 0;    // overland flow into channel-network lakes
    double volume_of_flow_from_lakes = 0;  // overland flow out of channel-network lakes
    double volume_overland_from_lake = 0;  // the same, for the lake summaries

    // ---- overland lakes -------------------------------------------------------------
    overland_lake_work olake_work;                  // work arrays of the lake extent update
    double volume_of_flow_from_overland_lakes = 0;  // run total that left the overland lakes, m3
};

}  // namespace zavro
