// Surface Airways element records: one line per weather element per day,
// with up to 24 hourly value groups (columns counted from 0).
#include <cstdio>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"
#include "hydromet/hmet_reader.hpp"

namespace zavro {

namespace {

constexpr std::size_t longest_line = 790;
enum element { DR, GR, PR, RH, TM, TS, WI, unknown };

element element_of(const std::string& text) {
    if (text.size() < 13) return unknown;
    const std::string code = text.substr(11, 2);
    static constexpr const char* codes[7] = {"DR", "GR", "PR", "RH", "TM", "TS", "WI"};
    for (int e = 0; e < 7; ++e)
        if (code == codes[e]) return static_cast<element>(e);
    return unknown;
}

bool column_int(const std::string& text, std::size_t first, std::size_t width, int& value) {
    if (text.size() <= first) return false;
    return leading_int(text.substr(first, width), value);
}

bool line_date(const std::string& text, hmet_date& date) {
    date.hour = 0;
    return column_int(text, 17, 4, date.year) && column_int(text, 21, 2, date.month) &&
           column_int(text, 25, 2, date.day);
}

bool same_day(const hmet_date& a, const hmet_date& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

void report_count_mismatch(const char* const* lines) {
    std::string text = "There is an error in the Surface Airways hydrometeorology\n";
    for (int i = 0; i < 4; ++i) text += lines[i];
    fail_with_message(text);
    report_error(error_state);
}

// Puts one element line into the day table; false when its fields are not numbers.
bool take_line(surface_airways_day& day, const std::string& text) {
    const element e = element_of(text);
    if (e == unknown) return true;  // an element the model does not use
    int groups = 0;
    if (!column_int(text, 27, 3, groups)) return false;
    groups = groups < 0 ? 0 : (groups > 24 ? 24 : groups);
    day.present[e] = true;
    for (int k = 0; k < groups; ++k) {
        int v = 0;
        if (!column_int(text, 30 + 12 * static_cast<std::size_t>(k) + 5, 5, v)) return false;
        day.value[e][static_cast<std::size_t>(k)] = v;
        day.given[e][static_cast<std::size_t>(k)] = true;
    }
    return true;
}

}  // namespace

int count_surface_airways(hmet_reader& reader, hmet_record& record) {
    std::string text;
    int counts[7] = {};
    long lines = 0;
    int previous_element = -2;
    int previous_day = -1;
    reader.line = 0;
    while (read_line(reader.hmet_file, text) == 1) {
        ++reader.line;
        if (text.size() > longest_line) {
            fail_with_message("Line too long in hmet_NCDC input file.  Program exiting\n");
            report_error(error_state);
            return 1;
        }
        const element e = element_of(text);
        if (e != unknown && static_cast<int>(e) == previous_element) {
            print_out("End of hmet_NCDC file encountered after %ld lines\n", lines);
            break;
        }
        hmet_date date;
        if (!line_date(text, date)) {
            store_error(208, "date columns 17-26", reader.hmet_file.name, reader.line);
            report_error(error_state);
            return 1;
        }
        if (lines == 0) record.hmet_start_date = date;
        record.hmet_end_date = date;
        if (date.day != previous_day) record.hmet_record_count += 24;
        previous_day = date.day;
        previous_element = static_cast<int>(e);
        if (e != unknown) ++counts[e];
        ++lines;
    }
    print_out("DRAD GRAD PRES RHUM TMPD TSKC WIND\n");
    print_out(" %d  %d  %d  %d  %d  %d  %d\n", counts[DR], counts[GR], counts[PR], counts[RH], counts[TM], counts[TS],
              counts[WI]);
    static constexpr const char* rh[4] = {"data file.  There appears to be a different number of \n",
                                          "days of rel. humidity data than temperature data.  Rel. hum.\n",
                                          "data is required for each day.  Examine the file and supply\n",
                                          "the missing data.  Program terminating\n\n"};
    static constexpr const char* ts[4] = {"data file.  There appear to be a different number of days\n",
                                          "of cloud cover data than temperature data.  Clouds data is\n",
                                          "required for each day.  Examine the file and supply the \n",
                                          "missing data.  Program terminating\n\n"};
    static constexpr const char* wi[4] = {"data file.  There appear to be different number of days of ",
                                          "wind data than temperature data.  Wind speed data is\n",
                                          "required for each day.  Examine the file and supply the \n",
                                          "missing data.  Program terminating\n\n"};
    const char* const* mismatch = counts[RH] != counts[TM]   ? rh
                                  : counts[TS] != counts[TM] ? ts
                                  : counts[WI] != counts[TM] ? wi
                                                             : nullptr;
    if (mismatch != nullptr) {
        report_count_mismatch(mismatch);
        return 1;
    }
    reader.surface_airways_lines = static_cast<int>(lines);
    reader.line_held = false;
    reader.day_loaded = false;
    reader.hour_of_day = 0;
    std::rewind(reader.hmet_file.file);
    reader.line = 0;
    return 0;
}

int read_surface_airways_record(hmet_reader& reader, hmet_record& record) {
    surface_airways_day& day = reader.day;
    const std::string& file = reader.hmet_file.name;
    if (!reader.day_loaded || reader.hour_of_day == 0) {
        day = surface_airways_day{};
        int taken = 0;
        std::string text;
        for (;;) {
            int number = 0;
            if (reader.line_held) {
                text = reader.held_line;
                number = reader.held_line_number;
                reader.line_held = false;
            } else {
                if (reader.line >= reader.surface_airways_lines || read_line(reader.hmet_file, text) != 1) break;
                number = ++reader.line;
            }
            hmet_date date;
            if (!line_date(text, date)) {
                store_error(208, "date columns 17-26", file, number);
                return -1;
            }
            if (taken > 0 && !same_day(date, day.date)) {
                reader.held_line = text;
                reader.held_line_number = number;
                reader.line_held = true;
                break;
            }
            if (taken == 0) {
                day.date = date;
                day.first_line = number;
            }
            if (!take_line(day, text)) {
                store_error(208, "value groups", file, number);
                return -1;
            }
            ++taken;
        }
        if (taken == 0) return -1;
        reader.day_loaded = true;
        reader.hour_of_day = 0;
    }

    const int h = reader.hour_of_day;
    const auto g = static_cast<std::size_t>(h);
    const int at = day.first_line;
    int& repaired = record.hmet_repaired_points;
    hmet_repair_memory& memory = reader.repair;
    auto raw = [&](element e, bool& missing, auto is_missing) {
        const int v = day.value[e][g];
        missing = !day.given[e][g] || is_missing(v);
        return v;
    };
    const auto code_99999 = [](int v) { return v == 99999; };
    bool missing = false;
    int v = 0;

    if (day.present[DR]) {
        v = raw(DR, missing, code_99999);
        record.hmet_direct_radiation =
            memory.take(hmet_quantity::direct_radiation, h, v / 10.0, missing, repaired, file, at);
    } else {
        record.hmet_direct_radiation = 0.0;
    }
    if (day.present[GR]) {
        v = raw(GR, missing, code_99999);
        record.hmet_global_radiation =
            memory.take(hmet_quantity::global_radiation, h, v / 10.0, missing, repaired, file, at);
    } else {
        record.hmet_global_radiation = 0.0;
    }
    v = raw(PR, missing, code_99999);
    record.hmet_pressure =
        memory.take(hmet_quantity::pressure, h, v * 33.86530748663101 / 1000.0, missing, repaired, file, at);
    v = raw(RH, missing, code_99999);
    record.hmet_relative_humidity = memory.take(hmet_quantity::relative_humidity, h, v, missing, repaired, file, at);
    v = raw(TM, missing, code_99999);
    record.hmet_air_temperature = memory.take(hmet_quantity::air_temperature, h, (v - 32) * 0.5555555555555556,
                                              missing, repaired, file, at);
    v = raw(TS, missing, [](int x) { return x / 100 == 999; });
    record.hmet_cloud_cover = memory.take(hmet_quantity::cloud_cover, h, v % 100, missing, repaired, file, at);
    v = raw(WI, missing, [](int x) { return x % 1000 == 999; });
    record.hmet_wind_speed =
        memory.take(hmet_quantity::wind_speed, h, (v % 1000) * 0.514444, missing, repaired, file, at);

    record.hmet_start_date = day.date;
    record.hmet_start_date.hour = h;
    reader.hour_of_day = (h + 1) % 24;
    return 0;
}

}  // namespace zavro
