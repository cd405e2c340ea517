// SAMSON hourly files: a station header line, a heading line, then one
// fixed-column line per hour with every element (columns counted from 0).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"
#include "hydromet/hmet_reader.hpp"

namespace zavro {

namespace {

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The number in columns first..last of `text`; false when they hold none.
bool column_double(const std::string& text, std::size_t first, std::size_t last, double& value) {
    if (text.size() <= first) return false;
    const std::string field = text.substr(first, last - first + 1);
    return leading_double(field, value);
}

bool column_int(const std::string& text, std::size_t first, std::size_t last, int& value) {
    if (text.size() <= first) return false;
    return leading_int(text.substr(first, last - first + 1), value);
}

bool samson_date(const std::string& text, hmet_date& date) {
    if (!column_int(text, 1, 2, date.year) || !column_int(text, 4, 5, date.month) ||
        !column_int(text, 7, 8, date.day) || !column_int(text, 10, 11, date.hour))
        return false;
    if (date.year < 100) date.year += 1900;
    return true;
}

// Rolls hour 24; a month that is not a month is warned about and left alone.
void roll_or_warn(hmet_date& date, const std::string& file, int line) {
    if (!roll_hmet_date(date)) raise_error(204, {}, file, line, date.month);
}

}  // namespace

int count_samson(hmet_reader& reader, hmet_record& record) {
    std::string text;
    reader.line = 0;
    for (int i = 0; i < 2 && read_line(reader.hmet_file, text) == 1; ++i) {
        ++reader.line;
        if (i == 0) {
            record.hmet_station_name = text.size() > 7 ? text.substr(7, 22) : std::string();
            double deg = 0, min = 0;
            if (column_double(text, 39, 40, deg) && column_double(text, 42, 43, min))
                record.hmet_station_latitude = deg + min / 60.0;
            if (column_double(text, 47, 49, deg) && column_double(text, 51, 52, min))
                record.hmet_station_longitude = deg + min / 60.0;
        }
    }
    // Every data line is a record, whether or not the file ends with a line break.
    int records = 0;
    while (read_line(reader.hmet_file, text) == 1) {
        ++reader.line;
        if (blank(text)) continue;
        hmet_date date;
        if (!samson_date(text, date)) {
            store_error(208, "date columns 1-11", reader.hmet_file.name, reader.line);
            return -1;
        }
        roll_or_warn(date, reader.hmet_file.name, reader.line);
        if (records == 0) record.hmet_start_date = date;
        record.hmet_end_date = date;
        ++records;
    }
    reader.samson_data_lines = records;
    reader.samson_records_read = 0;
    reader.samson_header_pending = true;
    record.hmet_record_count = records;
    std::rewind(reader.hmet_file.file);
    reader.line = 0;
    return 0;
}

int read_samson_record(hmet_reader& reader, hmet_record& record) {
    std::string text;
    if (reader.samson_header_pending) {
        for (int i = 0; i < 2 && read_line(reader.hmet_file, text) == 1; ++i) ++reader.line;
        reader.samson_header_pending = false;
    }
    if (reader.samson_records_read >= reader.samson_data_lines) return -1;
    for (;;) {
        if (read_line(reader.hmet_file, text) != 1) return -1;
        ++reader.line;
        if (!blank(text)) break;
    }
    ++reader.samson_records_read;

    const std::string& file = reader.hmet_file.name;
    const int at = reader.line;
    hmet_date date;
    if (!samson_date(text, date)) {
        store_error(208, "date columns 1-11", file, at);
        return -1;
    }
    roll_or_warn(date, file, at);
    const int h = date.hour;

    // A field left blank is missing, as its missing code would be.
    int direct = 9999, global = 9999, sky = 99, humidity = 999, pressure = 9999;
    double temperature = 999.9, wind = 99;
    column_int(text, 33, 36, direct);
    column_int(text, 41, 44, global);
    column_int(text, 49, 50, sky);
    column_double(text, 55, 59, temperature);
    column_int(text, 67, 69, humidity);
    column_int(text, 71, 74, pressure);
    column_double(text, 79, 84, wind);

    int& repaired = record.hmet_repaired_points;
    hmet_repair_memory& memory = reader.repair;
    const int wind_whole = static_cast<int>(wind);
    record.hmet_direct_radiation =
        memory.take(hmet_quantity::direct_radiation, h, direct, direct == 9999, repaired, file, at);
    record.hmet_global_radiation =
        memory.take(hmet_quantity::global_radiation, h, global, global == 9999, repaired, file, at);
    record.hmet_cloud_cover = memory.take(hmet_quantity::cloud_cover, h, sky, sky == 99, repaired, file, at);
    record.hmet_air_temperature = memory.take(hmet_quantity::air_temperature, h, temperature,
                                              std::lround(10 * temperature) == 9999, repaired, file, at);
    record.hmet_relative_humidity =
        memory.take(hmet_quantity::relative_humidity, h, humidity, humidity == 999, repaired, file, at);
    record.hmet_pressure = memory.take(hmet_quantity::pressure, h, pressure, pressure == 9999, repaired, file, at);
    record.hmet_wind_speed = memory.take(hmet_quantity::wind_speed, h, wind, wind_whole == 99 || wind_whole == 9999,
                                         repaired, file, at);
    record.hmet_start_date = date;
    return 1;
}

}  // namespace zavro
