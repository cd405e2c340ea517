// The nutrient model's state: one record per run, built by the project-file
// reader at the NUTRIENTS card (owned by `project_input`, reached through
// `run_state::krl_model`) and destroyed with the run. It holds the species
// vocabulary, the four compartments (krl_compartments.hpp), the aquatic
// environment data, the initial-condition settings of the cards and the
// nutrient output requests with their streams.
//
// The model is transport only: no process computes nutrient kinetics, so the
// kinetics arrays of the groups and compartments stay zero.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/base/checked_containers.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/linknode_stream.hpp"
#include "core/base/map_stream.hpp"
#include "quality/krl_compartments.hpp"

namespace zavro {

// ---- aquatic environment ------------------------------------------------------------
// What the aquatic environment file (input/aquatic_env.hpp reads it) gives:
// one record of parameter values per class identifier, and the identifier
// of every cell and stream node.
constexpr int aquatic_env_values = 52;  // parameter values per identifier record
constexpr int aquatic_env_value_lines = 10;  // value lines of an identifier block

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

// ---- species names and partners -----------------------------------------------
// Writes the name of species `index` into `buffer`: the soil species 0..12
// when `soil` is non-zero, else the water species 0..8 and the further water
// quantities 9 (dissolved organic carbon), 10 (its organic-carbon fraction)
// and 11 (dispersion coefficient). Any other index leaves `buffer` as it was
// and gives false.
bool krl_constituent_name(std::string& buffer, int index, int soil);

// The constituent that exchanges with `constituent` across the soil surface:
// with `water_to_soil` non-zero the soil partner of a water species, else the
// water partner of a soil species; both numbered from `first` (the
// constituent of species 0). A constituent outside first..first + 12 (or any
// constituent when `first` < 1: there is no nutrient block) is returned
// unchanged; a species without a partner gives -1.
int krl_partner_species(int first, int constituent, int water_to_soil);

// Soil species that have a water partner: ammonium, nitrate, active organic
// nitrogen, solution phosphorus and active organic phosphorus.
inline constexpr int krl_paired_soil_species = 5;

// ---- initial-condition settings of the cards ---------------------------------------
// Source of an initial value.
enum krl_ic_source : int {
    krl_ic_none = 0,       // no card
    krl_ic_map_file = 1,   // the card names a continuous map file
    krl_ic_mapping_table = 2,  // the card has no value: the mapping table gives it
    krl_ic_uniform = 3,    // the card gives one value for the whole grid or network
};

// One entry per constituent: water species 0..8, then (overland only) 9
// "ov_doc_init", 10 "ov_doc_foc", 11 "ov_dispersion".
template <int N>
struct krl_ic_settings {
    std::array<int, N> source{};          // krl_ic_source
    std::array<std::string, N> map_file;  // map file name (source 1), at most 1023 characters
    std::array<double, N> value{};        // uniform value (source 3)
};
inline constexpr int krl_grid_ic_count = 12;
inline constexpr int krl_stream_ic_count = 9;

// ---- output requests and streams -------------------------------------------------
// Overland maps: per water species a wanted flag and output name (cards
// OUT_OV_NO2 ... OUT_OV_DO); `pairs` holds one row per species of two maps,
// element 1 the mass map (".mass") and element 2 the concentration map
// (".conc"); the total maps "Total_ov_N" (id 1055) and "Total_ov_P" (1056).
struct krl_map_outputs {
    std::array<int, krl_water_species_count> wanted{};
    std::array<std::string, krl_water_species_count> name;
    array2d<map_output> pairs;
    map_output total_n;
    map_output total_p;
};

// Stream link/node outputs: per water species a wanted flag and output name
// (cards OUT_ST_NO2 ... OUT_ST_DO); `pairs` one row per species (element 1
// mass, 2 concentration); total nitrogen (kind 28), total Kjeldahl nitrogen
// (kind 29), total phosphorus (kind 30).
struct krl_chan_outputs {
    std::array<int, krl_water_species_count> wanted{};
    std::array<std::string, krl_water_species_count> name;
    array2d<chan_output> pairs;
    chan_output total_n;
    chan_output total_kn;
    chan_output total_p;
};

// Outlet hydrograph outputs: per water species a wanted flag and output name
// (cards OUT_HYD_NO2 ... OUT_HYD_DO) and a mass and a concentration file.
struct krl_hydro_outputs {
    std::array<int, krl_water_species_count> wanted{};
    std::array<std::string, krl_water_species_count> name;
    std::array<file_handle, krl_water_species_count> mass_files;
    std::array<file_handle, krl_water_species_count> conc_files;
};

// The nutrient model's own schedule; zero until the simulation clock copies
// the water-input schedule into it.
struct krl_schedule {
    double next_time = 0;         // minutes
    double last_time = 0;         // minutes
    double interval_seconds = 0;  // s
    double interval_days = 0;     // days
};

// ---- the record -------------------------------------------------------------------
// Members are built in this order and destroyed in the reverse order.
struct krl_state {
    int state_flag = 0;                   // zero in every process
    krl_schedule schedule;
    int num_cells = 0;                    // set by the set-up before the compartments are sized
    krl_aquatic_env aquatic_env;          // AQ_ENV file name and what the file gives
    krl_overland overland;
    krl_streams streams;
    krl_lakes lakes;
    krl_soils soils;
    // With soil transport, one row per soil species that has a water partner
    // (in the order of the release), per cell: the infiltration of the
    // partner that a release has taken back before it left the water, since
    // the last overland transport, g. The water holds that mass although its
    // infiltration pool no longer shows it.
    array2d<double> release_netted;
    krl_ic_settings<krl_grid_ic_count> grid_ic;      // OV_INIT_*, OV_DOC_INIT, OV_DOC_FOC, OV_DISPERSION
    krl_map_outputs ov_outputs;                      // OUT_OV_*
    krl_ic_settings<krl_stream_ic_count> stream_ic;  // ST_INIT_*
    krl_chan_outputs st_outputs;                     // OUT_ST_*
    krl_hydro_outputs hyd_outputs;                   // OUT_HYD_*

    krl_state() = default;
    krl_state(const krl_state&) = delete;
    krl_state& operator=(const krl_state&) = delete;
};

}  // namespace zavro
