// The hourly station file: one line of eleven numbers per hour,
// Yr Mo Day Hr Press(inHg) RelHum(%) SkyCover(%) Wind(knots) Temp(F) DirectRad GlobalRad(W/m2).
#include <cstdio>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "hydromet/hmet_reader.hpp"

namespace zavro {

namespace {

constexpr int station_columns = 11;

// A column of the line: its quantity for messages, whether it is written as
// a whole number, and the range of a value that is not the column's missing
// mark. The ranges hold any weather a station records (the pressure of the
// highest summits to the deepest lows, the coldest and hottest air on record,
// the strongest winds), in the file's units.
struct station_column {
    const char* quantity;
    bool whole;
    number_range range;
};

constexpr station_column columns[station_columns] = {
    {"the year", true, {1.0, 9999.0}},
    {"the month", true, {1.0, 12.0}},
    {"the day", true, {1.0, 31.0}},
    {"the hour", true, {0.0, 24.0}},
    {"the pressure (inches of mercury)", false, {8.0, 35.0}},
    {"the relative humidity (percent)", true, {0.0, 100.0}},
    // A cover above 100 % runs: the evapotranspiration step takes it as
    // 100 % and warns.
    {"the sky cover (percent)", true, {0.0, 998.0}},
    {"the wind speed (knots)", true, {0.0, 200.0}},
    {"the air temperature (deg F)", true, {-150.0, 150.0}},
    {"the direct radiation (W/m2)", false, {-100.0, 9999.9}},
    {"the global radiation (W/m2)", false, {-100.0, 9999.9}},
};

// The missing marks: 999 in columns 5 to 9, anything above 9999.9 in the
// radiation columns.
bool missing_mark(int column, double value) {
    if (column >= 4 && column <= 8) return value == 999.0;
    if (column >= 9) return value > 9999.9;
    return false;
}

struct station_line {
    hmet_date date;
    double value[station_columns] = {};  // as written, in the file's units
};

// Reads the eleven words of a line (words after them are passed over). The
// result is 11 when every column holds a value by the number rules within its
// range or its missing mark; the number of columns read before one that is
// missing or not a number; or -1 with `refusal` set for a number that breaks
// the rules of its column.
int parse_station_line(const std::string& text, station_line& s, std::string_view file, int line,
                       std::string& refusal) {
    std::size_t at = 0;
    for (int k = 0; k < station_columns; ++k) {
        at = text.find_first_not_of(" \t\r", at);
        const std::size_t end = at == std::string::npos ? at : text.find_first_of(" \t\r", at);
        const std::string word = at == std::string::npos ? std::string() : text.substr(at, end - at);
        at = end;
        const station_column& c = columns[k];
        double value = 0;
        int whole = 0;
        number_fault fault = c.whole ? read_whole_number(word, whole) : read_finite_number(word, value);
        if (fault == number_fault::missing || fault == number_fault::not_a_number) return k;
        if (c.whole && fault == number_fault::none) value = whole;
        if (fault == number_fault::none && !missing_mark(k, value) && !(value >= c.range.low && value <= c.range.high))
            fault = number_fault::out_of_range;
        if (fault != number_fault::none) {
            refusal = number_refusal("the hourly weather file", file, line, c.quantity, word, fault, c.range);
            return -1;
        }
        s.value[k] = value;
    }
    s.date = {static_cast<int>(s.value[0]), static_cast<int>(s.value[1]), static_cast<int>(s.value[2]),
              static_cast<int>(s.value[3])};
    return station_columns;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

void report_format_error(int line, int parameter) {
    fail_with_message(format_text(
        "Error: Problem encountered in hmet_TAV file, line %d, near parameter %d\n\n"
        "Make sure your file is in the correct format, including making sure\n"
        "all input data are listed as floats or ints as specified in the following\nformat table:\n"
        " Format:\n1   2   3   4    5     6           7        8         9    10        11  \n"
        "Yr  Mo  Day Hr  Press. RelHumidity SkyCover WindSpeed Temp DirectRad GlobalRad\n"
        "int int int int float  int         int      int       int  float     float\n\n",
        line, parameter));
}

}  // namespace

int count_station_file(hmet_reader& reader, hmet_record& record) {
    std::string text;
    int lines = 0;
    reader.line = 0;
    while (read_line(reader.hmet_file, text) == 1) {
        ++reader.line;
        if (blank(text)) continue;
        station_line s;
        std::string refusal;
        const int items = parse_station_line(text, s, reader.hmet_file.name, reader.line, refusal);
        if (items < 0) {
            fail_with_message(refusal);
            return -1;
        }
        if (items != station_columns) {
            report_format_error(reader.line, items + 1);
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
    std::string refusal;
    const int items = parse_station_line(text, s, reader.hmet_file.name, reader.line, refusal);
    if (items != station_columns) {
        // The counting pass checked every line; a file changed since then ends the data here.
        if (items < 0)
            fail_with_message(refusal);
        else
            report_format_error(reader.line, items + 1);
        return -1;
    }
    const int h = s.date.hour;
    const std::string& file = reader.hmet_file.name;
    const int at = reader.line;
    int& repaired = record.hmet_repaired_points;
    hmet_repair_memory& memory = reader.repair;
    const double* v = s.value;
    record.hmet_direct_radiation =
        memory.take(hmet_quantity::direct_radiation, h, v[9], missing_mark(9, v[9]), repaired, file, at);
    record.hmet_global_radiation =
        memory.take(hmet_quantity::global_radiation, h, v[10], missing_mark(10, v[10]), repaired, file, at);
    record.hmet_pressure = memory.take(hmet_quantity::pressure, h, v[4] * 1013.25 / 29.92, missing_mark(4, v[4]),
                                       repaired, file, at);
    record.hmet_relative_humidity =
        memory.take(hmet_quantity::relative_humidity, h, v[5], missing_mark(5, v[5]), repaired, file, at);
    record.hmet_cloud_cover =
        memory.take(hmet_quantity::cloud_cover, h, v[6] / 10.0, missing_mark(6, v[6]), repaired, file, at);
    record.hmet_wind_speed =
        memory.take(hmet_quantity::wind_speed, h, v[7] * 0.514444, missing_mark(7, v[7]), repaired, file, at);
    record.hmet_air_temperature = memory.take(hmet_quantity::air_temperature, h, (v[8] - 32) * 0.5555555555555556,
                                              missing_mark(8, v[8]), repaired, file, at);
    record.hmet_start_date = s.date;
    return 11;
}

}  // namespace zavro
