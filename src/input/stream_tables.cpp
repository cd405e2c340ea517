// Stream mapping tables and stream index maps.
#include "input/stream_tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/run_warning_sink.hpp"
#include "input/mapping_table.hpp"

namespace zavro {

namespace {

struct stream_kind_prefix {
    std::string_view prefix;  // compared over its own length
    int kind;
};

// Tested in this order; "KRL_OT" before "KRL_C", and only the leading part
// of the longer keywords is compared.
constexpr stream_kind_prefix stream_prefixes[] = {
    {"KRL_N", stream_krl_n},     {"KRL_P", stream_krl_p},          {"KRL_OT", stream_krl_oth},
    {"KRL_C", stream_krl_c},     {"NUM_IDS", stream_num_ids},      {"ST_INDEX_", stream_st_index_map},
    {"DISPE", stream_dispersion},
};

struct stream_check {
    int kind;
    int flag;
    std::string_view label;
};

constexpr stream_check stream_checks[stream_check_count] = {
    {stream_roughness, 1, "Roughness"},      {stream_krl_n, 2, "KRL Nitrogen"}, {stream_krl_p, 3, "KRL Phosphorus"},
    {stream_krl_c, 5, "KRL Carbon"},         {stream_krl_oth, 4, "KRL Other"},  {stream_dispersion, 6, "Dispersion"},
};

int stream_line_kind(std::string_view line) {
    return line.starts_with("ROUGHNESS") ? stream_roughness : stream_table_kind_from_line(line);
}

int node_count(std::span<const int> node_counts, int link, int max_nodes) {
    if (link < 0 || static_cast<std::size_t>(link) >= node_counts.size()) return 0;
    return std::clamp(node_counts[static_cast<std::size_t>(link)], 0, std::max(max_nodes, 0));
}

// The table of the mapping table that a nutrient table of the stream mapping
// table matches, or 0.
int nutrient_grid_kind(int kind) {
    switch (kind) {
        case stream_krl_n: return maptable_kind::krl_n;
        case stream_krl_p: return maptable_kind::krl_p;
        case stream_krl_oth: return maptable_kind::krl_oth;
        case stream_krl_c: return maptable_kind::krl_c;
        case stream_dispersion: return maptable_kind::dispersion;
        default: return 0;
    }
}

// Index of a node's value in the flat per-node arrays.
std::size_t node_slot(int link, int node, int max_nodes) {
    return static_cast<std::size_t>(link) * (static_cast<std::size_t>(max_nodes) + 1) + static_cast<std::size_t>(node);
}

}  // namespace

int stream_table_kind_from_line(std::string_view line) {
    for (const stream_kind_prefix& entry : stream_prefixes)
        if (line.starts_with(entry.prefix)) return entry.kind;
    return stream_table_none;
}

std::string_view stream_table_title(int kind) {
    switch (kind) {
        case stream_roughness: return "ROUGHNESS (Stream)";
        case stream_krl_n: return "KRL_N (Stream)";
        case stream_krl_p: return "KRL_P (Stream)";
        case stream_krl_c: return "KRL_C (Stream)";
        case stream_krl_oth: return "KRL_OTH (Stream)";
        case stream_dispersion: return "DISPERSION (Stream)";
        case stream_num_ids: return "NUM_IDS (Stream)";
        case stream_st_index_map: return "ST_INDEX_MAP (Stream)";
        default: return {};
    }
}

int stream_table_values_per_row(int kind) {
    switch (kind) {
        case stream_roughness: return 1;
        case stream_krl_n: return 4;
        case stream_krl_p: return 3;
        case stream_krl_c: return 2;
        case stream_krl_oth: return 3;
        case stream_dispersion: return 1;
        default: return 0;
    }
}

int find_stream_table(file_handle& file, int kind, std::string& index_map_file) {
    index_map_file.clear();
    if (!file.is_open() || kind <= 0) return 0;
    std::string line;
    if (read_line(file, line) != 1 || !line.starts_with(stream_maptable_header)) return 0;
    std::vector<index_map_entry> entries;
    bool have_line = read_line(file, line) == 1;
    while (have_line && line.starts_with("ST_INDEX_")) {
        index_map_entry entry;
        std::string rest = line;
        std::string keyword;
        next_token(rest, keyword);
        next_token(rest, entry.file);
        entry.name = rest;
        entries.push_back(std::move(entry));
        have_line = read_line(file, line) == 1;
    }
    // The line that ended the block is examined first.
    while (have_line && stream_line_kind(line) != kind) have_line = read_line(file, line) == 1;
    if (!have_line) return 0;
    // The map name is the rest of the card line after its first word.
    const std::size_t second_word = skip_first_word(line);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (second_word == 0 || !blank(line[second_word - 1]) || blank(line[second_word])) return 0;
    const std::string name = line.substr(second_word);
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (entry->name == name) {
            index_map_file = entry->file;
            return 1;
        }
    return 0;
}

std::vector<std::string> stream_index_map_files(const std::string& path) {
    std::vector<std::string> files;
    file_handle file;
    if (!file.open(path, "r")) return files;
    std::string line;
    if (read_line(file, line) != 1 || !line.starts_with(stream_maptable_header)) return files;
    // The index map lines stand right after the header, as `find_stream_table` takes them.
    while (read_line(file, line) == 1 && line.starts_with("ST_INDEX_")) {
        std::string keyword, name;
        next_token(line, keyword);
        if (next_token(line, name) != 0) files.push_back(name);
    }
    return files;
}

int read_stream_num_ids(file_handle& file) { return maptable_read_num_ids(file); }

void check_stream_table_present(int& flag, file_handle& file, int kind, std::string_view label, int quiet) {
    flag = 0;
    if (file.is_open()) {
        std::rewind(file.file);
        std::string index_file;
        if (find_stream_table(file, kind, index_file) != 0) {
            file_handle index_map;
            flag = index_map.open(index_file, "r") ? 1 : 0;
        }
    }
    if (quiet == 0) print_table_check_line(label, flag);
}

void check_stream_mapping_tables(const std::string& path, stream_table_presence& flags, int quiet) {
    file_handle file;
    std::string name = path;
    if (!file.open(name, "r")) {
        raise_error(64, {}, path, 0, 0, "st_mapping_table");
        return;
    }
    if (quiet == 0) print_out("\nChecking stream mapping table file...\n");
    for (const stream_check& check : stream_checks)
        check_stream_table_present(flags[static_cast<std::size_t>(check.flag)], file, check.kind, check.label, quiet);
}


int read_stream_index_map(const std::string& path, int links, int max_nodes, std::span<const int> node_counts,
                          imatrix1* identifiers, std::span<double> values, int type) {
    file_handle file;
    std::string name = path;
    if (!file.open(name, "r")) return -1;
    std::string line;
    if (read_line(file, line) != 1 || !line.starts_with("STREAM_MAP")) return -2;
    int map_links = 0;
    if (scan_map_label(file.file, 6) != scan_status::ok || scan_map_int(file.file, map_links) != scan_status::ok ||
        map_links != links)
        return -3;
    for (int link = 1; link <= links; ++link) {
        const int nodes = node_count(node_counts, link, max_nodes);
        if (type == 0) {
            int id = 0;
            if (scan_map_int(file.file, id) != scan_status::ok) return -4;
            if (identifiers == nullptr || identifiers->empty() || link > identifiers->cols()) continue;
            for (int node = 1; node <= nodes && node <= identifiers->rows(); ++node) (*identifiers)[node][link] = id;
        } else {
            double value = 0.0;
            if (scan_map_double(file.file, value) != scan_status::ok) return -4;
            if (!std::isfinite(value)) return -5;
            for (int node = 1; node <= nodes; ++node) {
                const std::size_t slot = node_slot(link, node, max_nodes);
                if (slot < values.size()) values[slot] = value;
            }
        }
    }
    return 0;
}

int read_stream_mapping_table(const std::string& path, int kind, const std::array<std::span<double>, 4>& destinations,
                              int links, int max_nodes, std::span<const int> node_counts) {
    file_handle file;
    std::string name = path;
    if (!file.open(name, "r")) {
        raise_error(64, {}, path, 0, 0, "st_mapping_table");
        return 0;
    }
    std::string index_file;
    int n = 0;
    if (find_stream_table(file, kind, index_file) != 0) n = read_stream_num_ids(file);
    if (n <= 0) {
        raise_error(66, stream_table_title(kind));
        return 0;
    }
    maptable_skip_to_header(file);
    maptable_rows rows;
    const int values = stream_table_values_per_row(kind);
    if (!maptable_read_rows(file, path, n, values, stream_table_title(kind), rows)) return 0;
    file.close();
    // The nutrient tables hold what those of the grid hold, within the same ranges.
    if (const int grid_kind = nutrient_grid_kind(kind);
        grid_kind != 0 && !maptable_check_ranges(rows, grid_kind, path))
        return 0;

    max_nodes = std::max(max_nodes, 0);
    links = std::max(links, 0);
    imatrix1 filedata;
    alloc_int_matrix_named(filedata, max_nodes + 1, links + 1, "filedata");
    const int status = read_stream_index_map(index_file, links, max_nodes, node_counts, &filedata, {}, 0);
    if (status < 0) {
        raise_error(114 - status, {}, index_file);
        return 0;
    }
    // Every identifier must name a row before any value is stored.
    for (int link = 1; link <= links && !filedata.empty(); ++link) {
        const int id = filedata[1][link];
        if (node_count(node_counts, link, max_nodes) == 0 || id == 0) continue;
        if (id < 0 || id > rows.max_id) {
            report_table_error("Error: stream index map " + index_file + " gives link " + std::to_string(link) +
                               " the identifier " + std::to_string(id) + ", which has no row in the " +
                               std::string(stream_table_title(kind)) + " table of " + path + ".\n");
            return 0;
        }
    }
    // One below the largest may still lack its row: its links' nodes take 0.
    uses_without_row links_without_row(rows);
    for (int link = 1; link <= links && !filedata.empty(); ++link)
        if (node_count(node_counts, link, max_nodes) > 0) links_without_row.note(filedata[1][link]);
    links_without_row.say_each([&](int id, int uses) {
        emit_run_warning("Warning: stream index map " + index_file + " gives " + std::to_string(uses) +
                         " links the identifier " + std::to_string(id) + ", which no row of the " +
                         std::string(stream_table_title(kind)) + " table of " + path +
                         " has: their nodes take 0 for each of its values.\n");
    });
    for (int c = 0; c < values && c < static_cast<int>(destinations.size()); ++c) {
        const std::span<double> destination = destinations[static_cast<std::size_t>(c)];
        if (destination.empty()) continue;
        const std::vector<double> by_id = rows.values_by_id(c);
        for (int link = 1; link <= links; ++link) {
            const int nodes = node_count(node_counts, link, max_nodes);
            for (int node = 1; node <= nodes; ++node) {
                const int id = filedata[node][link];
                const std::size_t slot = node_slot(link, node, max_nodes);
                if (id <= 0 || id > rows.max_id || slot >= destination.size()) continue;
                destination[slot] = by_id[static_cast<std::size_t>(id)];
            }
        }
    }
    return 1;
}

}  // namespace zavro
