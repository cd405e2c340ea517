// The event summary: the block that the end of every event appends to the
// summary file. Every number is read from the run state as the end of the
// event left it; volumes in m3, discharges in m3/s.
//
// The channel lines stand with explicit channel routing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/state/run_state.hpp"
#include "groundwater/superlink_step.hpp"
#include "output/constituent_summaries.hpp"
#include "output/map_step.hpp"
#include "output/output_steps.hpp"
#include "output/sediment_summaries.hpp"
#include "input/xy_boundary_input.hpp"

namespace zavro {

namespace {

constexpr const char* snow_accumulation_warning = "********WARNING - YOU HAVE SNOW ACCUMULATION !!!!!!!!!!!!!!!!\n";

// The event's start as its first precipitation record gives it, or the start
// of the uniform storm.
const date_time_record& event_start(const run_state& s) {
    return s.precip_file_given ? s.event_start_date : s.first_event_start;
}

// True when the event's balance had no input: its error is then the marker -1.
bool balance_without_input(const run_state& s) { return s.mass_conservation_error == -1.0; }

// The event's mass conservation error in percent as the summary prints it: 0
// for a balance without input, and never a value that is not a number.
double printed_error_percent(const run_state& s) {
    const double percent = 100.0 * s.mass_conservation_error;
    // Round-off below the printed precision is no error, and never "-0.000000".
    if (balance_without_input(s) || !std::isfinite(percent) || std::fabs(percent) < 5e-7) return 0.0;
    return percent;
}

// The station of a SAMSON file as the summary names it: the leading run of
// capital letters of the name the file gives.
std::string samson_station(const std::string& name) {
    std::string station;
    for (char c : name) {
        if (c < 'A' || c > 'Z') break;
        station += c;
    }
    return station;
}

// A long-term run's header: the event number, its start and end on the
// Julian clock and the calendar, and the weather data the run read.
void write_long_term_header(std::FILE* f, const run_state& s) {
    const date_time_record& start = event_start(s);
    if (s.event > 1) {
        std::fputs("\n\n", f);
        std::fputs("------------------------------------------------------------------------------\n", f);
    }
    std::fprintf(f, "       ZAVRO LONG-TERM RUNOFF SIMULATION SUMMARY- EVENT %ld\n", static_cast<long>(s.event));
    std::fprintf(f, "Event began on strict Julian date:                    %16.8lf\n", s.event_start_julian);
    std::fprintf(f, "Event ended on strict Julian date:                    %16.8lf\n", s.current_time);
    std::fprintf(f, "Event began on %2.2ld/%2.2ld/%4.4ld at %2.2ld:%2.2ld  GMT %3.1f hours.\n\n",
                 static_cast<long>(start.month), static_cast<long>(start.day), static_cast<long>(start.year),
                 static_cast<long>(start.hour), static_cast<long>(start.minute), s.gmt);
    if (s.hmet_samson_given)
        std::fprintf(f, "ZAVRO used NCDC/SAMSON hydrometeorological data from the %s station\n",
                     samson_station(s.hmet.hmet_station_name).c_str());
    if (s.hmet_surfaways_given) std::fputs("ZAVRO used NCDC/Surface Airways hydrometeorological data.\n", f);
    const date_time_record& first = s.hmet_first_date;
    const date_time_record& last = s.hmet_last_date;
    std::fprintf(f, "Hydrometeorology data began on: %2.2d/%2.2d/%4d at %2d:00\n", first.month, first.day, first.year,
                 first.hour);
    std::fprintf(f, "and ended on:                   %2.2d/%2.2d/%4d at %2d:00\n", last.month, last.day, last.year,
                 last.hour);
    std::fprintf(f, "The following number of hydromet. data points were repaired:%d\n", s.hmet.hmet_repaired_points);
    if (s.et_calc_penman) std::fputs("Penman-Montieth evapotranspiration was calculated.\n", f);
    if (s.et_calc_deardorff) std::fputs("Deardorff bare-soil evaporation was calculated.\n", f);
    if (s.sacramento_given) std::fputs("Sacramento soil moisture accounting was used.\n", f);
    std::fputs("\n", f);
}

void write_header(std::FILE* f, const run_state& s) {
    if (s.long_term) return write_long_term_header(f, s);
    const date_time_record& start = event_start(s);
    std::fputs("         ZAVRO EVENT RUNOFF SIMULATION SUMMARY\n", f);
    std::fprintf(f, "            Event began on %2.2d/%2.2d/%4.4d at %2.2d:%2.2d\n", start.month, start.day, start.year,
                 start.hour, start.minute);
}

void write_event_description(std::FILE* f, const run_state& s) {
    const bool radar = s.precip_file_given && s.radar_flag != 0;
    if (s.uniform_precip)
        std::fprintf(f, "   With uniform rainfall of %6.1lf mm/h for %6.1lf minutes.\n\n", s.rain_intensity,
                     s.rain_duration);
    if (s.precip_file_given && !radar) std::fputs("With raingage data ", f);
    if (radar) std::fputs("With radar-rainfall estimates ", f);
    if (s.rain_inv_distance) std::fputs("using inverse-distance squared interpolation.\n\n", f);
    if (s.rain_thiessen) std::fputs("using Thiessen polygon interpolation.\n\n", f);
    std::fputs(s.units == 0 ? "elevation and gridsize are in meters\n"
                            : "elevation and gridsize were converted from feet to meters\n",
               f);
    std::fprintf(f, "timestep                                   %5.1lf seconds\n", s.timestep);
    if (s.long_term)
        std::fprintf(f, "initial basin-averaged soil water content: %5.2lf percent\n",
                     100.0 * s.event_start_avg_soil_moisture);
    std::fprintf(f, "number of timesteps with rain:             %d\n", s.rain_timesteps);
    std::fprintf(f, "elapsed time when rain began:              %5.2lf\n \n", s.time_of_first_rain - s.timestep / 60.0);
    if (s.event_peak_discharge > 0) {
        std::fprintf(f, "peak occured on strict Julian date:       %16.8lf\n", s.peak_julian_date);
        std::fprintf(f, "date/time of peak discharge:              %d/%d/%d  %d:%2.2d:%2.2d\n", s.peak_month,
                     s.peak_day, s.peak_year, s.peak_hour, s.peak_minute, s.peak_second);
    }
    std::fprintf(f, "Event peak discharge (cubic meters per second):  %12.4lf\n\n", s.event_peak_discharge);
    std::fputs("Note: all volumes in cubic meters.\n", f);
}

// The event's exchange between cells and channels and its channel point
// sources: the lateral volumes are the run totals' growth since the event
// start (the outflow total is negative, so its growth is printed as a
// positive volume).
void write_channel_volumes(std::FILE* f, const run_state& s) {
    std::fprintf(f, "net volume of lateral inflow:        %16.1lf\n",
                 s.total_lateral_inflow_into_channels - s.event_start_lateral_inflow);
    std::fprintf(f, "lateral flow into channel            %16.1lf\n",
                 s.total_lateral_flow_into_channels - s.event_start_lateral_flow_in);
    std::fprintf(f, "lateral flow out of channel          %16.1lf\n",
                 s.event_start_lateral_flow_out - s.total_lateral_flow_out_of_channels);
    // The seepage between the streams and the aquifer (STREAM_LOSS), both ways.
    if (s.stream_loss && !s.sacramento_given) {
        std::fprintf(f, "volume of gw to chan:                %16.1lf\n", s.volume_of_gw_to_chan);
        std::fprintf(f, "volume of water from chan to gw:     %16.1lf\n", s.volume_of_water_from_chan_to_gw);
    }
    if (s.chan_lakes_on) {
        std::fprintf(f, "volume precip to lake:               %16.1lf\n", s.volume_precip_to_lake);
        std::fprintf(f, "volume overland to lake:             %16.1lf\n", s.volume_overland_to_lake);
        std::fprintf(f, "volume overland from lake:           %16.1lf\n", s.volume_overland_from_lake);
        if (s.mlake_on) {
            std::fprintf(f, "volume of gw to lakes:               %16.1lf\n", s.volume_of_gw_to_lakes);
            std::fprintf(f, "volume of water from lakes to gw:    %16.1lf\n", s.volume_of_water_from_lakes_to_gw);
        }
    }
    std::fprintf(f, "volume of stream point sources:      %16.1lf\n", s.volume_of_stream_point_sources);
    std::fprintf(f, "volume of stream point sinks:        %16.1lf\n", s.volume_of_stream_point_sinks);
    std::fprintf(f, "volume of lake point sources:        %16.1lf\n", s.volume_of_lake_point_sources);
    std::fprintf(f, "volume of lake point sinks:          %16.1lf\n", s.volume_of_lake_point_sinks);
    std::fprintf(f, "volume of lake evaporation:          %16.1lf\n", s.volume_of_lake_evaporation);
}

// The drain network's exchanges of the event: taken in at the surface inlets,
// released onto the surface and into the channels, and taken from the aquifer
// by tile drains (the tile line only where pipes take groundwater).
void write_drain_volumes(std::FILE* f, const run_state& s) {
    std::fprintf(f, "overland inputs to superlink:        %16.1lf\n", s.overland_inputs_to_superlink);
    std::fprintf(f, "volume of superlink to overland:     %16.1lf\n", s.volume_of_superlink_to_overland);
    if (s.chan_explic)
        std::fprintf(f, "volume of superlink to channels:     %16.1lf\n", s.volume_of_superlink_to_channels);
    if (s.superlink_network.leaky_pipes)
        std::fprintf(f, "volume of gw to tile drains:         %16.1lf\n", s.volume_of_gw_to_tile_drains);
    if (superlink_has_held_heads(s.superlink_network))
        std::fprintf(f, "volume of superlink to boundaries:   %16.1lf\n", s.volume_of_superlink_to_boundaries);
}

void write_event_volumes(std::FILE* f, const run_state& s) {
    if (s.chan_lakes_on) std::fprintf(f, "initial volume in lakes               %16.1lf\n", s.initial_volume_in_lakes);
    std::fprintf(f, "initial volume of overland flow:      %16.1lf\n", s.initial_volume_of_overland_flow);
    if (s.chan_explic == 1)
        std::fprintf(f, "initial volume in channels:           %16.1lf\n", s.initial_volume_in_channels);
    if (s.storm_sewer_given == 1)
        std::fprintf(f, "initial volume in sub-surface drains: %16.1lf\n \n", s.initial_volume_in_sub_surface_drains);
    std::fprintf(f, "initial liquid-equiv. volume of snow: %16.1lf\n \n", s.initial_liquid_equiv_volume_of_snow);
    // The storm's depth beside its volume, so that a rain file in the wrong
    // unit shows at once.
    const double rain_volume = s.volume_of_interception + s.event_reference_volume;  // m3
    const double rain_depth_mm = s.watershed_area > 0 ? rain_volume / s.watershed_area * 1000.0 : 0.0;
    std::fprintf(f, "volume of rainfall to overland:      %16.1lf   (%.2lf mm over the watershed)\n", rain_volume,
                 rain_depth_mm);
    std::fprintf(f, "volume of interception:              %16.1lf\n", s.volume_of_interception);
    if (s.sacramento_given) {
        std::fprintf(f, "volume of base flow from Sacramento:   %16.1lf\n", s.volume_of_base_flow_from_sacramento);
        std::fprintf(f, "volume of subsurface at event start:   %16.1lf\n", s.volume_of_subsurface_at_event_start);
        std::fprintf(f, "volume of subsurface at event end:     %16.1lf\n", s.volume_of_subsurface_at_event_end);
        std::fprintf(f, "volume of et removed water:            %16.1lf\n", s.volume_of_et_removed_water);
        std::fprintf(f, "volume of infil water SAC recieves:    %16.1lf\n", s.volume_of_infil_water_sac_recieves);
    }
    std::fprintf(f, "volume of direct evaporation:        %16.1lf\n", s.volume_of_et_removed_water);
    std::fprintf(f, "volume of infiltrated water:         %16.1lf\n", s.volume_of_infiltrated_water);
    std::fprintf(f, "volume of water exfiltrated:         %16.1lf\n", s.volume_of_water_exfiltrated);
    std::fprintf(f, "volume of discharge:                 %16.1lf\n", s.volume_of_discharge);
    if (s.head_bound && s.chan_explic)
        std::fprintf(f, "volume in through the held outlet:   %16.1lf\n", s.volume_in_through_outlet);
    if (scheme_of(s).accounts_soil_moisture)
        std::fprintf(f, "volume of groundwater recharge:      %16.1lf\n", s.volume_of_groundwater_recharge);
    if (s.chan_explic == 1) write_channel_volumes(f, s);
    if (s.long_term && scheme_of(s).solves_columns)
        std::fprintf(f, "volume of total evaporation:         %16.1lf\n", s.volume_of_total_evaporation);
    std::fprintf(f, "volume from overland point sources:  %16.1lf\n", s.volume_from_overland_point_sources);
    if (s.ov_boundary || s.xybdyinput_ovdep) {
        std::fputs("\n", f);
        std::fprintf(f, "Volume to specified head (out):      %16.1lf\n", s.volume_to_specified_head_out);
        std::fprintf(f, "Volume from specified head (in):     %16.1lf\n", s.volume_from_specified_head_in);
        if (s.ov_boundary) {
            std::fprintf(f, "Volume to specified slope (out):     %16.1lf\n", s.volume_to_specified_slope_out);
            std::fprintf(f, "Volume from specified discharge (in):%16.1lf\n", s.volume_from_specified_discharge_in);
            std::fprintf(f, "Volume to specified discharge (out): %16.1lf\n", s.volume_to_specified_discharge_out);
            std::fprintf(f, "Volume of specified discharge unmet: %16.1lf\n", s.volume_of_specified_discharge_unmet);
        }
        std::fputs("\n", f);
    }
    if (s.storm_sewer_given) write_drain_volumes(f, s);
    std::fputs("\n", f);
    if (s.chan_lakes_on) std::fprintf(f, "volume remaining in lakes            %16.1lf\n", s.volume_remaining_in_lakes);
    std::fprintf(f, "volume remaining on surface:         %16.1lf\n", s.final_volume_on_surface);
    const double wetland_volume = wetland_surface_volume(s);
    if (wetland_volume >= 0) std::fprintf(f, "of which in wetlands:                %16.1lf\n", wetland_volume);
    if (s.chan_explic == 1)
        std::fprintf(f, "final volume in channels (cu. m):    %16.1lf\n", s.final_volume_in_channels);
    if (s.storm_sewer_given)
        std::fprintf(f, "volume remaining in drains:          %16.1lf\n", s.final_volume_in_drains);
    std::fprintf(f, "final volume of snow (cu. m):        %16.1lf\n \n", s.final_volume_of_snow_cu_m);
    if (s.final_volume_of_snow_cu_m > 0) std::fputs(snow_accumulation_warning, f);
}

void write_mass_conservation(std::FILE* f, const run_state& s) {
    const bool no_input = balance_without_input(s);
    std::fprintf(f, "mass conservation error:                         %9.6lf percent\n", printed_error_percent(s));
    std::fputs(printed_error_percent(s) < 0 && !no_input
                   ? "Note: negative mass conservation error indicates mass was gained.\n"
                   : "Note: positive mass conservation error indicates mass was created.\n",
               f);
    std::fprintf(f, "Mass input + original mass:           %9.6lf m3\n", s.mass_balance_input);
    std::fprintf(f, "Mass output + final mass:             %9.6lf m3\n", s.mass_balance_output);
    std::fprintf(f, "mass cleanup error from overland:     %9.6lf m3\n", s.mass_cleanup_error_from_overland);
    std::fputs("\n", f);
    if (s.long_term)
        std::fprintf(f, "final basin-averaged soil water content: %5.2lf percent\n", 100.0 * s.final_soil_water_content);
    if (no_input) std::fputs("Note: no rainfall was input.\n", f);
}

// A balance without input has nothing to be in error about: it gives no
// mass-conservation warning.
void write_warnings(std::FILE* f, run_state& s) {
    const bool error_test = std::fabs(printed_error_percent(s)) > 2;
    const bool surface_test = s.final_volume_on_surface > 0.05 * s.event_reference_volume;
    const bool table_test = s.xsec_table_exceeded != 0;
    // The volume lines warn of snow left at the end: the list says so too.
    const bool snow_test = s.final_volume_of_snow_cu_m > 0;
    std::fputs("THE FOLLOWING WARNINGS ARE GIVEN:\n", f);
    if (error_test)
        std::fputs(
            "-Mass conservation error (absolute) is larger than typical values (<2 percent).\n"
            " This indicates a problem with your data set, or that you are using the model\n"
            " to simulate an extreme event which violates one or more assumptions made\n"
            " in the development of ZAVRO.  You should first check for errors in the\n"
            " channel inputs, including cross-sectional data.  A decrease in the model\n"
            " time step may also help alleviate this problem.\n\n",
            f);
    if (table_test)
        std::fputs(
            "-Depths exceeded the range of look-up table X-section data.\n"
            " This is usually a source of error, particularly near hydrograph peaks.\n",
            f);
    if (snow_test) std::fputs(snow_accumulation_warning, f);
    const bool run_test = run_warnings_to_list(s);
    list_run_warnings(f, s);
    if (!error_test && !table_test && !surface_test && !snow_test && !run_test) std::fputs("No Warnings.\n", f);
}

// A line per switch that is on, in table order.
struct flagged_line {
    int run_state::*flag;
    const char* text;
};

void write_flagged_lines(std::FILE* f, const run_state& s, std::initializer_list<flagged_line> lines) {
    for (const flagged_line& line : lines)
        if (s.*line.flag) std::fputs(line.text, f);
}

// True once the run has written a frame of the run-state map of `kind`.
bool map_written(const run_state& s, int kind) {
    return s.map_kind_outputs[static_cast<std::size_t>(kind)].frames_written > 0;
}

// True once the run has written a frame of any map.
bool any_map_written(const run_state& s) {
    const auto written = [](const map_output& m) { return m.frames_written > 0; };
    return std::any_of(s.map_kind_outputs.begin(), s.map_kind_outputs.end(), written) ||
           std::any_of(s.contaminant_map_outputs.begin(), s.contaminant_map_outputs.end(), written) ||
           written(s.snow_temperature_map);
}

void write_closing_lists(std::FILE* f, const run_state& s) {
    using S = run_state;
    std::fputs("\n THE FOLLOWING INPUTS WERE READ:\n", f);
    std::fputs("A VEK Project File was used.\n", f);
    std::fputs("Floating point GRASS maps were read.\n", f);
    write_flagged_lines(f, s,
                        {{&S::in_hyd_location_given, "Locations where discharge hydrographs are to be written.\n"},
                         {&S::in_gwflux_location_given, "Point stream/groundwater fluxes were written.\n"},
                         {&S::in_celldepdis_location_given, "cell depth, discharge were written.\n"}});

    std::fputs("\n THE FOLLOWING PROCESSES WERE SIMULATED:\n", f);
    write_flagged_lines(f, s,
                        {{&S::chan_explic, "Explicit diffusive-wave channel routing.\n"},
                         {&S::chan_drain, "This was a channel initialation run using the DRAIN method.\n"},
                         {&S::interception_coeff_given, "Interception losses.\n"},
                         {&S::roughness_given, "Distributed overland roughness.\n"},
                         {&S::manning_n_given, "Uniform overland roughness.\n"},
                         {&S::moisture_given, "Distributed initial soil moisture.\n"},
                         {&S::chan_lakes_on, "Lakes were simulated.\n"},
                         {&S::reten_depth_map_given, "Spatially varied retention.\n"},
                         {&S::reten_depth_given, "Uniform retention depth.\n"}});
    if (const char* line = scheme_of(s).summary_line; line != nullptr) std::fputs(line, f);
    write_flagged_lines(f, s,
                        {{&S::soil_erosion_given, "Overland soil erosion.\n"},
                         {&S::chan_sediment_routing, "Sediment transport in channels using Yang's eqn. for sand.\n"},
                         {&S::sacramento_given, "Base flow using the Sacramento Soil Moisture Accounting Model.\n"}});
    if (wetland_surface_volume(s) >= 0) std::fputs("Wetlands were simulated.\n", f);

    // A map is named only once the run has written a frame of it: a card
    // asks for a map, the run may write none (no map time reached yet, or
    // an infiltration method that keeps no such map).
    std::fprintf(f, "\n THE FOLLOWING OUTPUT MAPS WERE WRITTEN EVERY %d TIMESTEP(S):\n", s.map_freq);
    const bool any_map = any_map_written(s);
    if (s.map_ascii_frames && any_map) std::fputs("Floating point GRASS output maps were written.\n", f);
    if (scheme_of(s).redistributes && map_written(s, map_kind_surface_moisture))
        std::fputs("Soil surface moisture maps were output.\n", f);
    if (scheme_of(s).redistributes && map_written(s, map_kind_infiltration_rate))
        std::fputs("Infiltration rate maps were output.\n", f);
    if (s.map_datasets && !s.map_binary_datasets && any_map) std::fputs("ASCII VEK maps of:\n", f);
    if (s.map_binary_datasets && any_map) std::fputs("BINARY VEK maps of:\n", f);
    // The grid maps in the order of their kinds, the channels' discharge
    // beside the cells'.
    for (int kind = 0; kind < map_kind_count; ++kind) {
        const char* line = map_kind_row_of(kind).summary_line;
        if (line != nullptr && map_written(s, kind)) std::fputs(line, f);
        if (kind == map_kind_discharge)
            write_flagged_lines(f, s, {{&S::chan_discharge_given, "     discharge in channels.\n"}});
    }
    write_flagged_lines(f, s,
                        {{&S::chan_depth_given, "     channel depth.\n"},
                         {&S::chan_discharge_given, "     channel discharge.\n"}});
    // The sediment maps, asked for with soil erosion.
    const card_values& cards = s.project_input;
    for (auto [given, text] : {std::pair{cards.net_sed_volume_given, "     net volume of erosion/deposition.\n"},
                               {cards.vol_sed_susp_given, "     suspended sediment volume.\n"},
                               {cards.max_sed_flux_given, "     sediment flux.\n"}})
        if (s.soil_erosion_given && given) std::fputs(text, f);
    write_flagged_lines(f, s, {{&S::chan_sed_flux_given, "      channel sediment flux.\n"}});

    std::fprintf(f, "\n THE FOLLOWING ASCII OUTPUT FILES WERE WRITTEN TO EVERY %d TIMESTEP(S):\n",
                 s.ascii_output_interval);
    std::fputs("     hydrograph at the catchment outlet.\n", f);
    write_flagged_lines(f, s, {{&S::in_hyd_location_given, "     hydrographs at selected locations.\n"}});
    // An erosion run without OUTLET_SED_FLUX writes no outlet sediment series.
    if (s.soil_erosion_given && s.outlet_sed_flux_file.is_open())
        std::fputs("     sediment outflow at the catchment outlet.\n", f);
    write_flagged_lines(f, s,
                        {{&S::in_sed_loc_given, "     sediment hydrographs at selected locations.\n"},
                         {&S::superlink_junc_flow_given, "Flows to/from selected superjunctions.\n"},
                         {&S::superlink_node_flow_given, "Flows to/from selected superlink nodes.\n"},
                         {&S::in_gwflux_location_given, "Stream/groundwater exchange fluxes.\n"}});
}

// The soil columns' own balance of the event.
void write_richards_block(std::FILE* f, const run_state& s) {
    if (!scheme_of(s).solves_columns) return;
    std::fputs("\n \n Richard's EQ. Computations \n \n", f);
    std::fprintf(f, "volume lost due to dir. evap (cu. m):  %9.1lf\n", s.volume_of_et_removed_water);
    std::fprintf(f, "net vol infiltrated to soil (cu. m.):  %9.1lf\n", s.net_vol_infiltrated_to_soil_cu_m);
    std::fprintf(f, "vol groundwater recharge (cu. m):      %9.1lf\n", s.volume_of_groundwater_recharge);
    std::fprintf(f, "Initial volume in soils (cu. m.):      %9.1lf\n", s.initial_volume_in_soils_cu_m);
    std::fprintf(f, "Final volume in soils (cu. m.):        %9.1lf\n", s.final_volume_in_soils);
    std::fprintf(f, "Richard equation mass balance error         %5.4lf percent\n",
                 s.richard_equation_mass_balance_error);
    std::fprintf(f, "Number of cells at start of event   %12d\n", s.number_of_cells_at_start_of_event);
    std::fprintf(f, "Number of cells at end of event     %12d\n", s.number_of_cells_at_end_of_event);
    std::fputs("net volume of infiltration is infiltration minus evaporation\n", f);
}

// The aquifer's exchanges of the event. The channel and lake lines belong
// to couplings that a run with an aquifer does not have yet.
void write_groundwater_block(std::FILE* f, const run_state& s) {
    if (!s.gw_simulation) return;
    std::fputs("\n \n GROUNDWATER CALCULATION SUMMARIES FOR EVENT \n \n", f);
    std::fprintf(f, "volume of water directly to surface from groundwater (cu. m): %9.1lf\n",
                 s.volume_of_water_exfiltrated);
    std::fprintf(f, "beginning vol of water exfiltrated this event (cu. m):        %9.1lf\n",
                 s.event_start_exfil_volume);
    std::fprintf(f, "total vol of water exfiltrated this run (cu. m):              %9.1lf\n",
                 s.total_amount_of_exfiltration);
    std::fprintf(f, "vol from gw to unsat this event, w/o recharge (cu. m):        %9.1lf\n",
                 s.vol_from_gw_to_unsat_this_event);
    std::fprintf(f, "vol groundwater recharge (cu. m):                             %9.1lf\n",
                 s.volume_of_groundwater_recharge);
    if (s.storm_sewer_given)
        std::fprintf(f, "vol gw to tile dtrains (cu. m):                               %9.1lf\n",
                     s.volume_of_gw_to_tile_drains);
    if (xy_groundwater_heads_given(s)) {
        std::fprintf(f, "vol gain for gw from XY boundaries:                           %9.1lf\n",
                     s.vol_gain_for_gw_from_xy_boundaries);
        std::fprintf(f, "vol loss for gw from XY boundaries:                           %9.1lf\n",
                     s.vol_loss_for_gw_from_xy_boundaries);
    }
}

}  // namespace

double wetland_surface_volume(const run_state& s) {
    if (s.wetland_mask.empty() || s.wetland_count < 1) return -1.0;
    const bool lakes = s.chan_lakes_on && !s.lake_mask.empty();
    double depth = 0;  // summed in cell order, m
    for (int k = 1; k <= s.num_cells; ++k)
        if (s.wetland_mask[k] > 0 && !(lakes && s.lake_mask[k] != 0)) depth += s.overland_depth[k];
    return depth * s.gridsize * s.gridsize;
}

void write_event_summary(run_state& s) {
    if (!s.summary_file.is_open()) return;
    // The summary lists the files written: none of them may have lost text.
    // A failure is reported here and ends the run without the summary.
    if (!s.outputs.flush_and_check()) return;
    std::FILE* f = s.summary_file.file;
    write_header(f, s);
    write_event_description(f, s);
    write_event_volumes(f, s);
    write_mass_conservation(f, s);
    write_richards_block(f, s);
    write_groundwater_block(f, s);
    // One blank line after the groundwater block.
    std::fputs("\n", f);
    write_event_constituent_summary(f, s);
    write_event_sediment_summary(f, s);
    write_warnings(f, s);
    write_closing_lists(f, s);
    // The event's lines took the room held for the run's end: it is held
    // again past them.
    s.summary_file.reserve_room(summary_end_room);
}

}  // namespace zavro
