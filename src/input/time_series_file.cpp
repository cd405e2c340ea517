// Reading time series files into the process-wide list of series.
#include "input/time_series_file.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/julian_date.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/run_warning_sink.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

namespace {

constexpr int keyword_zavro_ts = 0;
constexpr int keyword_relative = 1;
constexpr int keyword_end_ts = 3;

// Removes blanks at both ends, then one pair of enclosing double quotes.
std::string series_name_from_line(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    std::string name;
    if (first != std::string::npos) name = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    trim_enclosing_quotes(name);
    return name;
}

void set_series_name(time_series& series, std::string name, const file_handle& file) {
    if (name.size() > series_name_capacity) {
        name.resize(series_name_capacity);
        const std::string text =
            format_text("Warning: time series name in file %s longer than %zu characters, cut to [%s]\n",
                        file.name.c_str(), series_name_capacity, name.c_str());
        std::fputs(text.c_str(), stdout);
        keep_run_warning(text);
    }
    series.name = std::move(name);
}

// The Julian date of a row's date fields; false when the row does not begin
// with five whole numbers.
bool scan_row_date(row_scanner& scan, double& julian) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (!(scan.next_int(year) && scan.next_int(month) && scan.next_int(day) && scan.next_int(hour) &&
          scan.next_int(minute)))
        return false;
    julian = julian_date(year, month, day, hour, minute, 0.0);
    return true;
}

// Prints why a block ended without its "END_TS" line and whether it is kept.
void report_unterminated_block(const time_series& series, const file_handle& file, int next_block_line) {
    if (next_block_line > 0)
        print_error("Error: time series [%s] in file %s has no END_TS line before the next ZAVRO_TS line (line %d); ",
                    series.name.c_str(), file.name.c_str(), next_block_line);
    else
        print_error("Error: time series [%s] in file %s has no END_TS line before the end of the file; ",
                    series.name.c_str(), file.name.c_str());
    if (series.count() > 0)
        print_error("its %d rows are kept.\n", series.count());
    else
        print_error("it has no rows and is dropped.\n");
}

// Refuses a series value that is not a finite number within the bound.
void refuse_series_value(const char* what, const std::string& name, const file_handle& file, int line,
                         double value) {
    fail_with_message(format_text("Error: %s [%s] in file %s, line %d: the value %g is not a finite number within "
                                  "%g to %g.\n",
                                  what, name.c_str(), file.name.c_str(), line, value, -series_value_bound,
                                  series_value_bound));
}

}  // namespace

void refuse_time_series_value(const std::string& name, file_handle& file, long position, double value) {
    refuse_series_value("time series", name, file, line_number_at(file, position), value);
}

void refuse_elevation_series_value(const std::string& name, file_handle& file, long position, double value) {
    refuse_series_value("elevation series", name, file, line_number_at(file, position), value);
}

namespace {

// A number ends at a blank or at the end of the row: "1,5" and "12abc" are no numbers.
bool ends_word(const char* end) { return *end == '\0' || std::isspace(static_cast<unsigned char>(*end)) != 0; }

}  // namespace

bool row_scanner::next_int(int& value) {
    char* end = nullptr;
    errno = 0;
    const long read = std::strtol(position_, &end, 10);
    if (end != position_ && !ends_word(end)) broken_ = true;
    if (end == position_ || !ends_word(end) || errno == ERANGE || read > INT_MAX || read < INT_MIN) return false;
    value = static_cast<int>(read);
    position_ = end;
    return true;
}

bool row_scanner::next_double(double& value) {
    char* end = nullptr;
    const double read = std::strtod(position_, &end);
    if (end != position_ && !ends_word(end)) broken_ = true;
    if (end == position_ || !ends_word(end)) return false;
    value = read;
    position_ = end;
    return true;
}

std::string row_scanner::word() const {
    const char* start = position_;
    while (*start != '\0' && std::isspace(static_cast<unsigned char>(*start)) != 0) ++start;
    const char* end = start;
    while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end)) == 0) ++end;
    return std::string(start, end);
}

std::string row_scanner::word_fault() const {
    const std::string w = word();
    std::string text = "\"";
    text.append(w).append("\" is not a number");
    if (has_decimal_comma(w)) text.append(": ").append(decimal_comma_advice);
    return text;
}

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t\r\v\f") == std::string_view::npos; }

int time_series_keyword(std::string_view line) {
    if (line.starts_with("END_TS")) return keyword_end_ts;
    if (line.starts_with("ABSOLUTE")) return 2;
    if (line.starts_with("RELATIVE")) return keyword_relative;
    if (line.starts_with("ZAVRO_TS")) return keyword_zavro_ts;
    return 4;
}

int read_time_series_block(file_handle& file) {
    std::string line;
    do {
        if (read_line(file, line) == 0) return 0;
    } while (time_series_keyword(line) != keyword_zavro_ts);

    // Each pass reads one block; a block cut off by the next "ZAVRO_TS" line
    // without any row is dropped and the pass goes on with that next block.
    for (;;) {
        time_series* series = new_time_series();
        bool complete = false;
        int next_block_line = 0;
        if (read_line(file, line) != 0) {
            set_series_name(*series, series_name_from_line(line), file);
            if (read_line(file, line) != 0) {
                series->relative = time_series_keyword(line) == keyword_relative ? 1 : 0;
                for (;;) {
                    const long position = std::ftell(file.file);
                    if (read_line(file, line) == 0) break;
                    const int keyword = time_series_keyword(line);
                    if (keyword == keyword_end_ts) {
                        complete = true;
                        break;
                    }
                    if (keyword == keyword_zavro_ts) {
                        next_block_line = line_number_at(file, position);
                        if (series->count() > 0) std::fseek(file.file, position, SEEK_SET);
                        break;
                    }
                    if (is_blank_line(line)) continue;
                    row_scanner scan(line);
                    double julian = 0.0;
                    double value = 0.0;
                    const bool read = scan_row_date(scan, julian) && scan.next_double(value);
                    // A number typed wrong is refused: the row would be read
                    // as something else. (Words after the value are a note.)
                    if (scan.broken_number()) {
                        fail_with_message(format_text(
                            "Error: time series [%s] in file %s, line %d: %s; a row holds year, month, day, hour, "
                            "minute and one value.\n",
                            series->name.c_str(), file.name.c_str(), line_number_at(file, position),
                            scan.word_fault().c_str()));
                        time_series_list.pop_back();
                        return 0;
                    }
                    if (!read) {
                        print_error(
                            "Error: time series [%s] in file %s, line %d: a row needs year, month, day, hour, "
                            "minute and value; the row is skipped.\n",
                            series->name.c_str(), file.name.c_str(), line_number_at(file, position));
                        continue;
                    }
                    if (!series_value_fits(value)) {
                        refuse_time_series_value(series->name, file, position, value);
                        time_series_list.pop_back();
                        return 0;
                    }
                    series->times.push_back(series->relative ? julian - relative_time_origin : julian);
                    series->values.push_back(value);
                }
            }
        }
        if (!complete) {
            report_unterminated_block(*series, file, next_block_line);
            if (series->count() == 0) {
                time_series_list.pop_back();
                if (next_block_line > 0) continue;
                return 0;
            }
        }
        std::printf("Read time series %s\n", series->name.c_str());
        return 1;
    }
}

int read_time_series_file(std::string_view path) {
    std::string name(path);
    file_handle file;
    if (!file.open(name, "r")) {
        print_error("Error: Time series file not found [%s]\n", name.c_str());
        return -1;
    }
    int blocks = 0;
    while (read_time_series_block(file) != 0) ++blocks;
    if (error_state.code != 0) return -1;  // a refused value, already reported
    std::printf("%d time series read from file %s\n", blocks, name.c_str());
    return blocks;
}

time_series* read_point_time_series(file_handle& file, int count, std::string_view kind_name) {
    const std::string kind(kind_name.substr(0, point_series_kind_capacity));
    std::vector<time_series*> series;
    for (int point = 0; point < count; ++point) {
        char number[16];
        std::snprintf(number, sizeof number, "_%04d", point);
        time_series* s = new_time_series();
        s->name = kind + number;
        series.push_back(s);
    }

    std::string line;
    std::vector<double> row_values(series.size());
    bool ended = false;
    for (;;) {
        const long position = std::ftell(file.file);
        if (read_line_unexpanded(file, line) == 0) break;
        if (time_series_keyword(line) == keyword_end_ts) {
            std::fseek(file.file, position, SEEK_SET);  // the caller reads the "END_TS" line
            ended = true;
            break;
        }
        if (series.empty() || is_blank_line(line)) continue;
        row_scanner scan(line);
        double julian = 0.0;
        bool complete = scan_row_date(scan, julian);
        for (std::size_t k = 0; complete && k < series.size(); ++k) complete = scan.next_double(row_values[k]);
        if (scan.broken_number()) {
            fail_with_message(format_text("Error: %s series in file %s, line %d: %s; a row holds year, month, day, "
                                          "hour, minute and %d values.\n",
                                          kind.c_str(), file.name.c_str(), line_number_at(file, position),
                                          scan.word_fault().c_str(), count));
            time_series_list.resize(time_series_list.size() - series.size());
            return nullptr;
        }
        if (!complete) {
            // A boundary that silently lost a row would hold its value over the gap.
            fail_with_message(format_text(
                "Error: %s series in file %s, line %d: a row needs year, month, day, hour, minute and %d values.\n",
                kind.c_str(), file.name.c_str(), line_number_at(file, position), count));
            time_series_list.resize(time_series_list.size() - series.size());
            return nullptr;
        }
        for (std::size_t k = 0; k < series.size(); ++k) {
            if (series_value_fits(row_values[k])) continue;
            refuse_time_series_value(series[k]->name, file, position, row_values[k]);
            // A refused file leaves no half-read series to be found by name.
            time_series_list.resize(time_series_list.size() - series.size());
            return nullptr;
        }
        for (std::size_t k = 0; k < series.size(); ++k) {
            series[k]->times.push_back(julian);
            series[k]->values.push_back(row_values[k]);
        }
    }
    if (!ended)
        print_error("Error: %s series in file %s have no END_TS line; their rows end at the end of the file.\n",
                    kind.c_str(), file.name.c_str());
    return series.empty() ? nullptr : series.front();
}

void shift_relative_time_series(run_state& state) {
    for (auto& series : time_series_list) {
        if (!series->relative) continue;
        for (double& t : series->times) t += state.current_time;
        series->relative = 0;
    }
}

}  // namespace zavro
