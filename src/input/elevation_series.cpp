#include "input/elevation_series.hpp"

#include <algorithm>
#include <cstdio>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "input/time_series.hpp"
#include "core/base/run_warning_sink.hpp"
#include "core/base/console.hpp"

namespace zavro {

std::vector<std::unique_ptr<elevation_series>> elevation_series_list;

namespace {

bool is_block_start(std::string_view line) { return line.starts_with("ZAVRO_ES"); }
bool is_block_end(std::string_view line) { return line.starts_with("END_ES"); }

void set_table_name(elevation_series& table, std::string line, const file_handle& file) {
    std::string name;
    next_token(line, name);
    trim_enclosing_quotes(name);
    if (name.size() > series_name_capacity) {
        name.resize(series_name_capacity);
        const std::string text =
            format_text("Warning: elevation series name in file %s longer than %zu characters, cut to [%s]\n",
                        file.name.c_str(), series_name_capacity, name.c_str());
        std::fputs(text.c_str(), stdout);
        keep_run_warning(text);
    }
    table.name = std::move(name);
}

void report_unterminated_block(const elevation_series& table, const file_handle& file, int next_block_line) {
    if (next_block_line > 0)
        print_error(
            "Error: elevation series [%s] in file %s has no END_ES line before the next ZAVRO_ES line (line %d); ",
            table.name.c_str(), file.name.c_str(), next_block_line);
    else
        print_error("Error: elevation series [%s] in file %s has no END_ES line before the end of the file; ",
                    table.name.c_str(), file.name.c_str());
    if (table.count() > 0)
        print_error("its %d pairs are kept.\n", table.count());
    else
        print_error("it has no pairs and is dropped.\n");
}

// The failures shared by both look-ups: false, after the message and the
// report of code 4000, for a missing or empty table.
bool usable_table(const elevation_series* table) {
    if (table == nullptr) {
        print_error("Error: attempting to extract a value from an elevation series that does not exist.\n");
        raise_error(code_message_printed);
        return false;
    }
    if (table->x.empty() || table->y.empty()) {
        print_error("Error: attempting to extract a value from an elevation series [%s] with no entries.\n",
                    table->name.c_str());
        raise_error(code_message_printed);
        return false;
    }
    return true;
}

void report_disordered(const elevation_series& table) {
    print_error("Error: something is really messed up with your elevation series [%s].\n", table.name.c_str());
}

}  // namespace

elevation_series* new_elevation_series() {
    elevation_series_list.push_back(std::make_unique<elevation_series>());
    return elevation_series_list.back().get();
}

int read_elevation_series_block(file_handle& file) {
    std::string line;
    do {
        if (read_line(file, line) == 0) return 0;
    } while (!is_block_start(line));

    // Each pass reads one block; a block cut off by the next "ZAVRO_ES" line
    // without any pair is dropped and the pass goes on with that next block.
    for (;;) {
        elevation_series* table = new_elevation_series();
        bool complete = false;
        int next_block_line = 0;
        if (read_line(file, line) != 0) {
            set_table_name(*table, line, file);
            for (;;) {
                const long position = std::ftell(file.file);
                if (read_line(file, line) == 0) break;
                if (is_block_end(line)) {
                    complete = true;
                    break;
                }
                if (is_block_start(line)) {
                    next_block_line = line_number_at(file, position);
                    if (table->count() > 0) std::fseek(file.file, position, SEEK_SET);
                    break;
                }
                if (is_blank_line(line)) continue;
                row_scanner scan(line);
                double x = 0.0;
                double y = 0.0;
                if (!scan.next_double(x) || !scan.next_double(y)) {
                    print_error(
                        "Error: elevation series [%s] in file %s, line %d: a pair line needs two numbers (x and y); "
                        "the line is skipped.\n",
                        table->name.c_str(), file.name.c_str(), line_number_at(file, position));
                    continue;
                }
                if (!series_value_fits(x) || !series_value_fits(y)) {
                    refuse_elevation_series_value(table->name, file, position, series_value_fits(x) ? y : x);
                    elevation_series_list.pop_back();
                    return 0;
                }
                table->x.push_back(x);
                table->y.push_back(y);
            }
        }
        if (!complete) {
            report_unterminated_block(*table, file, next_block_line);
            if (table->count() == 0) {
                elevation_series_list.pop_back();
                if (next_block_line > 0) continue;
                return 0;
            }
        }
        return 1;
    }
}

int read_elevation_series_file(std::string_view path) {
    std::string name(path);
    file_handle file;
    if (!file.open(name, "r")) {
        print_error("Error: Elevation series file not found [%s]\n", name.c_str());
        return -1;
    }
    int blocks = 0;
    while (read_elevation_series_block(file) != 0) ++blocks;
    if (error_state.code != 0) return -1;  // a refused value, already reported
    std::printf("%d elevation series read from file %s\n", blocks, name.c_str());
    return blocks;
}

elevation_series* elevation_series_find(std::string_view name) {
    for (const auto& table : elevation_series_list)
        if (std::string_view(table->name).starts_with(name)) return table.get();
    return nullptr;
}

double elevation_series_value_at(double x, const elevation_series* table) {
    if (!usable_table(table)) return 0.0;
    const std::size_t n = std::min(table->x.size(), table->y.size());
    const double* xs = table->x.data();
    const double* ys = table->y.data();
    if (n == 1 || x <= xs[0]) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    std::size_t i = 0;
    if (!find_series_interval(xs, n, x, i)) {
        report_disordered(*table);
        return 0.0;
    }
    // xs[i] < x <= xs[i + 1], so the interval has a width.
    const double w = (x - xs[i]) / (xs[i + 1] - xs[i]);
    return (1.0 - w) * ys[i] + w * ys[i + 1];
}

double elevation_series_step_at(double x, const elevation_series* table) {
    if (!usable_table(table)) return 0.0;
    const std::size_t n = std::min(table->x.size(), table->y.size());
    const double* xs = table->x.data();
    const double* ys = table->y.data();
    if (n == 1 || x <= xs[0]) return ys[0];
    if (x >= xs[n - 1]) return ys[n - 1];
    std::size_t i = 0;
    if (!find_series_interval(xs, n, x, i)) {
        report_disordered(*table);
        return 0.0;
    }
    return ys[i];
}

void elevation_series_free_all() { elevation_series_list.clear(); }

}  // namespace zavro
