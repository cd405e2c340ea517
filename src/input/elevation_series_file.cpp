// Reading elevation series files into the process-wide list of x-y tables.
#include "input/elevation_series_file.hpp"

#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/run_warning_sink.hpp"
#include "input/time_series_file.hpp"

namespace zavro {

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

}  // namespace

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

}  // namespace zavro
