// Applying the project's card values to the working fields of the run state, and the start-up report that opens the
// summary file.
#include "core/run/run_parameters.hpp"

#include <cstdio>
#include <initializer_list>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/julian_date.hpp"
#include "core/run/model_files.hpp"
#include "core/base/process_context.hpp"
#include "core/base/replace_params.hpp"
#include "core/state/run_state.hpp"
#include "input/mapping_table.hpp"
#include "input/project_reader.hpp"
#include "input/stream_tables.hpp"

namespace zavro {

namespace {

template <class T>
using card_field = T card_values::*;

// Copies card values into the working fields of the same names.
template <class T>
void copy_cards(card_values& working, const card_values& cards, std::initializer_list<card_field<T>> fields) {
    for (card_field<T> field : fields) working.*field = cards.*field;
}

using C = card_values;

// Cards whose working field is a plain copy, by topic.
void copy_plain_cards(card_values& w, const card_values& c) {
    // Overland outputs, dikes and low spots, roughness and snow.
    copy_cards<int>(w, c, {&C::overland_depths_given, &C::overland_wse_given, &C::dike_map_given,
                           &C::lowspot_file_given, &C::manning_n_given, &C::snow_no_infiltrate,
                           &C::snow_roughness_given, &C::snow_darcy_given, &C::snow_reynolds_given, &C::overtype});
    copy_cards<std::string>(w, c, {&C::overland_depths_path, &C::overland_depth_location_path, &C::overland_wse_path,
                                   &C::overland_wse_location_path, &C::dike_map_path, &C::lowspot_file_path,
                                   &C::roughness_path});
    copy_cards<double>(w, c, {&C::manning_n, &C::snow_roughness});
    if (c.snow_darcy_given) w.snow_darcy = c.snow_darcy;
    if (c.snow_reynolds_given) w.snow_reynolds = c.snow_reynolds;
    // Contaminants.
    copy_cards<int>(w, c, {&C::all_contam_output, &C::ov_con_trans, &C::contam_map_given, &C::soil_con_trans,
                           &C::soil_static_conc, &C::sediment_contam, &C::ov_con_map_given,
                           &C::ov_point_source_given});
    copy_cards<double>(w, c, {&C::ov_decay_coef, &C::ov_disp_coef, &C::ov_mass_load, &C::ov_uptake_rate,
                              &C::kinetics_timestep_factor});
    copy_cards<std::string>(w, c, {&C::contam_map_path, &C::ov_point_source_path});
    // Where the soil nutrient pools come from (2: the mapping table).
    copy_cards<int>(w, c, {&C::soils_krl_n, &C::soils_krl_p, &C::soils_krl_c});
    // Lakes and the pipe network.
    copy_cards<int>(w, c, {&C::overland_lake_map_given, &C::area_reduction_given, &C::storm_sewer_given,
                           &C::superlink_c_opt, &C::high_head_release, &C::superlink_drainmod,
                           &C::superlink_junc_location_given, &C::superlink_node_location_given,
                           &C::superlink_junc_flow_given, &C::superlink_node_flow_given});
    copy_cards<std::string>(w, c, {&C::overland_lake_map_path, &C::overland_lake_file_path, &C::area_reduction_path,
                                   &C::storm_sewer_path,
                                   &C::grid_pipe_path, &C::superlink_junc_location_path,
                                   &C::superlink_node_location_path, &C::superlink_junc_flow_path,
                                   &C::superlink_node_flow_path});
    // Long-term runs.
    copy_cards<int>(w, c, {&C::long_term, &C::strict_julian_date, &C::hmet_surfaways_given, &C::hmet_samson_given,
                           &C::hmet_tav_given, &C::hmet_ascii_given, &C::hmet_ascii_pet_given, &C::et_calc_penman,
                           &C::et_calc_deardorff, &C::seasonal_rs});
    copy_cards<std::string>(w, c, {&C::albedo_path, &C::vheight_path, &C::tcoeff_path, &C::canopy_path,
                                   &C::wilting_point_path});
    // Calibration and sediments.
    copy_cards<int>(w, c, {&C::optimize_given, &C::optimize_sed, &C::soil_erosion_given, &C::adjust_channel_bed,
                           &C::radar_mm});
    if (c.optimize_given) w.optimize_path = c.optimize_path;
    // Channel outputs and Richards equation.
    copy_cards<int>(w, c, {&C::chan_depth_given, &C::chan_discharge_given, &C::chan_stage_given,
                           &C::chan_velocity_given, &C::chan_sed_flux_given, &C::richards_iter_max,
                           &C::richards_c_option, &C::richards_upper_option, &C::richards_k_option});
    copy_cards<double>(w, c, {&C::max_courant_number, &C::richards_weight, &C::richards_dtheta_max});
    copy_cards<std::string>(w, c, {&C::chan_depth_path, &C::chan_discharge_path, &C::chan_stage_path,
                                   &C::chan_velocity_path, &C::chan_sed_flux_path});
    // Green-Ampt maps.
    copy_cards<std::string>(w, c, {&C::moisture_path, &C::conductivity_path, &C::capillary_path, &C::porosity_path,
                                   &C::pore_index_path, &C::residual_sat_path});
    // Map outputs.
    copy_cards<int>(w, c, {&C::depth_given, &C::dis_rain_given, &C::gw_recharge_cum_given,
                           &C::gw_recharge_inc_given, &C::inf_depth_given, &C::surf_moist_given, &C::discharge_given,
                           &C::include_channel_depth});
    copy_cards<std::string>(w, c, {&C::depth_path, &C::dis_rain_path, &C::gw_recharge_cum_path,
                                   &C::gw_recharge_inc_path, &C::inf_depth_path, &C::surf_moist_path,
                                   &C::discharge_path});
    // Location outputs.
    copy_cards<int>(w, c, {&C::in_hyd_location_given, &C::in_gwflux_location_given,
                           &C::in_celldepdis_location_given, &C::out_dep_location_given,
                           &C::in_theta_location_given, &C::sig_outlet_hydro_given, &C::lake_output_given,
                           &C::sourcefile_given});
    copy_cards<std::string>(w, c, {&C::out_hyd_location_path, &C::out_gwflux_location_path,
                                   &C::out_celldepdis_location_path, &C::out_dep_location_path,
                                   &C::out_con_location_path, &C::out_mass_location_path,
                                   &C::out_theta_location_path, &C::in_hyd_location_path,
                                   &C::in_gwflux_location_path, &C::in_celldepdis_location_path,
                                   &C::in_theta_location_path, &C::chan_point_input_path, &C::sig_outlet_hydro_path,
                                   &C::lake_output_path});
    // Main files.
    copy_cards<int>(w, c, {&C::vek_hydro_given, &C::storage_capacity_given, &C::interception_coeff_given});
    copy_cards<std::string>(w, c, {&C::elevation_path, &C::watershed_mask_path, &C::links_path, &C::nodes_path,
                                   &C::channel_input_path, &C::section_table_path, &C::summary_path,
                                   &C::outlet_hydro_path, &C::vek_hydro_path, &C::storage_capacity_path,
                                   &C::interception_coeff_path, &C::reten_depth_path, &C::materials_path,
                                   &C::soil_type_map_path, &C::soil_layer_input_file_path});
    // Plotting cards (no plotting is performed), daily output and snow.
    copy_cards<int>(w, c, {&C::xwindows, &C::xdepth, &C::xrain, &C::xgwrecharge, &C::xinfdep, &C::xsurf,
                           &C::x_freq, &C::xchan, &C::xwin_width, &C::xwin_height, &C::xbig,
                           &C::daily_output_given, &C::nwsrfs_snow, &C::eb_snow, &C::nwsrfs_retention,
                           &C::vorls_waves, &C::snap_retention, &C::route_lat_snow, &C::nwsrfs_mf_max_given,
                           &C::nwsrfs_mf_min_given, &C::nwsrfs_fr_use_given, &C::nwsrfs_scf_given,
                           &C::nwsrfs_elev_snow_given, &C::nwsrfs_tipm_given, &C::nwsrfs_nmf_given,
                           &C::nwsrfs_fua_given, &C::nwsrfs_plwhc_given, &C::snow_temp_base_given,
                           &C::hmet_orog_gages_given, &C::hmet_elev_gage_given, &C::hmet_lapse_rate_given,
                           &C::orogvar_hmet});
    copy_cards<double>(w, c, {&C::nwsrfs_mf_max, &C::nwsrfs_mf_min, &C::nwsrfs_fr_use, &C::nwsrfs_scf,
                              &C::nwsrfs_tipm, &C::nwsrfs_nmf, &C::nwsrfs_fua, &C::nwsrfs_plwhc, &C::snow_temp_base,
                              &C::hmet_elev_gage, &C::hmet_lapse_rate});
    if (c.nwsrfs_elev_snow_given == 1) w.nwsrfs_elev_snow_path = c.nwsrfs_elev_snow_path;
    if (c.hmet_orog_gages_given == 1) w.hmet_orog_gages_path = c.hmet_orog_gages_path;
}

// Cards copied only with explicit channel routing.
void copy_channel_cards(run_state& w, const card_values& c) {
    copy_cards<int>(w, c, {&C::overbank_flow, &C::overland_backwater, &C::head_bound, &C::bound_ts,
                           &C::hotstart_is_depth, &C::stream_loss, &C::out_con_location_given,
                           &C::out_mass_location_given, &C::chan_con_trans});
    copy_cards<double>(w, c, {&C::bound_depth, &C::k_river, &C::m_river, &C::m_lake, &C::first_order_chan_q,
                              &C::chan_decay_coef, &C::chan_disp_coef, &C::init_chan_conc});
    if (c.overbank_max_dv_given) w.overbank_max_dv = c.overbank_max_dv;
    w.bound_ts_name = c.bound_ts_name;
    if (c.chan_con_trans == 1) w.constituent_transport_on = 1;
    w.stream_cell_given = 1;
    w.stream_cell_path = c.stream_cell_path;
    w.explic_backwater_on = c.explic_backwater || c.write_chan_hotstart;
    w.explic_hotstart_on = c.explic_hotstart || c.read_chan_hotstart;
}

// Groundwater cards, copied only with GW_SIMULATION.
void copy_groundwater_cards(card_values& w, const card_values& c) {
    copy_cards<int>(w, c, {&C::gw_lsor_dir, &C::gw_porosity_map_given, &C::gw_unif_porosity_given,
                           &C::gw_hycond_map_given, &C::gw_unif_hycond_given, &C::gw_boundfile_given,
                           &C::gw_output_given, &C::gw_well_level_given, &C::use_wells});
    copy_cards<double>(w, c, {&C::gw_timestep, &C::gw_lsor_con, &C::single_unsat_sat, &C::gw_leakage_rate,
                              &C::gw_relax_coeff, &C::gw_unif_porosity, &C::gw_unif_hycond, &C::aquifer_delta_z});
    copy_cards<std::string>(w, c, {&C::gw_porosity_map_path, &C::gw_hycond_map_path, &C::gw_fluxboundtable_path,
                                   &C::gw_boundfile_path, &C::gw_output_path, &C::gw_well_level_path,
                                   &C::out_well_location_path, &C::aquifer_bottom_path});
}

// "exchange/" followed by the card's file name.
std::string exchange_name(const std::string& name) { return "exchange/" + name; }

void apply_exchange_cards(run_state& w, const card_values& c) {
    copy_cards<int>(w, c, {&C::qob, &C::pexo_given, &C::qob_event_num_given, &C::qob_event_num, &C::pexo_first,
                           &C::moist_to_pexo_given, &C::ksat_to_pexo_given, &C::rough_to_pexo_given,
                           &C::poros_to_pexo_given, &C::erosivity_to_pexo_given, &C::crop_fact_to_pexo_given,
                           &C::net_erosion_to_pexo_given, &C::moist_from_pexo_given, &C::ksat_from_pexo_given,
                           &C::rough_from_pexo_given, &C::erosivity_from_pexo_given, &C::crop_fact_from_pexo_given,
                           &C::et_demand_from_pexo_given});
    w.pexo_exchange_path = exchange_name(c.pexo_path);
    for (card_field<std::string> f :
         {&C::moist_to_pexo_path, &C::ksat_to_pexo_path, &C::rough_to_pexo_path, &C::poros_to_pexo_path,
          &C::erosivity_to_pexo_path, &C::crop_fact_to_pexo_path, &C::net_erosion_to_pexo_path,
          &C::moist_from_pexo_path, &C::ksat_from_pexo_path, &C::rough_from_pexo_path,
          &C::erosivity_from_pexo_path, &C::crop_fact_from_pexo_path, &C::et_demand_from_pexo_path})
        w.*f = exchange_name(c.*f);
}

void apply_precipitation(run_state& w, const run_parameters& p, const rain_input& rain) {
    w.uniform_precip = w.rain_thiessen = w.rain_inv_distance = w.precip_file_given = 0;
    if (rain.precip_source == 0) {
        w.uniform_precip = 1;
        w.rain_intensity = rain.rain_intensity;
        w.rain_duration = rain.rain_duration;
        set_clock_start(w, p.start_year, p.start_month, p.start_day, p.start_hour, p.start_minute);
        w.first_event_start = {w.year, w.month, w.day, w.hour, w.minute};
        w.rain_falling = 1;
        w.first_data_time = w.current_time;
        w.event_start_time = w.current_time;
    } else {
        w.precip_file_given = 1;
        w.rain_falling = 0;
        if (rain.gage_interpolation == 0) w.rain_inv_distance = 1;
        if (rain.gage_interpolation == 1) w.rain_thiessen = 1;
    }
    w.precip_file_path = rain.precip_file_path;
}

void apply_derived_values(run_state& w, const project_input& c, const run_parameters& p, const rain_input& rain) {
    const auto present = [&w](maptable_check label) { return w.maptable_present[label] != 0; };

    w.roughness_given = c.roughness_given || (!c.manning_n_given && present(maptable_check::roughness));
    const bool et_table = present(maptable_check::evapotranspiration);
    w.albedo_given = c.albedo_given || et_table;
    w.vheight_given = c.vheight_given || et_table;
    w.tcoeff_given = c.tcoeff_given || et_table;
    w.canopy_given = c.canopy_given || et_table;
    w.wilting_point_given = c.wilting_point_given || et_table;

    const int method = p.infiltration_method;
    const bool ga_table = present(maptable_check::ga_infiltration) && (method == 1 || method == 2 || c.long_term);
    w.conductivity_given = c.conductivity_given || ga_table;
    w.capillary_given = c.capillary_given || ga_table;
    w.porosity_given = c.porosity_given || ga_table;
    w.pore_index_given = c.pore_index_given || ga_table;
    w.residual_sat_given = c.residual_sat_given || ga_table;
    w.moisture_given = c.moisture_given || c.mapping_table_given;
    w.wetlands_given = present(maptable_check::wetlands);

    if (c.ov_con_trans == 1) w.ov_con_trans_on = w.constituent_transport_on = 1;
    w.event_min_q = c.event_min_q < 1e-5 ? 0.05 : c.event_min_q;
    // Metres on the cards, centimetres in the soil-moisture accounting.
    w.soil_moist_depth = c.soil_moist_depth * 100;
    w.top_layer_depth = c.top_layer_depth * 100;
    w.mixing_layer_depth = c.mixing_layer_depth * 100;
    w.hmet_surfaways_path = c.hmet_surfaways_path;

    w.chan_explic = w.chan_drain_backwater = w.chan_drain = w.chan_mesh = 0;
    switch (p.channel_method) {
    case 3: w.chan_explic = 1; break;
    case 2: w.chan_drain_backwater = w.chan_drain = 1; break;
    case 5: w.chan_drain_backwater = 1; break;
    case 4: w.chan_mesh = 1; break;
    default: break;
    }
    if (w.chan_explic) copy_channel_cards(w, c);

    w.green_ampt = w.inf_redist = w.inf_layered_soil = w.inf_richards = 0;
    switch (method) {
    case 1: w.green_ampt = 1; break;
    case 2:
        w.inf_redist = w.moisture_redistribution = 1;
        w.no_cont_inf_redist = c.no_cont_inf_redist ? 0 : 1;
        break;
    case 3: w.inf_layered_soil = w.moisture_redistribution = 1; break;
    case 4: w.inf_richards = 1; break;
    default: break;
    }

    w.water_table_given = c.water_table_given;
    if (w.water_table_given) {
        w.water_table_path = c.water_table_path;
        w.gw_assign_theta = c.gw_assign_theta;
        w.gw_simulation = c.gw_simulation;
        if (w.gw_simulation) {
            w.stream_loss = 1;
            copy_groundwater_cards(w, c);
        }
    }

    w.sacramento_given = c.sacramento_given;
    if (w.sacramento_given) {
        w.topo_index = c.topo_index;
        w.sac_uniform = c.topo_index ? 0 : 1;
        w.sacramento_path = c.sacramento_path;
    }
    w.conceptual_gw_given = c.conceptual_gw_given;
    if (w.conceptual_gw_given) {
        w.topo_index_cgs = c.topo_index_cgs;
        w.cgw_uniform = c.topo_index_cgs ? 0 : 1;
        w.conceptual_gw_path = c.conceptual_gw_path;
    }

    apply_precipitation(w, p, rain);
    apply_exchange_cards(w, c);

    w.map_ascii_frames = w.map_datasets = w.map_binary_datasets = 0;
    if (p.map_type == 0) w.map_ascii_frames = 1;
    if (p.map_type == 1) w.map_datasets = 1;
    if (p.map_type == 2) w.map_datasets = w.map_binary_datasets = 1;

    w.rate_of_infil_given = c.rate_of_infil_given && method != 0;
    w.rate_of_infil_path = c.rate_of_infil_path;
    w.chan_discharge_output_on = c.chan_discharge_given;

    w.explic_hotstart_path = c.read_chan_hotstart_path + ".dht";
    w.explic_hotstart_q_path = c.read_chan_hotstart_path + ".qht";
    w.explic_backwater_path = c.write_chan_hotstart_path + ".dht";
    w.explic_backwater_q_path = c.write_chan_hotstart_path + ".qht";

    w.reten_depth_given = c.reten_depth_given;
    w.reten_depth_map_given = c.reten_depth_map_given;
    w.uniform_retention_depth = c.reten_depth_given ? c.retention : 0.0;
    w.chan_lakes_on = 0;
    w.infil_default_coef = 0.15;
    w.units = p.units;
    w.gw_fluxboundtable_given = p.gw_fluxboundtable_given;
}

}  // namespace

void apply_run_parameters(run_state& state, const std::string& project_path) {
    if (!state.optimize_given && process_context.rank == 0 && state.super_quiet != 1 &&
        state.optimizer_quiet != 1)
        std::printf("reading run parameters from project file: %s\n", project_path.c_str());

    const project_input& cards = state.project_input;
    const run_parameters& parameters = state.run_parameters;
    read_project_file(project_path, state.project_input, state.run_parameters, state.rain_input,
                      state.optimizer_quiet);
    if (parameters.project_not_opened) {
        // Code 3 says "not found"; the reader stored its own message for a
        // project that is there but could not be read.
        if (error_state.code == 0) error_state.code = 3;
        error_state.fatal = 1;
        return;
    }
    // A project whose reading failed is not applied: the run stops at the
    // driver's check with the reader's message.
    if (error_state.code != 0 || error_state.fatal) return;
    // A calibration sets the replacement values of every trial; the project's
    // own replacement cards would have put theirs in place of the trial's.
    if (state.calib_receiver != nullptr && !parameters.replace_card.empty()) {
        raise_error(138, parameters.replace_card, project_path);
        return;
    }

    if (cards.pause) pause_on_exit = 1;
    if (parameters.end_year != 0) {
        state.end_time_given = 1;
        state.end_julian = julian_date(parameters.end_year, parameters.end_month, parameters.end_day,
                                       parameters.end_hour, parameters.end_minute, 0.0);
    }
    state.krl_on = cards.nutrients;
    state.krl_model = cards.krl_model.get();

    state.q5_input_given = cards.q5_input_given;
    state.q5_input_path = cards.q5_input_path;
    state.q5_fluxes = cards.q5_fluxes;
    state.q5_card_given = cards.q5_input_given || cards.q5_fluxes;
    // The discharge table is opened with the run's other files, once no
    // output is found to clash with an input.

    state.ov_boundary = cards.ov_boundary;
    state.xybdyinput_ovdep = cards.xybdyinput_ovdep;
    if (cards.flood_grid_given) {
        state.flood_grid_given = 1;
        state.flood_grid_path = cards.flood_grid_path;
    }
    if (cards.flood_stream_given) {
        state.flood_stream_given = 1;
        state.flood_stream_path = cards.flood_stream_path;
    }
    if (cards.flush_buffer_given) {
        state.flush_buffer_given = 1;
        state.flush_buffer = cards.flush_buffer;
    }

    if (parameters.map_type == 4) {
        error_state.code = 5;
        error_state.fatal = 1;
        return;
    }

    state.mapping_table_given = cards.mapping_table_given;
    if (state.mapping_table_given) {
        state.mapping_table_path = cards.mapping_table_path;
        check_mapping_tables(state.mapping_table_path, state.maptable_present, state.use_plox_maps,
                             state.optimizer_quiet);
    }
    state.st_mapping_table_given = cards.st_mapping_table_given;
    if (state.st_mapping_table_given) {
        state.st_mapping_table_path = cards.st_mapping_table_path;
        check_stream_mapping_tables(state.st_mapping_table_path, state.stream_maptable_present, state.optimizer_quiet);
    }

    copy_plain_cards(state, cards);
    apply_derived_values(state, state.project_input, parameters, state.rain_input);

    state.super_quiet = cards.super_quiet;
    if (!state.super_quiet && process_context.rank == 0 && state.optimizer_quiet != 1)
        std::printf("\nfinished reading project file\n");
}

void write_startup_report(run_state& state, const std::string& project_path) {
    if (!state.summary_file.is_open()) return;
    std::FILE* summary = state.summary_file.file;
    std::fputs("\n\n", summary);
    std::fputs("_________ZAVRO start-up information________\n", summary);
    std::fprintf(summary, "Run parameters read from VEK project file: %s\n", project_path.c_str());
    if (replace_active) report_replace_values(state.summary_file, state.optimizer_quiet);
}

}  // namespace zavro
