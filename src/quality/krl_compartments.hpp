// The places where the nutrient model keeps its state: the overland water of
// every cell, the channel nodes, the channel lakes and the soil columns, and
// the nine species groups that every water compartment repeats.
//
// Storage that other tables borrow. Once sized, the blocks below never move
// until the compartment is destroyed, so their pointers may be handed out:
// - the arrays of a `krl_group` (a `checked_array` owns one block of slots
//   0..n; its `data` pointer is the row). `size_krl_group` sizes a group once:
//   a second call on a sized group is refused and changes nothing, so the
//   overland groups' `conc`, `maxconc` and `mass` blocks can be appended as
//   rows that the per-constituent [constituent][cell] tables do not own
//   (`array2d::append_rows` with `group.conc.data`, ...);
// - the first table of every soil pool (`krl_soil_pool::mass`, an `array2d`
//   of [cell][layer] made by one `add_rows` in `alloc_krl_soils`): its row
//   table `mass.rows` (entry 0 null, rows 1..cells of layers + 1 doubles) is
//   a plane in the form of `array3d` and is appended, not owned, to
//   `soil_mass` (`array3d::append_planes`).
// The borrowers must be destroyed or cleared before the compartments, or
// never read through their borrowed rows afterwards; the run-state teardown
// releases only what each container owns, so the order does not matter there.
//
// Units: masses in grams per element (cell, node, lake), concentrations in
// g/m3 (mg/L), volumes in m3, temperatures in degrees Celsius.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

struct krl_state;
struct krl_soils;

// ---- species --------------------------------------------------------------
// Water species, in the order of the groups of every water compartment and of
// the nutrient constituents 1..9 of the constituent block.
enum krl_water_species : int {
    krl_no2 = 0,   // nitrite, g NO2-
    krl_no3 = 1,   // nitrate, g NO3-
    krl_nh4 = 2,   // total ammonia (ionised and un-ionised), g as NH4+
    krl_on = 3,    // organic nitrogen, g N
    krl_op = 4,    // organic phosphorus, g P
    krl_dp = 5,    // dissolved phosphorus, g P
    krl_alg = 6,   // algae
    krl_cbod = 7,  // carbonaceous biochemical oxygen demand
    krl_do = 8,    // dissolved oxygen
};
inline constexpr int krl_water_species_count = 9;

// Soil species, in the order of the soil species list of `krl_soils`.
enum krl_soil_species : int {
    krl_soil_org_active_c = 0,
    krl_soil_org_stable_c = 1,
    krl_soil_nh4 = 2,
    krl_soil_no3 = 3,
    krl_soil_org_active_n = 4,
    krl_soil_org_fresh_n = 5,
    krl_soil_org_stable_n = 6,
    krl_soil_min_active_p = 7,
    krl_soil_min_solution_p = 8,
    krl_soil_min_stable_p = 9,
    krl_soil_org_active_p = 10,
    krl_soil_org_fresh_p = 11,
    krl_soil_org_stable_p = 12,
};
inline constexpr int krl_soil_species_count = 13;

// ---- partition parameters ----------------------------------------------------
// Km and Koc of NO2, NO3, NH4, ON, OP, DP (cards NO2_KM ... DP_KM and
// NO2_KOC ... DP_KOC); the soil partition record of a cell has the same form,
// in the order of the six values of the KRL_SOIL_KM and KRL_SOIL_KOC tables.
struct krl_partition {
    std::array<double, 6> km{};   // partition coefficients Km
    std::array<double, 6> koc{};  // organic-carbon partition coefficients Koc
};

// The partition record from the card table (slots 1..12: six Km, six Koc);
// an empty table (no KM or KOC card) gives zeros.
krl_partition krl_partition_from_cards(const std::vector<double>& slots);
// The water temperature of the nutrient equilibria, deg C: the WATER_TEMP
// card value (never below 0), or 20 deg C without the card, as for the
// sediments: water at 0 deg C would be a silent guess.
constexpr double krl_default_water_temp = 20.0;
double krl_water_temperature(double card_value, int card_given);

// ---- one species in one water compartment -------------------------------------
// Elements 1..n (cells, flat stream nodes or lakes). Only conc, mass and
// maxconc carry values; the others are sized and stay zero (no kinetics).
struct krl_group {
    checked_array<double> conc;       // concentration per element, g/m3
    checked_array<double> mass;       // mass per element, g
    checked_array<double> dmdt;       // rate of change of mass, g/s
    checked_array<double> fracdiss;   // dissolved fraction
    checked_array<double> fracbnd;    // bound fraction
    array2d<double> table;            // n rows of 7 values
    checked_array<double> Km;         // partition coefficient per element
    checked_array<double> fsum;
    checked_array<double> maxconc;    // largest concentration the land surface may release into, g/m3
};

// Sizes a group to n elements, all zero (n rows of 7 zeros for the table).
// Sizes once: a group that holds elements already is left as it is and false
// is returned, so that rows borrowed from it stay valid.
bool size_krl_group(krl_group& group, int n);

// Names the eight arrays "<name>-conc", "<name>-mass", "<name>-dmdt",
// "<name>-fracdiss", "<name>-fracbnd", "<name>-Km", "<name>-fsum",
// "<name>-maxconc" (the names of their range-error reports).
void name_krl_group(krl_group& group, std::string_view name);

// Ammonia equilibrium constant Ka = 10^-(0.09018 + 2729.92 / (T + 273.15)),
// T in degrees Celsius (pKa of NH4+ <-> NH3 + H+ against temperature).
double krl_ammonia_constant(double water_temp);

// ---- overland water, one element per cell --------------------------------------
struct krl_overland {
    checked_array<double> water_temp;          // per cell, degrees C
    const vec1* depth = nullptr;               // `overland_depth` of the run (not owned), m
    checked_array<double> cell_value;          // per cell, zero (no process assigns it)
    checked_array<double> doc;                 // dissolved organic carbon per cell
    checked_array<double> doc_foc;             // organic-carbon fraction of `doc` per cell
    checked_array<double> dispersion;          // dispersion coefficient per cell
    std::array<krl_group, krl_water_species_count> groups;  // by water species
    checked_array<krl_group*> group_list;      // entries 1..9 point at `groups` in species order (10 slots)
    std::unique_ptr<double[]> work;            // num_cells + 1 doubles of work space
    krl_partition partition;                   // owned copy of the card values
    checked_array<int> cell_flags;             // per cell, 1
    std::unique_ptr<double> single_value;      // one double, 0
    checked_array<int> cell_flags_2;           // per cell, 1
    array2d<double> spare_table;               // empty
    std::array<double, 2> spare_values{};      // 0
    int num_cells = 0;
    double cell_area = 0;                      // gridsize squared, m2
    int first_krl_constituent = 0;             // constituent number of NO2
    double* const* krl_exchange_rows = nullptr;  // rows [constituent][cell] of the KRL exchange table (not owned)
    krl_state* krl = nullptr;                  // back-pointer
    double gridsize = 0;                       // cell edge length, m
    double ph = 0;                             // "chan_ph" card value
    double h_ion = 0;                          // 10^-pH, mol/L
    double ammonia_k = 0;                      // Ka at the "water_temp" card value, mol/L
    checked_array<double> total_n;             // total nitrogen per cell, g N
    checked_array<double> total_p;             // total phosphorus per cell, g P
    checked_array<double> unionized_ammonia;   // un-ionised ammonia per cell, g NH3
    // Set by the set-up when soil transport is on (not owned).
    krl_soils* soils = nullptr;
    double* const* ov_soil_exchange_rows = nullptr;  // rows of `ov_soil_exchange_mass`, by water species
    double* const* soil_exchange_rows = nullptr;     // rows of `soil_exchange_mass`, by soil species
};

// Prints "Allocating memory for overland KRL..." and "Done\n"; sizes the
// compartment to `cells` cells: groups, per-cell arrays (temperature
// `water_temp`), totals; stores the depth pointer, `gridsize`, K and a copy
// of the partition record.
void alloc_krl_overland(krl_overland& overland, int cells, const vec1* depth, double gridsize, double water_temp,
                        const krl_partition& partition);
// Stores the first nutrient constituent, the exchange-table rows, the cell
// size, the back-pointer, pH and 10^-pH; sizes total N, total P and NH3.
void setup_krl_overland_params(krl_overland& overland, int first, double* const* table_rows, double gridsize,
                               krl_state* krl, double ph);

// ---- channel nodes --------------------------------------------------------------
// Node n of link l is element n + l x stride (stride = maxnodes + 1) of the
// flat arrays, elements 0..(links + 1) x stride - 1; tables are [node][link].
struct krl_streams {
    checked_array<double> water_temp;          // "nutr_st-water_temp", degrees C
    const matrix1* area = nullptr;             // flow area [node][link], m2 (not owned)
    const vec1* node_spacing = nullptr;        // per link, m (not owned)
    const matrix1* yp = nullptr;               // water-surface elevation [node][link], m (not owned)
    const matrix1* bel = nullptr;              // bed elevation [node][link], m (not owned)
    checked_array<double> doc;                 // "nutr_st-dissOrgC"
    checked_array<double> doc_foc;             // "nutr_st-dissOrgC_FOC"
    checked_array<double> dispersion;          // "nutr_st-dispersion"
    std::array<krl_group, krl_water_species_count> groups;  // "nutr_st-NO2" ... "nutr_st-DO"
    checked_array<krl_group*> group_list;      // "nutr_st-list"
    krl_partition partition;                   // owned copy
    array2d<int> node_flags;                   // [node][link], 1
    int stride = 0;                            // maxnodes + 1
    int num_links = 0;
    int maxnodes = 0;
    const ivec1* ltype = nullptr;              // link type bits per link (not owned)
    const ivec1* nx = nullptr;                 // nodes per link (not owned)
    double* const* chan_krl_source = nullptr;  // rows [constituent][flat node] (not owned)
    int first_krl_constituent = 1;
    double ph = 0;
    double h_ion = 0;                          // 10^-pH, mol/L
    double ammonia_k = 0;                      // Ka, mol/L
    krl_state* krl = nullptr;
    array2d<double> total_p;                   // [node][link], g P
    array2d<double> total_n;                   // [node][link], g N
    array2d<double> tkn;                       // [node][link], g N
    array2d<double> unionized_ammonia;         // [node][link], g NH3

    krl_streams() = default;
    krl_streams(const krl_streams&) = delete;
    krl_streams& operator=(const krl_streams&) = delete;
    ~krl_streams();  // names the arrays first, so that a range error names them
};

// Flat element of node `node` of link `link`.
inline int krl_stream_element(const krl_streams& streams, int node, int link) { return node + link * streams.stride; }

// Prints "Allocating memory for KRL Streams..." and "Done\n"; sizes the
// groups and per-node arrays to (links + 1) x (maxnodes + 1) elements.
void alloc_krl_streams(krl_streams& streams, int links, int maxnodes, const matrix1* area, const vec1* node_spacing,
                       double water_temp, const ivec1* ltype, const matrix1* yp, const matrix1* bel,
                       const krl_partition& partition);
// Stores the stride, pointers, first constituent, pH and 10^-pH; sizes the
// four [node][link] totals (zeros) and the int table (ones) to
// maxnodes_plus_one rows of `links` columns.
void setup_krl_stream_params(krl_streams& streams, int links_plus_one, int maxnodes_plus_one, const ivec1* nx,
                             const ivec1* ltype, int first, double* const* chan_krl_source, krl_state* krl,
                             double ph);

// ---- channel lakes ------------------------------------------------------------
struct krl_lakes {
    checked_array<double> water_temp;          // per lake, degrees C
    const vec1* lake_volume = nullptr;         // m3 (not owned)
    checked_array<double> lake_value_1;        // per lake, zero (no process assigns it)
    checked_array<double> lake_value_2;        // per lake, zero
    std::array<krl_group, krl_water_species_count> groups;
    checked_array<krl_group*> group_list;
    checked_array<double> lake_work;           // per lake, sized only
    krl_partition partition;                   // owned copy
    checked_array<int> lake_flags;             // per lake, sized only
    int num_lakes = 0;
    int first_krl_constituent = 0;
    double* const* lake_krl_source = nullptr;  // rows [constituent][lake] (not owned)
    double ph = 0;
    double h_ion = 0;
    double ammonia_k = 0;
    krl_state* krl = nullptr;
    int num_links = 0;
    const ivec1* ltype = nullptr;              // (not owned)
    const ivec1* lake2link = nullptr;          // (not owned)
    checked_array<double> total_p;             // per lake, g P
    checked_array<double> total_n;             // per lake, g N
    checked_array<double> tkn;                 // per lake, g N
    checked_array<double> unionized_ammonia;   // per lake, g NH3
};

// Prints "Allocating memory for KRL Lakes..." and "Done\n"; sizes the
// compartment to `num_lakes` lakes.
void alloc_krl_lakes(krl_lakes& lakes, int num_lakes, const vec1* lake_volume, double water_temp,
                     const krl_partition& partition);
// Stores the pointers, first constituent, pH and 10^-pH; sizes the four
// per-lake totals.
void setup_krl_lake_params(krl_lakes& lakes, double* const* lake_krl_source, int first, krl_state* krl, double ph,
                           int links, const ivec1* ltype, const ivec1* lake2link);

// ---- soil columns ---------------------------------------------------------------
// One soil species: [cell][layer] tables; `mass` is the species mass (shared
// as a plane of `soil_mass`, see the top of this file).
struct krl_soil_pool {
    array2d<double> mass;      // species mass [cell][layer]
    array2d<double> table_2;   // [cell][layer], zero
    array2d<double> table_3;   // [cell][layer], zero
    // [cell][layer][25]: no process reads or writes it, so it stays empty
    // (13 species x 25 values per cell and layer would be about 800 MB at
    // 100,000 cells of three layers, for zeros).
    array3d profile;
};

struct krl_soils {
    const matrix1* theta = nullptr;            // soil moisture `THETA` [cell][layer] (not owned)
    std::array<array2d<double>, 5> tables;     // [cell][layer], zero
    array2d<double> carbon_table;              // [cell][layer], zero
    array2d<int> carbon_flags;                 // [cell][layer], zero
    array2d<int> nitrogen_flags;               // [cell][layer], zero
    array2d<int> phosphorus_flags_1;           // [cell][layer], zero
    array2d<int> phosphorus_flags_2;           // [cell][layer], zero
    std::array<krl_soil_pool, krl_soil_species_count> pools;  // by soil species
    checked_array<double*> cell_slots;         // per cell, null
    checked_array<double> cell_values;         // per cell, sized only
    checked_array<array2d<double>*> species;   // entries 1..13: `pools[i - 1].mass`, soil species order
    checked_array<krl_partition> cell_partition;  // per cell: Km and Koc of the KRL_SOIL_KM / KOC tables
    int num_cells = 0;
    int num_layers = 0;
    krl_state* krl = nullptr;
};

// Prints "Allocating memory for KRL Soils..." and "Done\n"; sizes every
// [cell][layer] table and pool and fills the species list.
void alloc_krl_soils(krl_soils& soils, int cells, int layers, const matrix1* theta, krl_state* krl);

// ---- derived quantities (masses per element) -------------------------------------
// Un-ionised ammonia from the total ammonia (`krl_nh4`) of each element:
// the fraction Ka / (Ka + [H+]) of it, as NH3 mass; zero when the element
// holds less than 1e-4 m3 of water or its ammonia is below the threshold
// (1e-7 mol/L in cells and lakes, 1e-8 mol/L at stream nodes).
void krl_overland_unionized_ammonia(krl_overland& overland);
void krl_lake_unionized_ammonia(krl_lakes& lakes);
void krl_stream_unionized_ammonia(krl_streams& streams);
// Total nitrogen (nitrite, nitrate, total ammonia and organic nitrogen, each
// as nitrogen), g N. Returns the compartment's own total array.
checked_array<double>& krl_overland_total_n(krl_overland& overland);
checked_array<double>& krl_lake_total_n(krl_lakes& lakes);
array2d<double>& krl_stream_total_n(krl_streams& streams);
// Total Kjeldahl nitrogen (total ammonia and organic nitrogen, as nitrogen), g N.
checked_array<double>& krl_lake_tkn(krl_lakes& lakes);
array2d<double>& krl_stream_tkn(krl_streams& streams);
// Total phosphorus (organic and dissolved), g P.
checked_array<double>& krl_overland_total_p(krl_overland& overland);
checked_array<double>& krl_lake_total_p(krl_lakes& lakes);
array2d<double>& krl_stream_total_p(krl_streams& streams);

}  // namespace zavro
