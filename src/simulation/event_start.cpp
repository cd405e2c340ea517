// The start of each precipitation event and the rain rate of every cell at
// the start of each rain period.
//
// Record k of an event begins rain period k; the rain of the event ends when
// the clock reaches the time of its last record, so the interval that ends
// at the last record rains like every other. A time that falls between two
// steps is taken at the first step at or after it.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "output/output_steps.hpp"
#include "simulation/precipitation_file.hpp"
#include "simulation/precipitation_input.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

constexpr double long_delta_t_s = 86400.0;  // record spacing that earns a warning, s

bool console_silent(const run_state& s) { return s.super_quiet || s.optimizer_quiet == 1; }

bool qob_event_mode(const run_state& s) { return s.qob && s.qob_event_num_given && s.qob_event_num > 0; }

void to_summary(run_state& s, const std::string& text) {
    if (s.summary_file.is_open()) std::fputs(text.c_str(), s.summary_file.file);
}

// The record whose time ends the rain of the event: the last record read
// (a RATES event's record count was raised by one for its rate form).
int last_rain_record(const run_state& s) { return s.record_count - (s.rates_flag ? 1 : 0); }

// Turns the gage depths of a GAGES, ACCUM or numeric RADAR event into the
// rate of each period, mm/h: value(j, i) becomes the rate from record i to
// record i + 1. False after a reported negative value.
bool convert_gage_values_to_rates(run_state& s) {
    double* const* v = s.precip_values.rows;
    const bool radar_numeric = s.radar_flag == 1;
    if (!radar_numeric && !s.gages_flag && !s.accum_flag) return true;
    for (int i = 1; i <= s.record_count - 1; ++i) {
        double hours = 0;
        if (!radar_numeric) {
            // Records are whole minutes apart: rounding removes the error of
            // the difference of two large Julian dates.
            const double minutes = std::round(
                (record_julian(s.precip_times.records[i + 1]) - record_julian(s.precip_times.records[i])) * 1440.0);
            const double dt = minutes * 60.0;
            if (dt > long_delta_t_s) print_out("WARNING: you have a long delta t in your precip file\n");
            hours = dt / 3600.0;
        }
        for (int j = 1; j <= s.gage_count; ++j) {
            if (radar_numeric)
                v[j][i] = v[j][i + 1];
            else if (hours <= 0)
                v[j][i] = 0;  // two records at one time: a period without length carries no rate
            else if (s.accum_flag)
                v[j][i] = (v[j][i + 1] - v[j][i]) / hours;
            else
                v[j][i] = v[j][i + 1] / hours;
            if (v[j][i] < -1e-16) {
                std::string text = format_text("You have a negative precip value for gage %d, rain period %d\n", j, i);
                text += format_text("Check your rainfall inputs for event %d \n", s.event);
                stop_with_message(text);
                return false;
            }
        }
    }
    return true;
}

void clear_rates(run_state& s) {
    for (int i = 1; i <= s.num_cells; ++i) s.rain_rate[i] = 0;
    if (s.interception_coeff_given && !s.ri_eff.empty())
        for (int i = 1; i <= s.num_cells; ++i) s.ri_eff[i] = 0;
}

// The rain of the event is over.
void end_event_rain(run_state& s) {
    s.rain_falling = 0;
    if (s.precip_state == precip_raining) s.precip_state = precip_waiting;
    if (s.precip_state == precip_no_more_events) s.precip_state = precip_all_over;
    clear_rates(s);
}

// The rates of rain period `period` on every cell. False after a reported error.
bool set_period_rates(run_state& s, int period) {
    if (s.radar_flag == 2) {
        const std::string& name = s.radar_filenames[static_cast<std::size_t>(period)];
        print_out("Reading radar precip file %s.\n", name.c_str());
        // A grid that cannot be read stops the run: repeating the previous
        // grid would rain a period that the data do not hold.
        if (read_radar_grid(name, s.radar_grid, s.radar_mm != 0) != 0 ||
            !apply_radar_precip(s.radar_grid, s.rain_rate.data())) {
            stop_with_message(format_text("Error: the radar rainfall of rain period %d could not be taken from "
                                          "file %s.  Program terminated.\n",
                                          period, name.c_str()));
            return false;
        }
        return true;
    }
    if (s.rain_inv_distance)
        interpolate_gages_to_grid(s.gridsize, period, s.mask, s.gage_count, s.gage_x.data(), s.gage_y.data(), s.north,
                                  s.west, s.precip_values, s.rain_rate.data(), s.rows, s.cols);
    else
        fetch_cell_rainfall(period, s.gage_count, s.nearest.data(), s.precip_values, s.rain_rate.data(), s.num_cells);
    return true;
}

// Reads the event(s) of this start. Returns the reader's result of the last read.
int read_events_of_start(run_state& s) {
    int to_read = 1;
    if (qob_event_mode(s))
        to_read = s.qob_event_num;
    else if (s.start_from_date && s.first_event_read)
        to_read = s.event + 1;  // the events before the start date are passed over
    int result = precip_no_event;
    for (int k = 1; k <= to_read; ++k) {
        result = read_precip_file(s.precip_file, s);
        if (result != precip_event_read) break;
        if (s.rates_flag) s.record_count += 1;
    }
    s.first_event_read = 0;
    return result;
}

void report_no_further_event(run_state& s) {
    s.precip_state = precip_no_more_events;
    s.event_start_date.year = 1000;
    if (s.event == 0) {
        std::printf("\n**********************************\n");
        std::printf("Data was not correctly read from the rainfall input file.\n");
        std::printf("Verify the file format.\n");
        std::printf("***********************************\n");
    }
    if (s.long_term && !s.quiet) {
        std::printf("Precip data for event %d was not found in file: %s\n", s.event + 1, s.precip_file_path.c_str());
        std::printf("ZAVRO assumes this means all events have been simulated.\n");
        std::printf("Program terminating normally.\n");
    }
}

}  // namespace

void start_next_precipitation_event(run_state& s) {
    if (s.precip_state != precip_waiting || s.event >= s.event_count || !s.precip_file_given) return;
    // A host-environment event run reads its one event once.
    const bool qob_start = qob_event_mode(s) && s.first_event_read;
    if (!qob_start && !due_now(s, s.event_start_times[static_cast<std::size_t>(s.event) + 1])) return;

    // 1-3. Tell the analyzers, close the previous event of a long-term run.
    update_analyzers(s, analyzer_event_started);
    if (s.long_term && !s.start_from_date && s.finished_event_count < s.event) {
        s.event_finished = 1;
        finish_event(s);
        if (error_state.code != 0 || error_state.fatal) return;
    }
    s.rain_falling = 1;
    s.event_active = 1;

    // 4. Messages.
    if (qob_event_mode(s)) {
        if (!console_silent(s)) std::printf("Searching through precip input file for QOB event %d\n", s.qob_event_num);
        s.event = s.qob_event_num;
    } else if (s.long_term) {
        if (!console_silent(s))
            std::printf("reading precip. data for event %3d from file: %s\n", s.event + 1, s.precip_file_path.c_str());
        to_summary(s, format_text("---reading precip. data for event %3d from file: %s\n", s.event + 1,
                                  s.precip_file_path.c_str()));
    } else {
        const std::string line = format_text("reading precip data from file: %s\n", s.precip_file_path.c_str());
        if (!console_silent(s)) std::fputs(line.c_str(), stdout);
        to_summary(s, line);
    }
    to_summary(s, "\n\n");
    if (s.summary_file.is_open()) std::fflush(s.summary_file.file);

    // 5-7. Read the event.
    const int result = read_events_of_start(s);
    s.rain_step_counter = 1;
    if (result == precip_event_broken) {
        stop_with_message("Unexpected end of file in rain gauge data file.\n"
                          "Check the format of the data file.\nProgram terminated.");
        return;
    }
    if (result == precip_no_event) {
        if (error_state.code != 0 || error_state.fatal) return;  // a format error, already reported
        s.rain_falling = 0;
        report_no_further_event(s);
        return;
    }
    s.event_start_date = s.precip_times.records[1];
    s.event_start_julian = s.current_time;
    s.event_start_time = record_julian(s.event_start_date);
    s.rain_period_next = s.event_start_time;
    s.rain_period = 1;
    s.event += 1;
    s.precip_state = precip_raining;
    if (s.radar_flag == 2) {
        const int mapped = map_cells_to_radar(s.radar_filenames[0], s.radar_grid, s.mask);
        if (mapped == -1) {
            stop_with_message(format_text("Error: the watershed cells could not be mapped onto the radar grid of "
                                          "file %s.  Program terminated.\n",
                                          s.radar_filenames[0].c_str()));
            return;
        }
        if (mapped != 0) return;  // code 102, left for the driver
    }
    if (qob_event_mode(s)) s.event = s.qob_event_num;

    // 8. The event must lie inside the hydrometeorological data.
    if (s.long_term && !check_gage_hmet_dates(s.hmet_first_date, s.hmet_last_date, s.event_start_date)) {
        stop_with_message(format_text("Error: ZAVRO failed on date check for precip event %d\n", s.event));
        return;
    }

    // 9. Depths into rates per period.
    if (!convert_gage_values_to_rates(s)) return;

    // 10. Nearest gages.
    if (s.gage_count > 1 && s.rain_thiessen) {
        if (s.nearest.empty()) alloc_int_vector(s.nearest, s.num_cells, "nearest");
        find_neighbor(s.gage_count, s.mask, s.gage_x.data(), s.gage_y.data(), s.north, s.west, s.nearest.data(),
                      s.gridsize, s.rows, s.cols);
    }
}

void update_rainfall_intensity(run_state& s) {
    if (s.precip_file_given) {
        // Every period whose start has come; a period shorter than a step is
        // passed over so that the rates follow the record times. The rain of
        // a pass falls over the step that ends at the pass, so a period's rate
        // takes over one step after the period begins: the step that ends at
        // the last record still rains, and an event's rain is its records'.
        const int last = last_rain_record(s);
        while (s.rain_period >= 1 && s.rain_period <= last && due_now(s, s.rain_period_next + s.dt_days)) {
            const int period = s.rain_period;
            s.rain_period += 1;
            s.rain_period_last = s.current_time;
            if (period == last) {
                end_event_rain(s);
                break;
            }
            if (!set_period_rates(s, period)) return;
            s.rain_period_next = record_julian(s.precip_times.records[s.rain_period]);
        }
    } else if (s.precip_state == precip_raining) {
        if (s.step_count == 0) {
            s.event_active = 1;
            s.rain_falling = 1;
            for (int i = 1; i <= s.num_cells; ++i) s.rain_rate[i] = s.rain_intensity;
        }
        if (s.rain_step_counter == s.record_count + 1) {
            clear_rates(s);
            s.event_active = 0;
            s.rain_falling = 0;
            s.precip_state = precip_all_over;
        }
    }

    for (int i = 1; i <= s.num_cells; ++i) {
        if (s.rain_rate[i] < -1e-16) {
            stop_with_message(format_text("A negative rainfall has been detected for overland cell %d, check your "
                                          "rainfall input for negative values\n",
                                          i));
            return;
        }
    }
}

}  // namespace zavro
