// Overland boundary conditions: outflow at a specified slope, water-surface
// elevations held fixed or following a time series, discharges in or out,
// and the rating-curve exchange with receiving neighbours.
//
// The overland step sets the values in force and applies the conditions when
// "ov_boundary" is on, before the pumps and the routing; after the routing,
// with the flood map wanted, it calls `update_maximum_values` on the depths.
#pragma once

namespace zavro {

struct boundary_state;
struct overland_boundary_record;

// ---- the step on the boundary state -------------------------------------------------
// Lists the cells of types 1 to 7 and those of types 3 to 5, in cell order,
// from `boundary_type`: the boundary step visits only these cells. The two
// per-cell values, `boundary_value` and `boundary_input`, then move to the
// positions of their cells in the list (1..count), the only cells that have
// one. The set-up calls it once the types and values are read; the step
// lists them itself when no list was made.
void list_overland_boundary_cells(boundary_state& state);

// Sets the boundary value in force of every listed cell for `current_time`
// (Julian days).
void set_overland_boundary_values(boundary_state& state, double current_time);

// maxima[i] = max(maxima[i], values[i]) for i = 1..n (1-based arrays).
void update_maximum_values(const double* values, double* maxima, int n);

// ---- kernels over plain arrays -----------------------------------------------------
// Arrays are 1-based by cell (lakes by lake number).

// boundary_value[i] for cells 1..n: for types 1 and 2 boundary_input[i] when
// `first_call` is set (kept otherwise); for types 3 to 5 the value at
// `current_time` (Julian days) of the series that the time-series index maps
// boundary_input[i] (truncated) to; 0 for every other type. Parallel over cells.
// When `cells` is given, only the `count` cells it lists are set.
// A series that cannot be read gives 0; the lowest such cell's look-up is
// then reported once, after the loop, and stops the run.
void set_overland_boundary_values(int n, const double* boundary_input, const int* boundary_type,
                                  double* boundary_value, double current_time, bool first_call,
                                  const int* cells = nullptr, int count = 0);

// The cells and lakes one boundary step works on.
struct overland_boundary_cells {
    int num_cells = 0;
    double gridsize = 0;                      // cell side, m
    double* overland_depth = nullptr;         // m
    const double* elevation = nullptr;        // ground, m
    const double* dist_rough = nullptr;       // base Manning n
    const double* roughness_exp = nullptr;    // depth coefficient of the roughness, 1/m; null: constant roughness
    const int* abovecon = nullptr;            // neighbours, 0 none
    const int* rightcon = nullptr;
    const int* belowcon = nullptr;
    const int* leftcon = nullptr;
    const int* boundary_type = nullptr;
    const double* boundary_value = nullptr;   // value in force, by cell (or by visit: `values_by_visit`)
    const overland_boundary_record* records = nullptr;  // rating curves, records 0..record_count - 1
    int record_count = 0;
    int* face_dir = nullptr;                  // work entries 1..4
    double* face_head = nullptr;              // work entries 1..4, m
    // The cells to visit, in cell order (types 1 to 7 suffice); null: every cell.
    const int* boundary_cells = nullptr;
    int boundary_cell_count = 0;
    // 1: `boundary_value` holds the value of the v-th listed cell at v, as
    // the run keeps it; 0: at the cell's number.
    int values_by_visit = 0;
    // Channel-network lakes: used only when chan_lakes_on is set and every array is given.
    int chan_lakes_on = 0;
    int num_lakes = 0;
    const int* lake_mask = nullptr;           // lake of the cell, 0 none
    const double* lake_elev = nullptr;        // water surface of each lake, m
    double* lake_volume = nullptr;            // m3
    double* lake_in_dv = nullptr;             // volume brought into each lake this step, m3
    double* lake_out_dv = nullptr;            // volume taken out of each lake this step, m3
};

// The six boundary totals one step adds to, m3.
struct overland_boundary_totals {
    double volume_lost_to_specified_slope_boundary = 0;
    double volume_gained_from_specified_head_boundary = 0;
    double volume_lost_to_specified_head_boundary = 0;
    double volume_gained_from_specified_discharge_boundary = 0;
    double volume_lost_from_specified_discharge_boundary = 0;
    double volume_of_specified_discharge_boundary_unmet = 0;
};

// Applies the condition of every cell over `dt_seconds`, in cell order, and
// adds the step's volumes to `totals`. `first_call` fills the type-2 cells.
// The depth-dependent roughness of a specified-slope cell is that of its
// depth at the start of the step (no other cell's condition changes it).
// Stops after a rating-curve look-up that stopped the run.
void apply_overland_boundaries(const overland_boundary_cells& cells, double dt_seconds, bool first_call,
                               overland_boundary_totals& totals);

}  // namespace zavro
