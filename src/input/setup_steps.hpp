// Set-up steps of the project-file, parameter-table and model set-up
// subsystem: those the single-run driver calls before the time loop, and the
// steps that `read_model_inputs` calls in its fixed order.
//
// Every step takes the run state, gives no result and reports failures
// through `error_state`; a step whose process is off does nothing.
#pragma once

#include <vector>

#include "core/base/one_based.hpp"

namespace zavro {

struct run_state;

// ---- called by the single-run driver -----------------------------------------
// Reads the maps, tables and grids and sets up subsystems 4 to 9.
void read_model_inputs(run_state& state);
// Builds the cell neighbours and validates the dike low spots.
void build_cell_connectivity(run_state& state);
// Computes the overland slopes between neighbouring cells.
void compute_overland_slopes(run_state& state);
// Sets the initial water state of every cell and the initial storage totals.
void initialize_cell_water_state(run_state& state);
// Totals the initial surface water volume, m3; the cells of a lake (of the
// channel network or overland) hold none: its level sets its water.
void compute_initial_overland_volume(run_state& state);

// ---- the grid ------------------------------------------------------------------
// Numbers the active cells of the watershed mask, writes the "maskmap" file.
void read_watershed_mask(run_state& state);
// The map x and y of every cell's centre, map units, from the watershed
// mask's numbering and header (cells 1..num_cells; element 0 unused).
void cell_centres(const run_state& state, std::vector<double>& x, std::vector<double>& y);
// Reads the ground elevation of every cell and finds the outlet cell.
void read_elevation_map(run_state& state);
// Makes the per-cell arrays of the processes that the project switches on
// and reads the overland output location lists.
void alloc_cell_arrays(run_state& state);

// ---- dikes, wetlands and overland boundaries -------------------------------------
void read_dike_map(run_state& state);
void init_wetlands(run_state& state);
void init_overland_boundaries(run_state& state);

// ---- soil, evapotranspiration and groundwater -----------------------------------
void read_infiltration_parameters(run_state& state);
void read_groundwater_inputs(run_state& state);

// ---- conceptual models, lakes and roughness -----------------------------------
void open_sacramento_parameters(run_state& state);
void open_conceptual_gw_parameters(run_state& state);
// The channel link of every cell for the conceptual groundwater model.
void read_link_map(run_state& state);
void read_interception_parameters(run_state& state);
void read_overland_lake_map(run_state& state);
void read_retention_depths(run_state& state);
void read_roughness(run_state& state);
void setup_snow_flow_roughness(run_state& state);

// ---- snow, hotstarts and soil-moisture outputs ----------------------------------
// Snow melt parameters per cell, optionally by elevation band.
void read_snow_elevation_bands(run_state& state);
// Cells (and soil nodes) whose soil moisture is written out.
void read_soil_moisture_output_locations(run_state& state);
void read_snow_and_overland_hotstart(run_state& state);
void read_soil_moisture_hotstart(run_state& state);

// ---- helpers -------------------------------------------------------------------
// Fills the four neighbour vectors of every active position of `mask`
// (rows 1..rows, columns 1..cols): the number of the cell to the east, west,
// south and north, 0 outside the grid or the watershed.
void build_cell_neighbours(int rows, int cols, ivec1& rightcon, ivec1& leftcon, ivec1& belowcon, ivec1& abovecon,
                           const imatrix1& mask);

}  // namespace zavro
