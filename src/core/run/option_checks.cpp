// Checks of card combinations and the time-step settings, run between the reading of the project and the opening of
// the model inputs.
#include "core/run/option_checks.hpp"

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "input/unbuilt_outputs.hpp"
#include "core/base/run_warning_sink.hpp"
#include "input/mapping_table.hpp"
#include "output/groundwater_outputs.hpp"
#include "output/sediment_series.hpp"

namespace zavro {

namespace {

// Grid positions (rows x cols) of the largest grid a run may allocate.
constexpr double max_grid_positions = 1e8;

// Stores an error code with the fatal flag: the checks end with it.
void refuse(int code) {
    error_state.code = code;
    error_state.fatal = 1;
}

// The same, for a check that answers whether it refused the run.
bool refused(int code) {
    refuse(code);
    return true;
}

// Stores a warning and reports it at once, so that the checks go on.
void warn_now(int code) {
    error_state.code = code;
    report_error(error_state);
}

// Richards soil columns over the simulated aquifer take the aquifer's
// conductivity and porosity from the project only: a column's node at its
// water table holds a soil layer's values or, within the lowest nodes, the
// column's bottom values (down to 1e-6 cm/h and a porosity of 1), which would
// make an aquifer that neither flows nor stores like one. Names what is
// missing and the cards or table that give it.
void refuse_aquifer_without_source(bool porosity_source, bool conductivity_source) {
    std::string missing;
    if (!conductivity_source)
        missing += "  its hydraulic conductivity (cm/h): card GW_HYCOND_MAP or GW_UNIF_HYCOND;\n";
    if (!porosity_source) missing += "  its porosity: card GW_POROSITY_MAP or GW_UNIF_POROSITY;\n";
    fail_with_message("Error: Richards soil columns over the simulated aquifer (INF_RICHARDS with GW_SIMULATION)\n"
                      "need the aquifer's own values, and this project gives no source for\n" +
                      missing +
                      "or a GROUNDWATER table in the mapping table file gives both.\n"
                      "The soil columns are no source: their node at the water table holds a soil layer's\n"
                      "values or, near the aquifer bottom, the column's bottom values (down to 1e-6 cm/h\n"
                      "and a porosity of 1), not the aquifer's.\n");
    error_state.fatal = 1;
}

// Steps of `timestep` seconds in an interval of `minutes` (60 / timestep steps
// per minute, the fraction dropped). An interval shorter than one step is
// written every step, with a warning on the console and in the summary, rather
// than never; an interval too long to count in an int is cut to the largest.
int steps_in_interval(double minutes, double timestep, const char* what) {
    const double steps = 60.0 / timestep * minutes;
    if (steps >= 1) return steps < static_cast<double>(INT_MAX) ? static_cast<int>(steps) : INT_MAX;
    const std::string text = format_text("Warning: the %s interval of %g minutes is shorter than the time step of "
                                         "%g s; writing every step.\n",
                                         what, minutes, timestep);
    emit_warning_text(error_log_file, text);
    keep_run_warning(text);
    return 1;
}

// The model step: the time step, or the stream time step when one of at
// least 0.01 s is given and shorter, s.
double model_time_step(const run_parameters& p) {
    return p.st_time_step < 0.01 ? p.timestep : std::fmin(p.timestep, p.st_time_step);
}

// The run values that no run can start with, tested before any output is
// opened: a refused run must not empty the files of an earlier run. Stores
// the first refusal (code and fatal flag) and returns true.
bool refuse_run_values(const run_state& s) {
    const run_parameters& p = s.run_parameters;
    // Written as a negated test so that a step that is not a number is refused too.
    if (!(model_time_step(p) > 0.001)) return refused(52);
    // The mask and its scratch grid hold (rows + 2) x (cols + 2) ints each,
    // allocated before any map is read.
    if (static_cast<double>(p.rows) * static_cast<double>(p.cols) > max_grid_positions) {
        fail_with_message(format_text("Error: a grid of %d rows and %d columns (cards ROWS and COLS) has more than "
                                      "%.0f positions.\n",
                                      p.rows, p.cols, max_grid_positions));
        error_state.fatal = 1;
        return true;
    }
    if (p.outslope < 1e-9) return refused(56);
    // Southern and western basins are valid; only a missing or impossible
    // position is refused.
    if (s.long_term && (!p.latitude_given || !p.longitude_given || std::fabs(p.latitude) > 90 ||
                        std::fabs(p.longitude) > 180))
        return refused(57);
    if (s.long_term && !p.gmt_given) return refused(58);
    // A run whose length is set by TOT_TIME (all but long-term and host runs)
    // would end before its first step.
    if (!s.long_term && !s.qob && p.tot_time <= 0) {
        fail_with_message(format_text("Error: the run length (card TOT_TIME) is %d minutes; a run needs a length of "
                                      "at least one minute.\n",
                                      p.tot_time));
        error_state.fatal = 1;
        return true;
    }
    return false;
}

}  // namespace

void check_project_options(run_state& s) {
    const bool et_table = s.maptable_present[maptable_check::evapotranspiration] != 0;
    const bool gw_table = s.maptable_present[maptable_check::groundwater] != 0;

    if (s.manning_n_given && s.roughness_given) return refuse(6);
    if (s.long_term && s.et_calc_penman && s.et_calc_deardorff) return refuse(7);
    if ((s.hmet_surfaways_given && s.hmet_samson_given) || (s.hmet_surfaways_given && s.hmet_tav_given) ||
        (s.hmet_tav_given && s.hmet_samson_given))
        return refuse(8);
    if (s.long_term && !s.et_calc_penman && !s.et_calc_deardorff) return refuse(9);
    if (s.uniform_precip && (s.rain_intensity == 0 || s.rain_duration == 0)) {
        // A card that gives 0 is named with its line; a card not given at
        // all takes the coded message, which lists what the storm needs.
        const int code = s.rain_duration == 0 ? card_rain_duration : card_rain_intensity;
        const std::vector<card_place>& places = s.project_input.card_places;
        const auto line_of = [&places](int card) {
            return static_cast<std::size_t>(card) < places.size() ? places[static_cast<std::size_t>(card)].line : 0;
        };
        const int line = line_of(code);
        // A project without any rain card says so, rather than list causes.
        if (line_of(card_precip_unif) <= 0 && line_of(card_rain_intensity) <= 0 && line_of(card_rain_duration) <= 0)
            return fail_with_message(format_text(
                "Error: the project %s has no rain: it gives neither PRECIP_UNIF (a uniform storm, with "
                "RAIN_INTENSITY in mm/h and RAIN_DURATION in minutes) nor PRECIP_FILE (a precipitation file of "
                "rain gages or radar grids). Give one of them.\n",
                s.project_input.project_file.c_str()));
        if (line <= 0) return refuse(11);
        return fail_with_message(format_text(
            "Error: the uniform storm (PRECIP_UNIF) rains nothing: %s is 0 (line %d of %s). Give the storm's "
            "duration in minutes and intensity in mm/h, or a PRECIP_FILE.\n",
            code == card_rain_duration ? "RAIN_DURATION" : "RAIN_INTENSITY", line,
            s.project_input.project_file.c_str()));
    }
    if (s.long_term) {
        // An EVAPOTRANSPIRATION table whose index map is missing was taken as
        // absent: the refusal names the map.
        const auto refuse_et = [&s](int code) {
            refuse(code);
            if (s.mapping_table_given)
                error_state.reason = missing_index_map_text(s.mapping_table_path, maptable_kind::evapotranspiration);
        };
        if (!scheme_of(s).runs_long_term) return refuse(20);
        if (!s.albedo_given && !scheme_of(s).solves_columns && !et_table) return refuse_et(21);
        if (s.et_calc_penman) {
            if (!s.vheight_given && !et_table) return refuse_et(22);
            if (!s.tcoeff_given && !et_table) return refuse_et(23);
            if (!s.canopy_given && !et_table) return refuse_et(24);
            if (!s.wilting_point_given && !et_table) return refuse_et(25);
        }
    }
    // The layered soil table (or the Richards table) replaces the Green-Ampt maps.
    const auto clear_green_ampt_maps = [&s] {
        s.moisture_given = s.conductivity_given = s.capillary_given = 0;
        s.porosity_given = s.pore_index_given = s.residual_sat_given = 0;
    };
    if (scheme_of(s).has_layers) clear_green_ampt_maps();
    if (scheme_of(s).solves_columns) {
        if (s.gw_simulation && s.aquifer_delta_z < 0) return refuse(32);
        clear_green_ampt_maps();
    }
    // The implicit scheme is not built: a CHAN_PREISS card would otherwise
    // leave the channels unrouted without a word.
    if (s.run_parameters.channel_method == 1) {
        // The message names the card that chose the scheme, with its line.
        store_error(35, {}, {}, 0, 0, "chan_preiss");
        error_state.fatal = 1;
        return;
    }
    // Nor are the drain and backwater initialisations: their message names
    // their own card, not the implicit scheme.
    if (s.chan_drain_backwater) {
        store_error(411, s.run_parameters.channel_method == 2 ? "CHAN_DRAIN" : "CHAN_BACKWATER", s.project_path);
        error_state.fatal = 1;
        return;
    }
    // Nor is the mesh scheme: its step would take the cells' water into the
    // channels and route none of it.
    if (s.chan_mesh) {
        store_error(410, "CHAN_MESH", s.project_path);
        error_state.fatal = 1;
        return;
    }
    if (s.chan_explic && s.soil_erosion_given) s.chan_sediment_routing = 1;
    if (s.chan_discharge_output_on && !s.chan_explic) s.chan_discharge_output_on = 0;
    if (s.gw_simulation) {
        if (s.gw_porosity_map_given && s.gw_unif_porosity_given) return refuse(38);
        const bool porosity_source = s.gw_porosity_map_given || s.gw_unif_porosity_given || gw_table;
        const bool conductivity_source = s.gw_hycond_map_given || s.gw_unif_hycond_given || gw_table;
        if (scheme_of(s).solves_columns && (!porosity_source || !conductivity_source))
            return refuse_aquifer_without_source(porosity_source, conductivity_source);
        if (!porosity_source) warn_now(39);
        if (s.gw_hycond_map_given && s.gw_unif_hycond_given) return refuse(40);
        // A warning: the checks that follow still run.
        if (!conductivity_source) warn_now(41);
        if (s.sacramento_given) return refuse(42);
        // The aquifer meets the surface only through a soil that keeps its
        // water (the moisture accounting or the Richards columns): under one
        // that does not, infiltration recharges nothing and a head risen
        // above the ground stays there.
        const infiltration_traits scheme = scheme_of(s);
        if (scheme.infiltrates && !scheme.accounts_soil_moisture && !scheme.solves_columns) warn_now(323);
    }
    // Green-Ampt keeps no hotstart of its wetting front: a run that restarts
    // from the soil moisture an earlier run left starts its fronts from
    // zero depth, and the wet soil then takes water at the rate of a soil
    // nothing has entered yet.
    if (s.project_input.read_sm_hotstart_given && scheme_of(s).fixed_soil_moisture) {
        const std::string text =
            "Warning: this run restarts from the soil moisture hotstart READ_SM_HOTSTART, but Green-Ampt "
            "infiltration\n(GREEN_AMPT) keeps no hotstart of its wetting fronts: each front starts again from "
            "zero depth,\nand the soil takes water as fast as a soil nothing has entered yet.\n";
        emit_warning_text(error_log_file, text);
        keep_run_warning(text);
    }
    if (s.sacramento_given && s.conceptual_gw_given) return refuse(265);
    if (s.qob) {
        std::printf("Running ZAVRO in QOB environment\n");
        if (s.pexo_given) std::printf("ZAVRO will share data with PEXO through file: %s\n", s.pexo_exchange_path.c_str());
        if (s.qob_event_num_given)
            std::printf("This is an event call of ZAVRO by QOB, qob_event_num=%d\n", s.qob_event_num);
        if (!s.pexo_given) return refuse(43);
        if (s.qob_event_num_given && s.qob_event_num < 0) return refuse(44);
        if (s.gw_simulation) return refuse(45);
    }
    if (s.pexo_given && !s.qob) return refuse(46);
    if (refuse_run_values(s)) return;
    // Before any file is opened: an output that would not be written must not
    // leave the run looking successful.
    stop_on_unbuilt_output_cards(s);
    if (error_state.code != 0 || error_state.fatal) return;
    check_groundwater_output_cards(s);
    if (error_state.code != 0 || error_state.fatal) return;
    check_sediment_output_cards(s);
}

void apply_time_step_settings(run_state& s) {
    run_parameters& p = s.run_parameters;
    s.timestep = model_time_step(p);
    if (p.st_time_step < 0.01) p.st_time_step = p.timestep;

    s.rows = p.rows;
    s.cols = p.cols;
    s.tot_time = p.tot_time;
    s.dt_seconds = s.timestep;

    double hydrograph_minutes = p.hyd_freq;
    if (hydrograph_minutes <= 0) {
        error_state.code = 55;
        error_state.fatal = 0;
        report_error(error_state);
        hydrograph_minutes = 60;
    }
    s.ascii_output_interval = steps_in_interval(hydrograph_minutes, s.timestep, "hydrograph output");

    // A map interval of 0 or below counts as not given.
    int map_minutes = p.map_freq;
    if (map_minutes <= 0) {
        map_minutes = 360;
        const char* text = "Warning: Write solution time step not specified, defaulting to 6 hours.\n";
        if (!s.super_quiet && process_context.rank == 0) std::fputs(text, stdout);
        keep_run_warning(text);
    }
    s.map_freq = steps_in_interval(map_minutes, s.timestep, "map output");

    s.outslope = p.outslope;
    s.outrow = p.outrow;
    s.outcol = p.outcol;
    // With UNITS other than 0 the grid size is given in feet, like the map
    // coordinates that it is checked against and placed with; the physics
    // takes it in metres.
    s.gridsize = s.units != 0 ? p.gridsize * metres_per_foot : p.gridsize;
    s.latitude = p.latitude;
    s.longitude = p.longitude;
    s.gmt = p.gmt;
    s.gmt_given = p.gmt_given;
    s.qout_cfs = p.qout_cfs;
    s.quiet = p.quiet;
    s.grid_rows = s.rows;
    s.grid_cols = s.cols;
}

}  // namespace zavro
