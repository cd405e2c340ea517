// Set-up steps of the project-file, parameter-table and model set-up
// subsystem that the single-run driver calls before the time loop.
#pragma once

namespace zavro {

struct run_state;

// Reads the maps, tables and grids and sets up subsystems 4 to 9.
void read_model_inputs(run_state& state);
// Builds the cell neighbours and validates the dike low spots.
void build_cell_connectivity(run_state& state);
// Computes the overland slopes between neighbouring cells.
void compute_overland_slopes(run_state& state);
// Sets the initial water state of every cell.
void initialize_cell_water_state(run_state& state);
// Totals the initial surface water volume, m3.
void compute_initial_overland_volume(run_state& state);

}  // namespace zavro
