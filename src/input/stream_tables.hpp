// Stream mapping tables and stream index maps: parameters of the channel
// network given per link through an identifier, like the overland parameters
// of the mapping table file.
//
// Stream mapping table file (lines read whole, line ends cut, replacement
// parameters expanded):
//   ZAVRO_STREAM_INDEX_MAP_TABLES
//   ST_INDEX_MAP <file> <name>     one line per stream index map
//   <KEYWORD> <name>               card line of a table (ROUGHNESS, KRL_N, KRL_P,
//                                  KRL_C, KRL_OTH, DISPERSION)
//   NUM_IDS <n>
//   <column header>, then n rows in the layout of the mapping table file
//
// Stream index map file:
//   STREAM_MAP
//   <label> <number of links>
//   one value per link, links 1, 2, ... in order; it applies to every node
//   of the link.
//
// Values kept per node go to flat arrays indexed link x (max_nodes + 1) + node.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/one_based.hpp"

namespace zavro {

class file_handle;

enum stream_table_kind : int {
    stream_table_none = 0,
    stream_roughness = 1,      // "ROUGHNESS"
    stream_krl_n = 2,          // "KRL_N"
    stream_krl_p = 3,          // "KRL_P"
    stream_krl_c = 4,          // "KRL_C"
    stream_krl_oth = 5,        // "KRL_OTH"
    stream_dispersion = 6,     // "DISPERSION"
    stream_num_ids = 37,       // "NUM_IDS"
    stream_st_index_map = 38,  // "ST_INDEX_MAP"
};

// The first 29 characters of the first line of a stream mapping table file.
inline constexpr std::string_view stream_maptable_header = "ZAVRO_STREAM_INDEX_MAP_TABLES";

// Number of presence flags of the stream check; they are 1-based (slot 0 unused).
inline constexpr int stream_check_count = 6;
using stream_table_presence = std::array<int, stream_check_count + 1>;

// Kind of a line by its start, case-sensitive: "KRL_N" 2, "KRL_P" 3, "KRL_OT"
// 5, "KRL_C" 4, "NUM_IDS" 37, "ST_INDEX_" 38, "DISPE" 6, else 0. A
// "ROUGHNESS" line is not recognised here (the callers test it first).
int stream_table_kind_from_line(std::string_view line);

// The title of a kind for messages, e.g. "KRL_N (Stream)"; empty for others.
std::string_view stream_table_title(int kind);

// Values per table row: ROUGHNESS 1, KRL_N 4, KRL_P 3, KRL_C 2, KRL_OTH 3,
// DISPERSION 1; 0 for other kinds.
int stream_table_values_per_row(int kind);

// Checks which tables the file holds, into flags 1..6 (Roughness 1, KRL
// Nitrogen 2, KRL Phosphorus 3, KRL Other 4, KRL Carbon 5, Dispersion 6), and
// prints one check line each unless quiet. A file that cannot be opened is
// code 64, reported at once.
void check_stream_mapping_tables(const std::string& path, stream_table_presence& flags, int quiet);

// flag := 1 when the table of `kind` is in `file` (searched from its start)
// and its stream index map file can be opened, else 0; prints the check line
// unless quiet.
void check_stream_table_present(int& flag, file_handle& file, int kind, std::string_view label, int quiet);

// From the current position (the start of the file): 1 with the file name of
// the table's stream index map, or 0. Of two index maps with the same name
// the later line wins.
int find_stream_table(file_handle& file, int kind, std::string& index_map_file);

// The stream index map files that the ST_INDEX_MAP lines of the file at
// `path` name, in file order (none when it cannot be opened): inputs of the
// run, for the check that no output is written over one.
std::vector<std::string> stream_index_map_files(const std::string& path);

// The n of the next line when it is a NUM_IDS line, else 0.
int read_stream_num_ids(file_handle& file);

// Reads the table of `kind` and, for every column c with a non-empty
// destinations[c], stores the value of each node's identifier at
// destinations[c][link x (max_nodes + 1) + node]; nodes with identifier 0
// keep their value. node_counts[link] is the node count of each link
// (1-based). Codes: 64, 66 (table missing or count 0, with the kind's
// title), 70, 115-118 (stream index map), 4000 (a row without a positive
// identifier, or a map identifier without a row). 1 on success, else 0.
int read_stream_mapping_table(const std::string& path, int kind, const std::array<std::span<double>, 4>& destinations,
                              int links, int max_nodes, std::span<const int> node_counts);

// Reads a stream index map. Type 0 stores the integer identifier of each link
// at identifiers[node][link] for its nodes (identifiers must hold
// [0..max_nodes][0..links] at least); any other type stores real values at
// values[link x (max_nodes + 1) + node]. Entries outside the arrays are not
// written. Returns 0, -1 the file cannot be opened, -2 the first line does
// not begin with "STREAM_MAP", -3 the link count differs from `links`, -4 a
// value cannot be read, -5 a real value is not a finite number.
int read_stream_index_map(const std::string& path, int links, int max_nodes, std::span<const int> node_counts,
                          imatrix1* identifiers, std::span<double> values, int type);

}  // namespace zavro
