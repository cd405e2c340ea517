// The aquatic environment file of the nutrient model: its header, the names
// of its two index maps, the identifier count, the 52-value record of each
// identifier, and the overland index map that gives every cell its
// identifier. The stream index map is read by the channel set-up.
#include "input/aquatic_env.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "channel/card_word.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/state/run_state.hpp"
#include "input/ascii_map.hpp"
#include "input/quality_steps.hpp"
#include "input/setup_messages.hpp"
#include "input/stream_tables.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

namespace {

constexpr std::string_view header_keyword = "AQUATIC_ENV_KRL10";
constexpr std::string_view ov_map_keyword = "OV_MAP";
constexpr std::string_view st_map_keyword = "ST_MAP";
constexpr std::string_view num_ids_keyword = "NUM_IDS";
constexpr std::string_view default_keyword = "DEFAULT";

// Identifiers are those of an index map, which holds at most this many.
constexpr int max_aquatic_env_ids = max_index_map_id;

// The values of a record: rates, temperatures, depths and concentrations of
// the nutrient model, none of which reaches 1e12 in size (the bound of the
// nutrient cards' concentrations and masses); a value such as -1e308 is a
// typing error.
constexpr number_range aquatic_env_value_range{-1e12, 1e12};

// Where the values of each value line of a block go in the record: `count`
// values at first, first + step, ... The first line of each pair of lines
// takes the even, the second the odd positions of that stretch of the record;
// the last two lines take four single positions each.
struct value_line_layout {
    int count;
    int first;
    int step;
};
constexpr std::array<value_line_layout, aquatic_env_value_lines> value_lines = {{
    {7, 0, 2}, {7, 1, 2}, {4, 14, 2}, {4, 15, 2}, {4, 22, 2},
    {4, 23, 2}, {7, 30, 2}, {7, 31, 2}, {4, 44, 1}, {4, 48, 1},
}};

bool begins_with(std::string_view line, std::string_view keyword) { return line.starts_with(keyword); }

// A keyword line of the file, wherever it stands.
bool is_keyword_line(std::string_view line) {
    return begins_with(line, header_keyword) || begins_with(line, ov_map_keyword) ||
           begins_with(line, st_map_keyword) || begins_with(line, num_ids_keyword) ||
           begins_with(line, default_keyword);
}

// A line of the three keywords that may stand anywhere, also among the blocks.
bool is_anywhere_keyword_line(std::string_view line) {
    return begins_with(line, ov_map_keyword) || begins_with(line, st_map_keyword) ||
           begins_with(line, num_ids_keyword);
}

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t,\r") == std::string_view::npos; }

// The second token of a keyword line (a quoted token may hold blanks).
std::string second_token(std::string line) {
    std::string token;
    next_token(line, token);
    next_token(line, token);
    return token;
}

// The one whole number that `line` holds after its first `skip` tokens,
// with nothing but a comment after it; false otherwise.
bool only_whole_number(std::string line, int skip, int& value, number_range range) {
    std::string word;
    for (int k = 0; k < skip; ++k) next_token(line, word);
    if (next_token(line, word) == 0 || read_whole_number(word, value, range) != number_fault::none) return false;
    return !words_remain(line, word);
}

void rewind_file(file_handle& file) { std::rewind(file.file); }

}  // namespace

bool read_aquatic_env_header(file_handle& file, const krl_aquatic_env& env) {
    std::string line;
    if (read_line(file, line) == 1 && begins_with(line, header_keyword)) return true;
    store_error(77, header_keyword, env.file_name);
    return false;
}

void read_aquatic_env_maps(file_handle& file, krl_aquatic_env& env) {
    rewind_file(file);
    bool ov_found = false, st_found = false;
    std::string line;
    while (!(ov_found && st_found) && read_line(file, line) == 1) {
        if (!ov_found && begins_with(line, ov_map_keyword)) {
            env.ov_map = second_token(line);
            ov_found = true;
        } else if (!st_found && begins_with(line, st_map_keyword)) {
            env.st_map = second_token(line);
            st_found = true;
        }
    }
}

bool read_aquatic_env_ids(file_handle& file, krl_aquatic_env& env, int& line_number) {
    rewind_file(file);
    std::string line;
    line_number = 0;
    while (read_line(file, line) == 1) {
        ++line_number;
        if (!begins_with(line, num_ids_keyword)) continue;
        int count = -1;
        if (!only_whole_number(line, 1, count, {0.0, static_cast<double>(max_aquatic_env_ids)})) {
            store_error(148, format_text("; line %d gives: %s", line_number, line.c_str()), env.file_name);
            return false;
        }
        env.num_ids = count;
        env.records.assign(static_cast<std::size_t>(count) + 1, {});
        return true;
    }
    store_error(148, "; it has none", env.file_name);
    return false;
}

bool read_aquatic_env_values(file_handle& file, krl_aquatic_env& env, int line_number) {
    std::string line;
    if (read_line(file, line) == 0) return true;  // the line after NUM_IDS (a column header)
    ++line_number;
    while (read_line(file, line) == 1) {
        ++line_number;
        if (is_blank_line(line) || is_anywhere_keyword_line(line)) continue;
        // The identifier line holds the identifier alone; one beyond NUM_IDS
        // is code 78 below.
        int id = 0;
        if (!only_whole_number(line, 0, id, positive_whole)) {
            store_error(146, line, env.file_name, line_number, env.num_ids);
            return false;
        }
        if (id > env.num_ids) {
            store_error(78, {}, {}, id, env.num_ids);
            return false;
        }
        auto& record = env.records[static_cast<std::size_t>(id)];
        for (int k = 0; k < aquatic_env_value_lines; ++k) {
            if (read_line(file, line) == 0) {
                store_error(70, {}, env.file_name);
                return false;
            }
            ++line_number;
            if (k == 0 && begins_with(line, default_keyword)) break;  // the record keeps its values
            if (is_keyword_line(line)) {
                store_error(147, line, env.file_name, line_number);
                return false;
            }
            const value_line_layout& layout = value_lines[static_cast<std::size_t>(k)];
            const value_place here{"the aquatic environment file", env.file_name, line_number, true};
            for (int v = 0; v < layout.count; ++v) {
                // Every value is there, whole and within its range: a value
                // left out would be read as another's.
                std::string word;
                next_token(line, word);
                double value = 0.0;
                if (const number_fault fault = read_finite_number(word, value, aquatic_env_value_range);
                    fault != number_fault::none) {
                    fail_with_message(number_refusal(here.file_kind, env.file_name, line_number,
                                                     format_text("value %d of value line %d of identifier %d", v + 1,
                                                                 k + 1, id),
                                                     word, fault, aquatic_env_value_range));
                    return false;
                }
                record[static_cast<std::size_t>(layout.first + v * layout.step)] = value;
            }
            const std::string extra = words_left_refusal(
                line, here, format_text("value line %d of identifier %d", k + 1, id),
                format_text("%d values", layout.count));
            if (!extra.empty()) {
                fail_with_message(extra);
                return false;
            }
        }
    }
    return true;
}

bool read_aquatic_env_map(krl_aquatic_env& env, run_state& state) {
    env.cell_count = state.num_cells;
    file_handle map;
    std::string path = env.ov_map;
    if (!map.open(path, "r")) {
        store_error(81, {}, env.ov_map);
        return false;
    }
    if (env.cell_ids.count < env.cell_count && !env.cell_ids.grow(env.cell_count - env.cell_ids.count)) {
        map.close();
        stop_with_message("Error allocating memory for variable aquatic environment cell identifiers\n");
        return false;
    }
    ivec1 ids;
    alloc_int_vector(ids, env.cell_count, "aquatic environment cell identifiers");
    if (!read_cell_index_map(state, map, env.ov_map, &ids)) return false;  // closes the map
    for (int c = 1; c <= env.cell_count; ++c) env.cell_ids[c] = ids[c];
    return true;
}

bool read_aquatic_env_stream_map(krl_aquatic_env& env, const run_state& s) {
    if (env.node_ids.count == 0 && s.maxnodes > 0 && s.links > 0) env.node_ids.add_filled_rows(s.maxnodes, 1, s.links);
    imatrix1 ids;
    alloc_int_matrix_named(ids, std::max(s.maxnodes, 0) + 1, std::max(s.links, 0) + 1,
                           "aquatic environment node identifiers");
    const std::span<const int> node_counts(s.nx.data(), s.nx.empty() ? 0 : static_cast<std::size_t>(s.nx.size()) + 1);
    const int status = read_stream_index_map(env.st_map, s.links, s.maxnodes, node_counts, &ids, {}, 0);
    if (status < 0) {
        store_error(status == -1 ? 121 : 114 - status, {}, env.st_map);
        return false;
    }
    for (int link = 1; link <= s.links; ++link)
        for (int node = 1; node <= s.nx[link] && node <= env.node_ids.count; ++node)
            env.node_ids.row(node)[link] = ids[node][link];
    return true;
}

void read_aquatic_env_file(krl_aquatic_env& env, run_state& state) {
    setup_progress(state, format_text("Reading the aquatic environment file %s.\n", env.file_name.c_str()));
    file_handle file;
    std::string path = env.file_name;
    if (!file.open(path, "r")) {
        store_error(76, {}, env.file_name);
        return;
    }
    int num_ids_line = 0;
    bool read = read_aquatic_env_header(file, env);
    if (read) {
        read_aquatic_env_maps(file, env);
        read = read_aquatic_env_ids(file, env, num_ids_line) && read_aquatic_env_values(file, env, num_ids_line);
    }
    file.close();
    if (read) read_aquatic_env_map(env, state);
}

// ---- the set-up step -----------------------------------------------------------

void read_aquatic_env_file(run_state& s) {
    if (s.krl_on && s.krl_model != nullptr) read_aquatic_env_file(s.krl_model->aquatic_env, s);
}

}  // namespace zavro
