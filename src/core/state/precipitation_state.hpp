// Precipitation input of a run: the event buffers of the precipitation file,
// the gages and radar grids, the rain periods of the current event and the
// totals of the rain put onto the surface.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/base/checked_containers.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

// Date-time records of one event (slot 0 unused): at most 99,999 records.
inline constexpr int max_precip_times = 100000;
// Radar grid files of one event: record l names its grid in row l - 1.
inline constexpr int max_radar_records = 2000;
// Longest radar grid file name, characters.
inline constexpr std::size_t max_radar_name_length = 150;
// Gages of one event. Networks of a few hundred gages serve the largest
// watersheds and national networks hold a few thousand; every gage costs
// cells x gages work per rain period in the inverse-distance rule, so ten
// thousand is far above any real input while a count read in error (a date
// or an easting in its place) is refused before anything is made for it.
inline constexpr int max_gages = 10000;
// Values of one event's table (gages x records): 400 MB of doubles, room
// for hourly records of 1,000 gages over five years.
inline constexpr long long max_precip_values = 50000000;
// Highest rain intensity accepted from a precipitation file or radar grid,
// mm/h. The heaviest rain ever measured, 31 mm in one minute, is about
// 1,900 mm/h; a rate above this bound is an error of the input (a wrong
// unit, a missing decimal point, a no-data value not declared as such).
inline constexpr double max_rain_rate_mm_h = 2000.0;
// Longest event title kept, characters (the rest of the EVENT line is cut).
inline constexpr std::size_t max_event_title_length = 254;
// Entries of the optimisation peak and volume tables (hydrograph locations 1..100).
inline constexpr int optimize_table_size = 101;

struct date_time_record {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};

struct precip_time_table {
    int count = 0;                                                // records in use
    std::array<date_time_record, max_precip_times> records = {};  // time of record i in slot i
};

// The radar grid of a run and the mapping of every watershed cell onto it.
struct radar_grid_record {
    // ---- the watershed grid (copied at set-up) ----------------------------------
    int grid_cols = 0, grid_rows = 0;   // watershed grid size
    double grid_west = 0;               // west edge of the watershed grid, map units (m)
    double grid_north = 0;              // north edge of the watershed grid, map units (m)
    double grid_cell_size = 0;          // watershed cell edge, map units (m)
    int num_cells = 0;                  // active watershed cells
    // ---- the radar grid (from the header of its files) -----------------------------
    int radar_cols = 0, radar_rows = 0; // radar grid size
    double lower_left_x = 0;            // map units (m)
    double lower_left_y = 0;            // map units (m)
    double radar_cell_size = 0;         // radar cell edge, map units (m)
    double no_data = 0;                 // no-data value of the radar files
    double left_edge = 0;               // = lower_left_x, map units (m)
    double top_edge = 0;                // = radar_rows x radar_cell_size + lower_left_y, map units (m)
    ivec1 zavro_to_precip;              // per watershed cell: 0-based radar index row x radar_cols + col
    std::vector<double> precip_data;    // radar rain rates, mm/h, row-major from the top row
    std::vector<double> precip_read_buffer;  // a grid being read, swapped with `precip_data` once complete
};

struct precipitation_state {
    // ---- the precipitation file's event buffers (refilled per event) ------------
    int gage_count = 0;                 // NRGAG of the event; 1 for a radar event
    int record_count = 0;               // NRPDS of the event (one more for a RATES event once started);
                                        // the number of rain steps of a uniform storm
    int radar_flag = 0;                 // 1 RADAR records; 2 once a radar-file event is complete
    int gages_flag = 0;                 // 1 for GAGES records (depth per period, mm)
    int rates_flag = 0;                 // 1 for RATES records (intensity, mm/h)
    int accum_flag = 0;                 // 1 for ACCUM records (accumulated depth, mm)
    std::vector<double> gage_x;         // gage easting 1..gage_count, map units (m)
    std::vector<double> gage_y;         // gage northing 1..gage_count, map units (m)
    bool far_gage_warned = false;       // the run has said once that a gage lies far off its grid
    array2d<double> precip_values;      // row gage j, column record i: mm, mm/h once converted to rates
    precip_time_table precip_times;     // record times of the event
    std::vector<std::string> radar_filenames;  // grid file of record l in row l - 1; empty until a radar event
    radar_grid_record radar_grid;       // the radar grid of the run
    std::string event_title;            // rest of the EVENT line, at most 254 characters
    int event_cards_read = 0;           // EVENT cards the reader has found in this run
    int precip_line = 1;                // line of the precipitation file the reader stands on
    std::string precip_broken_at;       // where an event that the file cut short ended (file, line, event)

    // ---- events of the run ---------------------------------------------------------
    int event_count = 0;                // events the run simulates
    int finished_event_count = 0;       // events closed so far
    date_time_record event_start_date;  // first record of the event last read (year 1000: no further event)
    int first_event_read = 1;           // the next event read is the first of the run
    date_time_record hmet_first_date;   // first hydrometeorological record (minute unused)
    date_time_record hmet_last_date;    // last hydrometeorological record (minute unused)

    // ---- rain periods of the current event ---------------------------------------------
    int rain_period = 0;                // index of the next rain period of the event
    double rain_period_next = 0;        // when the next period begins, Julian days
    std::vector<double> record_offset_s;  // per record 1..count of the event: seconds after record 1
    int rates_period = 0;               // the rain period whose rates the cells hold whole; 0 none or a blend
    int uniform_rate_held = 0;          // 1 while every cell's `rain_rate` holds `uniform_rate` to the bit, as the
                                        // uniform storm wrote it; any other writer of `rain_rate` clears it
    double uniform_rate = 0;            // the rate the uniform storm last wrote onto every cell, mm/h
    int radar_period_loaded = 0;        // the rain period whose grid `radar_grid.precip_data` holds; 0 none
    ivec1 nearest;                      // per cell: number of the nearest gage (Thiessen)
    int rain_rates_unchecked = 1;       // 1 once `rain_rate` was written and not yet searched for a negative rate

    // ---- rain put onto the surface ----------------------------------------------------
    double total_amount_of_precip = 0;            // rain of the run reaching cells and channel lakes, m3
    double volume_precip_to_lake = 0;             // rain of the event on channel lakes, m3
    double volume_precip_to_lakes = 0;            // rain of the run on channel lakes, m3
    double volume_of_flow_into_lakes = 0;         // inflow into channel lakes, m3
    double volume_of_flow_into_overland_lakes = 0;  // rain on overland lakes, m3
    double volume_lost_to_specified_head_boundary = 0;  // rain leaving at specified-head cells, m3
    double event_rain_volume_sum = 0;   // sum of the rates applied since the event start, mm/h
                                        // (started at the initial surface volume, m3, when water lies there)
    int rain_timesteps = 0;             // steps of the event with rain
    double time_of_first_rain = 0;      // elapsed time of the event's first rain, minutes
    int first_rain = 0;                 // set at the event start: the first rain is still to be noted

    // ---- optimisation output ----------------------------------------------------------
    file_handle optimize_file;          // one line per event: event, peak, volume
    std::vector<double> optimize_peaks;    // peak discharge per hydrograph location 1..100, m3/s
    std::vector<double> optimize_volumes;  // discharge volume per hydrograph location 1..100, m3
    file_handle qob_summary_file;       // "exchange/QOB_PRECIP.SUM"
};

}  // namespace zavro
