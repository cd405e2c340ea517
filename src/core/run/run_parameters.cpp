// Applying the project's card values to the working fields of the run state, and the start-up report that opens the
// summary file.
#include "core/run/run_parameters.hpp"

#include <cstdio>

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

// Cards made with explicit channel routing: the channel cards of the table
// and the values made from them.
void apply_channel_cards(run_state& w, const project_input& c) {
    copy_card_home(card_home::channel, w, c);
    w.stream_loss = c.stream_loss;
    w.out_con_location_given = c.out_con_location_given;
    w.out_mass_location_given = c.out_mass_location_given;
    w.bound_ts = c.bound_ts;
    w.bound_ts_name = c.bound_ts_name;
    if (c.chan_con_trans == 1) w.constituent_transport_on = 1;
    w.stream_cell_given = 1;
    w.explic_backwater_on = c.explic_backwater || c.write_chan_hotstart;
    w.explic_hotstart_on = c.explic_hotstart || c.read_chan_hotstart;
}

// "exchange/" followed by the card's file name.
std::string exchange_name(const std::string& name) { return "exchange/" + name; }

// The exchange files of the co-run model, under "exchange/". QOB and
// PEXO_FIRST are copied with the other cards.
void apply_exchange_cards(run_state& w, const card_values& c) {
    const auto exchange = [](int& given, std::string& path, int card_given, const std::string& card_path) {
        given = card_given;
        path = exchange_name(card_path);
    };
    w.pexo_given = c.pexo_given;
    w.pexo_exchange_path = exchange_name(c.pexo_path);
    exchange(w.moist_to_pexo_given, w.moist_to_pexo_path, c.moist_to_pexo_given, c.moist_to_pexo_path);
    exchange(w.ksat_to_pexo_given, w.ksat_to_pexo_path, c.ksat_to_pexo_given, c.ksat_to_pexo_path);
    exchange(w.rough_to_pexo_given, w.rough_to_pexo_path, c.rough_to_pexo_given, c.rough_to_pexo_path);
    exchange(w.poros_to_pexo_given, w.poros_to_pexo_path, c.poros_to_pexo_given, c.poros_to_pexo_path);
    exchange(w.moist_from_pexo_given, w.moist_from_pexo_path, c.moist_from_pexo_given, c.moist_from_pexo_path);
    exchange(w.ksat_from_pexo_given, w.ksat_from_pexo_path, c.ksat_from_pexo_given, c.ksat_from_pexo_path);
    exchange(w.rough_from_pexo_given, w.rough_from_pexo_path, c.rough_from_pexo_given, c.rough_from_pexo_path);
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

    // Maps named on their cards, or tables of the mapping-table file.
    w.roughness_path = c.roughness_path;
    w.roughness_given = c.roughness_given || (!c.manning_n_given && present(maptable_check::roughness));
    for (auto [path, card_path] : {std::pair{&w.albedo_path, &c.albedo_path}, {&w.vheight_path, &c.vheight_path},
                                   {&w.tcoeff_path, &c.tcoeff_path}, {&w.canopy_path, &c.canopy_path},
                                   {&w.wilting_point_path, &c.wilting_point_path},
                                   {&w.moisture_path, &c.moisture_path},
                                   {&w.conductivity_path, &c.conductivity_path},
                                   {&w.capillary_path, &c.capillary_path}, {&w.porosity_path, &c.porosity_path},
                                   {&w.pore_index_path, &c.pore_index_path},
                                   {&w.residual_sat_path, &c.residual_sat_path}})
        *path = *card_path;
    const bool et_table = present(maptable_check::evapotranspiration);
    w.albedo_given = c.albedo_given || et_table;
    w.vheight_given = c.vheight_given || et_table;
    w.tcoeff_given = c.tcoeff_given || et_table;
    w.canopy_given = c.canopy_given || et_table;
    w.wilting_point_given = c.wilting_point_given || et_table;

    const infiltration_kind method = p.infiltration_method;
    const bool ga_table = present(maptable_check::ga_infiltration) && (traits_of(method).cell_soils || c.long_term);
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

    w.chan_explic = w.chan_drain_backwater = w.chan_drain = w.chan_mesh = 0;
    switch (p.channel_method) {
    case 3: w.chan_explic = 1; break;
    case 2: w.chan_drain_backwater = w.chan_drain = 1; break;
    case 5: w.chan_drain_backwater = 1; break;
    case 4: w.chan_mesh = 1; break;
    default: break;
    }
    // The constituent series at channel nodes: their names always, their
    // flags only with explicit channel routing.
    w.out_con_location_path = c.out_con_location_path;
    w.out_mass_location_path = c.out_mass_location_path;
    if (w.chan_explic) apply_channel_cards(w, c);

    w.infiltration_scheme = method;

    w.water_table_given = c.water_table_given;
    if (w.water_table_given) {
        w.water_table_path = c.water_table_path;
        w.gw_assign_theta = c.gw_assign_theta;
        w.gw_simulation = c.gw_simulation;
        if (w.gw_simulation) {
            w.stream_loss = 1;
            copy_card_home(card_home::groundwater, w, c);
            w.gw_fluxboundtable_path = c.gw_fluxboundtable_path;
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
        w.cgw_uniform = c.topo_index_cgs ? 0 : 1;
        w.conceptual_gw_path = c.conceptual_gw_path;
    }

    apply_precipitation(w, p, rain);
    apply_exchange_cards(w, c);

    w.map_ascii_frames = w.map_datasets = w.map_binary_datasets = 0;
    if (p.map_type == 0) w.map_ascii_frames = 1;
    if (p.map_type == 1) w.map_datasets = 1;
    if (p.map_type == 2) w.map_datasets = w.map_binary_datasets = 1;

    w.rate_of_infil_given = c.rate_of_infil_given && traits_of(method).infiltrates;
    w.rate_of_infil_path = c.rate_of_infil_path;
    w.chan_discharge_output_on = c.chan_discharge_given;

    w.explic_hotstart_path = c.read_chan_hotstart_path + ".dht";
    w.explic_hotstart_q_path = c.read_chan_hotstart_path + ".qht";
    w.explic_backwater_path = c.write_chan_hotstart_path + ".dht";
    w.explic_backwater_q_path = c.write_chan_hotstart_path + ".qht";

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

    // The cards whose working fields bear their names, as the card table
    // lists them, and the cards read by code of their own that the model
    // takes from its working fields.
    copy_card_home(card_home::copied, state, cards);
    static_cast<special_card_values&>(state) = cards;
    state.q5_card_given = cards.q5_input_given || cards.q5_fluxes;
    // The discharge table is opened with the run's other files, once no
    // output is found to clash with an input.

    if (parameters.map_type == 4) {
        error_state.code = 5;
        error_state.fatal = 1;
        return;
    }

    if (state.mapping_table_given)
        check_mapping_tables(state.mapping_table_path, state.maptable_present, state.use_plox_maps,
                             state.optimizer_quiet);
    if (state.st_mapping_table_given)
        check_stream_mapping_tables(state.st_mapping_table_path, state.stream_maptable_present, state.optimizer_quiet);

    apply_derived_values(state, state.project_input, parameters, state.rain_input);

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
