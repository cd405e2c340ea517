// The hourly hydrometeorological record that every weather reader fills, the memory that repairs its missing
// values, and the temperature-by-elevation step that the station formats share.
#include "hydromet/hmet_record.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/number_rules.hpp"

namespace zavro {

namespace {

const char* quantity_label(hmet_quantity q) {
    switch (q) {
        case hmet_quantity::direct_radiation: return "direct radiation (0 W/m2)";
        case hmet_quantity::global_radiation: return "global radiation (0 W/m2)";
        case hmet_quantity::cloud_cover: return "sky cover (0 tenths)";
        case hmet_quantity::air_temperature: return "air temperature (15 C)";
        case hmet_quantity::relative_humidity: return "relative humidity (50 percent)";
        case hmet_quantity::pressure: return "pressure (1013.25 mbar)";
        case hmet_quantity::wind_speed: return "wind speed (2 m/s)";
    }
    return "";
}

// The values a record can take, in its units: wider than any weather a
// station records (the pressure of the highest summits to the deepest lows,
// the coldest and hottest air on record, the strongest gusts), and the
// radiation up to the 9999.9 that marks the last value of the station file.
// A sky cover above 10 tenths runs: the evapotranspiration step takes it as
// 10 tenths and warns.
constexpr number_range quantity_range[hmet_quantity_count] = {
    {-100.0, 9999.9}, {-100.0, 9999.9}, {0.0, 100.0}, {-110.0, 70.0}, {0.0, 100.0}, {250.0, 1200.0}, {0.0, 110.0}};

constexpr const char* quantity_name[hmet_quantity_count] = {
    "the direct radiation (W/m2)", "the global radiation (W/m2)", "the sky cover (tenths)",
    "the air temperature (deg C)", "the relative humidity (percent)", "the pressure (mbar)",
    "the wind speed (m/s)"};

constexpr int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

bool hmet_repair_memory::per_hour(hmet_quantity q) {
    return q == hmet_quantity::direct_radiation || q == hmet_quantity::global_radiation ||
           q == hmet_quantity::air_temperature || q == hmet_quantity::relative_humidity;
}

// The standard atmosphere at sea level for pressure and temperature, a calm
// clear night for radiation and sky cover, 2 m/s for wind (the usual default
// of a missing wind record) and a middling humidity.
double hmet_repair_memory::physical_default(hmet_quantity q) {
    switch (q) {
        case hmet_quantity::direct_radiation: return 0.0;
        case hmet_quantity::global_radiation: return 0.0;
        case hmet_quantity::cloud_cover: return 0.0;
        case hmet_quantity::air_temperature: return 15.0;
        case hmet_quantity::relative_humidity: return 50.0;
        case hmet_quantity::pressure: return 1013.25;
        case hmet_quantity::wind_speed: return 2.0;
    }
    return 0.0;
}

double hmet_repair_memory::take(hmet_quantity q, int hour, double value, bool missing, int& repaired,
                                std::string_view file, int line) {
    const auto k = static_cast<std::size_t>(q);
    const auto slot = per_hour(q) ? static_cast<std::size_t>(std::clamp(hour, 0, 24)) : std::size_t{0};
    if (!missing) {
        // A value no weather has stops the run at the next check; the first is named.
        const number_range range = quantity_range[k];
        if (!(value >= range.low && value <= range.high) && error_state.code == 0)
            fail_with_message(number_refusal("the hourly weather file", file, line, quantity_name[k],
                                             format_text("%g", value),
                                             std::isfinite(value) ? number_fault::out_of_range
                                                                  : number_fault::not_finite,
                                             range));
        last_[k][slot] = value;
        valid_[k][slot] = true;
        return value;
    }
    ++repaired;
    if (valid_[k][slot]) return last_[k][slot];
    if (!warned_[k]) {
        warned_[k] = true;
        raise_error(200, quantity_label(q), file, line);
    }
    return physical_default(q);
}

bool roll_hmet_date(hmet_date& date) {
    if (date.hour != 24) return true;
    if (date.month < 1 || date.month > 12) return false;
    date.hour = 0;
    int days = month_days[date.month - 1];
    if (date.month == 2 && (date.year - 1900) % 4 == 0) days = 29;
    if (++date.day > days) {
        date.day = 1;
        if (++date.month > 12) {
            date.month = 1;
            ++date.year;
        }
    }
    return true;
}

void apply_station_temperature(hmet_record& record, const hmet_watershed& shed, double second) {
    const double t = record.hmet_air_temperature;
    auto& history = record.hmet_temperature_history;
    std::copy_backward(history[0].begin(), history[0].end() - 1, history[0].end());
    history[0][0] = t;
    if (record.hmet_orog_gages_given == 0) return;

    double lapse = record.hmet_lapse_rate;
    double reference = record.hmet_elev_gage;
    if (record.orog_gages_file_given != 0) {
        std::copy_backward(history[1].begin(), history[1].end() - 1, history[1].end());
        history[1][0] = second;
        const double rise = (record.orog_gage2_elevation - record.orog_gage1_elevation) / 1000.0;
        // Two gages at one elevation give no gradient (warned when the header was read).
        lapse = rise != 0.0 ? (second - t) / rise : 0.0;
        reference = record.orog_gage1_elevation;
    }
    if (shed.elevation == nullptr || shed.num_cells <= 0) return;
    if (record.hmet_cell_air_temperature.size() != shed.num_cells)
        record.hmet_cell_air_temperature = vec1::zeroed(shed.num_cells);
    const vec1& elevation = *shed.elevation;
    for (int c = 1; c <= shed.num_cells; ++c)
        record.hmet_cell_air_temperature[c] = (elevation[c] - reference) / 1000.0 * lapse + t;
}

}  // namespace zavro
