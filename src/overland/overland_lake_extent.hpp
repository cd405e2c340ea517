// Overland lake extent: the groups of cells that share one water surface
// grow over their neighbours when the lake rises and give back the cells they
// took when it falls.
//
// Routing, dikes and rain gather each lake's inflow and outflow of a step in
// its pending volume change; once per pass `olake_extent` turns that change
// into level, volume and cells. A lake keeps the cells of its initial extent
// (`oland_lake_mask`) and never falls below its initial level.
//
// Volume bookkeeping: a lake's `volume` changes by exactly its pending change
// plus the surface water of the cells it takes in, and the same amounts go to
// the run totals into and out of the overland lakes, so the lake balance
// closes whatever the level does. While the level follows its cells the
// volume equals the sum over the lake's cells of (level - ground) x cell area.
#pragma once

#include <vector>

namespace zavro {

// One overland lake: a group of cells that share one water surface.
struct overland_lake {
    double water_surface_elevation = 0;          // current water-surface elevation, m
    double initial_water_surface_elevation = 0;  // the lake does not fall below it, m
    double volume = 0;                           // water held, m3
    double pending_volume_change = 0;            // gathered during a step, spread by the extent update, m3
    int num_cells = 0;                           // cells in the lake
};

// Work arrays of the extent update. They belong to the run, start empty and
// grow to the largest candidate set met; nothing limits how many cells a
// lake may take in one step.
struct overland_lake_work {
    std::vector<int> candidate_mark;   // 1 while the cell is in the current candidate set (cells 0..n)
    std::vector<double> keys;          // sort keys of the candidates, 1-based (slot 0 unused)
    std::vector<int> cells;            // candidate cell numbers, 1-based, moved with their keys
    std::vector<int> level_end;        // per level: index of its last candidate in the sorted list
    std::vector<double> level_value;   // per level: the value of its first candidate, m
};

// The cell arrays `olake_extent` reads and changes (1-based by cell).
struct overland_lake_cells {
    int num_cells = 0;
    double gridsize = 0;                 // cell edge, m
    const double* elevation = nullptr;   // ground, m
    double* overland_depth = nullptr;    // surface water, m; a cell taken into a lake gives it up
    const int* abovecon = nullptr;       // neighbours, 0 none
    const int* rightcon = nullptr;
    const int* belowcon = nullptr;
    const int* leftcon = nullptr;
    int num_overland_lakes = 0;
    const int* oland_lake_mask = nullptr;  // lake of the initial extent, below 1 outside it
    int* oland_lake_new = nullptr;         // lake the cell belongs to now, 0 none
    overland_lake* overland_lakes = nullptr;  // lakes 1..num_overland_lakes
    int dike_map_given = 0;
    const int* dike_mask = nullptr;        // dike sides of the cell: 1 above, 2 right, 4 below, 8 left
};

// Spreads every lake's pending volume change over its cells (the pending
// changes are left for the caller to clear). Adds what flowed into the lakes
// to `volume_into` and what flowed out to `volume_from` (m3, positive). A
// lake that cannot be reshaped prints its message, stores code 4000 and ends
// the call at once; the result is then false.
bool olake_extent(const overland_lake_cells& cells, overland_lake_work& work, double& volume_into,
                  double& volume_from);

// The floor of a lake that holds the outlet cell, m: the outlet's ground or
// the lake's initial level, whichever is higher. The lake passes nothing
// through the outlet below it.
double outlet_lake_floor(const overland_lake& lake, double outlet_ground);

// The depth on which a lake spills over an edge face between one of its
// cells (ground `lake_ground`) and an outside cell (ground `outside_ground`),
// m: its level over the crest, the higher of the two grounds and the lake's
// initial level; at or below zero nothing spills. As at the outlet, the
// water below the initial level stays in the lake.
double lake_spill_depth(const overland_lake& lake, double lake_ground, double outside_ground);

// Whether a lake holds `outlet_cell` and stands above its floor, so that it
// drains through the outlet even where no other cell holds water.
bool lake_stands_over_outlet(const overland_lake* lakes, const int* lake_of_cell, const double* elevation,
                             int outlet_cell);

// The outlet cell's normal-depth outflow where a lake holds that cell: the
// lake drains through the outlet as the cell would, on the head of the
// lake's level over its floor, q = `coefficient` x head^`exponent` (m3/s),
// taken implicitly over `seconds` on the lake's whole area so that the
// level never falls past the outflow's own equilibrium. The level is the
// one the lake would take with the change gathered so far in the step. The
// outflow never takes more than the lake holds above the floor (cells whose
// ground stands higher hold less). The volume (m3) is taken from the lake's
// pending change and returned. `lake_of_cell` and `elevation` are 1-based
// over `num_cells` cells of side `gridsize` (m); `lakes` by lake number.
struct lake_outlet {
    int cell = 0;              // the outlet cell
    double coefficient = 0;    // m3/s per m^exponent
    double exponent = 0;
};
double drain_lake_through_outlet(overland_lake* lakes, const int* lake_of_cell, const double* elevation,
                                 int num_cells, double gridsize, const lake_outlet& outlet, double seconds);

// Water held by lakes 1..count, m3.
double overland_lake_volume(const overland_lake* lakes, int count);

// Sorts keys[1..m] ascending and moves cells[1..m] with them: quicksort with
// a median-of-three pivot, straight insertion below 7 elements and an
// explicit stack of 50 pending stretches (the longer part is pushed, so the
// stack cannot fill for any count an int can hold). A full stack prints its
// message and stores code 4000; the result is then false.
bool sort2(int m, double* keys, int* cells);

}  // namespace zavro
