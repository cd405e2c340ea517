// Opening and closing the run's input and output files.
#include "core/run/model_files.hpp"

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/error_state.hpp"
#include "core/run/file_clashes.hpp"
#include "core/state/calib_output.hpp"
#include "core/state/run_state.hpp"
#include "input/layered_soil.hpp"
#include "input/mapping_table.hpp"
#include "output/krl_outputs.hpp"
#include "output/xy_boundary_output.hpp"

namespace zavro {


namespace {

// Every file handle of the run state, closed by every run's clean-up.
constexpr file_handle run_state::*run_files[] = {
    &run_state::summary_file, &run_state::watershed_mask_file, &run_state::elevation_file,
    &run_state::outlet_hydro_file, &run_state::overland_depth_location_file, &run_state::overland_depths_file,
    &run_state::overland_wse_location_file, &run_state::overland_wse_file, &run_state::gw_bound_file,
    &run_state::out_well_location_file, &run_state::gw_well_level_file, &run_state::gw_hycond_map_file,
    &run_state::gw_porosity_map_file, &run_state::water_table_file, &run_state::aquifer_bottom_file,
    &run_state::soil_type_map_file, &run_state::soil_layer_file, &run_state::evap_out_file,
    &run_state::moisture_file, &run_state::conductivity_file, &run_state::capillary_file,
    &run_state::porosity_file, &run_state::pore_index_file, &run_state::residual_sat_file, &run_state::hmet_file,
    &run_state::hmet_orog_gages_file, &run_state::albedo_file, &run_state::vheight_file, &run_state::tcoeff_file,
    &run_state::canopy_file, &run_state::wilting_point_file, &run_state::precip_file, &run_state::stream_cell_file,
    &run_state::storage_capacity_file, &run_state::interception_coeff_file, &run_state::overland_lake_map_file,
    &run_state::overland_lake_data_file, &run_state::reten_depth_file, &run_state::roughness_file,
    &run_state::channel_input_file, &run_state::explic_backwater_file, &run_state::explic_backwater_q_file,
    &run_state::ov_init_depth_file, &run_state::init_swe_depth_file, &run_state::read_sm_hotstart_file,
    &run_state::explic_hotstart_file, &run_state::explic_hotstart_q_file, &run_state::in_hyd_location_file,
    &run_state::out_hyd_location_file, &run_state::in_gwflux_location_file, &run_state::out_gwflux_location_file,
    &run_state::in_celldepdis_location_file, &run_state::out_celldepdis_location_file,
    &run_state::sig_outlet_hydro_file, &run_state::superlink_junc_location_file,
    &run_state::superlink_junc_flow_file, &run_state::superlink_node_location_file,
    &run_state::superlink_node_flow_file, &run_state::lake_output_file, &run_state::out_dep_location_file,
    &run_state::out_con_location_file, &run_state::out_mass_location_file, &run_state::in_theta_location_file,
    &run_state::out_theta_location_file, &run_state::chan_depth_file, &run_state::chan_discharge_file,
    &run_state::chan_stage_file, &run_state::chan_velocity_file, &run_state::flood_stream_file,
    &run_state::chan_sed_flux_file, &run_state::pipe_head_file, &run_state::pipe_tile_file,
    &run_state::pipe_flow_file, &run_state::contam_map_file, &run_state::chan_point_input_file,
};

// Records a failed opening: the label and name go to the error record, with
// the card that names the file (keywords joined by '|' for a file that any
// of several cards may name) and the system's reason when the handle knows it.
void record_open_failure(int code, std::string_view what, std::string_view name, const file_handle* handle,
                         std::string_view card) {
    store_error(code, what, name);
    // An output that is a named pipe is opened without waiting for a reader;
    // an input that is a pipe or a device is refused.
    if (handle != nullptr && handle->open_error != 0) error_state.reason = open_failure_text(handle->open_error);
    // No name at all: the card that gives it was not read (the card line
    // below the message names it).
    if (name.empty())
        error_state.reason = "no file is named: the card that names it is missing from the project file or misspelt";
    error_state.card = card;
    error_state.fatal = 1;
}

// Opens a file that the run needs; false (with code 4 recorded) when it
// cannot be opened.
bool open_required(file_handle& handle, const std::string& name, const char* mode, std::string_view label,
                   std::string_view card) {
    std::string path = name;
    if (handle.open(path, mode)) return true;
    record_open_failure(4, label, name, &handle, card);
    return false;
}

// Opens a file whose values may come from a mapping table instead: a failure
// counts only when that table is absent. A source given by the mapping table
// card alone has no file name: the set-up says which table it lacks.
bool open_tolerated(file_handle& handle, const std::string& name, std::string_view label, bool table_present,
                    std::string_view card) {
    if (name.empty()) return true;
    std::string path = name;
    if (handle.open(path, "r") || table_present) return true;
    record_open_failure(4, label, name, &handle, card);
    return false;
}

// An output written at points listed in an input file: the pair fails with
// the code of the location outputs.
bool open_location_output(file_handle& handle, const std::string& name, int code, std::string_view what,
                          std::string_view file, std::string_view card) {
    std::string path = name;
    if (handle.open(path, "w")) return true;
    record_open_failure(code, what, file, &handle, card);
    return false;
}

// Opens the outlet discharge table of the reservoir model and writes its
// header; the time-series writer appends the rows.
void open_discharge_table(file_handle& table, const std::string& name) {
    if (!table.open(name, "w")) return;
    std::fprintf(table.file, "  output from %s\n", "ZAVRO");
    std::fputs("\n", table.file);
    std::fputs("    JDAY     QIN\n", table.file);
}

// The opening of the run's files itself, after the check of their names.
void open_project_files_checked(run_state& s);

}  // namespace

void open_project_files(run_state& s) {
    // No output is opened, so nothing is emptied, while one would be written
    // over an input or another output.
    error_record missing_folder;
    check_file_clashes(s, missing_folder);
    if (error_state.fatal) return;
    open_project_files_checked(s);
    // An output that would be written later into a folder that does not
    // exist stops the run now, after the files opened here had their say.
    if (error_state.code == 0 && !error_state.fatal && missing_folder.code != 0) {
        error_state = missing_folder;
        error_state.fatal = 1;
        // The message says that the run writes nothing: it creates nothing.
        s.outputs_refused = true;
        if (s.calib_receiver != nullptr) s.calib_receiver->outputs_refused = true;
    }
}

namespace {

void open_project_files_checked(run_state& s) {
    const auto present = [&s](maptable_check label) { return s.maptable_present[label] != 0; };
    if (s.q5_input_given && s.run_parameters.map_type != 4) open_discharge_table(s.qin_output_file, s.q5_input_path);

    if (s.use_plox_maps)
        return record_open_failure(47, s.project_input.plox_base_grid_path, s.watershed_mask_path, nullptr,
                                   "plox_base_grid");

    // Always.
    if (!open_required(s.watershed_mask_file, s.watershed_mask_path, "r", "watershed mask", "watershed_mask")) return;
    if (!open_required(s.elevation_file, s.elevation_path, "r", "elevation data", "elevation")) return;
    if (!open_required(s.summary_file, s.summary_path, "w", "output summary", "summary")) return;
    error_log_file = &s.summary_file;
    if (!open_required(s.outlet_hydro_file, s.outlet_hydro_path, "w", "output hydrograph", "outlet_hydro")) return;

    if (s.overland_depths_given) {
        if (!open_required(s.overland_depth_location_file, s.overland_depth_location_path, "r",
                           "overland depth locations", "overland_depth_location"))
            return;
        if (!open_required(s.overland_depths_file, s.overland_depths_path, "w", "overland depth output",
                           "overland_depths"))
            return;
    }
    if (s.overland_wse_given) {
        if (!open_required(s.overland_wse_location_file, s.overland_wse_location_path, "r", "overland wse locations",
                           "overland_wse_location"))
            return;
        if (!open_required(s.overland_wse_file, s.overland_wse_path, "w", "overland depth output",
                           "overland_wse"))
            return;
    }

    if (s.gw_simulation) {
        // The boundary may come from the Groundwater Boundary table instead of a file.
        if (s.gw_boundfile_given || !present(maptable_check::groundwater_boundary))
            if (!open_required(s.gw_bound_file, s.gw_boundfile_path, "r", "groundwater boundary",
                               "gw_boundfile"))
                return;
        if (s.gw_well_level_given) {
            if (!open_required(s.out_well_location_file, s.out_well_location_path, "r", "well location",
                               "out_well_location"))
                return;
            if (!open_required(s.gw_well_level_file, s.gw_well_level_path, "w", "well level output",
                               "gw_well_level"))
                return;
        }
        if (s.gw_hycond_map_given &&
            !open_required(s.gw_hycond_map_file, s.gw_hycond_map_path, "r", "groundwater hycond", "gw_hycond_map"))
            return;
        if (s.gw_porosity_map_given &&
            !open_required(s.gw_porosity_map_file, s.gw_porosity_map_path, "r", "groundwater porosity",
                           "gw_porosity_map"))
            return;
    }

    if (!scheme_of(s).solves_columns) {
        if (s.water_table_given && !open_required(s.water_table_file, s.water_table_path, "r", "water table",
                                                  "water_table"))
            return;
        if (s.gw_simulation && !open_required(s.aquifer_bottom_file, s.aquifer_bottom_path, "r", "aquifer bottom",
                                              "aquifer_bottom"))
            return;
    }

    if (scheme_of(s).has_layers || scheme_of(s).solves_columns || scheme_of(s).redistributes) {
        if (s.soil_type_map_path.empty() && s.mapping_table_given)
            find_richards_index_map(s.mapping_table_path, s.richards_c_option, s.soil_type_map_path);
        // The soil files are needed only when no table in the mapping-table file replaces them.
        const bool soil_files_needed =
            (scheme_of(s).solves_columns && !present(maptable_check::richards_havercamp) &&
             !present(maptable_check::richards_brooks)) ||
            (scheme_of(s).has_layers && !present(maptable_check::multi_layer_ga_infiltration));
        std::string name = s.soil_type_map_path;
        if (!s.soil_type_map_file.open(name, "r") && soil_files_needed)
            return record_open_failure(4, "soil type", s.soil_type_map_path, &s.soil_type_map_file, "soil_type_map");
        name = s.soil_layer_input_file_path;
        if (!s.soil_layer_file.open(name, "r") && soil_files_needed)
            return record_open_failure(4, "multi-layer soil table", s.soil_layer_input_file_path, &s.soil_layer_file,
                                       "soil_layer_input_file");
        if (s.water_table_given && !s.water_table_file.is_open() &&
            !open_required(s.water_table_file, s.water_table_path, "r", "water table", "water_table"))
            return;
        if (s.gw_simulation && !s.aquifer_bottom_file.is_open() &&
            !open_required(s.aquifer_bottom_file, s.aquifer_bottom_path, "r", "aquifer bottom", "aquifer_bottom"))
            return;
        if (scheme_of(s).feeds_et) {
            if (!open_required(s.evap_out_file, "evap_out", "w", "evaporation output", "")) return;
            std::fputs("yr/mo/day  hour     avg_theta    avg_pot      avgetrate    avgfav      avgbottomfav  "
                       "CFGI         temp(C)  ",
                       s.evap_out_file.file);
            if (scheme_of(s).accounts_soil_moisture) std::fputs(" avg_theta_L1  avg_theta_L2", s.evap_out_file.file);
            std::fputs("\n", s.evap_out_file.file);
        }
    }

    if (scheme_of(s).cell_soils) {
        const bool ga_table = present(maptable_check::ga_infiltration);
        if (s.moisture_given == 1 && !open_tolerated(s.moisture_file, s.moisture_path, "soil moisture",
                                                     present(maptable_check::ga_soil_moisture), "moisture"))
            return;
        if (s.conductivity_given == 1 && !open_tolerated(s.conductivity_file, s.conductivity_path, "Ks", ga_table,
                                                         "conductivity"))
            return;
        if (s.capillary_given == 1 && !open_tolerated(s.capillary_file, s.capillary_path, "Hc", ga_table,
                                                      "capillary"))
            return;
        if (s.porosity_given == 1 && !open_tolerated(s.porosity_file, s.porosity_path, "soil porosity", ga_table,
                                                     "porosity"))
            return;
        if (scheme_of(s).redistributes) {
            if (s.pore_index_given == 1 &&
                !open_tolerated(s.pore_index_file, s.pore_index_path, "pore dist. index", ga_table, "pore_index"))
                return;
            if (s.residual_sat_given == 1 &&
                !open_tolerated(s.residual_sat_file, s.residual_sat_path, "residual saturation", ga_table,
                                "residual_sat"))
                return;
        }
    }

    if (s.long_term) {
        if (!open_required(s.hmet_file, s.hmet_surfaways_path, "r", "hydromet data",
                           "hmet_surfaways|hmet_samson|hmet_tav|hmet_ascii|hmet_ascii_pet"))
            return;
        if (s.orogvar_hmet && !open_required(s.hmet_orog_gages_file, s.hmet_orog_gages_path, "r", "orog met data",
                                             "hmet_orog_gages"))
            return;
        const bool et_table = present(maptable_check::evapotranspiration);
        if (s.albedo_given && !open_tolerated(s.albedo_file, s.albedo_path, "albedo", et_table, "albedo")) return;
        if (s.et_calc_penman) {
            if (s.vheight_given && !open_tolerated(s.vheight_file, s.vheight_path, "veg. height", et_table,
                                                   "vheight"))
                return;
            if (s.tcoeff_given && !open_tolerated(s.tcoeff_file, s.tcoeff_path, "trans. coeff", et_table,
                                                  "tcoeff"))
                return;
            if (s.canopy_given && !open_tolerated(s.canopy_file, s.canopy_path, "canopy resist.", et_table,
                                                  "canopy"))
                return;
            if (s.wilting_point_given &&
                !open_tolerated(s.wilting_point_file, s.wilting_point_path, "wilting point", et_table, "wilting_point"))
                return;
        }
    }

    if (s.precip_file_given && !open_required(s.precip_file, s.precip_file_path, "r", "raingage data",
                                              "precip_file"))
        return;
    if ((s.chan_explic || s.chan_mesh) && s.stream_cell_given &&
        !open_required(s.stream_cell_file, s.stream_cell_path, "r", "grid-stream connectivity", "stream_cell"))
        return;
    if (s.interception_coeff_given) {
        const bool table = present(maptable_check::interception);
        if (!open_tolerated(s.storage_capacity_file, s.storage_capacity_path, "interception storage", table,
                            "storage_capacity"))
            return;
        if (!open_tolerated(s.interception_coeff_file, s.interception_coeff_path, "interception coeff.", table,
                            "interception_coeff"))
            return;
    }
    if (s.overland_lake_map_given) {
        if (!open_required(s.overland_lake_map_file, s.overland_lake_map_path, "r", "overland lake map",
                           "overland_lake_map"))
            return;
        if (!open_required(s.overland_lake_data_file, s.overland_lake_file_path, "r", "overland lake data",
                           "overland_lake_file"))
            return;
    }
    if (s.reten_depth_map_given && !open_tolerated(s.reten_depth_file, s.reten_depth_path, "retention depth",
                                                   present(maptable_check::retention), "reten_depth"))
        return;
    if (s.roughness_given && !open_tolerated(s.roughness_file, s.roughness_path, "Manning roughness",
                                             present(maptable_check::roughness), "roughness"))
        return;
    if (s.chan_explic && !open_required(s.channel_input_file, s.channel_input_path, "r", "channel input",
                                        "channel_input"))
        return;
    if (s.explic_backwater_on) {
        // The channel hotstart is written at the end of the run and replaces
        // the earlier one only then, whole (a run that stops keeps it).
        const auto open_hotstart = [](file_handle& handle, const std::string& name, std::string_view label) {
            if (handle.open_replacing(name, "w")) return true;
            record_open_failure(4, label, name, &handle, "explic_backwater|write_chan_hotstart");
            return false;
        };
        if (!open_hotstart(s.explic_backwater_file, s.explic_backwater_path, "channel depth")) return;
        if (!open_hotstart(s.explic_backwater_q_file, s.explic_backwater_q_path, "channel discharge")) return;
    }

    // Hotstart inputs: each failure is recorded and the opening goes on; the
    // run stops on the last failure recorded, here or further on.
    std::string name;
    if (s.project_input.ov_init_depth_given && !s.ov_init_depth_file.open(name = s.project_input.ov_init_depth_path, "r"))
        record_open_failure(4, "overland hotstart", s.project_input.ov_init_depth_path, &s.ov_init_depth_file,
                            "ov_init_depth");
    if (s.project_input.init_swe_depth_mode == 1 &&
        !s.init_swe_depth_file.open(name = s.project_input.init_swe_depth_path, "r"))
        record_open_failure(4, "SWE input hotstart", s.project_input.init_swe_depth_path, &s.init_swe_depth_file,
                            "init_swe_depth");
    if (s.project_input.read_sm_hotstart_given && !s.read_sm_hotstart_file.open(name = s.project_input.read_sm_hotstart_path, "r"))
        record_open_failure(4, "soil moisture hotstart", s.project_input.read_sm_hotstart_path,
                            &s.read_sm_hotstart_file, "read_sm_hotstart");

    if (s.explic_hotstart_on) {
        if (!open_required(s.explic_hotstart_file, s.explic_hotstart_path, "r", "channel depth",
                           "explic_hotstart|read_chan_hotstart"))
            return;
        if (!open_required(s.explic_hotstart_q_file, s.explic_hotstart_q_path, "r", "channel discharge",
                           "explic_hotstart|read_chan_hotstart"))
            return;
    }

    if (s.in_hyd_location_given == 1) {
        if (!open_required(s.in_hyd_location_file, s.in_hyd_location_path, "r", "hydrograph location",
                           "in_hyd_location"))
            return;
        if (!open_location_output(s.out_hyd_location_file, s.out_hyd_location_path, 51, "out hydrograph file",
                                  s.out_hyd_location_path, "out_hyd_location"))
            return;
    }
    if (s.in_gwflux_location_given == 1) {
        if (!open_required(s.in_gwflux_location_file, s.in_gwflux_location_path, "r", "groundwater flux location",
                           "in_gwflux_location"))
            return;
        if (!open_location_output(s.out_gwflux_location_file, s.out_gwflux_location_path, 51,
                                  "out groundwater flux file", s.out_gwflux_location_path, "out_gwflux_location"))
            return;
    }
    if (s.in_celldepdis_location_given == 1) {
        if (!open_required(s.in_celldepdis_location_file, s.in_celldepdis_location_path, "r",
                           "dep dis cell location", "in_celldepdis_location"))
            return;
        if (!open_location_output(s.out_celldepdis_location_file, s.out_celldepdis_location_path, 51,
                                  "out cell dep dis file", s.out_celldepdis_location_path, "out_celldepdis_location"))
            return;
    }
    if (s.sig_outlet_hydro_given &&
        !open_required(s.sig_outlet_hydro_file, s.sig_outlet_hydro_path, "w", "optional 6 digit hydrograph",
                       "sig_outlet_hydro"))
        return;

    if (s.superlink_junc_location_given == 1 &&
        !open_required(s.superlink_junc_location_file, s.superlink_junc_location_path, "r", "superjunction location",
                       "superlink_junc_location"))
        return;
    if (s.superlink_junc_flow_given == 1 &&
        !open_location_output(s.superlink_junc_flow_file, s.superlink_junc_flow_path, 51, s.superlink_junc_flow_path,
                              s.superlink_junc_location_path, "superlink_junc_flow"))
        return;
    if (s.superlink_node_location_given == 1 &&
        !open_required(s.superlink_node_location_file, s.superlink_node_location_path, "r", "superlink node location",
                       "superlink_node_location"))
        return;
    if (s.superlink_node_flow_given == 1 &&
        !open_location_output(s.superlink_node_flow_file, s.superlink_node_flow_path, 51, s.superlink_node_flow_path,
                              s.superlink_node_location_path, "superlink_node_flow"))
        return;

    if (s.lake_output_given && !open_required(s.lake_output_file, s.lake_output_path, "w", "lake output",
                                              "lake_output"))
        return;
    if (s.out_dep_location_given &&
        !open_location_output(s.out_dep_location_file, s.out_dep_location_path, 50, s.out_dep_location_path,
                              s.in_hyd_location_path, "out_dep_location"))
        return;
    if (s.out_con_location_given &&
        !open_location_output(s.out_con_location_file, s.out_con_location_path, 49, s.out_con_location_path,
                              s.in_hyd_location_path, "out_con_location"))
        return;
    if (s.out_mass_location_given &&
        !open_location_output(s.out_mass_location_file, s.out_mass_location_path, 49, s.out_mass_location_path,
                              s.in_hyd_location_path, "out_mass_location"))
        return;
    if (s.in_theta_location_given) {
        if (!open_required(s.in_theta_location_file, s.in_theta_location_path, "r", "in_theta location",
                           "in_theta_location"))
            return;
        if (!open_location_output(s.out_theta_location_file, s.out_theta_location_path, 48, s.in_theta_location_path,
                                  s.out_theta_location_path + " (out_theta_location_file)", "out_theta_location"))
            return;
    }

    const project_input& cards = s.project_input;
    if (s.chan_depth_given && !open_required(s.chan_depth_file, s.chan_depth_path, "w", "output channel depth",
                                             "chan_depth"))
        return;
    if (s.chan_discharge_given &&
        !open_required(s.chan_discharge_file, s.chan_discharge_path, "w", "output channel discharge",
                       "chan_discharge"))
        return;
    if (s.chan_stage_given && !open_required(s.chan_stage_file, s.chan_stage_path, "w", "output channel stage",
                                             "chan_stage"))
        return;
    if (s.chan_velocity_given &&
        !open_required(s.chan_velocity_file, s.chan_velocity_path, "w", "output channel velocity", "chan_velocity"))
        return;
    if (s.flood_stream_given &&
        !open_required(s.flood_stream_file, s.flood_stream_path, "w", "output flood stream stage", "flood_stream"))
        return;
    if (s.chan_sed_flux_given &&
        !open_required(s.chan_sed_flux_file, s.chan_sed_flux_path, "w", "output stream_sed_flux", "chan_sed_flux"))
        return;

    // A nutrient output that does not open is recorded; the opening goes on
    // and the run stops on the last failure recorded.
    if (s.krl_on) open_nutrient_outputs(s);

    if (s.storm_sewer_given) {
        if (cards.pipe_head_given && !open_required(s.pipe_head_file, cards.pipe_head_path, "w", "superlink head",
                                                    "pipe_head"))
            return;
        if (cards.pipe_tile_given && !open_required(s.pipe_tile_file, cards.pipe_tile_path, "w", "superlink tile",
                                                    "pipe_tile"))
            return;
        if (cards.pipe_flow_given && !open_required(s.pipe_flow_file, cards.pipe_flow_path, "w", "superlink flow",
                                                    "pipe_flow"))
            return;
    }
    if (s.contam_map_given && !open_required(s.contam_map_file, s.contam_map_path, "r", "contam", "contam_map")) return;
}

}  // namespace

void close_model_files(run_state& state) {
    // Every output is pushed to the disc and checked while the summary is
    // still open to take the message of a file that could not be written;
    // the summary is closed last for the same reason.
    state.outputs.flush_and_check();
    for (file_handle run_state::*handle : run_files)
        if (handle != &run_state::summary_file) (state.*handle).close();
    state.qin_output_file.close();
    state.superlink_network.superlink_flows_file.close();
    state.q5_coupling.reset();  // closes the segment flux file
    if (state.project_input.xy_out) state.project_input.xy_out->close();  // ends each nested-model boundary file with END_TS
    state.summary_file.close();
}

}  // namespace zavro
