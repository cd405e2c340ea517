// Overland erosion, transport and deposition of sediment by size class: once
// per overland step the sediment of every cell is detached by rain splash
// and by flow, carried across the cell faces up to the transport capacity of
// the flow, let out through the outlet, and partly settled again.
//
// Volumes are m3 of sediment in the pools of `vol_sed` (overland_sediment.hpp).
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct overland_sediment;

// The parts of a run that the overland sediment step works on: the sediment
// record and the per-class constants, the water the overland routing moved
// and holds, the grid, the channel cells and lakes the cells exchange with,
// and the switches of the run. Built by the simulation step that calls the
// kernels below; every array is 1-based by cell unless said otherwise.
struct overland_sediment_view {
    // ---- the sediment
    overland_sediment* ov_sed;         // the overland record; null without overland sediment
    int& soil_erosion_given;           // SOIL_EROSION was given
    int& sediment_mode;                // 1: moved by size class
    int& soil_erosion;                 // transport-capacity formula number
    int& num_sed;                      // size classes
    int& num_fine_classes;
    vec1& settling_velocity;           // per class, m/s
    ivec1& sand;                       // per class: 1 sand, 0 fine
    matrix1& ov_sed_vol_eroded;        // [cell][0..num_sed]: lifted into suspension, m3
    matrix1& ov_sed_vol_deposited;     // [cell][0..num_sed]: settled out of suspension, m3
    matrix1& ov_sed_vol_qsx;           // [cell][0..num_sed]: across the x and y faces, for the
    matrix1& ov_sed_vol_qsy;           //   sediment-bound constituents (empty without them), m3
    vec1& ov_sed_outlet_step;          // [0..num_sed]: through the overland outlet in the step, m3
    int& sediment_contam;              // the sediment-bound constituents are on

    // ---- the channels and their lakes
    ivec1& channel_cells;              // per cell: 1 when a stream runs through it
    vec1& sed_vol_overland_to_channel; // [0..num_sed]: given the channels, run, m3
    int& chan_explic;                  // explicit channel routing
    int& chan_lakes_on;
    int& num_lakes;
    ivec1& lake_mask;                  // per cell, channel lake, 0 none
    vec1& lake_elev;                   // per lake, water-surface elevation, m
    matrix1& sed_vol_overland_to_lake; // [0..lakes][0..num_sed], m3
    matrix1& SS_vol_lake;              // [lake][0..fine]: suspended, m3
    matrix1& SS_conc_vol_lake;         // [lake][0..fine]: suspended volume per water volume
    matrix1& SS_vol_lake_to_overland;  // [lake][0..fine]: given back to the cells, m3

    // ---- the grid and its water
    int& num_cells;
    double& gridsize;                  // m
    int& outlet_cell;
    ivec1& rightcon;                   // neighbour cells, 0 none
    ivec1& belowcon;
    ivec1& leftcon;
    ivec1& abovecon;
    vec1& elevation;                   // m
    vec1& overland_depth;              // m
    vec1& overland_flux_x;             // across the east and south faces at the step's end, m3/s
    vec1& overland_flux_y;
    vec1& overland_call_volume_x;      // across the east and south faces in the step, m3
    vec1& overland_call_volume_y;      //   (empty: the face flows stand for them)
    int& overland_water_present;       // some cell outside the lakes holds water
    double& qout;                      // overland outlet discharge, m3/s
    double& outslope;                  // outlet slope
    vec1& rain_rate;                   // mm/h
    vec1& ri_eff;                      // through the canopy, mm/h
    int& interception_coeff_given;
    int& adjust_elev_given;            // the ground elevation follows the sediment

    // ---- the clock
    double& timestep;                  // s
    int& event_step_count;             // steps since the event began
};

// Rain-splash detachment of one cell: rain intensity i (mm/h), depth h (m),
// step dt (s), grid size dx (m), erodibility Ks and the intensity band's
// constants a and b. The loose deposit shields the soil by the share of the
// cell it covers (full cover: one layer of its grains, `part_diam` in mm):
// that share of the detachable volume lifts deposited sediment, the rest
// comes from the parent soil by the soil's class fractions (not in a
// channel cell). Moved volumes are added to ov_sed_vol_eroded[cell][class]
// and [cell][0].
void sediment_detachment(int cell, double i, double h, const cube1& sed_fract, cube1& vol_sed, double dt, double dx,
                         double Ks, double a, double b, int num_sed, const ivec1& channel_cells,
                         matrix1& ov_sed_vol_eroded, const vec1& part_diam);

// One overland sediment step of dt seconds over the run's cells, after the
// overland flow has been routed: detachment, transport across faces and the
// outlet, the exchange with the channel lakes, settling, the step's output
// arrays and the not-a-number check. With channel lakes, sediment carried
// into a lake cell adds every class to the lake's inflow
// (`sed_vol_overland_to_lake`): sand settles on the cell, whose deposited
// pool holds it, the fine classes join the lake; water leaving a lake takes
// the lake's fines to the cell (`SS_vol_lake_to_overland`). In pass 2
// (transport) every cell's suspended load goes with the water that leaves
// it, mixed through the water it held, up to each face's capacity and at
// most at the highest concentration water carries (0.2 m3 per m3); what
// leaves each cell is planned from the pools of the step's start, so that
// sediment, like its water, crosses at most one cell a step. The planning
// and the other passes are per cell and run in parallel, the moves in cell
// order on one thread, with the same results on any thread count. Settling
// acts over the time the water stays in the cell within the step, and
// what a cell's water holds above that concentration settles.
void overland_sediment_transport(const overland_sediment_view& s, double dt);

// The overland step's sediment part, called by the overland flow step every
// time it is due: clears the step's outlet volume, and when some face
// carried water in the step runs `overland_sediment_transport`; the step's
// eroded and deposited volumes are then cleared, unless the sediment-bound
// constituents are on (they take up what gathered since their last step and
// clear it themselves). Last, the ground follows the pools
// (`follow_surface_change`; the elevation only with "adjust_elev").
void overland_sediment_step(const overland_sediment_view& s, double dt);

// The ground follows the sediment pools: `ov_qsvol`[cell][class] takes the
// net change of the soil surface the pools hold now, m3 (slot 1, the parent
// soil lost, <= 0, plus slot 3, the loose deposit; column 0 the sum over the
// classes), and, when `elevation` is given (1-based by cell), each cell's
// elevation moves by the change of that sum since it was last taken, over
// `cell_area` m2. Taken from the pools, whichever step changed them
// (erosion and settling on the cells, deposits carried into the channels,
// sediment settling from a lake or at an event start), every change reaches
// the ground exactly once, at any step and on any schedule of the steps
// that read the eroded and deposited volumes.
void follow_surface_change(overland_sediment& ov, int num_cells, int num_sed, double cell_area, double* elevation);

// Event end: warns when the event's overland sediment moved, on the
// average of the volumes moved, from cells whose water the step renewed by
// more than the share within which the step's sediment stays close to a
// shorter step's; clears the event's tallies.
void warn_of_long_sediment_step(const overland_sediment_view& s);

// At an event start all suspended sediment settles where it is.
void settle_suspended_sediment(const overland_sediment_view& s);

// Event end: tot_sed[class][pool] = the pool summed over the cells, for
// classes 1..num_sed; row 0 the sum over the classes.
void total_overland_sediment(overland_sediment& ov, int num_cells, int num_sed);

// The overland sediment balance of one size class (0: all classes), m3,
// taken from the pools the cells hold and the channel and lake books: what
// the parent soil lost, what is suspended, what lies deposited (sand carried
// into a lake lies on the lake cell), what left through the outlet, what the
// cells gave the channels and, net of what the lakes gave back, the fine
// classes the cells gave the lakes, since the run began. error = (eroded -
// the other five) / eroded, or -1 when nothing was eroded (as the water
// balance marks an event without input).
struct overland_sediment_balance_terms {
    double eroded = 0;
    double suspended = 0;
    double deposited = 0;
    double outlet = 0;
    double to_channels = 0;
    double to_lakes = 0;
    double error = -1;
};
// `to_channel` [0..num_sed] and `to_lake` [0..lakes][0..num_sed] are the
// channel books (empty without them), `sand` per class (empty: none is).
overland_sediment_balance_terms overland_sediment_balance(const overland_sediment& ov, int num_cells, int num_sed,
                                                          const vec1& to_channel, const matrix1& to_lake,
                                                          const ivec1& sand, int size_class);

}  // namespace zavro
