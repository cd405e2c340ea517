// The overland boundary conditions of a run: cell types, values and totals.
//
// The OVERLAND_BOUNDARY table gives each cell two values. The first,
// truncated, is the cell's boundary type; it also stands in `boundary_value`
// until the first overland step replaces it with the value in force. The
// second stays in `boundary_input`: a slope (type 1), a water-surface
// elevation (type 2), a time-series identifier (types 3 to 5) or a rating
// curve identifier (types 6 and 7).
//
// The head-boundary loss total, `volume_lost_to_specified_head_boundary` (m3),
// is kept by the precipitation state, whose rain step books into it as well.
#pragma once

#include <array>
#include <vector>

#include "core/base/one_based.hpp"

namespace zavro {

// Boundary types of `boundary_type`; any other code is no condition.
namespace overland_boundary_types {
enum overland_boundary_type : int {
    specified_slope = 1,        // normal-depth outflow over the watershed's edge
    constant_head = 2,          // water-surface elevation held fixed (filled at the first step)
    head_series = 3,            // water-surface elevation from a time series
    discharge_series_cfs = 4,   // discharge from a time series, ft3/s, positive into the cell
    discharge_series_cms = 5,   // discharge from a time series, m3/s, positive into the cell
    rating_exchange = 6,        // two-way exchange with type-99 neighbours by a rating curve of the head difference
    rating_outflow = 7,         // one-way outflow into type-99 neighbours by a rating curve of the cell's depth
    nested_model_head = 9,      // depth received from a parent model
    rating_receiver = 99,       // receives the exchange of a type-6 or type-7 neighbour
};
}  // namespace overland_boundary_types
using overland_boundary_types::overland_boundary_type;

struct elevation_series;

// The part of an overland boundary cell's record that the rating-curve table
// sets; the boundary routines own the rest.
struct overland_boundary_record {
    const elevation_series* rating_curve = nullptr;  // stage-discharge curve of a cell of type 6 or 7
};

struct boundary_state {
    // ---- made by the set-up when "ov_boundary" is on
    ivec1 boundary_type;            // boundary type of the cell, 0 none (per cell, 1..num_cells)
    // The two values, per cell while the set-up reads the table, then at the
    // positions of `boundary_cells` (1..count): only those cells have one.
    vec1 boundary_value;            // value in force this step: slope m/m, elevation m, discharge ft3/s or m3/s
    vec1 boundary_input;            // second table value: slope, elevation m, or a series/curve identifier
    // Records 0..num_cells (record 0 unused): the rating curve of every cell of
    // type 6 or 7; empty when no cell has a type above 5 other than 99.
    std::vector<overland_boundary_record> ov_boundary_records;

    // ---- work entries 1..4 for the faces (above, right, below, left) of a type-6 cell
    std::array<int, 5> face_dir = {};      // 1 outflow, -1 inflow, 0 no exchange
    std::array<double, 5> face_head = {};  // own water surface minus the neighbour's, m

    // ---- the cells the boundary step visits, in cell order (built at set-up) ------
    std::vector<int> boundary_cells;         // cells of types 1 to 7: the only ones with an action and a value
    std::vector<int> boundary_series_cells;  // cells of types 3 to 5: their values follow a series
    int boundary_cells_listed = 0;           // 1 once the two lists match `boundary_type`

    // ---- working state of the overland boundary step -------------------------------
    int boundary_values_taken = 0;  // 1 once the run's type-1 and type-2 values were taken
    int boundary_heads_filled = 0;  // 1 once the run's type-2 cells were filled

    // ---- run totals, m3 ----------------------------------------------------------
    double volume_lost_to_specified_slope_boundary = 0;          // normal-depth outflow (type 1)
    double volume_gained_from_specified_head_boundary = 0;       // water the head cells gave (types 3, 9)
    double volume_gained_from_specified_discharge_boundary = 0;  // inflow of types 4, 5 and the type-2 fill
    double volume_lost_from_specified_discharge_boundary = 0;    // withdrawals of types 4, 5 (and a type-2 drain)
    double volume_of_specified_discharge_boundary_unmet = 0;     // withdrawals that found no water
};

}  // namespace zavro
