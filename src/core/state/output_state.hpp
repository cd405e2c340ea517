// Output locations, time-series outputs and the summary totals of a run.
//
// The location lists are 1-based (slot 0 unused) and exist only when their
// card was given and the set-up read them (the channel network set-up, or the
// set-up driver in a run without channels); their counts are 0 otherwise.
// The run totals below are those the summaries print that no process of this
// version keeps yet: they stay 0 until the process that feeds them adds to
// them. Volumes are m3 whatever the project's units.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_handle.hpp"
#include "core/base/handed_deleter.hpp"
#include "core/base/one_based.hpp"
#include "core/state/map_output_state.hpp"
#include "core/state/run_warnings.hpp"

namespace zavro {

// An analyzer of the output floor, made with its destroyer
// (core/base/handed_deleter.hpp), so that the run's state need not see its
// type.
class analyzer;

struct output_state : map_output_state {
    // The run's analyzers in definition-file order (ANALYZERS card); freed,
    // and their files closed, with the run.
    std::vector<handed_ptr<analyzer>> analyzer_list;

    // ---- output locations (read at the end of the channel network set-up) ----
    // (without channels the set-up driver reads them in its place)
    int num_hyd_locations = 0;     // "in_hyd_location": channel nodes of the hydrographs
    ivec1 hlink, hnode;            // link and node of each
    int num_gwflux_locations = 0;  // "in_gwflux_location": nodes of the stream-aquifer exchange
    ivec1 gwflink, gwfnode;
    int num_celldepdis_locations = 0;  // "in_celldepdis_location": cells of the depth/discharge series
    ivec1 celrowloc, celcolloc;        // grid row and column of each (1-based)
    ivec1 gnumlocater;                 // cell number of each, 0 for a place outside the watershed
    int num_sed_locations = 0;         // "in_sed_loc": channel nodes of the sediment series
    ivec1 slink, snode;
    int num_superlink_junc_locations = 0;  // "superlink_junc_location": pipe-network junctions
    ivec1 sjunc;
    int num_superlink_node_locations = 0;  // "superlink_node_location": pipe-network superlink nodes
    ivec1 sl_link, sl_node;
    int num_well_locations = 0;  // "out_well_location": cells of the well-level series
    ivec1 well_row, well_column;  // grid row and column of each (1-based)
    file_handle in_sed_loc_file;   // sediment location list, opened by the sediment set-up
    file_handle out_sed_loc_file;  // its echo and the sediment series, opened by the sediment set-up
    // The outlet discharge table for the reservoir water-quality model
    // (Q5_INPUT): header at the opening of the run's files, one row per output time.
    file_handle qin_output_file;

    // ---- warnings given during the run (listed by the event summaries) ----
    std::vector<run_warning> run_warnings;  // each distinct text once, in the order first given

    // ---- per-step time series ---------------------------------------------------
    int outlet_line_count = 0;     // lines written to the outlet hydrograph
    double gwflux_line_time = 0;   // elapsed minutes of the last stream-aquifer exchange line (or the start)
    double output_time_stamp = 0;  // time column of long-term runs: Julian days or decimal year
    // Blocks written to the channel link/node files: depth, discharge, velocity, stage, sediment flux.
    std::array<int, 5> linknode_ts_counters = {};
    // Blocks written to the pipe link/node files: pipe flow, pipe depth, tile inflow.
    std::array<int, 3> pipe_ts_counters = {};

    // ---- event totals the event summary prints ------------------------------------
    double volume_of_groundwater_recharge = 0;  // water passed below the soil layer in the event, m3
    double mass_cleanup_error_from_overland =
        0;  // water the overland routing added or removed to keep depths valid, m3

    // ---- run totals the end-of-run summaries print -----------------------------------
    double total_amount_of_evaporation = 0;                // evaporated and transpired in the run
    double total_direct_evaporation = 0;                   // evaporated straight from the surface and soil
    double total_et_outside_soil_layer = 0;                // evapotranspiration taken from below the simple soil layer
    double total_downward_flux_from_unsaturated_zone = 0;  // passed below the unsaturated zone
    double total_overland_point_sources = 0;               // added by overland point sources
    double total_channel_point_sources = 0;                // added by channel point sources
    double total_lateral_inflow_into_channels = 0;         // net lateral inflow into the channels
    double total_flux_from_river_to_gw = 0;                // stream to aquifer
    double total_flux_from_gw_to_river = 0;                // aquifer to stream
    double total_flux_from_lakes_to_gw = 0;                // channel lakes to aquifer
    double total_flux_from_gw_to_lakes = 0;                // aquifer to channel lakes
    double volume_of_lake_evap = 0;                        // evaporated from lakes
    double volume_from_channels_to_lakes = 0;              // links' water that joined channel lakes
    double volume_from_lakes_to_channels = 0;              // channel lakes' water that joined the links
    double total_snowfall = 0;                             // fallen onto the snow packs (after the snowfall correction)
    double volume_of_overland_to_subsurface_drains = 0;
    double volume_of_subsurface_drains_to_overland = 0;
    double volume_of_subsurface_drains_to_channels = 0;
    double volume_of_subsurface_drains_to_boundaries = 0;  // net out of the pipes at held-head junctions (not outlets)
    double recharge_to_groundwater = 0;            // recharge reaching the saturated zone
    double flux_across_head_boundaries = 0;        // groundwater gained across head boundaries
    double leakage_to_deep_aquifer = 0;            // groundwater lost to the deep aquifer
    double pumping = 0;                            // groundwater pumped by wells
    double run_initial_volume_in_channels = 0;     // channel storage at the start of the run
    double initial_volume_in_perennial_lakes = 0;  // channel-lake storage at the start of the run
    double final_volume_in_drains = 0;             // pipe-network storage at the end of the run
    double initial_volume_in_drains = 0;           // pipe-network storage at the start of the run (with the film its nodes keep)

    // ---- end-of-run storages and balances (computed by the run summaries) -------------
    double final_volume_in_soils = 0;            // soil water at the end of the run
    double final_simple_soil_volume = 0;         // water of the simple soil layer at the end of the run
    double final_volume_in_channels = 0;         // channel storage at the end of the run
    double final_volume_of_snow = 0;             // snow water equivalent at the end of the run
    double final_volume_in_perennial_lakes = 0;  // channel-lake storage at the end of the run
    double gw_volume_end = 0;                    // aquifer storage at the end of the run
    double total_boundary_inflow = 0;            // water gained at the overland boundaries
    double total_boundary_outflow = 0;           // water lost at the overland boundaries
    double total_initial_storage = 0;
    double total_final_storage = 0;
    double overall_mass_balance_error = 0;                // percent of the water in; 0 when nothing came in
    double mass_balance_error_of_surface_components = 0;  // percent; 0 when nothing reached the surface
    double simple_soil_mass_balance_error = 0;            // percent; 0 without initial soil water
    double final_volume_in_overland_lakes = 0;  // overland-lake storage at the latest event end or run end, m3
    double overland_lake_balance_error = 0;     // in + initial - out - final of the overland lakes, m3

    double perennial_lake_balance_error = 0;  // channel lakes: in - out - storage change - evaporation, m3

    // ---- saturated groundwater totals of the run, m3 (positive into the aquifer unless named otherwise) ----
    double total_inputs_to_groundwater = 0;  // net sources the solver applied (wells, leakage, recharge, exchanges)
    double sat_unsat_trickery_into_gw = 0;   // moved from the soil above the water table into the aquifer
    double gain_from_xy_boundaries = 0;      // gained at heads set by a parent model
    double loss_to_xy_boundaries = 0;        // lost at heads set by a parent model
    double to_tile_drains = 0;               // drained by tile pipes
    double mass_balance_error = 0;           // groundwater balance error, percent; 0 when nothing was there or came in

    // ---- sediment outputs (files opened by the sediment set-up, unless said) ----
    file_handle outlet_sed_flux_file;  // sediment discharge at the outlet, one line per output time
    file_handle outlet_sed_tss_file;   // suspended sediment concentration at the outlet
    file_handle out_tss_loc_file;      // suspended sediment concentration at the sediment locations
    file_handle bed_elevation_file;    // updated bed elevations, opened by the end-of-run summaries
    std::string bed_elevation_path;    // its name
    // Per sediment location 1..num_sed_locations, for the optimisation output:
    // fine sediment past the node in the event, m3, and the largest rate, m3/s.
    vec1 optimize_sed_volume, optimize_sed_peak;
};

}  // namespace zavro
