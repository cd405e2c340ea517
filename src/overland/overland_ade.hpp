// Alternating-direction overland routing: the face flows of the x direction
// (each cell to its right neighbour) and of the y direction (each cell to its
// lower neighbour) are computed and applied one direction after the other,
// the direction applied first alternating from call to call.
//
// Two forms: "ade" (overtype 2) splits the interval into adaptive sub-steps,
// restarting the interval with half the sub-step when a depth would go well
// below zero; "ade-pc" (overtype 3) makes predictor-corrector passes of both
// directions, one over the whole interval where the flows allow it. In both,
// a cell never gives more water than it holds in one direction's update: its
// outflow faces are scaled down in proportion, so depths never turn negative
// and every face moves the same volume out of one cell and into the other;
// and a face never moves more than brings its two water surfaces level. The
// outlet drains by the exact recession of its Manning outflow, half of each
// sub-step or pass before the two directions and half after them. Both forms
// keep their sub-steps or passes within half of 1 / (a cell's response
// rate), beyond which the explicit update of the cell oscillates: the rate
// counts how its outflow grows with its depth and how the flows of its
// faces follow the drop of the water surface across them, which on a flat
// valley floor answers far faster than the depth.
//
// Face flows are in m3/s, positive from a cell to its right (x) or lower (y)
// neighbour.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "overland/overland_explicit.hpp"

namespace zavro {

// The grid view of the explicit scheme plus what only this scheme reads.
struct ade_overland_cells {
    explicit_overland_cells grid;
    const double* roughness_exp = nullptr;  // depth coefficient of the roughness, 1/m; null: constant roughness
    int overtype = 2;                       // 2 "ade", 3 "ade-pc"; any other routes nothing
    int sweep_order = 1;                    // 1: x direction first, 2: y direction first
    int num_overland_lakes = 0;

    // Lateral flow through the snow pack (null `snow_swe`: none).
    const double* snow_swe = nullptr;          // snow water equivalent, m
    const double* const* snow_state = nullptr; // [cell][value]; value 10 divides the snow-pack flow
    double snow_darcy = 0;                     // snow-pack flow coefficient; 19.98 when not positive
};

// The scheme's memory between calls and its work arrays; one per run. The
// arrays are sized by the first call of the run and reused by every later one.
struct ade_overland_memory {
    long long call_count = 0;        // calls made in this run
    double last_substep = 0;         // sub-step chosen last by "ade", s
    int shrink_flag = 0;             // the sub-step just applied asks for a halved next one
    double second_rate[2] = {0, 0};  // response rate of the x and the y flows when last applied second, 1/s
    // Steps ("ade" sub-steps, "ade-pc" passes) shortened so that no cell's
    // outflow oscillates, and the shortest of them, s (0: none).
    long long bounded_sub_steps = 0;
    double shortest_bound_s = 0;
    // Steps that even the shortest bounded step is too long for, and the
    // longest as a multiple of what the outflow can follow.
    long long long_steps = 0;
    double longest_ratio = 0;
    bool long_steps_warned = false;  // the run has been warned of them

    std::vector<double> roughness;          // Manning n for the depths of the current sweep (cells 0..n)
    std::vector<double> step_start_depth;   // "ade": depths at the start of the interval, m
    std::vector<double> previous_depth;     // "ade": depths before the current sub-step, m
    std::vector<double> step_volume_x;      // "ade": face flow x sub-step summed over the interval, m3
    std::vector<double> step_volume_y;
    std::vector<double> predicted_depth;    // "ade-pc": predicted depths, m
    std::vector<double> flux_saved;         // "ade-pc": predictor face flows, m3/s
    std::vector<double> donor_factor;       // share of its planned outflow a cell can give (0..1)
    std::vector<double> lake_flow_sum;              // channel lakes: net gain of the interval, m3 (lakes 0..k)
    std::vector<double> overland_lake_flow_sum;     // overland lakes: the same
    std::vector<double> lake_in_sum;                // channel lakes: inflow of the interval, m3
    std::vector<double> lake_out_sum;               // channel lakes: outflow of the interval, m3
};

// The stop of a sub-step that fell below this length, s.
inline constexpr double ade_smallest_sub_step_s = 0.001;
// Default snow-pack flow coefficient when the card gives none or a non-positive one.
inline constexpr double default_snow_darcy = 19.98;

// Face flows of one direction for every cell 1..n from `depth`, with the
// roughness in `memory.roughness`; writes `flux` (the x or y face-flow array).
void ade_sweep(face_direction direction, const double* depth, const ade_overland_cells& cells,
               const ade_overland_memory& memory, double* flux);

// Routes the surface water over `dt_seconds` by the form of `cells.overtype`
// and returns the volume that left through the outlet cell, m3 (0 with
// channel routing unless the outlet is a head cell), or -1.0 when the
// sub-step fell below 0.001 s: the run is then stopped with its message.
// Water given to or taken from head-boundary cells is added to `head_volumes`.
double route_overland_ade(double dt_seconds, const ade_overland_cells& cells, ade_overland_memory& memory,
                          head_boundary_volumes& head_volumes);

// The summary block that says how often the step was shortened so that no
// cell's outflow oscillates, and to how little; nothing when it never was.
void write_ade_step_report(std::FILE* summary, const ade_overland_memory& memory);

// The warning for steps that the outflow of some cells cannot follow even at
// the shortest bounded step; empty when there were none.
std::string ade_long_step_warning(const ade_overland_memory& memory);

}  // namespace zavro
