// Sediment, contaminant and nutrient steps that the single-run driver and the
// set-up call.
#pragma once

namespace zavro {

struct run_state;

// Before the time loop, with overland constituents on (contaminants and
// nutrients alike): the constituent soil layer thicknesses, contaminant rates
// per second, the initial masses in the overland water, on the land surface
// and in the soil top layer, and the initial totals of the constituent budget.
void init_krl_nutrient_masses(run_state& state);
// The last set-up step of the overland constituents: reads the overland
// point-source file (refused without overland constituent transport) and
// makes the per-cell work of the overland constituent steps.
void set_up_overland_constituent_transport(run_state& state);
// The rates of the overland point-source file, when its card is given.
void read_overland_point_source_rates(run_state& state);

// ---- set-up -----------------------------------------------------------------
// Sediment size classes, soil erosion properties, overland sediment arrays
// and sediment outputs, when soil erosion is simulated; nothing otherwise.
void init_sediments(run_state& state);
// Contaminant table (or uniform values), load maps and contaminant arrays,
// when overland constituent transport is on; nothing otherwise.
void read_contaminant_parameters(run_state& state);

// The nutrient set-up, called in this order by the set-up only when the
// nutrient model is on. The nutrient state takes the run's cell count first.
// Reads the aquatic environment file named by the AQ_ENV card and its
// overland index map; its codes (76, 77, 78, 81, ...) are stored.
void read_aquatic_env_file(run_state& state);
// Sizes the overland compartment per cell (overland depth, grid size, the
// "water_temp" and "no2_km" values).
void alloc_krl_overland(run_state& state);
// Then `alloc_constituent_arrays` (below) appends the
// KRL constituents.
// Initial overland nutrient concentrations and masses and the nutrient rain
// concentrations; a failure is reported at once.
void assign_grid_constituent_ics(run_state& state);
// Groundwater nutrient concentrations from the KRL_GW_N, KRL_GW_P and
// KRL_GW_OTH tables of the mapping-table file, when present.
void read_krl_gw_tables(run_state& state);
// Overland nutrient settings (cell size, "chan_ph").
void setup_krl_overland_params(run_state& state);
// In the channel set-up, once the channel state is allocated: sizes the
// nutrient stream (and lake) compartments, reads the stream index map of the
// aquatic environment file and sets the stream initial conditions; a failure
// is reported at once.
void set_up_krl_streams(run_state& state);
// Soil nutrient tables, when soil constituent transport is on as well: the
// KRL_SOIL_N, _P and _C tables whose cards select the mapping table fill the
// top layer of the soil pools (x 1000), KRL_SOIL_KM and KRL_SOIL_KOC the
// per-cell partition records; then hands the overland compartment the soil
// compartment and the two soil exchange tables.
void read_krl_soil_tables(run_state& state);

// ---- channel and lake constituents ---------------------------------------------
// With "chan_con_trans": the node and lake tables of every constituent (the
// nutrient species' node rows are the stream compartment's own arrays), the
// pools, the channel contaminant output file, and the initial lake state and
// node coefficients. The node concentrations take "init_chan_conc" at every
// node of a link that carries water; `initialize_channel_constituent_masses`
// sets the dry ones to 0 once the flow areas are known.
void alloc_channel_lake_contaminant_arrays(run_state& state);

// The masses of the initial channel state, once the flow areas are known:
// mass = area x node spacing x concentration where the area exceeds 1e-16,
// else concentration and mass 0; adds the masses to `initial_chan_mass` and
// `GLOBAL_MASS_INIT` (kg).
void initialize_channel_constituent_masses(run_state& state);

// ---- constituent containers ----------------------------------------------------
// Appends a block of n constituents to every per-constituent container
// (zero-filled). `krl` non-zero makes the KRL block: n becomes 9, or 13 with
// soil transport and the nutrient model on, the first nine rows of the
// overland concentration, ceiling and mass tables are the nutrient groups'
// own arrays and the soil planes its soil pools. Otherwise the block is n
// contaminants; tables the contaminant table reader has already grown keep
// its rows. A container that cannot grow stops the run (code 4000).
void alloc_constituent_arrays(run_state& state, int n, int cells, int krl);

// The soil layers of the constituent columns (`set_constituent_soil_layers`)
// and their moisture tables `THETA` and `THETAS`, [cell][layer], zeroed.
void set_up_constituent_soil_columns(run_state& state);

// Sets `constituent_soil_layers` for the run's infiltration method: Green-Ampt
// 1; Green-Ampt with redistribution 1, 2 with a root zone below the top
// layer, one more with a mixing layer thinner than the top layer; multi-layer
// Green-Ampt 2, or 3 with a mixing layer; otherwise unchanged. For the two
// Green-Ampt methods a top layer of depth 0 first takes the root-zone depth
// and a mixing layer of depth 0 the top layer's.
void set_constituent_soil_layers(run_state& state);

// The constituent whose soil layers hold mass of constituent c's species in
// the whole-watershed books, with soil transport: a contaminant itself; a
// nutrient water species its soil partner (NO3 in the water, nitrate in the
// soil), 0 when it has none (its infiltrated mass leaves the model); a
// soil-only nutrient row its own pool when that has no water partner, 0 when
// it has one (its mass stands in the partner's books). Without soil
// transport 0. A nutrient soil pool that shares a row with a water species
// and has no partner (the carbon pools, for one) stands in no such book: it
// never leaves the soil.
int global_soil_row(const run_state& state, int c);

}  // namespace zavro
