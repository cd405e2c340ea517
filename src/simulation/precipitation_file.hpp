// The precipitation file (rain-gage records or a list of radar grid files,
// one or more storm events) and the radar grids of rain rates.
#pragma once

#include <string>

#include "core/base/julian_date.hpp"
#include "core/base/one_based.hpp"
#include "core/state/precipitation_state.hpp"

namespace zavro {

class file_handle;

// Results of `read_precip_file`.
inline constexpr int precip_event_read = 1;     // an event was read into the buffers
inline constexpr int precip_no_event = 0;       // end of the file, or a format error already reported
inline constexpr int precip_event_broken = -1;  // the file ends inside an event, or a gage value is unreadable

// Julian date, days, of a record time.
inline double record_julian(const date_time_record& t) {
    return julian_date(t.year, t.month, t.day, t.hour, t.minute, 0.0);
}

// Reads the next event from the current position of the open precipitation
// file into the event buffers of `p` (gage count, record count, type flags,
// gage coordinates, values, record times, radar grid file names and, for a
// radar-file event, the radar header of its first grid). A format error
// prints its lines, stores code 4000 and reports it, and gives
// `precip_no_event`; a broken event gives `precip_event_broken` without a
// code (the caller prints its own lines and stops).
int read_precip_file(file_handle& file, precipitation_state& p);

// Reads the six header lines of a radar grid file into `grid`, and makes
// `precip_data` anew when the radar grid changes size. 0, or -1 when the file
// cannot be opened or its header cannot be read.
int read_radar_header(radar_grid_record& grid, const std::string& path);

// Maps every active cell of `mask` (1-based rows x cols of the watershed grid,
// the cell numbers) onto the radar grid of the file `path`: fills
// `zavro_to_precip`. 0; -1 after a printed message when the header cannot be
// read or the radar values were never made; -2 after storing code 102 (fatal)
// when a cell lies outside the radar grid.
int map_cells_to_radar(const std::string& path, radar_grid_record& grid, const imatrix1& mask);

// Reads one radar grid of rain rates into `precip_data`, mm/h: values within
// 0.01 of the no-data value and values not above 0 become 0; inches per hour
// are turned into millimetres unless `millimetres` is set; values above 100
// are cut to 100 with a warning. 0, or -1 after a message naming the file
// when it cannot be opened, does not match the radar grid or holds a value
// that cannot be read (`precip_data` is then left as it was).
int read_radar_grid(const std::string& path, radar_grid_record& grid, bool millimetres);

// Copies the radar rate of every cell 1..num_cells into `rain_rate` (mm/h,
// 1-based). False after a message when a cell's radar index lies outside the grid.
bool apply_radar_precip(const radar_grid_record& grid, double* rain_rate);

// Adds `weight` x the radar rate of every cell to `rain_rate` (mm/h,
// 1-based): the share of a grid in the mean rate of a step that takes in
// more than one radar period. False after a message when a cell's radar
// index lies outside the grid.
bool add_radar_precip(const radar_grid_record& grid, double* rain_rate, double weight);

}  // namespace zavro
