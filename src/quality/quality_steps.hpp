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
// Then `alloc_constituent_arrays` (quality/constituent_arrays.hpp) appends the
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

}  // namespace zavro
