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

#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/file_handle.hpp"
#include "core/line_reader.hpp"
#include "core/replace_params.hpp"

namespace zavro {

namespace {

// Words of the file searched for the EVENT card, and for NRGAG and NRPDS.
constexpr int max_words_searched = 10000;
// Keywords are read as words of at most this many characters.
constexpr std::size_t keyword_width = 5;

enum class read_status { ok, end, bad };

// Formatted reads from an open text stream.
class word_reader {
public:
    explicit word_reader(std::FILE* file) : file_(file) {}

    // The next word (a run of characters that are not white space), cut after
    // `width` characters when `width` is not 0; the rest stays for the next
    // read. False at the end of the file.
    bool word(std::string& out, std::size_t width = 0) {
        out.clear();
        int c = std::getc(file_);
        while (c != EOF && std::isspace(c)) c = std::getc(file_);
        if (c == EOF) return false;
        while (c != EOF && !std::isspace(c)) {
            out += static_cast<char>(c);
            if (width != 0 && out.size() == width) return true;
            c = std::getc(file_);
        }
        if (c != EOF) std::ungetc(c, file_);
        return true;
    }

    // The rest of the current line without its line feed and the carriage
    // return before it. False at the end of the file with nothing read.
    bool rest_of_line(std::string& out) {
        out.clear();
        int c = std::getc(file_);
        if (c == EOF) return false;
        while (c != EOF && c != '\n') {
            out += static_cast<char>(c);
            c = std::getc(file_);
        }
        if (!out.empty() && out.back() == '\r') out.pop_back();
        return true;
    }

    read_status integer(int& value) {
        std::string text;
        if (!word(text)) return read_status::end;
        return parse_int(text, value) ? read_status::ok : read_status::bad;
    }

    read_status real(double& value) {
        std::string text;
        if (!word(text)) return read_status::end;
        return parse_double(text, value) ? read_status::ok : read_status::bad;
    }

    static bool parse_int(const std::string& text, int& value) {
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
        value = static_cast<int>(v);
        return true;
    }

    static bool parse_double(const std::string& text, double& value) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
        value = v;
        return true;
    }

private:
    std::FILE* file_;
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

int refuse_card_types(bool more_than_one) {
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
    return refuse(text);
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

// Reads the type keyword and the five date fields of a record; false at the
// end of the file or on a field that is not a number, after printing the
// fields read last.
bool read_record_head(word_reader& in, std::string& type, date_time_record& when) {
    bool complete = in.word(type, keyword_width);
    int* fields[] = {&when.year, &when.month, &when.day, &when.hour, &when.minute};
    for (int* field : fields) {
        if (!complete) break;
        complete = in.integer(*field) == read_status::ok;
    }
    if (!complete)
        std::printf("\n last year %d last month %d last day %d last hour %d last minute %d \n", when.year,
                    when.month, when.day, when.hour, when.minute);
    return complete;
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

}  // namespace

int read_precip_file(file_handle& file, precipitation_state& p) {
    p.radar_flag = p.gages_flag = p.rates_flag = p.accum_flag = 0;
    if (!file.is_open()) return precip_no_event;
    word_reader in(file.file);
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
                                      p.event_cards_read));
    }
    ++p.event_cards_read;
    std::string title;
    in.rest_of_line(title);
    p.event_title = trim_blanks(title).substr(0, max_event_title_length);

    // 2. NRGAG and NRPDS, in either order.
    bool have_gages = false, have_records = false, radar_files = false;
    int gage_count = 0, record_count = 0;
    searched = 0;
    while (!have_gages || !have_records) {
        if (!in.word(word, keyword_width)) return precip_event_broken;
        if (keyword_is(word, "nrga")) {
            std::string count;
            if (!in.word(count)) return precip_event_broken;
            have_gages = true;
            if (contains_files(count)) {
                radar_files = true;
                gage_count = -1;
            } else if (!word_reader::parse_int(count, gage_count)) {
                return refuse(format_text("\nThe NRGAG card of the rainfall input event entitled:\n   %s\n"
                                          "is followed by \"%s\": a number of gages or the word FILES was "
                                          "expected.\nCheck the format of the rainfall input file.\n",
                                          p.event_title.c_str(), count.c_str()));
            }
        } else if (keyword_is(word, "nrpd")) {
            std::string count;
            if (!in.word(count)) return precip_event_broken;
            have_records = true;
            if (!word_reader::parse_int(count, record_count))
                return refuse(format_text("\nThe NRPDS card of the rainfall input event entitled:\n   %s\n"
                                          "is followed by \"%s\": a number of time records was expected.\n"
                                          "Check the format of the rainfall input file.\n",
                                          p.event_title.c_str(), count.c_str()));
        } else if (++searched >= max_words_searched) {
            return refuse(format_text("\nThere is a problem with your rainfall input file.  ZAVRO cannot\n"
                                      "find the NRPDS or NRGAG card for the event entitled:\n   %s\n\n"
                                      "Check the format of the rainfall input file.\n",
                                      p.event_title.c_str()));
        }
    }
    if (!radar_files && gage_count < 1)
        return refuse(format_text("\nThe rainfall input event entitled:\n   %s\nhas %d gages (NRGAG); "
                                  "at least 1 gage is needed.\nCheck the rainfall input file.\n",
                                  p.event_title.c_str(), gage_count));
    if (record_count < 1)
        return refuse(format_text("\nThe rainfall input event entitled:\n   %s\nhas %d time records (NRPDS); "
                                  "at least 1 record is needed.\nCheck the rainfall input file.\n",
                                  p.event_title.c_str(), record_count));
    if (record_count > max_precip_times - 1)
        return refuse(format_text("\nThe rainfall input event entitled:\n   %s\nhas %d time records (NRPDS); "
                                  "at most %d records per event can be read.\nSplit the event.\n",
                                  p.event_title.c_str(), record_count, max_precip_times - 1));
    if (radar_files && record_count > max_radar_records)
        return refuse(format_text("\nThe radar rainfall event entitled:\n   %s\nnames %d grid files (NRPDS); "
                                  "at most %d radar grid files per event can be read.\nSplit the event.\n",
                                  p.event_title.c_str(), record_count, max_radar_records));
    p.gage_count = gage_count;
    p.record_count = record_count;

    // 3. Value table and gage coordinates.
    const int value_rows = std::max(gage_count, 1) + 1;
    if (!p.precip_values.resize(value_rows, record_count + 1, 0.0))
        return refuse("Error allocating memory for variable precip_values\n");
    if (radar_files) {
        p.gage_x.assign(2, 0.0);
        p.gage_y.assign(2, 0.0);
        p.radar_filenames.assign(static_cast<std::size_t>(record_count), std::string());
    } else {
        p.gage_x.assign(static_cast<std::size_t>(gage_count) + 1, 0.0);
        p.gage_y.assign(static_cast<std::size_t>(gage_count) + 1, 0.0);
        for (int k = 1; k <= gage_count; ++k) {
            if (!in.word(word, keyword_width)) return precip_event_broken;
            if (!keyword_is(word, "coor"))
                return refuse(format_text("\nCannot find gage coordinate card in rainfall input file for event "
                                          "entitled:\n       %s\n\nCheck rainfall input file format.\n",
                                          p.event_title.c_str()));
            const read_status x = in.real(p.gage_x[k]);
            const read_status y = x == read_status::ok ? in.real(p.gage_y[k]) : x;
            if (y == read_status::end) return precip_event_broken;
            if (y == read_status::bad)
                return refuse(format_text("\nThe coordinates of gage %d of the rainfall input event entitled:\n"
                                          "       %s\nare not numbers.\nCheck rainfall input file format.\n",
                                          k, p.event_title.c_str()));
            std::string ignored;
            in.rest_of_line(ignored);
        }
    }

    // 4-6. The time records.
    date_time_record when;
    for (int l = 1; l <= record_count; ++l) {
        std::string type;
        if (!read_record_head(in, type, when)) return precip_event_broken;
        if (keyword_is(type, "gage"))
            p.gages_flag = 1;
        else if (keyword_is(type, "rate"))
            p.rates_flag = 1;
        else if (keyword_is(type, "accu"))
            p.accum_flag = 1;
        else if (keyword_is(type, "rada"))
            p.radar_flag = 1;
        else
            return refuse_card_types(false);
        if (p.gages_flag + p.rates_flag + p.accum_flag + p.radar_flag > 1) return refuse_card_types(true);
        if (radar_files && p.radar_flag != 1)
            return refuse(format_text("\nThe rainfall input event entitled:\n   %s\nlists radar grid files "
                                      "(NRGAG FILES) but its records are not RADAR records.\n"
                                      "Check the precipitation input file.\n",
                                      p.event_title.c_str()));

        if (when.year < 100) when.year += 1900;
        p.precip_times.records[l] = when;
        if (l > 1 && earlier(when, p.precip_times.records[l - 1])) {
            std::string text = data_error_head(p.event_title);
            text += format_text("On line no. %ld, the given time of the recorded data is:    %s\n",
                                static_cast<long>(l), date_text(when).c_str());
            text += format_text("Which is earlier than the date/time on the previous line:  %s\n",
                                date_text(p.precip_times.records[l - 1]).c_str());
            text += "This error in your precipitation input file must be corrected before ZAVRO\n";
            text += "can continue.  Program exiting on error.\n\n";
            return refuse(text);
        }

        if (radar_files) {
            std::string name = radar_file_name(in);
            if (name.empty())
                return refuse(format_text("\nRadar record %d of the rainfall input event entitled:\n   %s\n"
                                          "names no grid file.\nCheck the precipitation input file.\n",
                                          l, p.event_title.c_str()));
            if (name.size() > max_radar_name_length)
                return refuse(format_text("\nThe radar grid file named on record %d of the rainfall input event "
                                          "entitled:\n   %s\nhas a name of %d characters; at most %d are "
                                          "allowed.\nCheck the precipitation input file.\n",
                                          l, p.event_title.c_str(), static_cast<int>(name.size()),
                                          static_cast<int>(max_radar_name_length)));
            p.radar_filenames[static_cast<std::size_t>(l - 1)] = name;
            continue;
        }
        for (int j = 1; j <= gage_count; ++j) {
            double value = 0;
            if (in.real(value) != read_status::ok) {
                std::printf("\n ERROR: \n");
                std::printf("\n check out gage input for precip record %d", l);
                std::printf("\n look at gage %d \n", j);
                return precip_event_broken;
            }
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
                return refuse(text);
            }
        }
    }
    p.precip_times.count = record_count;

    // 7. A radar-file event takes the header of its first grid.
    if (radar_files) {
        p.radar_flag = 2;
        p.gage_count = 1;
        if (read_radar_header(p.radar_grid, p.radar_filenames[0]) != 0)
            return refuse(format_text("Error: unable to read radar header in file %s\n",
                                      p.radar_filenames[0].c_str()));
    }
    return precip_event_read;
}

// ---------------------------------------------------------------------------
// Radar grids.

namespace {

// The six header values of a radar grid file, each after a keyword of any name.
bool read_radar_header_values(word_reader& in, double values[6]) {
    std::string keyword;
    for (int k = 0; k < 6; ++k)
        if (!in.word(keyword) || in.real(values[k]) != read_status::ok) return false;
    return true;
}

}  // namespace

int read_radar_header(radar_grid_record& grid, const std::string& path) {
    file_handle file;
    if (!file.open(path, "r")) return -1;
    word_reader in(file.file);
    double h[6] = {};
    if (!read_radar_header_values(in, h)) return -1;
    // Counts beyond an int (or not positive) describe no grid; they are
    // tested before the conversion, which would be undefined for them.
    if (!(h[0] >= 1 && h[0] <= INT32_MAX && h[1] >= 1 && h[1] <= INT32_MAX) || !(h[4] > 0)) return -1;
    const int cols = static_cast<int>(h[0]);
    const int rows = static_cast<int>(h[1]);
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
            std::printf("Error allocating memory for variable %s\n", "precip_data");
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
                std::printf("Error!! p_I=%d, p_J=%d\n", radar_row, radar_col);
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
    if (!read_radar_header_values(in, h) || static_cast<int>(h[0]) != grid.radar_cols ||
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
    for (int row = 0; row < grid.radar_rows; ++row) {
        for (int col = 0; col < grid.radar_cols; ++col) {
            double v = 0;
            if (in.real(v) != read_status::ok) {
                emit_error_text(error_log_file, format_text("Error in reading radar precip file %s\n", path.c_str()));
                return -1;
            }
            if (std::fabs(v - grid.no_data) < 0.01 || v <= 0) {
                v = 0;
            } else if (!millimetres) {
                v *= 25.4;  // in/h to mm/h
            }
            if (v > 100.0) {
                std::printf("Warning: really big precip value (%lf) in cell (%d,%d) from radar rainfall.\n"
                            " resetting value to 100.0\n",
                            v, row, col);
                v = 100.0;
            }
            peak = std::max(peak, v);
            values[static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.radar_cols) +
                   static_cast<std::size_t>(col)] = v;
        }
    }
    grid.precip_data.swap(values);
    print_out("Peak rainfall rate read: %lf mm/hr\n", peak);
    return 0;
}

bool apply_radar_precip(const radar_grid_record& grid, double* rain_rate) {
    const long total = static_cast<long>(grid.precip_data.size());
    double peak = 0;
    for (int cell = 1; cell <= grid.num_cells; ++cell) {
        const long index = grid.zavro_to_precip[cell];
        if (index < 0 || index >= total) {
            emit_error_text(error_log_file,
                            format_text("Error: cellnum=%d, totcells=%d\n", cell, static_cast<int>(total)));
            return false;
        }
        const double rate = std::max(grid.precip_data[static_cast<std::size_t>(index)], 0.0);
        rain_rate[cell] = rate;
        peak = std::max(peak, rate);
    }
    print_out("Peak rainfall applied to watershed: %lf mm/hr\n", peak);
    return true;
}

bool add_radar_precip(const radar_grid_record& grid, double* rain_rate, double weight) {
    const long total = static_cast<long>(grid.precip_data.size());
    for (int cell = 1; cell <= grid.num_cells; ++cell) {
        const long index = grid.zavro_to_precip[cell];
        if (index < 0 || index >= total) {
            emit_error_text(error_log_file,
                            format_text("Error: cellnum=%d, totcells=%d\n", cell, static_cast<int>(total)));
            return false;
        }
        rain_rate[cell] += weight * std::max(grid.precip_data[static_cast<std::size_t>(index)], 0.0);
    }
    return true;
}

}  // namespace zavro
