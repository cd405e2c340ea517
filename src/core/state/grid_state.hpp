// The grid of a run: the watershed mask and its cell numbering, the ground
// elevation, the cell connectivity and slopes, and the per-cell arrays of the
// processes that the project switches on.
//
// Cells are numbered 1..num_cells row by row from the northern row, west to
// east within a row. A per-cell vector has num_cells + 1 elements (element 0
// unused) and exists only when the processes that use it are on; with no
// active cell no vector is made. Matrices per cell are [cell][column].
#pragma once

#include <memory>

#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"
#include "hydromet/conceptual_models.hpp"
#include "overland/dike_low_spots.hpp"
#include "overland/overland_lake_extent.hpp"
#include "overland/wetland.hpp"
#include "core/state/q5_data.hpp"

namespace zavro {

// Columns of every cell's melt-volume history beyond `melt_history_length`.
inline constexpr int melt_history_extra_columns = 2;
// Snowpack state values per cell (`sn_stat`, values 1..22).
inline constexpr int snowpack_state_values = 22;
// Liquid-water waves per cell (`wave`, waves 1..51) and values per wave (1..5).
inline constexpr int snow_wave_count = 51;
inline constexpr int snow_wave_values = 5;
// Columns of the three-layer moisture matrix `THETA_ML` (layers 1..3 in use).
inline constexpr int layered_moisture_columns = 4;
// Entries of the soil-type node tables `num1`..`num3` as first made.
inline constexpr int default_soil_node_table_length = 151;

struct grid_state {
    grid_state() = default;
    grid_state(const grid_state&) = delete;
    grid_state& operator=(const grid_state&) = delete;

    // ---- watershed mask and cell numbering ---------------------------------
    imatrix1 mask;                  // [0..rows+1][0..cols+1]: cell number of each active position, 0 elsewhere and on the ring
    imatrix1 data;                  // same shape: scratch grid of integer maps (soil types, channel links)
    int num_cells = 0;              // active cells of the watershed mask
    // The mask's western and northern edge and cell size, map units: a cell's
    // centre lies at west + (column - 0.5) dx, north - (row - 0.5) dy
    // (`cell_centres` gives them to the one reader that needs them).
    double mask_west = 0, mask_north = 0, mask_cell_dx = 0, mask_cell_dy = 0;
    double north = 0, south = 0;    // header of the last map read: northern and southern edge, map units
    double east = 0, west = 0;      // eastern and western edge, map units
    int map_rows = 0, map_cols = 0; // rows and columns of the last map read
    double watershed_area = 0;      // gridsize^2 x num_cells, m2
    vec1 elevation;                 // ground elevation, m
    vec1 exchange_map_buffer;       // scratch values of the exchange maps
    int outlet_cell = 0;            // cell number at (outrow, outcol); 0 when not active

    // ---- set-up driver -----------------------------------------------------
    vec1 PHEADOLD;                  // previous pressure heads, cm (Richards, groundwater or explicit channels)
    int chan_sediment_routing_request = 0;   // 1: the channel network set-up keeps sediment routing on
    std::unique_ptr<q5_data> q5_coupling;    // reservoir water-quality coupling; null unless "q5_fluxes"
    int total_chan_nodes = 0;       // channel nodes of the network, as the channel input reader reports them
    int soil_nodes_per_column = 0;  // nodes of every Richards soil column, set by the soil set-up

    // ---- surface -----------------------------------------------------------
    vec1 overland_depth;            // water depth on the cell, m
    vec1 flood_max_depth;           // largest depth of the run, m ("flood_grid" only)
    vec1 overland_depth_prev;       // depth of the previous step, m
    vec1 rain_rate;                 // rain rate, mm/h
    vec1 overland_depth_work;       // depth change gathered during a step, m
    vec1 slope_x;                   // ground slope towards the east neighbour, m/m (positive: falling east)
    vec1 slope_y;                   // ground slope towards the south neighbour, m/m (positive: falling south)
    vec1 overland_flux_x;           // flow across the east face, m3/s
    vec1 overland_flux_y;           // flow across the south face, m3/s
    // Water moved across each cell's east and south face since the overland
    // constituent transport last took it, m3 (positive east and south); made
    // only when the overland water carries constituents.
    vec1 overland_face_volume_x;
    vec1 overland_face_volume_y;
    // Water the last overland routing call moved across each cell's east and
    // south face over its sub-steps, m3 (positive east and south): what the
    // sediment and the constituents ride on. Made only when the overland
    // water carries sediment or constituents.
    vec1 overland_call_volume_x;
    vec1 overland_call_volume_y;

    // ---- cell neighbours ---------------------------------------------------
    ivec1 belowcon;                 // cell number of the south neighbour, 0 none
    ivec1 rightcon;                 // east neighbour, 0 none
    ivec1 abovecon;                 // north neighbour, 0 none
    ivec1 leftcon;                  // west neighbour, 0 none
    ivec1 yes_exfil;                // 1: the cell may exfiltrate
    ivec1 low_spot_flow_cell;       // low-spot flow bookkeeping of the overland routing (dikes with low spots)

    // ---- dikes (read by the dike set-up, checked here against the neighbours)
    ivec1 dike_mask;                // dike sides of the cell: 1 top, 2 right, 4 bottom, 8 left; 0 none
    int num_low_spots = 0;          // low spots of the low-spot file
    one_based_vector<low_spot> low_spots;  // spots 1..num_low_spots in file order

    // ---- Green-Ampt parameters ---------------------------------------------
    vec1 conductivity;              // saturated hydraulic conductivity, m/s
    vec1 capillary;                 // capillary head, m
    vec1 porosity;                  // porosity, m3/m3
    vec1 pore_index;                // pore-size distribution index
    vec1 residual_sat;              // residual saturation, m3/m3
    vec1 area_reduction;            // 1 - the area-reduction value: share of the cell that infiltrates

    // ---- infiltration state ------------------------------------------------
    vec1 moisture;                  // initial (surface) soil moisture, m3/m3
    vec1 redist_initial_moisture;   // moisture at the start of a redistribution period, m3/m3
    vec1 cum_infiltration;          // infiltrated depth since the event start, m
    vec1 cum_infiltration_prev;     // the same at the previous step, m
    vec1 infil_flux_cell;           // infiltration rate of the last step (infiltration step's units)
    vec1 surface_moisture;          // surface soil moisture, m3/m3
    vec1 downward_flux_cm;          // water passed downwards out of the soil column, cm
    vec1 gw_recharge_cm;            // water passed to the groundwater, cm
    vec1 infiltrated_depth_cell;    // infiltrated depth of the event, m

    // ---- Green-Ampt redistribution -----------------------------------------
    vec1 redist_surface_moisture;   // moisture of the wetted surface layer, m3/m3
    ivec1 iter_pond_1;              // counters of the redistribution scheme
    ivec1 iter_n;
    ivec1 no_wat_prof;
    ivec1 iter_i_less_k;
    vec1 redist_front_work;         // wetting-front working value of the redistribution
    vec1 field_capacity;            // field capacity, m3/m3
    vec1 wilting_point;             // wilting point, m3/m3

    // ---- long-term soil-moisture accounting --------------------------------
    vec1 unsat_depth;               // depth of the unsaturated soil above the water table, cm
    vec1 soil_water_cell;           // water held in the soil column, cm
    vec1 top_layer_water;           // water held in the top layer, cm
    vec1 second_layer_water;        // water held in the second layer, cm
    vec1 infil_since_et;            // infiltrated since the last evapotranspiration, m
    vec1 gw_inf_redist_theta;       // moisture left above a falling water table, m3/m3
    vec1 sm_bottom_loss;            // water lost through the bottom of the soil column, cm
    vec1 topo_dex;                  // topographic index of the Sacramento model
    vec1 exfil_depth_cell;          // exfiltration depth, m (made by the water-table set-up)
    int exfil_present = 0;          // 1: some cell exfiltrates
    vec1 soil_drainage_total;       // drained out of the bottom of the soil-moisture zone in the run, cm
                                    // (with soil constituents: since their last step, which takes it)
    vec1 layer1_drainage_total;     // drained out of its top layer in the run, cm (likewise)
    double infiltration_applied_total = 0;  // infiltration moved into the soil stores, m summed over cells
    double gw_et_total = 0;         // evapotranspiration taken from groundwater, m summed over cells

    // ---- layered soils and Richards columns --------------------------------
    ivec1 soiltype;                 // soil type identifier (0..9,999)
    vec1 wetdep;                    // wetting-front depth of the layered Green-Ampt (0 at the start)
    matrix1 THETA_ML;               // [cell][layer 1..3]: moisture of the three layers, m3/m3
    vec1 VOLCHANGE;                 // change of the Richards column's water in a step
    vec1 MASSERROR;                 // mass-balance error of the Richards column
    vec1 avgks;                     // average saturated conductivity of the column, cm/h
    vec1 totaldz;                   // depth of the column, cm
    ivec1 num1, num2, num3;         // last node of layers 1, 2, 3 by soil type
    int soil_node_table_length = 0; // entries of num1..num3 as first made
    ivec1 numtot;                   // nodes of the column down to the aquifer
    vec1 elevgw;                    // water-table elevation, m
    vec1 gw_flux;                   // groundwater flux of the cell (groundwater step's units)
    vec1 bottom_elev;               // aquifer bottom elevation, m
    vec1 inf_rich;                  // infiltration into the Richards column in a step (0 at the start)
    // The columns themselves (node counts, moistures, thicknesses, surface
    // states, sub-steps) live in run_state::richards.

    // ---- groundwater -------------------------------------------------------
    ivec1 gwbound;                  // groundwater boundary code (2 fixed head, 4 river, ...)
    vec1 cell_river_exchange;       // water exchanged with the stream (negative: from the stream), m3
    vec1 sat_unsat_cell;            // water moved between the saturated and unsaturated zones, cm
    ivec1 num_unsat_cells;          // unsaturated-cell bookkeeping of the groundwater step
    vec1 well_rate;                 // pumping rate of the cell's well, m/s over the cell area
    vec1 gw_static_flux;            // static flux, m/s over the cell
    vec1 gw_leakage_cell;           // leakage to the deep aquifer, m/s over the cell area
    vec1 old_elevgw;                // water-table elevation before the solve, m
    vec1 gw_cell_dx, gw_cell_dy;    // cell widths of the groundwater solver, m
    vec1 gw_storage_coef;           // storage coefficient at the water table
    vec1 gw_porosity;               // aquifer porosity, m3/m3
    vec1 gw_hycond;                 // aquifer hydraulic conductivity, m/s
    vec1 gw_hycond_copy;            // copy of `gw_hycond`, m/s
    vec1 A, B, C, D;                // tridiagonal coefficients of the groundwater and Richards solvers
    int wells_used = 0;             // the wells come from the WELL_TABLE ("use_wells")
    int num_static_flux_cells = 0;  // entries of the static flux file (cells coded 6 before it is read)
    int num_dynamic_well_cells = 0; // cells coded 3

    // ---- hydrometeorology and snow (long-term runs) ------------------------
    vec1 albedo;                    // surface albedo
    vec1 snow_swe;                  // snow water equivalent, m
    vec1 snow_swe_x10;              // snow water equivalent x 10, kept beside it for the snow model
    matrix1 Melt_Vol;               // [cell][0..melt_history_length+1]: melt-volume history
    matrix1 sn_stat;                // [cell][1..22]: snowpack state
    cube1 wave;                     // [cell][wave 1..51][value 1..5]: liquid-water waves of the snowpack
    vec1 SCF;                       // snowfall correction factor
    vec1 cfgi;                      // continuous frozen-ground index
    vec1 root_depth;                // root depth, m
    vec1 direct_evap_cm;            // evaporation straight from the soil, cm
    vec1 pet_rate;                  // potential evapotranspiration rate per second (x 3600: per hour)
    vec1 vheight;                   // vegetation height, m
    vec1 tcoeff;                    // transmission coefficient
    vec1 canopy;                    // canopy resistance
    ivec1 St_Event;                 // event state of the snow model
    vec1 Wq, Wi;                    // liquid and ice water of the snowpack (snow model's units)
    vec1 MF_Max, MF_Min;            // largest and smallest melt factor of the year
    vec1 fr_use;                    // fraction of the cell where the melt factors apply
    vec1 TIPM;                      // antecedent temperature index parameter
    vec1 NMF;                       // negative melt factor
    vec1 fua;                       // melt-factor adjustment under rain
    vec1 PLWHC;                     // liquid water holding capacity, fraction of the ice
    vec1 ground_temperature;        // ground-surface temperature of the energy balance, K (carried hour to hour)
    vec1 surface_energy_residual;   // energy-balance residual of the last iteration, kW/m2
    vec1 aet_rate;                  // actual evapotranspiration rate, cm/s

    // ---- interception ------------------------------------------------------
    vec1 icep_stor;                 // interception storage capacity, mm
    vec1 icep_coef;                 // fraction of the rain the canopy keeps once full
    vec1 icep_dep;                  // depth held on the canopy, mm
    vec1 ri_eff;                    // rain that passes the canopy, mm/h

    // ---- retention and roughness -------------------------------------------
    vec1 retent_dep;                // retention depth, m
    vec1 dist_rough;                // overland Manning n in use
    vec1 roughness_exp;             // depth coefficient of the roughness, 1/m (only from the mapping table)
    vec1 dist_rough_copy;           // Manning n without snow ("snow_roughness" only)

    // ---- lakes -------------------------------------------------------------
    ivec1 lake_num;                 // channel lake of the cell (channel lakes)
    ivec1 lake_mask;                // channel lake of the cell, 0 none (channel network set-up)
    ivec1 oland_lake_mask;          // overland lake of the cell, 0 none
    ivec1 oland_lake_new;           // overland lake of the cell as the lake extent changes
    int num_overland_lakes = 0;     // largest lake number of the overland lake map
    one_based_vector<overland_lake> overland_lakes;  // lakes 0..num_overland_lakes

    // ---- overland output locations -----------------------------------------
    ivec1 overland_depth_row, overland_depth_col;  // row and column of each depth output location
    int num_overland_depth_locations = 0;
    ivec1 overland_wse_row, overland_wse_col;      // row and column of each water-surface output location
    int num_overland_wse_locations = 0;

    // ---- soil-moisture output locations ------------------------------------
    ivec1 cell_loc;                 // cell number of each location
    ivec1 cell_num;                 // soil nodes written at each location (Richards)
    imatrix1 cell_nodes;            // [location][1..]: the node numbers (Richards)
    int num_theta_locations = 0;    // locations of the "in_theta_location" file

    // ---- conceptual models -------------------------------------------------
    int num_basins = 0;             // basin count of the conceptual models
    struct sacramento_basin sacramento_basin;          // the Sacramento stores
    struct conceptual_gw_stores conceptual_gw_stores;  // the two linear groundwater reservoirs
    double uztwc_initial = 0, uzfwc_initial = 0, lztwc_initial = 0;  // Sacramento contents at the start, mm
    double lzfpc_initial = 0, lzfsc_initial = 0;
    double sacramento_simulation_total_residual_water_balance = 0;   // mm
    vec1 upslope_area;              // area draining through the cell, m2 (conceptual groundwater)
    ivec1 con_link;                 // channel link that takes the cell's conceptual groundwater flow
    ivec1 con_node;                 // channel node of that flow

    // ---- initial storage ---------------------------------------------------
    double initial_volume_on_surface = 0;     // water on the surface at the start, m3
    double initial_volume_of_snow = 0;        // snow water equivalent on the cells at the start, m3
    double initial_soil_water_volume = 0;     // water in the soil columns at the start, m3
    double initial_overland_lake_volume = 0;  // water in the overland lakes at the start, m3
    double initial_volume_in_soils = 0;       // soil water at the start, m3
    double gw_volume_start = 0;               // water in the aquifer at the start, m3
    double aquifer_water_sum = 0;             // sum over cells of the aquifer water, cm
    // Sum over cells of the soil-column water: m3 with moisture accounting; in
    // Richards runs the node water depth summed over cells, cm.
    double column_water_sum = 0;
    double subsurface_water_sum = 0;          // column_water_sum + aquifer_water_sum
};

}  // namespace zavro
