// Gridded hourly weather: a file of hourly stamps (yyyymmddhh), each naming
// eight ASCII grids "<stamp>_Clod.asc", ... whose values are mapped onto the
// watershed cells.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/base/number_rules.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/word_stream.hpp"
#include "hydromet/hmet_reader.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

struct grid_kind {
    const char* suffix;
    const char* name;       // in the open and missing-grid messages
    const char* fill_name;  // in the "Filling ... Array" report
    bool required;          // the hour cannot be used without it
};

// Precipitation and global radiation are read but not used; a missing wind
// grid means the standard 3 m/s.
constexpr grid_kind grid_kinds[8] = {
    {"_Clod.asc", "Cloud", "Cloud", true},
    {"_Prcp.asc", "Precip", "Precipitation", false},
    {"_Pres.asc", "Pressure", "Pressure", true},
    {"_RlHm.asc", "Relative Humidity", "Relative Humidity", true},
    {"_Temp.asc", "Temperature", "Temperature", true},
    {"_Drad.asc", "Direct Radiation", "Direct Radiation", true},
    {"_Grad.asc", "Global Radiation", "Global Radiation", false},
    {"_WndS.asc", "Wind Speed", "Wind Speed", false},
};
constexpr double missing_wind_speed = 3.0;  // m/s

struct grid_header {
    int ncols = 0, nrows = 0;
    double x0 = 0, y0 = 0, cellsize = 0, nodata = hmet_missing_value;
};

bool stamp_date(const std::string& token, hmet_date& date) {
    int v = 0;
    if (!word_stream::parse_int(token, v) || v < 0) return false;
    date.year = v / 1000000;
    date.month = (v % 1000000) / 10000;
    date.day = (v % 10000) / 100;
    date.hour = v % 100;
    return true;
}

void stamp_error(int line) {
    fail_with_message(format_text("Error: Problem encountered in hmet_ASCII file, line %d \n\n"
                                  "Make sure your file is in the correct format, including making sure\n"
                                  "the dates are in integers and in the following format:\n"
                                  " Format:\nyyyymmddhh\n2008050100int\n\n",
                                  line));
}

// Reads one grid whole: header, then exactly ncols x nrows values. Each
// header line holds its label (ncols, nrows, xllcorner or xllcenter,
// yllcorner or yllcenter, cellsize, NODATA_value, in any case) and one value
// read whole, the counts whole numbers. A grid that holds fewer or more
// values than its header announces is refused, naming the file.
bool read_grid(file_handle& file, grid_header& h, std::vector<double>& values) {
    static constexpr const char* labels[6] = {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "nodata_value"};
    word_stream words(file.file);
    std::string key, text;
    double header[6] = {};
    bool centre[2] = {false, false};  // xllcenter, yllcenter: the centre of the south-west cell
    for (int k = 0; k < 6; ++k) {
        if (!words.word(key)) {
            store_error(203, labels[k], file.name, words.word_line());
            return false;
        }
        std::string label(key);
        for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((k == 2 || k == 3) && label == (k == 2 ? "xllcenter" : "yllcenter")) {
            centre[k - 2] = true;
            label = labels[k];
        }
        const int line = words.word_line();
        if (label != labels[k]) {
            store_error(203, "\"" + key + "\" where the " + (k == 5 ? "NODATA_value" : labels[k]) + " line belongs",
                        file.name, line);
            return false;
        }
        int count = 0;
        const bool read = words.word(text) && words.word_line() == line &&
                          word_stream::parse_double(text, header[k]) && (k > 1 || word_stream::parse_int(text, count));
        if (!read) {
            std::string what = key + " without a " + (k < 2 ? "whole number" : "number");
            if (words.word_line() == line) what = key + " " + text;
            // The error's text is short: the advice in its fewest words.
            if (has_decimal_comma(text)) {
                std::string pointed = text;
                pointed[pointed.find(',')] = '.';
                what += " (a decimal comma: write " + pointed + ")";
            }
            store_error(203, what, file.name, line);
            return false;
        }
    }
    h.ncols = static_cast<int>(header[0]);
    h.nrows = static_cast<int>(header[1]);
    h.cellsize = header[4];
    h.x0 = centre[0] ? header[2] - h.cellsize / 2.0 : header[2];
    h.y0 = centre[1] ? header[3] - h.cellsize / 2.0 : header[3];
    h.nodata = header[5];
    if (h.ncols <= 0 || h.nrows <= 0 || !(h.cellsize > 0) ||
        static_cast<long long>(h.ncols) * h.nrows > 100000000LL) {
        store_error(203, "ncols, nrows or cellsize", file.name, words.word_line());
        return false;
    }
    const int expected = h.ncols * h.nrows;
    if (static_cast<int>(values.size()) < expected) values.resize(static_cast<std::size_t>(expected));
    for (int i = 0; i < expected; ++i) {
        if (!words.word(text) || !word_stream::parse_double(text, values[static_cast<std::size_t>(i)])) {
            store_error(201, {}, file.name, i, expected);
            return false;
        }
    }
    // Values beyond the header's count: the grid is not the one it announces.
    int found = expected;
    while (found < INT_MAX && words.word(text)) ++found;
    if (found > expected) {
        store_error(201, {}, file.name, found, expected);
        return false;
    }
    return true;
}

// Position of a watershed cell's centre in a weather grid (0-based, row 0 at the top).
void grid_position(const hmet_watershed& shed, const grid_header& h, int m, int j, int& a, int& b) {
    const double gs = shed.gridsize;
    a = static_cast<int>(std::trunc(std::trunc(0.5 * gs + shed.west + (j - 1) * gs - h.x0) / h.cellsize));
    b = static_cast<int>(std::trunc(std::trunc(h.nrows * h.cellsize + h.y0 - (shed.north - 0.5 * gs - (m - 1) * gs)) /
                                    h.cellsize));
    a = a < 0 ? 0 : (a > h.ncols - 1 ? h.ncols - 1 : a);
    b = b < 0 ? 0 : (b > h.nrows - 1 ? h.nrows - 1 : b);
}

}  // namespace

double check_hmet_grid_coordinates(int row, int col, double north, double west, double gridsize, double grid_x0,
                                   double grid_y0, double grid_cellsize, int grid_rows, int grid_col, int grid_row) {
    if (grid_col < 0 || grid_row < 0) return 0.0;
    const double x = west + (col - 0.5) * gridsize;
    const double y = north - (row - 0.5) * gridsize;
    const double gx = grid_x0 + grid_col * grid_cellsize;
    const double gy = grid_y0 + (grid_rows - 1 - grid_row) * grid_cellsize;
    const double dx = std::fabs(std::fabs(x) - std::fabs(gx));
    const double dy = std::fabs(std::fabs(y) - std::fabs(gy));
    if (dx > 1.3 * grid_cellsize) give_run_warning("ERROR!! in the conversion of X coordinates in the ASCII HMET\n");
    if (dy > 1.3 * grid_cellsize) give_run_warning("ERROR!! in the conversion of Y coordinates in the ASCII HMET\n");
    return dx > dy ? dx : dy;
}

int count_gridded_stamps(hmet_reader& reader, hmet_record& record) {
    std::string text, token;
    int stamps = 0;
    reader.line = 0;
    while (read_line(reader.hmet_file, text) == 1) {
        ++reader.line;
        if (next_token(text, token) != 1) continue;  // a blank line
        hmet_date date;
        if (!stamp_date(token, date)) {
            stamp_error(reader.line);
            return -1;
        }
        if (stamps == 0) record.hmet_start_date = date;
        record.hmet_end_date = date;
        ++stamps;
    }
    if (reader.optimizer_quiet == 0) print_out("End of hmet_ASCII file encountered after %d lines\n", stamps);
    record.hmet_record_count = stamps;
    std::rewind(reader.hmet_file.file);
    reader.line = 0;
    return 0;
}

int read_gridded_record(hmet_reader& reader, hmet_record& record, const hmet_watershed& shed) {
    std::string text, stamp;
    for (;;) {
        if (read_line(reader.hmet_file, text) != 1) return -1;
        ++reader.line;
        if (next_token(text, stamp) == 1) break;
    }
    hmet_date date;
    if (!stamp_date(stamp, date)) {
        stamp_error(reader.line);
        return -1;
    }
    const bool first = record.hmet_call_count == 2;
    const int n = shed.num_cells;

    // The cells in map order, once per run.
    if (static_cast<int>(reader.cell_row.size()) != n + 1) {
        reader.cell_row.assign(static_cast<std::size_t>(n) + 1, 0);
        reader.cell_col.assign(static_cast<std::size_t>(n) + 1, 0);
        int c = 0;
        for (int m = 1; m <= shed.map_rows; ++m)
            for (int j = 1; j <= shed.map_cols; ++j)
                if ((*shed.mask)[m][j] != 0 && c < n) {
                    ++c;
                    reader.cell_row[static_cast<std::size_t>(c)] = m;
                    reader.cell_col[static_cast<std::size_t>(c)] = j;
                }
    }
    if (record.hmet_cell_cloud_cover.size() != n) {
        record.hmet_cell_direct_radiation = vec1::zeroed(n);
        record.hmet_cell_global_radiation = vec1::zeroed(n);
        record.hmet_cell_cloud_cover = vec1::zeroed(n);
        record.hmet_cell_air_temperature = vec1::zeroed(n);
        record.hmet_cell_relative_humidity = vec1::zeroed(n);
        record.hmet_cell_pressure = vec1::zeroed(n);
        record.hmet_cell_wind_speed = vec1::zeroed(n);
        if (record.hmet_cell_cloud_cover.empty()) print_error("\nERROR!!  Memory NOT Allocated!\n");
    }

    grid_header h;
    for (int k = 0; k < 8; ++k) {
        const grid_kind& kind = grid_kinds[k];
        const std::string path = stamp + kind.suffix;
        file_handle grid;
        if (!grid.open(path, "r")) {
            if (kind.required) {
                store_error(202, kind.name, path);
                return -1;
            }
            if (first) print_error("ERROR!!! CANNOT OPEN %s FILE\n", kind.name);
            if (k == 7) {
                if (first) std::printf("NO WIND VALUE READ, using %lf \n", missing_wind_speed);
                for (int c = 1; c <= n; ++c) record.hmet_cell_wind_speed[c] = missing_wind_speed;
            }
            continue;
        }
        if (first) print_out("Filling %s Array\n", kind.fill_name);
        if (!read_grid(grid, h, reader.grid_values)) return -1;
        grid.close();
        for (int c = 1; c <= n; ++c) {
            int a = 0, b = 0;
            grid_position(shed, h, reader.cell_row[static_cast<std::size_t>(c)],
                          reader.cell_col[static_cast<std::size_t>(c)], a, b);
            const double v = reader.grid_values[static_cast<std::size_t>(a) + static_cast<std::size_t>(h.ncols) *
                                                                              static_cast<std::size_t>(b)];
            // At or below -9990 (or the grid's no-data value) is no weather:
            // the cell keeps the missing mark rather than a converted number.
            const bool missing = v <= hmet_missing_limit || v == h.nodata;
            const double x = hmet_missing_value;
            switch (k) {
                case 0: record.hmet_cell_cloud_cover[c] = missing ? x : v / 10.0; break;
                case 2: record.hmet_cell_pressure[c] = missing ? x : v * 1013.25 / 29.92; break;
                case 3: record.hmet_cell_relative_humidity[c] = missing ? x : v; break;
                case 4: record.hmet_cell_air_temperature[c] = missing ? x : (v - 32) * 0.5555555555555556; break;
                case 5:
                    record.hmet_cell_direct_radiation[c] = missing ? x : v;
                    record.hmet_cell_global_radiation[c] = missing ? x : v;
                    break;
                case 7: record.hmet_cell_wind_speed[c] = missing ? x : v; break;
                default: break;
            }
        }
    }
    // The last grid read sets the geometry that the cells are checked against.
    for (int c = 1; c <= n; ++c) {
        const int m = reader.cell_row[static_cast<std::size_t>(c)];
        const int j = reader.cell_col[static_cast<std::size_t>(c)];
        int a = 0, b = 0;
        grid_position(shed, h, m, j, a, b);
        check_hmet_grid_coordinates(m, j, shed.north, shed.west, shed.gridsize, h.x0, h.y0, h.cellsize, h.nrows, a, b);
    }

    double sum = 0;
    int valid = 0;
    for (int c = 1; c <= n; ++c)
        if (record.hmet_cell_air_temperature[c] > hmet_missing_limit) {
            sum += record.hmet_cell_air_temperature[c];
            ++valid;
        }
    if (valid > 0) record.hmet_air_temperature = sum / valid;
    record.hmet_start_date = date;
    return 1;
}

}  // namespace zavro
