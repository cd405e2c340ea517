// The single-run driver: one complete model run from the project file to the
// run-time report. Every mode of the program runs the model through it.
#pragma once

#include <string>
#include <string_view>

namespace zavro {

struct run_state;
struct calib_output;

// How a model run talks on the console: the model runs of a parameter
// search leave out their set-up, progress and run-time lines.
enum class run_console { full, quiet };

// The steps the driver calls, in the order in which it calls them. The
// default set calls the model's routines; tests hand in their own.
struct run_steps {
    // set-up
    void (*apply_run_parameters)(run_state&, const std::string&);
    void (*check_project_options)(run_state&);
    void (*open_project_files)(run_state&);
    void (*write_startup_report)(run_state&, const std::string&);
    void (*apply_time_step_settings)(run_state&);
    void (*read_model_inputs)(run_state&);
    void (*setup_map_outputs)(run_state&);
    void (*set_up_stream_linknode_outputs)(run_state&);
    void (*setup_constituent_map_outputs)(run_state&);
    void (*setup_constituent_channel_outputs)(run_state&);
    void (*build_cell_connectivity)(run_state&);
    void (*compute_overland_slopes)(run_state&);
    void (*prepare_precipitation_input)(run_state&);
    void (*initialize_cell_water_state)(run_state&);
    void (*initialize_channel_state)(run_state&);
    void (*alloc_calibration_output)(run_state&);
    void (*initialize_exchange)(run_state&);
    void (*shift_relative_time_series)(run_state&);
    void (*setup_xy_outputs)(run_state&);
    void (*compute_initial_overland_volume)(run_state&);
    void (*init_krl_nutrient_masses)(run_state&);
    void (*initialize_simulation_clock)(run_state&);
    void (*write_stream_linknode_headers)(run_state&);
    void (*set_up_overland_constituent_transport)(run_state&);
    void (*read_analyzer_file)(run_state&, const std::string&);
    void (*update_analyzers)(run_state&, int);
    // one pass of the main loop
    void (*advance_time_step)(run_state&);
    void (*start_next_precipitation_event)(run_state&);
    void (*initialize_event_state)(run_state&);
    void (*update_rainfall_intensity)(run_state&);
    void (*apply_rainfall_to_surface)(run_state&);
    void (*apply_overland_point_sources)(run_state&);
    void (*infiltration_step)(run_state&);
    void (*hydrometeorology_step)(run_state&);
    void (*soil_evapotranspiration_step)(run_state&);
    void (*sacramento_step)(run_state&);
    void (*conceptual_groundwater_step)(run_state&);
    void (*soil_column_constituent_step)(run_state&);
    void (*overland_flow_step)(run_state&);
    void (*subsurface_drain_step)(run_state&);
    void (*sediment_constituent_source_step)(run_state&);
    void (*overland_constituent_step)(run_state&);
    void (*overland_constituent_transport_step)(run_state&);
    void (*groundwater_step)(run_state&);
    void (*overland_lake_step)(run_state&);
    void (*channel_routing_step)(run_state&);
    void (*read_next_channel_point_input)(run_state&);
    void (*track_peak_discharge)(run_state&);
    void (*channel_sediment_constituent_step)(run_state&);
    void (*channel_constituent_sources_step)(run_state&);
    void (*channel_constituent_routing_step)(run_state&);
    void (*print_progress)(run_state&);
    void (*check_event_end)(run_state&);
    void (*end_event_transition)(run_state&);
    void (*finish_event)(run_state&);
    void (*write_time_series_outputs)(run_state&);
    void (*write_output_maps)(run_state&);
    // after the last pass, and on every way out
    void (*write_run_summaries)(run_state&);
    void (*close_model_files)(run_state&);
};

// The steps of the model.
const run_steps& model_run_steps();

// One model run. `receiver` (may be null) gets the event results of a
// calibration run; `console` says whether the run is quiet. Returns the error code still pending after clean-up:
// 0 after a normal run and after a run stopped by a reported error, whose
// fatal flag stays set in `error_state` until the next run.
int run_single_simulation(std::string_view project_path, calib_output* receiver, run_console console);
int run_single_simulation(std::string_view project_path, calib_output* receiver, run_console console,
                          const run_steps& steps);

}  // namespace zavro
