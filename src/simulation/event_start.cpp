// The start of each precipitation event and the rain rate of every cell at
// the start of each rain period.
//
// One rule for every source of rain (gage records of depths, accumulated
// depths or rates, radar grids, the uniform storm): the rain of a pass is
// the rain of the step that ends at the pass, the mean over that step of the
// source's intensity. Record k of an event begins rain period k and the rain
// of the event ends at its last record; a storm starts at its start time and
// lasts its duration. A step from t - dt to t thus takes exactly the rain
// that the source gives between t - dt and t, wherever the record times fall
// among the steps, so the water put on the cells is the water of the input.
// At a start that lies on a step the first pass rains nothing (its step ends
// there) and the first rain falls in the step that ends one step later.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "output/output_steps.hpp"
#include "core/state/run_warnings.hpp"
#include "simulation/precipitation_file.hpp"
#include "simulation/precipitation_input.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

constexpr double long_delta_t_s = 86400.0;  // record spacing that earns a warning, s
// A rain rate below this is negative input and stops the run, mm/h.
constexpr double negative_rain_rate = -1e-16;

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
            if (dt > long_delta_t_s) give_run_warning(s, "WARNING: you have a long delta t in your precip file\n");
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
    s.uniform_rate_held = 0;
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

void radar_period_failed(int period, const std::string& name) {
    stop_with_message(format_text("Error: the radar rainfall of rain period %d could not be taken from "
                                  "file %s.  Program terminated.\n",
                                  period, name.c_str()));
}

// Makes the radar grid of rain period `period` the one held. False after a
// reported error: a grid that cannot be read stops the run, since repeating
// the previous grid would rain a period that the data do not hold.
bool load_radar_period(run_state& s, int period) {
    if (s.radar_period_loaded == period) return true;
    const std::string& name = s.radar_filenames[static_cast<std::size_t>(period)];
    print_out("Reading radar precip file %s.\n", name.c_str());
    s.radar_period_loaded = 0;
    if (read_radar_grid(name, s.radar_grid, s.radar_mm != 0) != 0) {
        radar_period_failed(period, name);
        return false;
    }
    s.radar_period_loaded = period;
    return true;
}

// The gage values of column `period` of `precip_values` (mm/h) onto every
// cell by the interpolation rule of the run.
void set_gage_rates(run_state& s, int period) {
    s.rain_rates_unchecked = 1;
    if (s.rain_inv_distance)
        interpolate_gages_to_grid(s.gridsize, period, s.mask, s.gage_count, s.gage_x.data(), s.gage_y.data(), s.north,
                                  s.west, s.precip_values, s.rain_rate.data(), s.rows, s.cols);
    else
        fetch_cell_rainfall(period, s.gage_count, s.nearest.data(), s.precip_values, s.rain_rate.data(), s.num_cells);
}

// The rates of rain period `period` on every cell. False after a reported error.
bool set_period_rates(run_state& s, int period) {
    if (s.radar_flag != 2) {
        set_gage_rates(s, period);
        return true;
    }
    if (!load_radar_period(s, period)) return false;
    s.rain_rates_unchecked = 1;
    if (!apply_radar_precip(s.radar_grid, s.rain_rate.data())) {
        radar_period_failed(period, s.radar_filenames[static_cast<std::size_t>(period)]);
        return false;
    }
    return true;
}

// Length of the clock's step, s, to the millisecond.
double step_seconds(const run_state& s) { return std::round(s.dt_days * 86400.0 * 1e3) / 1e3; }

// The mean rates of a step from `begin` to `end` (s after the event's first
// record) that takes in more than one rain period, or only part of one:
// each period from `first` on adds its rate times the share of the step it
// covers. Gage values are averaged per gage before they are spread over the
// cells (both interpolation rules are linear in the gage values); the mean
// goes into the unused column 0 of `precip_values`. False after a reported error.
bool set_step_mean_rates(run_state& s, int first, int last, double begin, double end, double step) {
    const std::vector<double>& at = s.record_offset_s;
    const bool radar = s.radar_flag == 2;
    double* const* v = s.precip_values.rows;
    s.rain_rates_unchecked = 1;
    if (radar)
        for (int i = 1; i <= s.num_cells; ++i) s.rain_rate[i] = 0;
    else
        for (int j = 1; j <= s.gage_count; ++j) v[j][0] = 0;
    for (int p = first; p < last && at[static_cast<std::size_t>(p)] < end; ++p) {
        const double covered = std::min(at[static_cast<std::size_t>(p) + 1], end) -
                               std::max(at[static_cast<std::size_t>(p)], begin);
        if (covered <= 0) continue;
        const double weight = covered / step;
        if (!radar) {
            for (int j = 1; j <= s.gage_count; ++j) v[j][0] += weight * v[j][p];
            continue;
        }
        if (!load_radar_period(s, p)) return false;
        if (!add_radar_precip(s.radar_grid, s.rain_rate.data(), weight)) {
            radar_period_failed(p, s.radar_filenames[static_cast<std::size_t>(p)]);
            return false;
        }
    }
    if (!radar) set_gage_rates(s, 0);
    return true;
}

// The rates of the step that ends at the clock, for the current event of
// the precipitation file; the event's rain ends at the first pass whose step
// begins at or after its last record.
void update_file_rain(run_state& s) {
    s.uniform_rate_held = 0;  // the file's rates go onto the cells from here
    if (s.precip_state != precip_raining) return;
    const int last = last_rain_record(s);
    const std::vector<double>& at = s.record_offset_s;
    const double step = step_seconds(s);
    const double end = elapsed_seconds(s, s.event_start_time);
    const double begin = end - step;
    if (last < 2 || step <= 0 || begin >= at[static_cast<std::size_t>(last)]) {
        end_event_rain(s);
        return;
    }
    while (s.rain_period < last - 1 && at[static_cast<std::size_t>(s.rain_period) + 1] <= begin) s.rain_period += 1;
    const int first = s.rain_period;
    s.rain_period_next = s.event_start_time + at[static_cast<std::size_t>(first) + 1] / 86400.0;
    if (at[static_cast<std::size_t>(first)] <= begin && end <= at[static_cast<std::size_t>(first) + 1]) {
        // The whole step lies in one period: its rates, set once.
        if (s.rates_period == first) return;
        if (set_period_rates(s, first)) s.rates_period = first;
        return;
    }
    s.rates_period = 0;
    set_step_mean_rates(s, first, last, begin, end, step);
}

// The rate of the step that ends at the clock for the uniform storm: its
// intensity from its start (`rain_period_next`, set by the clock) for its
// duration, the last step taking the share it covers.
void update_uniform_rain(run_state& s) {
    if (s.step_count == 0) {
        s.event_active = 1;
        s.rain_falling = 1;
    }
    const double step = step_seconds(s);
    const double end = elapsed_seconds(s, s.rain_period_next);
    const double begin = end - step;
    const double duration = s.rain_duration * 60.0;  // s
    if (step <= 0 || begin >= duration) {
        clear_rates(s);
        s.event_active = 0;
        s.rain_falling = 0;
        s.precip_state = precip_all_over;
        return;
    }
    const double covered = std::max(std::min(end, duration) - std::max(begin, 0.0), 0.0);
    const double rate = s.rain_intensity * covered / step;
    const int n = s.num_cells;
    double* const rain_rate = s.rain_rate.data();
    // Every cell takes the one rate, so the search for a negative rate finds
    // one only where this rate is one (and then names cell 1).
    if (rate < negative_rain_rate) s.rain_rates_unchecked = 1;
    // Most steps of a storm repeat the last step's rate, which the cells
    // then hold already.
    const auto bits = std::bit_cast<std::uint64_t>(rate);
    if (s.uniform_rate_held && std::bit_cast<std::uint64_t>(s.uniform_rate) == bits) return;
    s.uniform_rate_held = 1;
    s.uniform_rate = rate;
    if (n >= min_parallel_cells) {
#pragma omp parallel for schedule(static)
        for (int i = 1; i <= n; ++i) rain_rate[i] = rate;
    } else {
        for (int i = 1; i <= n; ++i) rain_rate[i] = rate;
    }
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

// Gage coordinates far outside the grid are most likely not in the grid's map
// units (degrees, or another projection): the run says so once, naming the
// first such gage. "Far" is farther from the grid than the grid is wide.
void warn_of_far_gages(run_state& s) {
    if (s.far_gage_warned || s.radar_flag != 0 || s.gage_count < 1) return;
    const double west = s.west, north = s.north;
    const double east = west + s.cols * s.gridsize, south = north - s.rows * s.gridsize;  // m
    const double width = std::max(east - west, north - south);
    for (int k = 1; k <= s.gage_count && static_cast<std::size_t>(k) < s.gage_x.size(); ++k) {
        const double x = s.gage_x[k], y = s.gage_y[k];
        const double dx = std::max({west - x, 0.0, x - east}), dy = std::max({south - y, 0.0, y - north});
        const double off = std::hypot(dx, dy);
        if (!(off > width)) continue;
        s.far_gage_warned = true;
        give_run_warning(s, format_text("Warning: gage %d of event %d of the precipitation file %s lies at (%g, %g), "
                                        "%.0f m from the grid, which is %.0f m wide: are its coordinates in the "
                                        "grid's map units (metres, not degrees)?\n",
                                        k, s.event, s.precip_file_path.c_str(), x, y, off, width));
        return;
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
    if (s.long_term && s.finished_event_count < s.event) {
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
    if (result == precip_event_broken) {
        stop_with_message("Unexpected end of file in rain gauge data file.\n"
                          "Check the format of the data file.\nProgram terminated.\n" +
                          s.precip_broken_at);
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
    s.rates_period = 0;
    s.radar_period_loaded = 0;
    // Record times are whole minutes: their offsets are exact seconds.
    s.record_offset_s.assign(static_cast<std::size_t>(s.precip_times.count) + 1, 0.0);
    for (int i = 2; i <= s.precip_times.count; ++i)
        s.record_offset_s[static_cast<std::size_t>(i)] =
            60.0 * std::round((record_julian(s.precip_times.records[i]) - s.event_start_time) * 1440.0);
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

    warn_of_far_gages(s);

    // 10. Nearest gages.
    if (s.gage_count > 1 && s.rain_thiessen) {
        if (s.nearest.empty()) alloc_int_vector(s.nearest, s.num_cells, "nearest");
        find_neighbor(s.gage_count, s.mask, s.gage_x.data(), s.gage_y.data(), s.north, s.west, s.nearest.data(),
                      s.gridsize, s.rows, s.cols);
    }
}

void update_rainfall_intensity(run_state& s) {
    if (s.precip_file_given)
        update_file_rain(s);
    else if (s.precip_state == precip_raining)
        update_uniform_rain(s);
    if (error_state.fatal) return;

    // Rates stand until a source writes them again (between records and
    // between storms most steps write none): only written rates are searched.
    if (!s.rain_rates_unchecked) return;
    s.rain_rates_unchecked = 0;

    // The lowest cell with a negative rate is named, whatever the thread count.
    // A grid below the parallel size skips the parallel region altogether:
    // entering one, even one that runs on a single thread, costs more than
    // the search.
    const int n = s.num_cells;
    const double* const rain_rate = s.rain_rate.data();
    first_failure negative;
    if (n >= min_parallel_cells) {
#pragma omp parallel for schedule(static)
        for (int i = 1; i <= n; ++i)
            if (rain_rate[i] < negative_rain_rate) negative.note(i);
    } else {
        for (int i = 1; i <= n; ++i)
            if (rain_rate[i] < negative_rain_rate) {
                negative.note(i);
                break;
            }
    }
    if (negative.failed())
        stop_with_message(format_text("A negative rainfall has been detected for overland cell %d, check your "
                                      "rainfall input for negative values\n",
                                      negative.item()));
}

}  // namespace zavro
