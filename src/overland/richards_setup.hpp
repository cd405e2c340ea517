// Set-up of the Richards soil columns: the properties of every node from the
// layered soil record of the cell's soil type, the initial heads, the water
// table placed in the column (with aquifer nodes below the soil layers), the
// hydraulic properties and, in long-term runs, the initial root-zone
// moisture. Units as in the column solver: cm, cm/h, volume fractions; the
// cell elevations and the aquifer node height in m.
#pragma once

#include <string>

#include "overland/soil_layer_record.hpp"
#include "overland/richards_solver.hpp"

namespace zavro {

class file_handle;

// Checks the solver settings the set-up takes from the project: an iteration
// limit below 1 would leave a sub-step without an iteration and the step
// without progress. Stores code 162 and returns false when it is refused.
bool check_richards_settings(const richards_columns& columns);

// The set-up warning of a run whose ponded surface face takes the top node's
// conductivity (RICHARDS_UPPER_OPTION neither "average" nor "green_ampt", the
// default): a dry top node then lets almost no ponded water in. Names the
// cards to choose instead; empty for the other faces.
std::string richards_surface_face_warning(const richards_columns& columns);

// The cell fields the set-up reads and writes (1-based by cell; per soil
// type for num1..num3).
struct richards_setup_cells {
    int num_cells = 0;
    double gridsize = 0;                          // cell side, m
    const soil_layer_record* soil_layer_block = nullptr;  // indexed by soil type
    const int* soiltype = nullptr;
    const int* num1 = nullptr;                    // last node of soil layers 1, 2, 3 by soil type
    const int* num2 = nullptr;
    const int* num3 = nullptr;
    const double* elevation = nullptr;            // ground, m
    const double* elevgw = nullptr;               // water table, m (with a water table)
    double* bottom_elev = nullptr;                // aquifer bottom, m; lowered with groundwater simulation
    double aquifer_delta_z = 0;                   // height of the aquifer nodes, m
    int gw_simulation = 0;
    int gw_assign_theta = 0;                      // 1: nodes within the soil layers keep their initial state
    int long_term = 0;
    const double* root_depth = nullptr;           // m (long-term)
    double* moisture = nullptr;                   // initial root-zone moisture (long-term), written
    int* yes_exfil = nullptr;                     // written with a water table
    double* totaldz = nullptr;                    // depth of the soil layers, cm; written
    double* avgks = nullptr;                      // thickness-weighted conductivity, cm/h; written
    double root_zone_water = 0;                   // sum of THETA x DZ over the root zones, cm; raised
    double soil_column_water = 0;                 // sum of THETA x DZ over the columns, cm; raised
};

// Builds every cell's column (columns.numcells holds the node counts the soil
// table reader gave; with a water table they become the nodes down to it) and
// writes the initial root-zone and column volumes to `summary` when it is
// open. Returns false after storing a code: 164 when a column needs more
// nodes than allocated, 163 when a column ends above its water table.
bool init_richards_soil_columns(richards_columns& columns, richards_setup_cells& cells, file_handle* summary);

}  // namespace zavro
