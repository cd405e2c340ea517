// The aquatic environment classes of the nutrient model: the file that names
// them (AQUATIC_ENV_KRL10), one record of 52 parameter values per class
// identifier, and the identifier of every cell and stream node.
//
// File layout, one item per line (line ends cut, replacement parameters
// expanded):
//   AQUATIC_ENV_KRL10 ...        first 17 characters; the rest is ignored
//   OV_MAP <file>                anywhere: the overland index map
//   ST_MAP <file>                anywhere: the stream index map
//   NUM_IDS <n>                  anywhere: the number of identifiers
//   <one line, skipped>          the line after NUM_IDS
//   blocks to the end of the file, empty lines between them skipped:
//     <identifier 1..n>
//     DEFAULT                    record left as it is, or ten value lines
//                                (values separated by blanks, tabs or commas;
//                                each line gives all its values, each read
//                                whole and within -1e12 to 1e12, and no more)
// An OV_MAP, ST_MAP or NUM_IDS line among the blocks is one of the keyword
// lines above, never the start of a block.
#pragma once
#include "quality/krl_state.hpp"  // krl_aquatic_env

namespace zavro {

struct run_state;
class file_handle;

// Reads the whole aquatic environment file named in `env.file_name`, and its
// overland index map; stores codes 76, 77, 78, 81, 146 (an identifier line
// that gives no identifier of 1 or more), 147 (a keyword line inside a block),
// 148 (no usable NUM_IDS line) or 70 (a block cut short by the end of the
// file) in `error_state` and returns at the first. A map the index-map reader
// refuses is reported at once (code 4000). The file is closed on every path.
void read_aquatic_env_file(krl_aquatic_env& env, run_state& state);

// The steps of `read_aquatic_env_file`, each on the open file.
// Line 1 must begin with "AQUATIC_ENV_KRL10"; else code 77 and false.
bool read_aquatic_env_header(file_handle& file, const krl_aquatic_env& env);
// From the start of the file: the first OV_MAP and the first ST_MAP line.
void read_aquatic_env_maps(file_handle& file, krl_aquatic_env& env);
// From the start of the file: the NUM_IDS line, leaving the file just after
// it with its line number in `line_number`; sizes the records. Code 148 and
// false when the file has none or its count is not 0 to 9999.
bool read_aquatic_env_ids(file_handle& file, krl_aquatic_env& env, int& line_number);
// The identifier blocks after the line that follows NUM_IDS (line
// `line_number`). Codes 78, 146, 147, 70 and false at the first fault.
bool read_aquatic_env_values(file_handle& file, krl_aquatic_env& env, int line_number);
// The overland index map (kind 4) into `cell_ids`, one identifier per cell.
// Code 81 when the map cannot be opened; false after any failure.
bool read_aquatic_env_map(krl_aquatic_env& env, run_state& state);

// For the channel set-up: the stream index map (ST_MAP) of the file into
// `node_ids`, the identifier of each link for its nodes 1..nx[link]; rows
// 1..maxnodes of `links` columns, 1 where the map gives nothing. Codes 121
// (not opened), 116 (no STREAM_MAP header), 117 (link count differs), 118
// (values missing), stored in `error_state`; false after any of them.
bool read_aquatic_env_stream_map(krl_aquatic_env& env, const run_state& state);

}  // namespace zavro
