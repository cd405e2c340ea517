// The whole model state of one run in one record.
//
// The single-run driver allocates one record per run on the heap (it holds
// several million bytes of fixed tables and is never placed on the stack or
// copied), passes it to every set-up routine, process step and writer, and
// tears it down at the end of the run. Members are added by the processes
// that use them; every scalar starts at zero, every array null, every file
// closed and every container empty unless a default is given here.
//
// The working fields of the card values are the `card_working_values` base:
// a field named after a card holds its value, `_given` its flag and `_path`
// its file name. Only the cards whose home they are have them (see
// project_cards.inc); the cards whose home is the record are read from
// `project_input`.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/state/calib_output.hpp"
#include "channel/channel_lake_data.hpp"
#include "channel/channel_point_sources.hpp"
#include "channel/channel_state.hpp"
#include "channel/grid_stream_file.hpp"
#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/output_files.hpp"
#include "groundwater/aquifer.hpp"
#include "groundwater/superlink_network.hpp"
#include "hydromet/hmet_reader.hpp"
#include "hydromet/hmet_record.hpp"
#include "hydromet/sacramento_state.hpp"
#include "hydromet/snow.hpp"
#include "core/state/project_cards.hpp"
#include "core/state/grid_state.hpp"
#include "core/state/output_state.hpp"
#include "overland/soil_layer_record.hpp"
#include "overland/boundary_state.hpp"
#include "overland/infiltration_scheme.hpp"
#include "overland/infiltration_state.hpp"
#include "overland/overland_state.hpp"
#include "overland/richards_solver.hpp"
#include "quality/channel_sediment_state.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/channel_constituent_state.hpp"
#include "quality/sediment_constituent_state.hpp"
#include "quality/constituent_totals.hpp"
#include "quality/drain_constituents.hpp"
#include "quality/overland_constituent_state.hpp"
#include "quality/sediment_state.hpp"
#include "quality/soil_column_constituents.hpp"
#include "core/state/clock_state.hpp"
#include "core/state/event_balance.hpp"
#include "core/state/precipitation_state.hpp"

namespace zavro {

// The international foot, m: ELEVATION and GRIDSIZE are given in feet with UNITS other than 0.
inline constexpr double metres_per_foot = 0.3048;

struct run_state : card_working_values, clock_state, event_balance, grid_state, precipitation_state, overland_state,
                   infiltration_state, boundary_state, output_state, channel_state, grid_stream_state,
                   channel_lake_state, channel_point_state, lumped_model_state,
                   sediment_state, channel_sediment_state, constituent_state, constituent_totals,
                   channel_constituent_state, overland_constituent_state, soil_column_constituent_state,
                   sediment_constituent_state {
    run_state();
    run_state(const run_state&) = delete;
    run_state& operator=(const run_state&) = delete;
    // The record is some 6 MB (the fixed tables of rain times and soil
    // layers) and its constructor writes every byte: on the huge pages of the
    // grid blocks that maps a few pages instead of some 1,500 small ones.
    static void* operator new(std::size_t bytes) { return detail::allocate_block(bytes); }
    static void operator delete(void* block, std::size_t bytes) { detail::free_block(block, bytes); }

    // ---- run control -------------------------------------------------------
    int optimizer_quiet = 0;                // 1 in a run started by a parameter-estimation search
    calib_output* calib_receiver = nullptr; // the caller's record (not owned)
    bool outputs_refused = false;           // an output would be written over an input: nothing is written
    std::string project_path;               // the project file as the caller named it

    // ---- files -------------------------------------------------------------
    run_outputs outputs;                    // every file the run writes: checked, and held back until set-up passed
    file_handle summary_file;               // the run's summary file

    int event_initialised = 0;              // the event whose start state was set

    // ---- working values without a card of their own ------------------------
    int ade_sweep_order = 1;                // sweep order (1 or 2) of the alternating-direction scheme
    int gw_sweep_order = 1;                 // sweep order (1 or 2) of the groundwater solver
    double cfs_per_cms = 35.314667;         // cubic feet per cubic metre
    int float_grass_maps = 1;               // floating point GRASS maps were read
    int lake_first_pass = 1;                // cleared by the first channel-lake pass
    int lake_above_minimum = 0;             // some channel lake stands above its minimum level
    std::string chan_contam_output_name = "con_output";  // channel contaminant output file
    int num_contaminants = -1;              // contaminants of the run: -1 until the contaminant set-up counts them
    int write_satsource_map = 1;            // write the saturated-source map with groundwater
    int melt_history_length = 1000;         // steps of each cell's melt-volume history
    double sn_stat_default_16 = 3.0;        // snowpack state value 16 at start
    double sn_stat_default_10 = 0.67;       // snowpack state value 10 at start
    int snow_interval_s = 3600;             // seconds per snow-model interval
    double snow_melt_divisor = 80.0;        // energy-balance melt divisor
    double snow_balance_offset = 27.0;      // energy-balance constant term

    // ---- project values applied (derived from several cards) ---------------
    int end_time_given = 0;                 // END_TIME was given (its year is not 0)
    double end_julian = 0;                  // END_TIME, Julian days
    int q5_card_given = 0;                  // Q5_INPUT or Q5_FLUXES: discharge table for the reservoir model
    int krl_on = 0;                         // the nutrient model is on
    krl_state* krl_model = nullptr;         // the nutrient record when krl_on (owned by `project_input`)
    std::array<int, 32> maptable_present = {};  // tables found in the mapping-table file, by check label
    std::array<int, 7> stream_maptable_present = {};  // tables found in the stream mapping-table file (1..6)
    int use_plox_maps = 0;                  // maps in the PLOX format (not supported)
    int wetlands_given = 0;                 // a Wetlands table is present
    int ov_con_trans_on = 0;                // overland constituent transport is on
    int constituent_transport_on = 0;       // any constituent transport is on
    int chan_drain_backwater = 0;           // CHAN_DRAIN or CHAN_BACKWATER (not supported)
    int chan_drain = 0;
    int chan_mesh = 0;
    int stream_cell_given = 0;              // the grid-stream connectivity file is needed
    int explic_backwater_on = 0;            // channel hotstart written
    int explic_hotstart_on = 0;             // channel hotstart read
    std::string explic_hotstart_path, explic_hotstart_q_path;    // channel hotstart inputs (.dht, .qht)
    std::string explic_backwater_path, explic_backwater_q_path;  // channel hotstart outputs (.dht, .qht)
    infiltration_kind infiltration_scheme = infiltration_kind::none;  // the infiltration; ask `scheme_of`
    int sac_uniform = 0;                    // Sacramento parameters without a topographic index
    int cgw_uniform = 0;                    // conceptual groundwater without a topographic index
    int uniform_precip = 0;                 // a uniform storm
    int precip_file_given = 0;              // precipitation from a gage or radar file
    int rain_inv_distance = 0;              // gage interpolation by inverse distance
    int rain_thiessen = 0;                  // gage interpolation by Thiessen polygons
    double rain_intensity = 0;              // uniform storm, mm/h
    double rain_duration = 0;               // uniform storm, minutes
    std::string precip_file_path;           // precipitation file
    date_time_record first_event_start;     // start of the first event of a uniform storm
    std::string pexo_exchange_path;         // the PEXO exchange file, under "exchange/"
    int map_ascii_frames = 0;               // one ASCII grid file per map frame
    int map_datasets = 0;                   // maps as datasets
    int map_binary_datasets = 0;            // datasets in binary form
    int chan_discharge_output_on = 0;       // channel discharge output (needs explicit routing)
    int chan_sediment_routing = 0;          // channel sediment transport with explicit routing
    double uniform_retention_depth = 0;     // uniform retention depth (RETENTION card), mm
    int chan_lakes_on = 0;                  // the channel network has lake links
    double infil_default_coef = 0.15;       // per-cell soil coefficient of the infiltration set-up
    int units = 0;                          // 0: ELEVATION and GRIDSIZE in metres; other: in feet, converted

    // ---- time step and grid (from the run parameters) ----------------------
    double timestep = 0;                    // model step, s
    double dt_seconds = 0;                  // the same step, s
    int rows = 0, cols = 0;                 // grid size
    int tot_time = 0;                       // run length, minutes
    int ascii_output_interval = 0;          // steps between hydrograph and time-series writes
    int map_freq = 0;                       // steps between map writes
    double outslope = 0;                    // outlet slope
    int outrow = 0, outcol = 0;             // outlet cell
    double gridsize = 0;                    // cell edge length, m
    double latitude = 0, longitude = 0;     // basin centroid, degrees
    double gmt = 0;                         // local time offset from GMT, hours
    int gmt_given = 0;
    int qout_cfs = 0;                       // outlet discharge written in cfs
    int quiet = 0;
    int grid_rows = 0, grid_cols = 0;       // bounds of the grids the set-up allocates
    int gw_fluxboundtable_given = 0;        // groundwater flux boundary table given

    // ---- the run's input and output files -----------------------------------
    file_handle watershed_mask_file, elevation_file, outlet_hydro_file;
    file_handle overland_depth_location_file, overland_depths_file;
    file_handle overland_wse_location_file, overland_wse_file;
    file_handle gw_bound_file, out_well_location_file, gw_well_level_file, gw_hycond_map_file,
        gw_porosity_map_file;
    file_handle water_table_file, aquifer_bottom_file, soil_type_map_file, soil_layer_file, evap_out_file;
    file_handle moisture_file, conductivity_file, capillary_file, porosity_file, pore_index_file,
        residual_sat_file;
    file_handle hmet_file, hmet_orog_gages_file, albedo_file, vheight_file, tcoeff_file, canopy_file,
        wilting_point_file;
    file_handle precip_file, stream_cell_file, storage_capacity_file, interception_coeff_file;
    file_handle overland_lake_map_file, overland_lake_data_file, reten_depth_file, roughness_file;
    file_handle channel_input_file, explic_backwater_file, explic_backwater_q_file;
    file_handle ov_init_depth_file, init_swe_depth_file, read_sm_hotstart_file;
    file_handle explic_hotstart_file, explic_hotstart_q_file;
    file_handle in_hyd_location_file, out_hyd_location_file, in_gwflux_location_file,
        out_gwflux_location_file, in_celldepdis_location_file, out_celldepdis_location_file;
    file_handle sig_outlet_hydro_file;
    file_handle superlink_junc_location_file, superlink_junc_flow_file, superlink_node_location_file,
        superlink_node_flow_file;
    file_handle lake_output_file, out_dep_location_file, out_con_location_file, out_mass_location_file;
    file_handle in_theta_location_file, out_theta_location_file;
    file_handle chan_depth_file, chan_discharge_file, chan_stage_file, chan_velocity_file, flood_stream_file,
        chan_sed_flux_file;
    file_handle pipe_head_file, pipe_tile_file, pipe_flow_file, contam_map_file;

    // ---- per-constituent mass-balance and transport values (kg or g, by constituent)
    checked_array<double> OV_MASS_INIT, OV_MASS_FINAL, OV_MASS_OUT, OV_QLAT_MASS, OV_MASS_DECAY,
        OV_POINT_MASS, OV_EXFIL_MASS, OV_PRECIP_MASS, OV_INFIL_MASS, OV_MASS_ERROR, OV_LAND_MASS,
        OV_LAND_MASS_INIT, OV_LAND_MASS_FINAL, OV_UPTAKE_MASS;
    checked_array<double> event_ov_mass_init, event_ov_decay_mass, event_ov_uptake_mass,
        event_ov_infil_mass, event_ov_exfil_mass, event_ov_qlat_mass, event_ov_mass_out,
        event_ov_point_mass, event_ov_precip_mass, event_ov_land_mass, event_ov_neg_mass;
    checked_array<double> ov_out_dmt, ov_point_dmt, ov_decay_dmt, ov_infil_dmt, ov_qlat_dmt,
        ov_uptake_dmt, ov_krl_dmt, ov_krl_dmt_in, ov_krl_dmt_out, ov_precip_dmt;
    checked_array<double> GLOBAL_MASS_CON_ERROR, GLOBAL_MASS_DECAY, GLOBAL_MASS_INIT,
        GLOBAL_MASS_FINAL, GLOBAL_POINT_SOURCE, GLOBAL_MASS_OUT, GLOBAL_GW_MASS;
    checked_array<double> precip_conc;               // concentration in rain, per constituent
    checked_array<int> constituent_type;             // 1 contaminant, 2 KRL water species, 3 KRL soil-only species
    checked_array<double> water_soil_partition_coef; // per constituent

    array3d soil_mass;  // soil-column constituent mass [constituent][cell][layer]
    array3d soil_conc;  // soil-column constituent concentration [constituent][cell][layer]

    // ---- initial constituent state and its event totals (kg per constituent)
    checked_array<double> constituent_layer_thickness;  // constituent soil layers 1..3, m
    // Per-cell soil partition coefficients of the six nutrient species of the
    // KRL_SOIL_KM and KRL_SOIL_KOC tables, in the tables' column order.
    std::array<checked_array<double>, 6> krl_soil_km, krl_soil_koc;
    checked_array<double> event_ov_krl_gain_mass, event_ov_krl_loss_mass;  // nutrient exchange in the overland water
    checked_array<double> event_soil_mass_init, event_soil_infil_mass, event_soil_seep_down_mass,
        event_soil_seep_up_mass, event_soil_decay_mass, event_soil_to_surface_mass, event_surface_to_soil_mass,
        event_soil_sed_mass;  // soil columns

    // ---- fixed tables ------------------------------------------------------
    std::array<soil_layer_record, soil_layer_block_size> soil_layer_block = {};

    // ---- Richards soil columns (empty until the soil set-up allocates them)
    richards_columns richards;

    // ---- saturated aquifer (empty until the groundwater set-up allocates it)
    groundwater_aquifer aquifer;

    // ---- pipe and tile-drain network (empty until the drain set-up reads it)
    struct superlink_network superlink_network;
    // Constituents in the network's water (empty without overland constituents or drains).
    drain_constituent_store drain_constituents;
    // ---- hydrometeorology (long-term runs) ----------------------------------
    hmet_record hmet;                       // the weather of the current hour
    int et_ground_temperature_set = 0;      // the ground temperatures of this run were started
    hmet_reader hmet_input;                 // the run's weather files and their read positions
    double evaporation_at_last_hour = 0;    // `total_amount_of_evaporation` at the last hourly line, m3
    double air_temperature = 0;             // air temperature of the hour as the ET step left it, deg C
    double avg_soil_moisture = 0;           // surface soil moisture averaged over the land cells, m3/m3
    // ---- snow accumulation and melt (empty until `make_snow_cells`)
    snow_cells snow;

    // ---- card records ------------------------------------------------------
    struct project_input project_input;
    struct run_parameters run_parameters;
    struct rain_input rain_input;
};

// Allocates a record and constructs it with its defaults.
std::unique_ptr<run_state> init_run_state();

// Releases everything the record owns and empties the process-wide lists that
// live for one run; the caller then releases the record itself.
void destroy_run_state(run_state& state);

// The cell edge in the maps' own units, in which their header coordinates
// are given: GRIDSIZE as the project gives it (ft with UNITS other than 0).
inline double map_gridsize(const run_state& s) { return s.units != 0 ? s.gridsize / metres_per_foot : s.gridsize; }

// What the run's infiltration scheme answers: the one way the run asks it.
inline infiltration_traits scheme_of(const run_state& s) { return traits_of(s.infiltration_scheme); }

}  // namespace zavro
