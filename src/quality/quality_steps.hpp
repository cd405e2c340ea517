// Sediment, contaminant and nutrient steps that the single-run driver and the
// set-up call.
#pragma once

namespace zavro {

struct run_state;

// Before the time loop, when the nutrient model is on: initial nutrient masses.
void init_krl_nutrient_masses(run_state& state);
// The last set-up step: the constituent transport is not built, so a run that
// carries contaminants or nutrients stops once they are set up.
void stop_unbuilt_constituent_transport(run_state& state);

// ---- set-up -----------------------------------------------------------------
// Sediment size classes, soil erosion properties, overland sediment arrays
// and sediment outputs, when soil erosion is simulated; nothing otherwise.
void init_sediments(run_state& state);
// Contaminant table (or uniform values), load maps and contaminant arrays,
// when overland constituent transport is on; nothing otherwise.
void read_contaminant_parameters(run_state& state);

// The nutrient set-up, called in this order by the set-up only when the
// nutrient model is on. The nutrient state takes the run's cell count first.
// Reads the aquatic environment file; an unopenable file stores code 76.
void read_aquatic_env_file(run_state& state);
// Sizes the overland compartment per cell (overland depth, grid size, the
// "water_temp" and "no2_km" values).
void alloc_krl_overland(run_state& state);
// Then `alloc_constituent_arrays` (quality/constituent_arrays.hpp) appends the
// KRL constituents.
// Initial soil and overland nutrient values; reports failures.
void assign_grid_constituent_ics(run_state& state);
// Groundwater nutrient tables of the mapping-table file.
void read_krl_gw_tables(run_state& state);
// Overland nutrient settings (cell size, "chan_ph").
void setup_krl_overland_params(run_state& state);
// Soil nutrient tables, when soil constituent transport is on as well; hands
// the nutrient state the soil constituent tables and its soil compartment.
void read_krl_soil_tables(run_state& state);

}  // namespace zavro
