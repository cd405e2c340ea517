// Reader of the precipitation file and of the radar grid files.
//
// The precipitation file is read as a stream of blank-separated words, the
// way its format was defined: keywords are words of at most five characters
// compared on their first four letters without regard to case, so "NRGAGE"
// reads as "NRGAG" followed by the word "E". A few items take the rest of
// their line: the event title and a radar record's grid file name.
#include "simulation/precipitation_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <sys/stat.h>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/replace_params.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/word_stream.hpp"
#include "core/state/run_warnings.hpp"
#include "input/ascii_map.hpp"

namespace zavro {

namespace {

// Words of the file searched for the EVENT card, and for NRGAG and NRPDS.
constexpr int max_words_searched = 10000;
// Keywords are read as words of at most this many characters.
constexpr std::size_t keyword_width = 5;

enum class read_status { ok, end, bad };

// The words of the precipitation file, with the last word kept for messages
// about a value that is not one.
class word_reader : public word_stream {
public:
    // A byte-order mark at the start of the file is passed over.
    word_reader(std::FILE* file, int& line) : word_stream(file, line) { skip_byte_order_mark(file); }
    explicit word_reader(std::FILE* file) : word_stream(file) { skip_byte_order_mark(file); }

    const std::string& last_word() const { return last_; }

    read_status integer(int& value) {
        if (!word(last_)) return read_status::end;
        return parse_int(last_, value) ? read_status::ok : read_status::bad;
    }

    read_status real(double& value) {
        if (!word(last_)) return read_status::end;
        return parse_double(last_, value) ? read_status::ok : read_status::bad;
    }

private:
    std::string last_;
};

// True when the first four letters of `word` are `key` (lower case), in any case.
bool keyword_is(const std::string& word, const char* key) {
    if (word.size() < 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != key[i]) return false;
    return true;
}

bool contains_files(const std::string& word) {
    std::string lower(word);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("files") != std::string::npos;
}

std::string trim_blanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A format error of the file: printed on the console and in the summary
// file, code 4000 reported; the reader then gives `precip_no_event`.
int refuse(const std::string& text) {
    stop_with_message(text);
    return precip_no_event;
}

std::string refuse_card_types_text(bool more_than_one) {
    std::string text = "\nERROR:\n";
    text += "\nThere is a problem in the precipitation input file.\n";
    if (more_than_one) {
        text += "More than one precipitation data card type has been specified.\n";
        text += "There may only be one of the following card types per event:\n\n";
        text += "     1) RADAR\n     2) GAGES\n     3) RATES\n\n";
    } else {
        text += "At least one precipitation data card type must be specified.\n";
        text += "There may only be one of the following card types per event:\n\n";
        text += "     1) RADAR\n     2) GAGES\n     3) RATES    4) ACCUM\n\n";
    }
    text += "Check the precipitation input file.  ZAVRO exiting\n";
    return text;
}

std::string data_error_head(const std::string& title) {
    std::string text = "\nERROR:\n";
    text += "There is a data error in the precipitation file.  This error occurred in the\n";
    text += format_text("EVENT titled:\n %s\n", title.c_str());
    return text;
}

bool earlier(const date_time_record& a, const date_time_record& b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    if (a.day != b.day) return a.day < b.day;
    if (a.hour != b.hour) return a.hour < b.hour;
    return a.minute < b.minute;
}

std::string date_text(const date_time_record& t) {
    return format_text("%ld/%ld/%ld %ld:%2.2ld", static_cast<long>(t.year), static_cast<long>(t.month),
                       static_cast<long>(t.day), static_cast<long>(t.hour), static_cast<long>(t.minute));
}

// Where the reader stands, for its messages: the file, the line and the
// event (its number in the file and its title).
std::string place(const file_handle& file, const precipitation_state& p, int line) {
    // A title is kept as written, with its quotes when it has them.
    const std::string& title = p.event_title;
    const bool quoted = title.size() >= 2 && title.front() == '"' && title.back() == '"';
    return format_text(quoted ? "(File %s, line %d, event %d %s)\n" : "(File %s, line %d, event %d \"%s\")\n",
                       file.name.c_str(), line, p.event_cards_read, title.c_str());
}

// An event that the file cuts short: where it ended, for the caller's message.
int broken(const file_handle& file, precipitation_state& p, int line, const std::string& expected) {
    p.precip_broken_at = format_text("The file ends inside the event, where %s was expected.\n", expected.c_str()) +
                         place(file, p, line);
    return precip_event_broken;
}

// The five date fields of a record: whole numbers of a calendar date.
bool date_in_range(const date_time_record& t) {
    return t.year >= 0 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour >= 0 && t.hour <= 24 && t.minute >= 0 && t.minute <= 59;
}

// Reads the type keyword and the five date fields of a record. On the end of
// the file or a field that is not a number it prints the fields read last and
// gives `end` or `bad` (the word read is `in.last_word()`).
read_status read_record_head(word_reader& in, std::string& type, date_time_record& when) {
    read_status status = in.word(type, keyword_width) ? read_status::ok : read_status::end;
    int* fields[] = {&when.year, &when.month, &when.day, &when.hour, &when.minute};
    for (int* field : fields) {
        if (status != read_status::ok) break;
        status = in.integer(*field);
    }
    if (status != read_status::ok)
        std::printf("\n last year %d last month %d last day %d last hour %d last minute %d \n", when.year,
                    when.month, when.day, when.hour, when.minute);
    return status;
}

// The grid file named on a radar record: the first word of the rest of the
// line (double quotes may enclose it), after the replacement parameters.
std::string radar_file_name(word_reader& in) {
    std::string line;
    in.rest_of_line(line);
    if (replace_active) replace_pairs_in_line(line);
    std::string name;
    next_token(line, name);
    trim_enclosing_quotes(name);
    return name;
}

// Minutes from one record time to the next (record times are whole minutes).
double minutes_between(const date_time_record& a, const date_time_record& b) {
    return std::round((record_julian(b) - record_julian(a)) * 1440.0);
}

}  // namespace

int read_precip_file(file_handle& file, precipitation_state& p) {
    p.radar_flag = p.gages_flag = p.rates_flag = p.accum_flag = 0;
    p.precip_broken_at.clear();
    if (!file.is_open()) return precip_no_event;
    word_reader in(file.file, p.precip_line);
    std::string word;

    // 1. The EVENT card.
    int searched = 0;
    for (;;) {
        if (!in.word(word, keyword_width)) return precip_no_event;
        if (keyword_is(word, "even")) break;
        if (++searched >= max_words_searched)
            return refuse(format_text("There is a problem with your rainfall input file.  ZAVRO cannot\n"
                                      "find the first event card.  Check the format of the rainfall input for "
                                      "event %d\nfile.\n\n",
                                      p.event_cards_read) +
                          format_text("(File %s, searched up to line %d)\n", file.name.c_str(), in.line()));
    }
    ++p.event_cards_read;
    const int event_line = in.line();
    std::string title;
    in.rest_of_line(title);
    p.event_title = trim_blanks(title).substr(0, max_event_title_length);

    // 2. NRGAG and NRPDS, in either order. Counts are range-checked as they
    // are read, before any arithmetic on them.
    bool have_gages = false, have_records = false, radar_files = false;
    int gage_count = 0, record_count = 0;
    searched = 0;
    while (!have_gages || !have_records) {
        if (!in.word(word, keyword_width)) return broken(file, p, in.line(), "the NRGAG or NRPDS card");
        if (keyword_is(word, "nrga")) {
            std::string count;
            if (!in.word(count)) return broken(file, p, in.line(), "the number of gages after NRGAG");
            have_gages = true;
            if (contains_files(count)) {
                radar_files = true;
                gage_count = -1;
            } else if (!word_reader::parse_int(count, gage_count)) {
                return refuse(format_text("\nThe NRGAG card of the rainfall input event entitled:\n   %s\n"
                                          "is followed by \"%s\": a number of gages or the word FILES was "
                                          "expected.\nCheck the format of the rainfall input file.\n",
                                          p.event_title.c_str(), count.c_str()) +
                              place(file, p, in.line()));
            } else if (gage_count < 1 || gage_count > max_gages) {
                return refuse(format_text("\nThe rainfall input event entitled:\n   %s\nhas %d gages (NRGAG); "
                                          "from 1 to %d gages per event can be read.\nCheck the rainfall input "
                                          "file.\n",
                                          p.event_title.c_str(), gage_count, max_gages) +
                              place(file, p, in.line()));
            }
        } else if (keyword_is(word, "nrpd")) {
            std::string count;
            if (!in.word(count)) return broken(file, p, in.line(), "the number of records after NRPDS");
            have_records = true;
            if (!word_reader::parse_int(count, record_count))
                return refuse(format_text("\nThe NRPDS card of the rainfall input event entitled:\n   %s\n"
                                          "is followed by \"%s\": a number of time records was expected.\n"
                                          "Check the format of the rainfall input file.\n",
                                          p.event_title.c_str(), count.c_str()) +
                              place(file, p, in.line()));
            if (record_count < 1)
                return refuse(format_text("\nThe rainfall input event entitled:\n   %s\nhas %d time records "
                                          "(NRPDS); at least 1 record is needed.\nCheck the rainfall input file.\n",
                                          p.event_title.c_str(), record_count) +
                              place(file, p, in.line()));
            if (record_count > max_precip_times - 1)
                return refuse(format_text("\nThe rainfall input event entitled:\n   %s\nhas %d time records "
                                          "(NRPDS); at most %d records per event can be read.\nSplit the event.\n",
                                          p.event_title.c_str(), record_count, max_precip_times - 1) +
                              place(file, p, in.line()));
        } else if (++searched >= max_words_searched) {
            return refuse(format_text("\nThere is a problem with your rainfall input file.  ZAVRO cannot\n"
                                      "find the NRPDS or NRGAG card for the event entitled:\n   %s\n\n"
                                      "Check the format of the rainfall input file.\n",
                                      p.event_title.c_str()) +
                          place(file, p, event_line));
        }
    }
    if (radar_files && record_count > max_radar_records)
        return refuse(format_text("\nThe radar rainfall event entitled:\n   %s\nnames %d grid files (NRPDS); "
                                  "at most %d radar grid files per event can be read.\nSplit the event.\n",
                                  p.event_title.c_str(), record_count, max_radar_records) +
                      place(file, p, in.line()));
    const long long value_count =
        static_cast<long long>(std::max(gage_count, 1) + 1) * static_cast<long long>(record_count + 1);
    if (value_count > max_precip_values)
        return refuse(format_text("\nThe rainfall input event entitled:\n   %s\nhas %d gages and %d time records: "
                                  "%lld values, more than the %lld that one event can hold.\nSplit the event.\n",
                                  p.event_title.c_str(), gage_count, record_count, value_count, max_precip_values) +
                      place(file, p, in.line()));

    // 3. Gage coordinates, one COORD line per gage. They are read before the
    // value table is made, so that a gage count beyond the lines that follow
    // is refused at the first missing line instead of making room for it.
    p.gage_x.assign(1, 0.0);
    p.gage_y.assign(1, 0.0);
    if (radar_files) {
        p.gage_x.assign(2, 0.0);
        p.gage_y.assign(2, 0.0);
        p.radar_filenames.assign(static_cast<std::size_t>(record_count), std::string());
    } else {
        for (int k = 1; k <= gage_count; ++k) {
            if (!in.word(word, keyword_width))
                return broken(file, p, in.line(), format_text("the COORD line of gage %d of %d", k, gage_count));
            if (!keyword_is(word, "coor"))
                return refuse(format_text("\nCannot find gage coordinate card in rainfall input file for event "
                                          "entitled:\n       %s\n\nCheck rainfall input file format.\n",
                                          p.event_title.c_str()) +
                              format_text("NRGAG gives %d gages; the line of gage %d begins with \"%s\".\n",
                                          gage_count, k, word.c_str()) +
                              place(file, p, in.line()));
            double x = 0, y = 0;
            const read_status xs = in.real(x);
            const read_status ys = xs == read_status::ok ? in.real(y) : xs;
            if (ys == read_status::end)
                return broken(file, p, in.line(), format_text("the coordinates of gage %d", k));
            if (ys == read_status::bad)
                return refuse(format_text("\nThe coordinates of gage %d of the rainfall input event entitled:\n"
                                          "       %s\nare not numbers.\nCheck rainfall input file format.\n",
                                          k, p.event_title.c_str()) +
                              format_text("The value read is \"%s\".\n", in.last_word().c_str()) +
                              decimal_comma_note(in.last_word()) + place(file, p, in.line()));
            p.gage_x.push_back(x);
            p.gage_y.push_back(y);
            std::string ignored;
            in.rest_of_line(ignored);
        }
    }
    p.gage_count = gage_count;
    p.record_count = record_count;
    if (!p.precip_values.resize(std::max(gage_count, 1) + 1, record_count + 1, 0.0))
        return refuse("Error allocating memory for variable precip_values\n");

    // 4-6. The time records.
    date_time_record when;
    for (int l = 1; l <= record_count; ++l) {
        std::string type;
        const read_status head = read_record_head(in, type, when);
        if (head == read_status::end)
            return broken(file, p, in.line(), format_text("time record %d of %d", l, record_count));
        if (head == read_status::bad)
            return refuse(format_text("\nThe date of time record %d of %d is not a whole number: \"%s\".\n"
                                      "A record holds its type, year, month, day, hour and minute.\n"
                                      "Check the precipitation input file.\n",
                                      l, record_count, in.last_word().c_str()) +
                          decimal_comma_note(in.last_word()) + place(file, p, in.line()));
        const int record_line = in.line();
        if (keyword_is(type, "gage"))
            p.gages_flag = 1;
        else if (keyword_is(type, "rate"))
            p.rates_flag = 1;
        else if (keyword_is(type, "accu"))
            p.accum_flag = 1;
        else if (keyword_is(type, "rada"))
            p.radar_flag = 1;
        else
            return refuse(refuse_card_types_text(false) +
                          format_text("Record %d begins with \"%s\".\n", l, type.c_str()) +
                          place(file, p, record_line));
        if (p.gages_flag + p.rates_flag + p.accum_flag + p.radar_flag > 1)
            return refuse(refuse_card_types_text(true) +
                          format_text("Record %d is a %s record.\n", l, type.c_str()) + place(file, p, record_line));
        if (radar_files && p.radar_flag != 1)
            return refuse(format_text("\nThe rainfall input event entitled:\n   %s\nlists radar grid files "
                                      "(NRGAG FILES) but its records are not RADAR records.\n"
                                      "Check the precipitation input file.\n",
                                      p.event_title.c_str()) +
                          place(file, p, record_line));

        if (when.year >= 0 && when.year < 100) when.year += 1900;
        if (!date_in_range(when))
            return refuse(format_text("\nTime record %d gives the date %s, which is not a calendar date "
                                      "(year 0 to 9999, month 1 to 12, day 1 to 31, hour 0 to 24, minute 0 "
                                      "to 59).\nCheck the precipitation input file.\n",
                                      l, date_text(when).c_str()) +
                          place(file, p, record_line));
        p.precip_times.records[l] = when;
        if (l > 1 && earlier(when, p.precip_times.records[l - 1])) {
            std::string text = data_error_head(p.event_title);
            text += format_text("On line no. %ld, the given time of the recorded data is:    %s\n",
                                static_cast<long>(l), date_text(when).c_str());
            text += format_text("Which is earlier than the date/time on the previous line:  %s\n",
                                date_text(p.precip_times.records[l - 1]).c_str());
            text += "This error in your precipitation input file must be corrected before ZAVRO\n";
            text += "can continue.  Program exiting on error.\n\n";
            return refuse(text + place(file, p, record_line));
        }

        if (radar_files) {
            std::string name = radar_file_name(in);
            if (name.empty())
                return refuse(format_text("\nRadar record %d of the rainfall input event entitled:\n   %s\n"
                                          "names no grid file.\nCheck the precipitation input file.\n",
                                          l, p.event_title.c_str()) +
                              place(file, p, record_line));
            if (name.size() > max_radar_name_length)
                return refuse(format_text("\nThe radar grid file named on record %d of the rainfall input event "
                                          "entitled:\n   %s\nhas a name of %d characters; at most %d are "
                                          "allowed.\nCheck the precipitation input file.\n",
                                          l, p.event_title.c_str(), static_cast<int>(name.size()),
                                          static_cast<int>(max_radar_name_length)) +
                              place(file, p, record_line));
            p.radar_filenames[static_cast<std::size_t>(l - 1)] = name;
            continue;
        }
        // Minutes since the previous record: a depth becomes a rate over them.
        const double minutes = l > 1 ? minutes_between(p.precip_times.records[l - 1], when) : 0.0;
        for (int j = 1; j <= gage_count; ++j) {
            double value = 0;
            const read_status got = in.real(value);
            if (got == read_status::end)
                return broken(file, p, in.line(), format_text("the value of gage %d on time record %d", j, l));
            if (got == read_status::bad) {
                print_error("\n ERROR: \n");
                print_error("\n check out gage input for precip record %d", l);
                print_error("\n look at gage %d \n", j);
                return refuse(format_text("The value of gage %d on time record %d is \"%s\": a finite number of "
                                          "mm or mm/h was expected.\n",
                                          j, l, in.last_word().c_str()) +
                              decimal_comma_note(in.last_word()) + place(file, p, in.line()));
            }
            if (value < 0)
                return refuse(format_text("The value of gage %d on time record %d is %g: rain cannot be "
                                          "negative.\n",
                                          j, l, value) +
                              place(file, p, in.line()));
            p.precip_values.rows[j][l] = value;
            if (p.accum_flag && l > 1 && value < p.precip_values.rows[j][l - 1]) {
                std::string text = data_error_head(p.event_title);
                text += format_text("On line no. %ld, the accumulated precip. for gage number %d is: %8.5lf mm\n",
                                    static_cast<long>(l), j, value);
                text += format_text("Which is less than the accumulated precip. on the previous line: %8.5lf mm\n",
                                    p.precip_values.rows[j][l - 1]);
                text += "This error in your precipitation input file must be corrected before ZAVRO\n";
                text += "can continue.  Accumulated precip is CUMULATIVE.  The values should increase\n";
                text += "monotonically.  Program exiting on error.\n\n";
                return refuse(text + place(file, p, in.line()));
            }
            // The intensity the value stands for, mm/h: a rate as read, or a
            // depth over the minutes of its period (GAGES: the depth of the
            // period that ends here; ACCUM: the rise since the last record).
            double rate = value;
            if (p.gages_flag || p.accum_flag) {
                const double depth = p.accum_flag ? (l > 1 ? value - p.precip_values.rows[j][l - 1] : 0.0)
                                                  : (l > 1 ? value : 0.0);
                rate = depth <= 0 ? 0.0 : minutes > 0 ? depth / (minutes / 60.0) : HUGE_VAL;
            }
            if (rate > max_rain_rate_mm_h)
                return refuse(format_text("The value of gage %d on time record %d is %g, an intensity of %g mm/h "
                                          "over the %g minutes since the previous record: more than %g mm/h, "
                                          "beyond any rain measured.\nCheck the value and its unit.\n",
                                          j, l, value, rate, minutes, max_rain_rate_mm_h) +
                              place(file, p, in.line()));
        }
    }
    p.precip_times.count = record_count;

    // 7. A radar-file event takes the header of its first grid.
    if (radar_files) {
        p.radar_flag = 2;
        p.gage_count = 1;
        if (read_radar_header(p.radar_grid, p.radar_filenames[0]) != 0)
            return refuse(format_text("Error: unable to read radar header in file %s\n",
                                      p.radar_filenames[0].c_str()) +
                          place(file, p, in.line()));
    }
    return precip_event_read;
}

// ---------------------------------------------------------------------------
// Radar grids.

namespace {

// The six header values of a radar grid file, each after its label (in any
// case): ncols, nrows, xllcorner, yllcorner, cellsize, NODATA_value. Each
// value is read whole and the counts are whole numbers; a wrong label or
// value is named on the console (with the file and line) before the caller's
// own message.
bool read_radar_header_values(word_reader& in, double values[6], const std::string& path) {
    static constexpr const char* labels[6] = {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "nodata_value"};
    std::string keyword;
    for (int k = 0; k < 6; ++k) {
        if (!in.word(keyword)) return false;
        std::string lower(keyword);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const int line = in.word_line();
        if (lower != labels[k]) {
            print_error("Error: line %d of radar grid file %s begins with \"%s\" where the %s line belongs.\n", line,
                        path.c_str(), keyword.c_str(), k == 5 ? "NODATA_value" : labels[k]);
            return false;
        }
        int count = 0;
        const read_status got = in.real(values[k]);
        const bool whole = got == read_status::ok && (k > 1 || word_stream::parse_int(in.last_word(), count));
        if (!whole || in.word_line() != line) {
            const std::string& word = got == read_status::end ? std::string() : in.last_word();
            std::string advice;
            if (has_decimal_comma(word)) advice = "; " + decimal_point_advice(word);
            print_error("Error: line %d of radar grid file %s gives %s the value \"%s\", not a %s%s.\n", line,
                        path.c_str(), keyword.c_str(), word.c_str(), k < 2 ? "whole number" : "finite number",
                        advice.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int read_radar_header(radar_grid_record& grid, const std::string& path) {
    file_handle file;
    if (!file.open(path, "r")) return -1;
    word_reader in(file.file);
    double h[6] = {};
    if (!read_radar_header_values(in, h, path)) return -1;
    // Counts beyond an int (or not positive) describe no grid; they are
    // tested before the conversion, which would be undefined for them.
    if (!(h[0] >= 1 && h[0] <= INT32_MAX && h[1] >= 1 && h[1] <= INT32_MAX) || !(h[4] > 0)) return -1;
    const int cols = static_cast<int>(h[0]);
    const int rows = static_cast<int>(h[1]);
    // Each value takes a character and a blank at the least: a header that
    // declares more values than the rest of the file can hold describes no
    // grid, and sizes nothing.
    struct stat status {};
    const long at = std::ftell(file.file);
    if (at >= 0 && fstat(fileno(file.file), &status) == 0 && S_ISREG(status.st_mode)) {
        const long long fits = (std::max(0LL, static_cast<long long>(status.st_size) - at) + 1) / 2;
        if (static_cast<long long>(rows) * cols > fits) {
            print_error("Error: radar grid file %s declares %d rows x %d columns, more values than the file holds.\n",
                        path.c_str(), rows, cols);
            return -1;
        }
    }
    const bool resized = cols != grid.radar_cols || rows != grid.radar_rows;
    grid.radar_cols = cols;
    grid.radar_rows = rows;
    grid.lower_left_x = h[2];
    grid.lower_left_y = h[3];
    grid.radar_cell_size = h[4];
    grid.no_data = h[5];
    grid.left_edge = grid.lower_left_x;
    grid.top_edge = rows * grid.radar_cell_size + grid.lower_left_y;
    if (resized || grid.precip_data.empty()) {
        try {
            grid.precip_data.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0.0);
            grid.precip_read_buffer.assign(grid.precip_data.size(), 0.0);
        } catch (const std::exception&) {  // std::bad_alloc or std::length_error
            // A header too large for the memory: no grid, and the run stops on the -1.
            grid.precip_data = std::vector<double>();
            grid.precip_read_buffer = std::vector<double>();
            grid.radar_cols = grid.radar_rows = 0;
            print_error("Error allocating memory for variable %s\n", "precip_data");
            return -1;
        }
    }
    return 0;
}

int map_cells_to_radar(const std::string& path, radar_grid_record& grid, const imatrix1& mask) {
    if (read_radar_header(grid, path) != 0) {
        emit_error_text(error_log_file, format_text("Error: unable to read radar header in file %s\n", path.c_str()));
        return -1;
    }
    if (grid.precip_data.empty() || grid.zavro_to_precip.empty()) {
        emit_error_text(error_log_file, "Error: precip data not allocated\n");
        return -1;
    }
    const double size = grid.grid_cell_size;
    for (int row = 1; row <= grid.grid_rows; ++row) {
        for (int col = 1; col <= grid.grid_cols; ++col) {
            const int cell = mask[row][col];
            if (cell <= 0) continue;
            const double y = grid.grid_north - 0.5 * size - (row - 1) * size;
            const double x = grid.grid_west + 0.5 * size + (col - 1) * size;
            // Positions are tested as reals first: a cell far off the radar
            // grid would not fit an int.
            const double row_position =
                y > grid.top_edge ? 0.0 : std::floor((grid.top_edge - y) / grid.radar_cell_size);
            const double col_position =
                x < grid.left_edge ? 0.0 : std::floor((x - grid.left_edge) / grid.radar_cell_size);
            const bool inside = row_position <= grid.radar_rows - 1 && col_position <= grid.radar_cols - 1;
            const int radar_row = static_cast<int>(std::min<double>(row_position, INT32_MAX));
            const int radar_col = static_cast<int>(std::min<double>(col_position, INT32_MAX));
            if (!inside) {
                print_error("Error!! p_I=%d, p_J=%d\n", radar_row, radar_col);
                store_error(102);
                error_state.fatal = 1;
                return -2;
            }
            grid.zavro_to_precip[cell] = radar_row * grid.radar_cols + radar_col;
        }
    }
    return 0;
}

int read_radar_grid(const std::string& path, radar_grid_record& grid, bool millimetres) {
    file_handle file;
    if (!file.open(path, "r")) {
        emit_error_text(error_log_file, format_text("Error: unable to open radar precip file %s\n", path.c_str()));
        return -1;
    }
    word_reader in(file.file);
    double h[6] = {};
    if (!read_radar_header_values(in, h, path) || static_cast<int>(h[0]) != grid.radar_cols ||
        static_cast<int>(h[1]) != grid.radar_rows) {
        emit_error_text(error_log_file,
                        format_text("Error: the header of radar precip file %s does not match the radar grid "
                                    "of %d rows and %d columns\n",
                                    path.c_str(), grid.radar_rows, grid.radar_cols));
        return -1;
    }
    // Read into the second buffer first: a file that fails half-way leaves the grid as it was.
    std::vector<double>& values = grid.precip_read_buffer;
    values.resize(grid.precip_data.size());
    double peak = 0;
    // A grid of heavy rain would print a line per cell: the first ones are
    // printed, the rest counted.
    constexpr long radar_reset_lines = 20;
    long reset_cells = 0;
    for (int row = 0; row < grid.radar_rows; ++row) {
        for (int col = 0; col < grid.radar_cols; ++col) {
            double v = 0;
            const read_status got = in.real(v);
            if (got != read_status::ok) {
                std::string text = format_text("Error in reading radar precip file %s\n", path.c_str());
                text += got == read_status::end
                            ? format_text("The file ends at row %d, column %d of its %d rows and %d columns.\n",
                                          row + 1, col + 1, grid.radar_rows, grid.radar_cols)
                            : format_text("The value at row %d, column %d (line %d) is \"%s\": a finite number "
                                          "was expected.\n",
                                          row + 1, col + 1, in.line(), in.last_word().c_str()) +
                              decimal_comma_note(in.last_word());
                emit_error_text(error_log_file, text);
                return -1;
            }
            // The no-data value and values not above 0 read as no rain:
            // radar products mark missing or cleared cells with them.
            if (std::fabs(v - grid.no_data) < 0.01 || !(v > 0)) {
                v = 0;
            } else if (!millimetres) {
                v *= 25.4;  // in/h to mm/h
            }
            if (v > max_rain_rate_mm_h) {
                emit_error_text(error_log_file,
                                format_text("Error in reading radar precip file %s\nThe value at row %d, column %d "
                                            "(line %d) is an intensity of %g mm/h: more than %g mm/h, beyond any "
                                            "rain measured.\nCheck the value and its unit.\n",
                                            path.c_str(), row + 1, col + 1, in.line(), v, max_rain_rate_mm_h));
                return -1;
            }
            if (v > 100.0) {
                if (++reset_cells <= radar_reset_lines)
                    give_run_warning(format_text("Warning: really big precip value (%lf) in cell (%d,%d) from radar "
                                                 "rainfall.\n resetting value to 100.0\n",
                                                 v, row, col));
                v = 100.0;
            }
            peak = std::max(peak, v);
            values[static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.radar_cols) +
                   static_cast<std::size_t>(col)] = v;
        }
    }
    // Values beyond the grid: the file is not the grid its header gives.
    if (const std::int64_t more = count_words_left(file.file); more > 0) {
        emit_error_text(error_log_file,
                        format_text("Error in reading radar precip file %s\nThe file holds %lld values; its header "
                                    "gives %d rows x %d columns, %lld values.\n",
                                    path.c_str(), static_cast<long long>(static_cast<std::int64_t>(grid.radar_rows) *
                                                                             grid.radar_cols + more),
                                    grid.radar_rows, grid.radar_cols,
                                    static_cast<long long>(static_cast<std::int64_t>(grid.radar_rows) *
                                                           grid.radar_cols)));
        return -1;
    }
    grid.precip_data.swap(values);
    if (reset_cells > radar_reset_lines)
        give_run_warning(format_text(
            "Warning: %ld further cells of radar precip file %s were above 100 mm/hr and reset to 100.0.\n",
            reset_cells - radar_reset_lines, path.c_str()));
    print_out("Peak rainfall rate read: %lf mm/hr\n", peak);
    return 0;
}

namespace {

// The radar rain of `cell`, mm/h, not below 0; false (with the message) when
// the cell's radar index lies outside the grid.
bool radar_rate_of(const radar_grid_record& grid, int cell, double& rate) {
    const long total = static_cast<long>(grid.precip_data.size());
    const long index = grid.zavro_to_precip[cell];
    if (index < 0 || index >= total) {
        emit_error_text(error_log_file, format_text("Error: cellnum=%d, totcells=%d\n", cell, static_cast<int>(total)));
        return false;
    }
    rate = std::max(grid.precip_data[static_cast<std::size_t>(index)], 0.0);
    return true;
}

}  // namespace

bool apply_radar_precip(const radar_grid_record& grid, double* rain_rate) {
    double peak = 0;
    for (int cell = 1; cell <= grid.num_cells; ++cell) {
        double rate = 0;
        if (!radar_rate_of(grid, cell, rate)) return false;
        rain_rate[cell] = rate;
        peak = std::max(peak, rate);
    }
    print_out("Peak rainfall applied to watershed: %lf mm/hr\n", peak);
    return true;
}

bool add_radar_precip(const radar_grid_record& grid, double* rain_rate, double weight) {
    for (int cell = 1; cell <= grid.num_cells; ++cell) {
        double rate = 0;
        if (!radar_rate_of(grid, cell, rate)) return false;
        rain_rate[cell] += weight * rate;
    }
    return true;
}

}  // namespace zavro
