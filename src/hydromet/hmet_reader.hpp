// The one reader of hourly weather for long-term runs. The run owns an
// `hmet_reader` (its files, its repair memory and the position of each
// format), so two runs in one process never share what they have read.
//
// Protocol: the caller sets `hmet_call_count` to 1 and `hmet_repaired_points`
// to 0, reads the orographic header when a second-gage file is given, then
// calls `read_hmet_data` once (the counting pass, which rewinds the file) and
// once per weather hour after that, adding 1 to `hmet_call_count` after every
// call. A record read returns -1 at the end of the data; a format error stores
// its code in `error_state` (the caller's check after the step stops the run)
// and also returns -1 (counting pass of the station and gridded formats, every
// record read) or 1 (counting pass of the Surface Airways format, reported).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/base/file_handle.hpp"
#include "hydromet/hmet_record.hpp"

namespace zavro {

enum class hmet_format { none, station, gridded, surface_airways, samson };

// One day of a Surface Airways file: the value groups of each element line.
struct surface_airways_day {
    static constexpr int elements = 7;  // DR GR PR RH TM TS WI
    std::array<std::array<int, 24>, elements> value{};
    std::array<std::array<bool, 24>, elements> given{};  // the group exists on the element's line
    std::array<bool, elements> present{};                // the element has a line this day
    hmet_date date;                                      // the day (hour 0)
    int first_line = 0;                                  // file line of the day's first line
};

struct hmet_reader {
    hmet_format format = hmet_format::none;
    file_handle hmet_file;               // the file named by the weather card
    file_handle hmet_orog_gages_file;    // the second-gage temperature file, when given
    int optimizer_quiet = 0;             // 1 in a run of a parameter search: no counting report
    hmet_repair_memory repair;           // last valid values of this run

    int line = 0;                        // lines of `hmet_file` read so far

    // Orographic file.
    int orog_line = 0;                   // lines of the orographic file read so far
    double orog_temperature = 0;         // second gage's temperature of the last line read, deg C
    bool orog_ended = false;             // the file ended before the weather data (warned once)

    // Gridded format.
    std::vector<double> grid_values;     // one grid's values, reused hour after hour
    std::vector<int> cell_row;           // map row of each cell (1..num_cells)
    std::vector<int> cell_col;           // map column of each cell

    // Surface Airways format.
    surface_airways_day day;
    std::string held_line;               // first line of the next day, read ahead
    int held_line_number = 0;
    bool line_held = false;
    int hour_of_day = 0;                 // hour of the next record, 0..23
    bool day_loaded = false;
    int surface_airways_lines = 0;       // lines the counting pass took as data

    // SAMSON format: the reader's own count of data lines ends the file; the
    // hourly step's record counter is a separate field of the record.
    int samson_data_lines = 0;
    int samson_records_read = 0;
    bool samson_header_pending = false;
};

// Opens the weather file (and the second-gage file) of a run; false after a
// coded error naming the file.
bool open_hmet_input(hmet_reader& reader, hmet_format format, const std::string& path,
                     const std::string& orog_path = {});

// Reads the three header lines of the second-gage file into the gage elevations.
bool read_orographic_header(hmet_reader& reader, hmet_record& record);

int read_hmet_data(hmet_reader& reader, hmet_record& record, const hmet_watershed& shed);

// The formats' own passes, called by `read_hmet_data`.
int count_station_file(hmet_reader& reader, hmet_record& record);
int read_station_record(hmet_reader& reader, hmet_record& record);
int count_gridded_stamps(hmet_reader& reader, hmet_record& record);
int read_gridded_record(hmet_reader& reader, hmet_record& record, const hmet_watershed& shed);
int count_surface_airways(hmet_reader& reader, hmet_record& record);
int read_surface_airways_record(hmet_reader& reader, hmet_record& record);
int count_samson(hmet_reader& reader, hmet_record& record);
int read_samson_record(hmet_reader& reader, hmet_record& record);

// Prints when a watershed cell and the weather-grid cell it was mapped to lie
// more than 1.3 weather cells apart; returns the larger distance, m.
double check_hmet_grid_coordinates(int row, int col, double north, double west, double gridsize, double grid_x0,
                                   double grid_y0, double grid_cellsize, int grid_rows, int grid_col, int grid_row);

}  // namespace zavro
