#pragma once
// The aquatic environment classes of the nutrient model: the file that names
// them (AQUATIC_ENV_KRL10), one record of 52 parameter values per class
// identifier, and the identifier of every cell and stream node.
#include <array>
#include <string>
#include <vector>

#include "core/checked_containers.hpp"

namespace zavro {

struct run_state;

constexpr int aquatic_env_values = 52;  // parameter values per identifier record

struct krl_aquatic_env {
    std::string file_name;                 // the aquatic environment file (AQ_ENV card)
    std::string ov_map;                    // overland index map file (OV_MAP line)
    std::string st_map;                    // stream index map file (ST_MAP line)
    int num_ids = 0;                       // identifiers declared by NUM_IDS
    // Records 1..num_ids (entry 0 unused); a record the file leaves DEFAULT
    // or never names keeps its zeros.
    std::vector<std::array<double, aquatic_env_values>> records;
    int cell_count = 0;                    // cells of `cell_ids`
    checked_array<int> cell_ids;           // identifier of each cell (1..cell_count)
    array2d<int> node_ids;                 // identifier of each stream node [node][link], 1 until the map is read
};

// Reads the whole aquatic environment file named in `env.file_name`, and its
// overland index map; stores codes 76, 77, 78, 81 (or a code naming the file
// and line of a malformed block) in `error_state` and returns at the first.
void read_aquatic_env_file(krl_aquatic_env& env, run_state& state);

}  // namespace zavro
