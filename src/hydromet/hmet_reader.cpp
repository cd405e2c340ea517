// The one reader of hourly weather for long-term runs.
#include "hydromet/hmet_reader.hpp"

#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"

namespace zavro {

namespace {

// One data line of the second-gage file, read before every record: the
// file advances in step with the weather file.
void read_orographic_line(hmet_reader& reader, hmet_date& date) {
    std::string text;
    while (read_line(reader.hmet_orog_gages_file, text) == 1) {
        ++reader.orog_line;
        double t = 0;
        const int n = std::sscanf(text.c_str(), "%d%d%d%d%lf", &date.year, &date.month, &date.day, &date.hour, &t);
        if (n == EOF) continue;  // a blank line
        if (n != 5) break;
        reader.orog_temperature = t;
        if (t < -998) std::printf("\nHave an Issue with the Orographic Temperature!!!");
        return;
    }
    // A file that ends (or stops holding data) before the weather data would
    // leave the last temperature in use without a word.
    if (!reader.orog_ended) {
        reader.orog_ended = true;
        raise_error(205, {}, reader.hmet_orog_gages_file.name, reader.orog_line);
    }
    date = {};
}

}  // namespace

bool open_hmet_input(hmet_reader& reader, hmet_format format, const std::string& path,
                     const std::string& orog_path) {
    reader.format = format;
    if (!reader.hmet_file.open(path, "r")) {
        store_error(4, "hydrometeorological", path);
        return false;
    }
    if (!orog_path.empty() && !reader.hmet_orog_gages_file.open(orog_path, "r")) {
        store_error(4, "orographic temperature", orog_path);
        return false;
    }
    return true;
}

bool read_orographic_header(hmet_reader& reader, hmet_record& record) {
    std::string lines[3];
    char label1[256], label2[256];
    bool ok = true;
    for (std::string& text : lines) {
        ok = ok && read_line(reader.hmet_orog_gages_file, text) == 1;
        if (ok) ++reader.orog_line;
    }
    ok = ok && std::sscanf(lines[1].c_str(), "%255s%lf%255s%lf", label1, &record.orog_gage1_elevation, label2,
                           &record.orog_gage2_elevation) == 4;
    if (!ok) {
        store_error(206, {}, reader.hmet_orog_gages_file.name, reader.orog_line);
        return false;
    }
    if (record.orog_gage1_elevation == record.orog_gage2_elevation)
        raise_error(207, format_text("%g", record.orog_gage1_elevation), reader.hmet_orog_gages_file.name);
    return true;
}

int read_hmet_data(hmet_reader& reader, hmet_record& record, const hmet_watershed& shed) {
    const bool counting = record.hmet_call_count == 1;
    hmet_date orog_date;
    if (!counting && record.orog_gages_file_given != 0) read_orographic_line(reader, orog_date);

    int result = -1;
    switch (reader.format) {
        case hmet_format::station:
            if (counting) return count_station_file(reader, record);
            result = read_station_record(reader, record);
            break;
        case hmet_format::gridded:
            return counting ? count_gridded_stamps(reader, record) : read_gridded_record(reader, record, shed);
        case hmet_format::surface_airways:
            if (counting) return count_surface_airways(reader, record);
            result = read_surface_airways_record(reader, record);
            break;
        case hmet_format::samson:
            if (counting) return count_samson(reader, record);
            result = read_samson_record(reader, record);
            break;
        case hmet_format::none:
            return -1;
    }
    if (result < 0) return result;

    if (record.hmet_orog_gages_given != 0 && record.orog_gages_file_given != 0 && !reader.orog_ended) {
        hmet_date record_date = record.hmet_start_date;
        if (!(orog_date == record_date))
            std::printf("\nHave an Issue with the correct time using the Orographic Temperature File");
    }
    apply_station_temperature(record, shed, reader.orog_temperature);
    return result;
}

}  // namespace zavro
