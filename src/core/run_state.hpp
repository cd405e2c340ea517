// The whole model state of one run in one record.
//
// The single-run driver allocates one record per run on the heap (it holds
// several million bytes of fixed tables and is never placed on the stack or
// copied), passes it to every set-up routine, process step and writer, and
// tears it down at the end of the run. Members are added by the processes
// that use them; every scalar starts at zero, every array null, every file
// closed and every container empty unless a default is given here.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "calibration/calib_output.hpp"
#include "core/checked_containers.hpp"
#include "core/file_handle.hpp"
#include "input/project_cards.hpp"
#include "input/soil_layer_record.hpp"

namespace zavro {

inline constexpr int max_precip_times = 100000;  // date-time records of the precipitation file

struct date_time_record {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};

struct precip_time_table {
    int count = 0;                                                // records in use
    std::array<date_time_record, max_precip_times> records = {};  // start time of each record
};

struct run_state {
    run_state();
    run_state(const run_state&) = delete;
    run_state& operator=(const run_state&) = delete;

    // ---- run control -------------------------------------------------------
    int optimizer_quiet = 0;                // 1 in a run started by a parameter-estimation search
    int super_quiet = 0;                    // "super_quiet" card: no console progress at all
    int optimize_given = 0;                 // a calibration caller receives the event results
    calib_output* calib_receiver = nullptr; // the caller's record (not owned)
    std::string project_path;               // the project file as the caller named it
    int run_on = 0;                         // the main loop's continue flag
    double current_time = 0;                // model time, Julian days

    // ---- files -------------------------------------------------------------
    file_handle summary_file;               // the run's summary file

    // ---- contaminant output switches ---------------------------------------
    int all_contam_output = 0;              // "all_contam_output" card
    int ov_con_trans = 0;                   // overland constituent transport
    int chan_con_trans = 0;                 // channel constituent transport

    // ---- working values with construction defaults -------------------------
    double soil_moist_depth = 40.0;         // depth of the soil-moisture accounting layer, cm
    double top_layer_depth = 40.0;          // depth of the top soil layer, cm
    int overtype = 2;                       // overland routing method
    int ade_sweep_order = 1;                // sweep order (1 or 2) of the alternating-direction scheme
    int ov_con_sweep_direction = 1;         // sweep order (1 or 2) of the overland constituent step
    int gw_sweep_order = 1;                 // sweep order (1 or 2) of the groundwater solver
    double kinetics_timestep_factor = 1.0;  // constituent kinetics step / model step
    double overbank_max_dv = 0.01;          // largest overbank volume change per step, m3
    double m_river = 1.0;                   // stream-bed seepage exponent
    double gw_relax_coeff = 1.0;            // groundwater solver relaxation
    double cfs_per_cms = 35.314667;         // cubic feet per cubic metre
    int float_grass_maps = 1;               // floating point GRASS maps were read
    int lake_first_pass = 1;                // cleared by the first channel-lake pass
    std::string chan_contam_output_name = "con_output";  // channel contaminant output file
    int num_contaminants = -1;              // -1 until the contaminant table is read
    int write_satsource_map = 1;            // write the saturated-source map with groundwater
    int rain_step_counter = 1;              // rain-step counter of the uniform storm
    int melt_history_length = 1000;         // steps of each cell's melt-volume history
    double sn_stat_default_16 = 3.0;        // snowpack state value 16 at start
    double sn_stat_default_10 = 0.67;       // snowpack state value 10 at start
    int snow_interval_s = 3600;             // seconds per snow-model interval
    double snow_melt_divisor = 80.0;        // energy-balance melt divisor
    double snow_balance_offset = 27.0;      // energy-balance constant term
    int x_freq = -1;                        // plotting card values (no plotting is performed)
    int xwin_width = 1000;
    int xwin_height = 660;
    int flush_buffer = 5000;                // progress lines between console flushes

    // ---- per-constituent mass-balance and transport values (kg or g, by constituent)
    checked_array<double> ov_mass_init, ov_mass_final, ov_mass_out, ov_qlat_mass, ov_mass_decay,
        ov_point_mass, ov_exfil_mass, ov_precip_mass, ov_infil_mass, ov_mass_error, ov_land_mass,
        ov_land_mass_init, ov_land_mass_final, ov_uptake_mass;
    checked_array<double> event_ov_mass_init, event_ov_decay_mass, event_ov_uptake_mass,
        event_ov_infil_mass, event_ov_exfil_mass, event_ov_qlat_mass, event_ov_mass_out,
        event_ov_point_mass, event_ov_precip_mass, event_ov_land_mass, event_ov_neg_mass;
    checked_array<double> ov_out_dmt, ov_point_dmt, ov_decay_dmt, ov_infil_dmt, ov_qlat_dmt,
        ov_uptake_dmt, ov_krl_dmt, ov_krl_dmt_in, ov_krl_dmt_out, ov_precip_dmt, ov_exit_mass;
    checked_array<double> global_mass_con_error, global_mass_decay, global_mass_init,
        global_mass_final, global_point_source, global_mass_out, global_gw_mass;
    checked_array<double> precip_conc;               // concentration in rain, per constituent
    checked_array<int> constituent_type;             // 1 decays, 2 nutrient kinetics, 3 not moved
    checked_array<double> water_soil_partition_coef; // per constituent

    array3d soil_mass;  // soil-column constituent mass [constituent][cell][layer]
    array3d soil_conc;  // soil-column constituent concentration [constituent][cell][layer]

    // ---- fixed tables ------------------------------------------------------
    precip_time_table precip_times;                                  // precipitation record times
    std::array<soil_layer_record, soil_layer_block_size> soil_layer_block = {};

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

}  // namespace zavro
