// The hourly hydrometeorological record that every weather reader fills, the
// memory that repairs its missing values, and the temperature-by-elevation
// step that the station formats share.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/base/one_based.hpp"

namespace zavro {

// A date of the weather data: year, month, day and hour (0..23, 24 as read).
struct hmet_date {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    bool operator==(const hmet_date&) const = default;
};

// Air temperature change per 1000 m of rise without a lapse-rate card, deg C:
// negative, so that the air is cooler aloft.
inline constexpr double default_hmet_lapse_rate = -5.0;

// Marks a gridded cell value that the grid does not give (at or below -9990).
inline constexpr double hmet_missing_value = -9999.0;
// Values at or below this are missing, never weather.
inline constexpr double hmet_missing_limit = -9990.0;

// The weather of one hour and the counters of the reading protocol.
struct hmet_record {
    double hmet_direct_radiation = 0;   // direct radiation, W/m2
    double hmet_global_radiation = 0;   // global radiation, W/m2
    double hmet_cloud_cover = 0;        // cloud cover, tenths (0 to 10)
    double hmet_air_temperature = 0;    // air temperature, deg C
    double hmet_relative_humidity = 0;  // relative humidity, percent
    double hmet_pressure = 0;           // barometric pressure, mbar
    double hmet_wind_speed = 0;         // wind speed, m/s
    hmet_date hmet_start_date;          // counting pass: first record; then the date of the record read
    hmet_date hmet_end_date;            // last record found by the counting pass
    int hmet_record_count = 0;          // records found by the counting pass
    int hmet_call_count = 1;            // 1 counting pass, 2 first record, 3, ... (the caller adds 1 per call)
    int hmet_repaired_points = 0;       // missing values replaced so far in the run

    std::string hmet_station_name;        // SAMSON station name (22 characters)
    double hmet_station_latitude = 0;     // SAMSON station latitude, degrees
    double hmet_station_longitude = 0;    // SAMSON station longitude, degrees

    // Temperature by elevation.
    int hmet_orog_gages_given = 0;        // per-cell air temperature corrected for elevation
    int orog_gages_file_given = 0;        // a second-gage temperature file is read in step
    double orog_gage1_elevation = 0;      // main gage elevation, m (orographic file header)
    double orog_gage2_elevation = 0;      // second gage elevation, m (orographic file header)
    double hmet_lapse_rate = default_hmet_lapse_rate;        // temperature change per 1000 m of rise, deg C (cooler aloft)
    double hmet_elev_gage = 0;            // gage elevation of the fixed lapse rate, m
    // Air temperature of the last 24 hours, deg C, newest first: [0] main gage, [1] second gage.
    std::array<std::array<double, 24>, 2> hmet_temperature_history{};

    // Per-cell weather (1..num_cells); the gridded format fills them all, the
    // station formats only the air temperature and only with elevation correction.
    vec1 hmet_cell_direct_radiation;    // W/m2
    vec1 hmet_cell_global_radiation;    // W/m2
    vec1 hmet_cell_cloud_cover;         // tenths
    vec1 hmet_cell_air_temperature;     // deg C
    vec1 hmet_cell_relative_humidity;   // percent
    vec1 hmet_cell_pressure;            // mbar
    vec1 hmet_cell_wind_speed;          // m/s
};

// The watershed as the readers see it: cells numbered row by row over the
// positions whose mask is not 0.
struct hmet_watershed {
    int map_rows = 0;
    int map_cols = 0;
    int num_cells = 0;
    double west = 0;                    // x of the map's west edge, m
    double north = 0;                   // y of the map's north edge, m
    double gridsize = 0;                // cell edge length, map units (m; ft with UNITS)
    const imatrix1* mask = nullptr;     // [row][col], 0 outside the watershed
    const vec1* elevation = nullptr;    // per cell, m
};

// The quantities of the record that a repair can replace.
enum class hmet_quantity { direct_radiation, global_radiation, cloud_cover, air_temperature, relative_humidity,
                           pressure, wind_speed };
inline constexpr int hmet_quantity_count = 7;

// Last valid values of one run's weather, in the record's units. Radiation,
// temperature and humidity keep one value per hour of day (0..24), the other
// quantities one value. A quantity with no valid value yet is repaired by a
// physical default with a warning, never by 0 (a pressure of 0 breaks the
// energy balance).
class hmet_repair_memory {
public:
    // `value` when it is not missing (it becomes the last valid value of its
    // slot); else the repaired value, counted in `repaired`. `file` and `line`
    // name the place for the warning of a default, and for the refusal of a
    // value outside the range any weather has (the run then stops at the
    // driver's next check).
    double take(hmet_quantity q, int hour, double value, bool missing, int& repaired, std::string_view file,
                int line);
    // The value used when a quantity has no valid value yet.
    static double physical_default(hmet_quantity q);

private:
    static bool per_hour(hmet_quantity q);
    std::array<std::array<double, 25>, hmet_quantity_count> last_{};
    std::array<std::array<bool, 25>, hmet_quantity_count> valid_{};
    std::array<bool, hmet_quantity_count> warned_{};
};

// Moves hour 24 to hour 0 of the next day, through month and year ends
// (February has 29 days when year - 1900 is divisible by 4). A month outside
// 1..12 cannot be rolled: the date is left as read and false returned.
bool roll_hmet_date(hmet_date& date);

// Shifts the 24-hour temperature history and, with elevation correction,
// fills the per-cell air temperature from the record's temperature. `second`
// is the second gage's temperature of the hour (orographic file only).
void apply_station_temperature(hmet_record& record, const hmet_watershed& shed, double second);

}  // namespace zavro
