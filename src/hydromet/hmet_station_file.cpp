// The hourly station file: one line of eleven numbers per hour,
// Yr Mo Day Hr Press(inHg) RelHum(%) SkyCover(%) Wind(knots) Temp(F) DirectRad GlobalRad(W/m2).
#include <cstdio>
#include <string>

#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/line_reader.hpp"
#include "hydromet/hmet_reader.hpp"

namespace zavro {

namespace {

constexpr const char* station_line_format = "%d %d %d %d %lf %d %d %d %d %lf %lf";

struct station_line {
    hmet_date date;
    double pressure = 0;
    int humidity = 0, sky = 0, wind = 0, temperature = 0;
    double direct = 0, global = 0;
};

int parse_station_line(const std::string& text, station_line& s) {
    return std::sscanf(text.c_str(), station_line_format, &s.date.year, &s.date.month, &s.date.day, &s.date.hour,
                       &s.pressure, &s.humidity, &s.sky, &s.wind, &s.temperature, &s.direct, &s.global);
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

int count_station_file(hmet_reader& reader, hmet_record& record) {
    std::string text;
    int lines = 0;
    reader.line = 0;
    while (read_line(reader.hmet_file, text) == 1) {
        ++reader.line;
        if (blank(text)) continue;
        station_line s;
        const int items = parse_station_line(text, s);
        if (items != 11) {
            fail_with_message(format_text(
                "Error: Problem encountered in hmet_TAV file, line %d, near parameter %d\n\n"
                "Make sure your file is in the correct format, including making sure\n"
                "all input data are listed as floats or ints as specified in the following\nformat table:\n"
                " Format:\n1   2   3   4    5     6           7        8         9    10        11  \n"
                "Yr  Mo  Day Hr  Press. RelHumidity SkyCover WindSpeed Temp DirectRad GlobalRad\n"
                "int int int int float  int         int      int       int  float     float\n\n",
                reader.line, (items < 0 ? 0 : items) + 1));
            return -1;
        }
        if (lines == 0) record.hmet_start_date = s.date;
        record.hmet_end_date = s.date;
        ++lines;
    }
    if (reader.optimizer_quiet == 0)
        print_out("End of hmet_TAV file encountered after %d lines\n", lines);
    record.hmet_record_count = lines;
    std::rewind(reader.hmet_file.file);
    reader.line = 0;
    return 0;
}

int read_station_record(hmet_reader& reader, hmet_record& record) {
    std::string text;
    station_line s;
    for (;;) {
        if (read_line(reader.hmet_file, text) != 1) return -1;
        ++reader.line;
        if (!blank(text)) break;
    }
    if (parse_station_line(text, s) != 11) {
        // The counting pass checked every line; a file changed since then ends the data here.
        store_error(208, "eleven numbers", reader.hmet_file.name, reader.line);
        return -1;
    }
    const int h = s.date.hour;
    const std::string& file = reader.hmet_file.name;
    const int at = reader.line;
    int& repaired = record.hmet_repaired_points;
    hmet_repair_memory& memory = reader.repair;
    record.hmet_direct_radiation =
        memory.take(hmet_quantity::direct_radiation, h, s.direct, s.direct > 9999.9, repaired, file, at);
    record.hmet_global_radiation =
        memory.take(hmet_quantity::global_radiation, h, s.global, s.global > 9999.9, repaired, file, at);
    record.hmet_pressure = memory.take(hmet_quantity::pressure, h, s.pressure * 1013.25 / 29.92,
                                       s.pressure == 999.0, repaired, file, at);
    record.hmet_relative_humidity =
        memory.take(hmet_quantity::relative_humidity, h, s.humidity, s.humidity == 999, repaired, file, at);
    record.hmet_cloud_cover = memory.take(hmet_quantity::cloud_cover, h, s.sky / 10.0, s.sky == 999, repaired, file, at);
    record.hmet_wind_speed =
        memory.take(hmet_quantity::wind_speed, h, s.wind * 0.514444, s.wind == 999, repaired, file, at);
    record.hmet_air_temperature = memory.take(hmet_quantity::air_temperature, h,
                                              (s.temperature - 32) * 0.5555555555555556, s.temperature == 999,
                                              repaired, file, at);
    record.hmet_start_date = s.date;
    return 11;
}

}  // namespace zavro
