// The exchange with the host environment and the co-run ecological model
// before the loop, and the transition at the end of an event: maps and the
// control line for the co-run model, its answer read back, the end of a
// single-event run and the move of the schedules to the next event.
#include "simulation/event_transition.hpp"

#include <cstdio>
#include <string>

#include "channel/channel_section.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/julian_date.hpp"
#include "core/state/run_state.hpp"
#include "input/setup_messages.hpp"
#include "output/grass_ascii_writer.hpp"
#include "overland/green_ampt.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

int exchange_day_number(double time, int year) {
    // A time on the hour of a whole day must not lose that day to the
    // rounding of two Julian dates: 0.01 s of slack, the clock's tolerance.
    return static_cast<int>(time - julian_date(year - 1, 12, 31, 1, 0, 0.0) + default_time_tolerance);
}

std::string exchange_control_line(double now, int year, bool last_event, double next_start) {
    if (last_event) return "999 999\n";
    const int next = next_start < 0 ? -1 : exchange_day_number(next_start, year);
    return format_text("%3d %3d\n", exchange_day_number(now, year), next);
}

double limit_exchanged_moisture(double value, double porosity, double residual, bool long_term) {
    if (!long_term) {
        if (value > porosity) return 0.99 * porosity;
        if (value < 0.1) return 0.1;
        return value;
    }
    const double range = porosity - residual;  // the water the soil can drain, m3/m3
    if (value > porosity) return residual + 0.99 * range;
    if (value <= residual) return residual + 0.01 * range;
    return value;
}

namespace {

bool qob_event_mode(const run_state& s) { return s.qob && s.qob_event_num_given && s.qob_event_num > 0; }

bool exchanging(const run_state& s) { return s.qob && s.pexo_given; }

bool stopped() { return error_state.fatal == 1; }

// A map the run cannot give or take: the card names a quantity that the
// run's processes do not keep. Stops the run, naming the card.
bool check_exchange_quantity(int given, const vec1& values, const char* card, const char* quantity) {
    if (!given || !values.empty()) return true;
    stop_with_message(format_text("Error: the %s card exchanges the cells' %s, which this run does not keep "
                                  "(no infiltration method or map gives it).\n",
                                  card, quantity));
    return false;
}

// Writes `values` as a GRASS ASCII raster to `path`; `open_failure` takes the
// name when the file cannot be opened.
bool write_exchange_map(run_state& s, const std::string& path, const vec1& values, const char* open_failure) {
    file_handle file;
    if (!file.open(path, "w")) {
        stop_with_message(format_text(open_failure, path.c_str()));
        return false;
    }
    write_grass_ascii_map(file.file, s.mask, s.north, s.south, s.east, s.west, s.rows, s.cols, values);
    const bool written = std::ferror(file.file) == 0;
    const std::string name = file.name;
    if (file.close() != 0 || !written) {
        stop_with_message(format_text("Error: the exchange map %s could not be written completely.\n", name.c_str()));
        return false;
    }
    return true;
}

// Reads the map `path` (one value per active cell) into `values`.
bool read_exchange_map(run_state& s, const std::string& path, vec1& values, const char* open_failure) {
    file_handle file;
    if (!file.open(path, "r")) {
        stop_with_message(format_text(open_failure, path.c_str()));
        return false;
    }
    return read_cell_map(s, file, path, &values);
}

// The co-run model's maps: Ksat from cm/h to m/s (a negative one refused),
// roughness kept positive, and, after an event, the soil moisture held
// inside what the soil can take. The Green-Ampt capillary drive, made from
// the moisture at the first infiltration, follows the new moisture.
bool convert_returned_maps(run_state& s, bool limit_moisture) {
    if (s.ksat_from_pexo_given)
        for (int j = 1; j <= s.num_cells; ++j) {
            if (s.conductivity[j] < 0) {
                stop_with_message(format_text("Error: the Ksat exchange map %s gives %s the negative value %g cm/h.\n",
                                              s.ksat_from_pexo_path.c_str(), cell_text(s, j).c_str(),
                                              s.conductivity[j]));
                return false;
            }
            s.conductivity[j] /= ksat_exchange_factor;
        }
    if (s.rough_from_pexo_given)
        for (int j = 1; j <= s.num_cells; ++j) s.dist_rough[j] = exchanged_roughness(s.dist_rough[j]);
    if (s.moist_from_pexo_given) {
        if (limit_moisture) {
            const bool long_term = s.long_term != 0;
            for (int j = 1; j <= s.num_cells; ++j) {
                const double porosity = s.porosity.empty() ? 1.0 : s.porosity[j];
                const double residual = s.residual_sat.empty() ? 0.0 : s.residual_sat[j];
                s.moisture[j] = limit_exchanged_moisture(s.moisture[j], porosity, residual, long_term);
            }
        }
        if (!s.capillary_term.empty())
            fill_capillary_term(s.num_cells, s.capillary.data(), s.porosity.data(), s.moisture.data(),
                                s.capillary_term.data());
    }
    return true;
}

// Reads every map whose FROM card is given, in the order soil moisture,
// roughness, Ksat. `failures` holds the three open-failure texts.
bool read_returned_maps(run_state& s, const char* const failures[3], bool limit_moisture) {
    if (s.moist_from_pexo_given && !read_exchange_map(s, s.moist_from_pexo_path, s.moisture, failures[0]))
        return false;
    if (s.rough_from_pexo_given && !read_exchange_map(s, s.rough_from_pexo_path, s.dist_rough, failures[1]))
        return false;
    if (s.ksat_from_pexo_given && !read_exchange_map(s, s.ksat_from_pexo_path, s.conductivity, failures[2]))
        return false;
    return convert_returned_maps(s, limit_moisture);
}

// The maps for the co-run model, in the order soil moisture, roughness, Ksat
// (cm/h), porosity. The soil-moisture map carries the event's infiltrated
// depth (m), the quantity the co-run model takes.
bool write_maps_for_pexo(run_state& s) {
    if (s.moist_to_pexo_given &&
        !write_exchange_map(s, s.moist_to_pexo_path, s.infiltrated_depth_cell,
                            "Can't open soil moisture exchange file %s for writing\n"))
        return false;
    if (s.rough_to_pexo_given &&
        !write_exchange_map(s, s.rough_to_pexo_path, s.dist_rough,
                            "Can't open roughness exchange file %s for writing\n"))
        return false;
    if (s.ksat_to_pexo_given) {
        for (int j = 1; j <= s.num_cells; ++j) s.exchange_map_buffer[j] = s.conductivity[j] * ksat_exchange_factor;
        if (!write_exchange_map(s, s.ksat_to_pexo_path, s.exchange_map_buffer,
                                "Can't open Ksat exchange file %s for writing\n"))
            return false;
    }
    if (s.poros_to_pexo_given &&
        !write_exchange_map(s, s.poros_to_pexo_path, s.porosity, "Can't open porosity exchange file %s for writing\n"))
        return false;
    return true;
}

bool write_control_file(run_state& s, bool last_event) {
    file_handle file;
    if (!file.open(s.pexo_exchange_path, "w")) {
        stop_with_message("unable to open pexo exchange file for writing\n");
        return false;
    }
    const double next_start = last_event ? -1.0 : s.event_start_times[static_cast<std::size_t>(s.event) + 1];
    const std::string line = exchange_control_line(s.current_time, s.year, last_event, next_start);
    std::fputs(line.c_str(), file.file);
    const bool written = std::ferror(file.file) == 0;
    const std::string name = file.name;
    if (file.close() != 0 || !written) {
        stop_with_message(format_text("Error: the exchange file %s could not be written completely.\n", name.c_str()));
        return false;
    }
    return true;
}

// Parks the processes until the start of the next event: without soil
// water, groundwater or lake water to carry, nothing runs in between. The
// clock itself keeps stepping (it is a product of the step count); the due
// times carry the jump, so the outputs of this pass keep the true time.
void park_until_next_event(run_state& s) {
    const double start = s.event_start_times[static_cast<std::size_t>(s.event) + 1];
    const double before = start - s.dt_days;
    s.water_input.last = s.infiltration.last = before;
    s.water_input.next = s.infiltration.next = start;
    if (s.chan_explic) {
        s.channel.last = before;
        s.channel.next = start;
    }
}

// The transition with the co-run model at the end of an event. False after
// a stopping error.
bool exchange_with_pexo(run_state& s) {
    const bool last_event = s.event >= s.event_count || s.event + 1 >= max_events;
    if (!write_maps_for_pexo(s)) return false;
    if (!write_control_file(s, last_event)) return false;
    const bool event_mode = qob_event_mode(s);
    if (!last_event && !event_mode) {
        std::fputs("reading PEXO exchange maps\n", stdout);
        std::fflush(stdout);
        const char* const failures[3] = {"2 Can't open soil moisture exchange file %s for reading\n",
                                         "2 Can't open roughness exchange file %s for reading\n",
                                         "2 Can't open Ksat exchange file %s for reading\n"};
        if (!read_returned_maps(s, failures, true)) return false;
    }
    if (event_mode) {
        std::printf("End of QOB event %d\n", s.event);
        s.run_on = 0;
        return true;
    }
    const bool carried_state =
        scheme_of(s).carries_soil_state || s.gw_simulation || s.chan_lakes_on || s.overland_lake_map_given;
    if (carried_state || last_event) return true;
    // An END_TIME that has passed ends the run at any event.
    if (!(s.end_time_given && s.current_time > s.end_julian)) s.run_on = 1;
    park_until_next_event(s);
    return true;
}

}  // namespace

void initialize_exchange(run_state& s) {
    if (!exchanging(s)) return;
    const bool known = check_exchange_quantity(s.moist_to_pexo_given, s.infiltrated_depth_cell, "MOIST_TO_PEXO",
                                               "infiltrated depth") &&
                       check_exchange_quantity(s.ksat_to_pexo_given, s.conductivity, "KSAT_TO_PEXO", "Ksat") &&
                       check_exchange_quantity(s.poros_to_pexo_given, s.porosity, "POROS_TO_PEXO", "porosity") &&
                       check_exchange_quantity(s.rough_to_pexo_given, s.dist_rough, "ROUGH_TO_PEXO", "roughness") &&
                       check_exchange_quantity(s.moist_from_pexo_given, s.moisture, "MOIST_FROM_PEXO",
                                               "soil moisture") &&
                       check_exchange_quantity(s.ksat_from_pexo_given, s.conductivity, "KSAT_FROM_PEXO", "Ksat") &&
                       check_exchange_quantity(s.rough_from_pexo_given, s.dist_rough, "ROUGH_FROM_PEXO",
                                               "roughness") &&
                       check_exchange_quantity(s.ksat_to_pexo_given, s.exchange_map_buffer, "KSAT_TO_PEXO",
                                               "Ksat");
    if (!known) return;
    // The schedules of a single-event run are aligned on its event by the
    // clock, which is set after this step.
    if (!s.pexo_first) return;
    const char* const failures[3] = {"1 Can't open soil moisture exchange file %s for reading\n",
                                     "1 Can't open roughness exchange file %s for reading\n",
                                     "1 Can't open Ksat exchange file %s for reading\n"};
    read_returned_maps(s, failures, false);
}

namespace {

// The channel beds follow the sand the event moved: the break-point
// sections through the bed update, and with "adjust_channel_bed" the
// section properties from the new beds and the trapezoid beds from their
// estimates (the water depth kept). The bed update itself refreshes its
// reference volumes, so a later event applies only its own change.
void update_channel_beds(run_state& s) {
    if (s.chan_sediment_on != 1) return;
    if (s.num_erodible_bp_links >= 1) {
        if (xsec_update(s) != 0) return;
        if (s.adjust_channel_bed && ex_section(s, section_area_to_depth, s.area) < 0) return;
    }
    if (!s.adjust_channel_bed || s.new_bel.empty()) return;
    bool changed = false;
    for (int i = 1; i <= s.links; ++i) {
        if ((s.ltype[i] & link_erodible) == 0 || (s.ltype[i] & link_trapezoid) == 0) continue;
        for (int j = 1; j <= s.nx[i]; ++j) {
            if (s.bel[j][i] != s.new_bel[j][i]) changed = true;
            s.bel[j][i] = s.new_bel[j][i];
            s.yp[j][i] = s.chan_depth[j][i] + s.bel[j][i];
        }
    }
    if (changed) ex_section(s, section_surface_to_area, s.area);
}

}  // namespace

void end_event_transition(run_state& s) {
    if (!s.event_ended) return;
    if (exchanging(s) && !exchange_with_pexo(s)) return;
    if (stopped()) return;
    update_channel_beds(s);
    if (stopped() || error_state.code > 0) return;
    s.event_ended = 0;
    s.event_finished = 1;
}

}  // namespace zavro
