// Preparation of the precipitation input before the time loop, the date
// check of gage events against the hydrometeorological data, and the two
// ways of turning gage rates into a rain rate per cell.
#pragma once

#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"
#include "core/state/precipitation_state.hpp"

namespace zavro {

// 1 when the event start lies within the hydrometeorological data (dates
// compared field by field from the year down to the hour), else 0 after
// printing why.
int check_gage_hmet_dates(const date_time_record& hmet_first, const date_time_record& hmet_last,
                          const date_time_record& event_start);

// Each active cell's nearest gage into `nearest` (1-based by cell): of equally
// near gages the lowest-numbered. A cell with no gage within 900,000 map
// units stops the run (code 4000, reported from inside the parallel loop one
// report at a time). `gage_x`, `gage_y` are 1-based; `mask` holds the cell
// numbers of rows x cols; `north`, `west` are the grid's edges, map units.
void find_neighbor(int gage_count, const imatrix1& mask, const double* gage_x, const double* gage_y, double north,
                   double west, int* nearest, double cell_size, int rows, int cols);

// Inverse-distance-squared rain rates of period `period` (mm/h) into
// `rain_rate` (1-based by cell); a gage nearer than one cell size to a cell
// centre gives that cell its own value.
void interpolate_gages_to_grid(double cell_size, int period, const imatrix1& mask, int gage_count,
                               const double* gage_x, const double* gage_y, double north, double west,
                               const array2d<double>& precip_values, double* rain_rate, int rows, int cols);

// Nearest-gage rain rates of period `period` (mm/h) for cells 1..num_cells.
void fetch_cell_rainfall(int period, int gage_count, const int* nearest, const array2d<double>& precip_values,
                         double* rain_rate, int num_cells);

}  // namespace zavro
