// The hourly weather step of long-term runs and its pieces.
#pragma once

#include "core/state/stored_water.hpp"  // snow_water_volume, take_direct_evaporation
#include "hydromet/hmet_reader.hpp"
#include "hydromet/hmet_record.hpp"

namespace zavro {

struct run_state;

// The weather schedule's next time once the data have run out while the last
// storm still runs: the hourly processes are never due again, and the end
// test ends the run with them.
inline constexpr double hmet_data_exhausted = -10.0;

// A run that starts at its START_DATE skips the weather hours before it:
// reads records one after another (adding 1 to the record's call counter per
// read) until one dated no earlier than t - tolerance (Julian days) has been
// read. Returns that read's result, or -1 when the data end first or a read
// stores an error. The caller keeps the done-flag in its run's state
// (`hmet_catch_up_done`), so every run of a batch catches up for itself.
int catch_up_hmet_data(hmet_reader& reader, hmet_record& record, const hmet_watershed& shed, double t,
                       double tolerance);

// The watershed of a run as the weather readers see it.
hmet_watershed hmet_watershed_of(const run_state& s);

// Fills the snow step's weather (`s.snow.weather`) from the hour's record:
// the run's air temperature, the station's wind, humidity and pressure, the
// record's date, and each cell's air temperature with gridded or orographic
// weather; with `gridded_extras` also each cell's gridded wind, humidity and
// pressure.
void set_snow_weather(run_state& s, bool gridded_extras);

// Opens the run's weather data before the clock starts: takes over the files
// the set-up opened, reads the orographic header, counts the records (their
// first and last dates become `hmet_first_date` and `hmet_last_date`, an hour
// 24 rolled to hour 0 of the next day) and reads the first hour. False after a
// coded error.
bool start_hmet_data(run_state& s);

// Potential and actual evapotranspiration of every cell for the current
// weather hour (`run_state::hmet`, the clock's date and hour). Returns the
// hour's air temperature in deg C. On the first call of a run the ground
// temperatures start from the air temperature.
double evapo_trans(run_state& s);

// Updates `cfgi` of every cell that is not in a lake from the day's mean
// temperature of the 24-hour history (with elevation correction when
// orographic temperatures are used), or from the cell's gridded temperature.
void update_frozen_ground_index(run_state& s);

// One snow step of `seconds` over all cells. Returns 1 when a processed cell
// still holds snow or routed melt, else 0.
int snow_accumulation_melt(run_state& s, double seconds);

}  // namespace zavro
