// Explicit overland routing: a diffusive-wave (Manning) scheme that moves the
// surface water across the faces between cells in an x pass and a y pass,
// with adaptive sub-steps cut by three when a face moves too much water.
//
// Each cell owns its right face (toward `rightcon`, the x face) and its lower
// face (toward `belowcon`, the y face). A pass computes the flux of every face
// it owns, q (m2/s, positive from the owning cell to its neighbour), and the
// depth each side gains or loses, q x sub-step / gridsize (m). The changes of
// both passes are then gathered per cell from its four faces, so a parallel
// pass loses no update and the result does not depend on the thread count.
// A cell never gives more water than it holds: when the planned outflows of a
// sub-step exceed its depth, every outflow face of that cell is scaled down
// in proportion, and what it gives its neighbour receives. A channel lake
// likewise gives its edge cells no more than its volume.
#pragma once

#include <cstdio>
#include <string>

#include "core/base/one_based.hpp"
#include "overland/dike_low_spots.hpp"

namespace zavro {

struct explicit_overland_memory;
struct low_spot;
struct overland_lake;
struct wetland;

// The grid, water and switches one call works on. Arrays are 1-based by cell
// (lakes by lake number); a group of arrays is null when its process is off,
// and the nulls choose the path: overland lakes (`oland_lake_new`), channel
// lakes (`lake_mask`), wetlands (`wetland_mask`), dikes (`dike_mask`), low
// spots (`low_spots` with `num_low_spots` > 0), head boundaries (`boundary_type`).
struct explicit_overland_cells {
    int num_cells = 0;
    double gridsize = 0;                       // cell side, m
    const int* const* mask = nullptr;          // [row][column] cell numbers with a ring of zeros
    const double* elevation = nullptr;         // ground, m
    const int* rightcon = nullptr;             // neighbours, 0 none
    const int* belowcon = nullptr;
    const int* leftcon = nullptr;
    const int* abovecon = nullptr;
    const double* slope_x = nullptr;           // bed slope toward rightcon, m/m
    const double* slope_y = nullptr;           // bed slope toward belowcon, m/m
    const double* retent_dep = nullptr;        // retention depth, m
    const double* dist_rough = nullptr;        // Manning n
    double* overland_depth = nullptr;          // m
    double* overland_depth_change = nullptr;   // depth change of a sub-step, m (the run's `overland_depth_work`;
                                               // the alternating-direction schemes' only: null in explicit runs)
    double* overland_flux_x = nullptr;         // m2/s during the call, m3/s when it returns
    double* overland_flux_y = nullptr;

    int outlet_cell = 0;                       // cell through which the overland water leaves; 0 none
    double outslope = 0;                       // slope of the outlet's normal-depth outflow, m/m
    int chan_explic = 0;                       // channels routed: the overland outlet discharges nothing
    int quiet = 0;                             // no console lines of the step control

    const int* dike_mask = nullptr;            // dike faces: 1 top, 2 right, 4 bottom, 8 left
    int num_low_spots = 0;
    low_spot* low_spots = nullptr;             // spots 1..num_low_spots
    int* low_spot_flow_cell = nullptr;

    const int* wetland_mask = nullptr;         // wetland record of the cell, 0 none
    const wetland* wetlands = nullptr;         // records by number

    const int* oland_lake_new = nullptr;       // overland lake of the cell, 0 none
    overland_lake* overland_lakes = nullptr;   // the overland lakes by number

    int num_lakes = 0;                         // channel-network lakes 1..num_lakes
    const int* lake_cells = nullptr;           // listed cells of each lake
    const int* lake_by_rating = nullptr;       // 1 for a lake whose cells follow its rating level, anywhere in its list
    const icube1* lake_search = nullptr;       // [lake][1 row, 2 column][m]
    int* lake_mask = nullptr;                  // lake of the cell, 0 none (listed cells are marked)
    double* lake_elev = nullptr;               // water surface of each lake, m
    double* lake_volume = nullptr;             // m3
    double* lake_in_dv = nullptr;              // overland flow into each lake this step, m3
    double* lake_out_dv = nullptr;             // overland flow out of each lake this step, m3

    const int* boundary_type = nullptr;        // overland boundary types; 2, 3 and 9 keep their depth

    // The water each face moved, added to over every sub-step that stands
    // (m3, positive toward `rightcon` and `belowcon`); null: not kept. The
    // transport of what the water carries takes these volumes, so that it
    // moves its mass with exactly the water the routing moved.
    double* face_volume_x = nullptr;
    double* face_volume_y = nullptr;
};

enum class face_direction { x, y };

// The forms of a pass: without lakes, with channel-network lakes (both
// sub-stepped and checked), and the single unchecked pass with overland lakes.
enum class face_pass_form { plain, channel_lakes, overland_lakes };

// A face fails the celerity check when it moves this depth or more in one sub-step, m.
inline constexpr double celerity_limit_m = 0.06;
// A face fails the depth check when it would leave its donor deeper below zero than this, m.
inline constexpr double depth_check_tolerance_m = 0.0001;
// A pass with a failing face gives up instead of asking for a cut at or below this sub-step, s.
inline constexpr double smallest_sub_step_s = 0.005;
// Cuts of the sub-step allowed in one call.
inline constexpr int max_cuts_per_call = 5;
// Calls that start with the reduced sub-step after a cut.
inline constexpr int reduced_step_calls = 4;

struct face_pass_result {
    int failures = 0;   // faces that failed a check and ask for a cut
    int give_ups = 0;   // workers that gave up in this pass (plain form)
};

// True when this processor can take the four-cell face sweep (face_lanes 4).
bool four_lane_faces_available();
// True when it can take the eight-cell face sweep (face_lanes 8).
bool eight_lane_faces_available();

// Sizes the work arrays of `memory` for the cells and lakes of `cells`
// (nothing when they already fit).
void prepare_explicit_memory(const explicit_overland_cells& cells, explicit_overland_memory& memory);

// One pass of `form` over every face of `direction`: stores each face's flux
// (m2/s) and the depth changes of its two sides for a transfer time of
// `transfer_s` seconds, and checks the faces (not in the overland-lake form).
// `give_up_flag` is the call's flag: once set, the channel-lake form counts
// and prints no failures. Parallel over cells.
face_pass_result overland_face_pass(face_pass_form form, face_direction direction, double transfer_s,
                                    const explicit_overland_cells& cells, explicit_overland_memory& memory,
                                    int give_up_flag = 0);

// True for the overland methods 1 "explicit", 2 "ade" and 3 "ade-pc". Any
// other value of the OVERTYPE card would route nothing: it prints a message
// that names the card and the value and stops the run (code 4000, reported).
bool check_overland_method(int overtype);

// Routes the overland water of the whole grid over `dt_seconds` and returns
// the volume that left through the outlet cell, m3 (0 with `chan_explic`).
// Runs the passes with sub-steps that never add up to more than the step,
// the outlet draining after the transfers of each sub-step, then the flow
// over the dike low spots (with overland lakes, whose single pass has no
// sub-steps, the outlet drains after them); the face fluxes hold m3/s
// afterwards. Water given to or taken from head-boundary cells and
// the low-spot exchange with them are added to `head_volumes`.
double route_overland_explicit(double dt_seconds, const explicit_overland_cells& cells,
                               explicit_overland_memory& memory, head_boundary_volumes& head_volumes);

// The flow over the dike low spots at the end of a routing call of
// `dt_seconds` (either overland scheme), with the channel-network lakes when
// `channel_lakes`; nothing without low spots.
void route_low_spots(double dt_seconds, const explicit_overland_cells& cells, bool channel_lakes,
                     head_boundary_volumes& head_volumes);

// The warning a run gives (once, when it first happens) when the stability
// limit of the explicit scheme asks for sub-steps shorter than the step allows.
std::string held_at_floor_warning(const explicit_overland_memory& memory);

// The run's account of the sub-steps, for the end of the run: how many the
// explicit scheme took and the shortest, how often the step control cut a
// sub-step or gave up cutting, and how many sub-steps the stability limit
// wanted shorter than the step allows, into `summary` (when not null); there
// and on the console, the number of per-face lines of the step control that
// were not printed.
void write_overland_step_report(std::FILE* summary, const explicit_overland_memory& memory);

}  // namespace zavro
