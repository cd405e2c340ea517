// Preparation of the precipitation input and the gage interpolation kernels.
#include "simulation/precipitation_input.hpp"

#include <cmath>
#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/julian_date.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "simulation/hydromet_step.hpp"
#include "simulation/precipitation_file.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

// The name of the optimisation output when the OPTIMIZE card gives none.
constexpr const char* default_optimize_name = "zavro_optim.out";
// The event summary the host environment reads.
constexpr const char* qob_summary_name = "exchange/QOB_PRECIP.SUM";

bool console_silent(const run_state& s) { return s.super_quiet || s.optimizer_quiet == 1; }

void to_summary(run_state& s, const std::string& text) {
    if (s.summary_file.is_open()) std::fputs(text.c_str(), s.summary_file.file);
}

// Opens the optimisation output and makes the per-location tables; false
// after a reported failure.
bool open_optimize_output(run_state& s) {
    if (!s.optimize_given) return true;
    // The optimisation tables hold hydrograph locations 1..100.
    if (s.in_hyd_location_given && s.num_hyd_locations > optimize_table_size - 1) {
        stop_with_message(format_text("\nThe optimization output can follow at most %d hydrograph locations, but the "
                                      "file %s lists %d.\nShorten the location list.  Program terminated.\n",
                                      optimize_table_size - 1, s.in_hyd_location_path.c_str(), s.num_hyd_locations));
        return false;
    }
    std::string name = s.optimize_path.empty() ? std::string(default_optimize_name) : s.optimize_path;
    if (!s.optimize_file.open(name, "w")) {
        std::fprintf(stderr, "Problem opening optimization output file named:%s for writing\n", name.c_str());
        raise_error(code_message_printed);
        return false;
    }
    s.optimize_peaks.assign(optimize_table_size, 0.0);
    s.optimize_volumes.assign(optimize_table_size, 0.0);
    const std::string line = format_text("writing output for optimization to file %s\n", name.c_str());
    // A set-up line like the others of the run: standard output, which
    // keeps standard error for errors, warnings and progress.
    if (!console_silent(s)) print_out("%s", line.c_str());
    to_summary(s, line);
    return true;
}

// The end of the scan: the messages and the number of events to simulate.
void count_events(run_state& s, int events_read) {
    const bool talk = !s.quiet && !console_silent(s);
    if (talk) print_out("End of precipitation input file reached.\n");
    if (s.long_term && !s.qob) {
        if (talk) print_out("Precip. file contains %d events\n", events_read);
    } else if (!s.long_term && !s.qob) {
        if (talk) {
            print_out("Precip. file contains %d events, simulating first event only\n", events_read);
            print_out("because LONG_TERM project file card not set in project file.\n");
        }
    } else if (talk) {
        print_out("Precip. file contains %d events.\n", events_read);
    }
    s.event_count = (s.long_term || s.qob) ? events_read : 1;
}

// Reads every event of the file once for its start time. False after a
// reported failure.
bool scan_events(run_state& s, bool& any_radar) {
    int events_read = 0;
    for (;;) {
        const int result = read_precip_file(s.precip_file, s);
        if (result == precip_event_read) {
            if (events_read + 1 > max_events - 1) {
                stop_with_message(format_text("\nThe precipitation file %s holds more than %d events; at most %d "
                                              "events can be simulated in one run.\nSplit the file.\n",
                                              s.precip_file_path.c_str(), max_events - 1, max_events - 1));
                return false;
            }
            ++events_read;
            s.event_start_date = s.precip_times.records[1];
            s.event_start_times[static_cast<std::size_t>(events_read)] = record_julian(s.event_start_date);
            if (s.radar_flag == 2) any_radar = true;
            continue;
        }
        if (result == precip_event_broken) {
            std::string text = "Unexpected end of file in rain gage data file.\n";
            text += "Check the format of the data file.\nProgram terminated.";
            text += format_text("Check rain event %d, event after %d %d %d \n", events_read + 1,
                                s.event_start_date.year, s.event_start_date.month, s.event_start_date.day);
            text += s.precip_broken_at;
            stop_with_message(text);
            return false;
        }
        // The end of the file, or a format error the reader has reported.
        if (error_state.code != 0 || error_state.fatal) return false;
        if (events_read == 0) {
            stop_with_message(format_text("\nThe precipitation file %s holds no event: no EVENT card with its "
                                          "NRGAG, NRPDS and time records was found.\nCheck the precipitation "
                                          "input file.\n",
                                          s.precip_file_path.c_str()));
            return false;
        }
        count_events(s, events_read);
        return true;
    }
}

void write_qob_summary(run_state& s) {
    std::FILE* out = s.qob_summary_file.file;
    std::fprintf(out, "%d\n", s.event_count);
    for (int k = 1; k <= s.event_count; ++k) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        double seconds = 0;
        calendar_from_julian(s.event_start_times[static_cast<std::size_t>(k)], year, month, day, hour, minute,
                             seconds);
        std::fprintf(out, "%4d %2d %2d %2d %2d\n", year, month, day, hour, minute);
    }
    s.qob_summary_file.close();
}

bool qob_summary_wanted(const run_state& s) { return s.qob && s.qob_event_num_given && s.qob_event_num == 0; }

}  // namespace

void prepare_precipitation_input(run_state& s) {
    // 1. Long-term runs start from their hydrometeorological data.
    if (s.long_term && !start_hmet_data(s)) return;

    // 2. No event yet.
    s.event = 0;
    s.finished_event_count = 0;
    s.first_event_read = 1;

    // 3. Optimisation output.
    if (!open_optimize_output(s)) return;

    // 4. The file in use.
    if (s.precip_file_given) {
        const std::string line = format_text("using precipitation data from file: %s\n", s.precip_file_path.c_str());
        if (!s.quiet && !console_silent(s) && process_context.rank == 0) print_out("%s", line.c_str());
        to_summary(s, line);
        if (qob_summary_wanted(s) && !console_silent(s))
            print_out("\n\nReading precip file to write QOB summary in file: QOB_PRECIP.SUM\n");
    }

    // 5. A uniform storm needs no scan.
    if (s.uniform_precip || !s.precip_file_given) {
        if (s.qob) s.long_term = 0;
        return;
    }

    // 6. The host environment's event summary.
    if (qob_summary_wanted(s) && !s.qob_summary_file.open(std::string(qob_summary_name), "w")) {
        stop_with_message("Unable to open file QOB_PRECIP.SUM for writing. Program terminated\n");
        return;
    }

    // 7. Scan the events.
    bool any_radar = false;
    if (!scan_events(s, any_radar)) return;

    // 8. Radar geometry: the watershed grid and one radar index per cell.
    if (any_radar) {
        radar_grid_record& g = s.radar_grid;
        g.grid_cols = s.cols;
        g.grid_rows = s.rows;
        g.grid_west = s.west;
        g.grid_north = s.north;
        g.grid_cell_size = map_gridsize(s);
        g.num_cells = s.num_cells;
        alloc_int_vector(g.zavro_to_precip, s.num_cells, "zavro_to_precip");
    }

    // 9. Back to the first event.
    std::rewind(s.precip_file.file);
    s.event_cards_read = 0;
    s.precip_line = 1;

    // 10. The summary of the events ends the run without a simulation.
    if (qob_summary_wanted(s)) {
        write_qob_summary(s);
        std::string text = "ZAVRO wrote precipitation data event summary to file: exchange/QOB_PRECIP.SUM\n";
        text += "No simulations performed.  ZAVRO terminated.\n\n";
        stop_with_message(text);
        return;
    }

    // 11-12. An event asked for by the host environment.
    if (s.qob) {
        if (s.qob_event_num_given && s.qob_event_num > s.event_count) {
            std::string text = format_text("\n\nQOB has requested that ZAVRO run event %d.\n", s.qob_event_num);
            text += format_text("The precip file specified in the project file: %s\n", s.precip_file_path.c_str());
            text += format_text("contains only %d events.  PROGRAM TERMINATED.\n\n", s.event_count);
            stop_with_message(text);
            return;
        }
        s.long_term = 0;
    }
}

// ---------------------------------------------------------------------------

int check_gage_hmet_dates(const date_time_record& first, const date_time_record& last,
                          const date_time_record& start) {
    const auto l = [](int v) { return static_cast<long>(v); };
    const char* const check_dates = "Program terminating.  Check your dates.\n";
    const char* const check_times = "Program terminating.  Check your times and dates.\n";

    // Before the first record.
    if (start.year != first.year) {
        if (start.year < first.year) {
            std::printf("\nRaingage Data starts in %ld, hydromet data doesn't start until %ld.\n", l(start.year),
                        l(first.year));
            std::printf("%s", check_dates);
            return 0;
        }
    } else if (start.month != first.month) {
        if (start.month < first.month) {
            std::printf("\nRaingage Data starts in month %ld of %ld while hmet data starts in\n", l(start.month),
                        l(start.year));
            std::printf("month %ld of %ld\n", l(first.month), l(first.year));
            std::printf("%s", check_dates);
            return 0;
        }
    } else if (start.day != first.day) {
        if (start.day < first.day) {
            std::printf("\nRaingage data starts on day %ld of month %ld in year %ld\n", l(start.day), l(start.month),
                        l(start.year));
            std::printf("while the hmet data begins on day %ld of month %ld in year %ld\n", l(first.day),
                        l(first.month), l(first.year));
            std::printf("%s", check_dates);
            return 0;
        }
    } else if (start.hour < first.hour) {
        std::printf("\nRaingage data starts on hour %ld day %ld month %ld in year %ld\n", l(start.hour), l(start.day),
                    l(start.month), l(start.year));
        std::printf("while the hmet data begins on hour %ld day %ld of month %ld in year %ld\n", l(first.hour),
                    l(first.day), l(first.month), l(first.year));
        std::printf("%s", check_times);
        return 0;
    }

    // After the last record.
    if (start.year != last.year) {
        if (start.year > last.year) {
            std::printf("\nRaingage Data starts in %ld, hydromet data ends in %ld.\n", l(start.year), l(last.year));
            std::printf("%s", check_dates);
            return 0;
        }
    } else if (start.month != last.month) {
        if (start.month > last.month) {
            std::printf("\nRaingage Data starts in month %ld of %ld while hmet data ends in\n", l(start.month),
                        l(start.year));
            std::printf("month %ld of %ld\n", l(last.month), l(last.year));
            std::printf("%s", check_dates);
            return 0;
        }
    } else if (start.day != last.day) {
        if (start.day > last.day) {
            std::printf("\nRaingage data starts on day %ld of month %ld in year %ld\n", l(start.day), l(start.month),
                        l(start.year));
            std::printf("while the hmet data ends on day %ld of month %ld in year %ld\n", l(last.day),
                        l(last.month), l(last.year));
            std::printf("%s", check_dates);
            return 0;
        }
    } else if (start.hour > last.hour) {
        std::printf("\nRaingage data starts on hour %ld day %ld month %ld in year %ld\n", l(start.hour), l(start.day),
                    l(start.month), l(start.year));
        std::printf("while the hmet data ends on hour %ld day %ld of month %ld in year %ld\n", l(last.hour),
                    l(last.day), l(last.month), l(last.year));
        std::printf("%s", check_times);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------

void find_neighbor(int gage_count, const imatrix1& mask, const double* gage_x, const double* gage_y, double north,
                   double west, int* nearest, double cell_size, int rows, int cols) {
    // A cell without a gage within reach is noted; the lowest is reported once, after the loop.
    first_failure unreached;
#pragma omp parallel for schedule(static) if (rows * cols >= min_parallel_cells)
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= cols; ++col) {
            const int cell = mask[row][col];
            if (cell <= 0) continue;
            const double x = west + (col - 0.5) * cell_size;
            const double y = north - (row - 0.5) * cell_size;
            double best = 1000000.0;
            int best_gage = 0;
            for (int k = 1; k <= gage_count; ++k) {
                const double d = std::sqrt((gage_x[k] - x) * (gage_x[k] - x) + (gage_y[k] - y) * (gage_y[k] - y));
                if (d < best) {
                    best = d;
                    best_gage = k;
                }
            }
            nearest[cell] = best_gage;
            if (best > 900000.0) unreached.note(cell);
        }
    }
    if (unreached.failed()) {
        emit_error_text(error_log_file, "Failure to identify closest raingauge in find_neighbor\n"
                                        "check rain gage data file, particularly gage coordinates\n");
        raise_error(code_message_printed);
    }
}

void interpolate_gages_to_grid(double cell_size, int period, const imatrix1& mask, int gage_count,
                               const double* gage_x, const double* gage_y, double north, double west,
                               const array2d<double>& precip_values, double* rain_rate, int rows, int cols) {
    if (gage_count < 1) return;
    double* const* values = precip_values.rows;
#pragma omp parallel for schedule(static) if (rows * cols >= min_parallel_cells)
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= cols; ++col) {
            const int cell = mask[row][col];
            if (cell <= 0) continue;
            if (gage_count == 1) {
                rain_rate[cell] = values[1][period];
                continue;
            }
            const double x = west + (col - 0.5) * cell_size;
            const double y = north - (row - 0.5) * cell_size;
            double sum = 0, weight = 0, rate = 0;
            bool at_gage = false;
            for (int k = 1; k <= gage_count; ++k) {
                const double d2 = (gage_x[k] - x) * (gage_x[k] - x) + (gage_y[k] - y) * (gage_y[k] - y);
                if (std::sqrt(d2) < cell_size) {
                    rate = values[k][period];
                    at_gage = true;
                    break;
                }
                sum += values[k][period] / d2;
                weight += 1.0 / d2;
            }
            rain_rate[cell] = at_gage ? rate : sum / weight;
        }
    }
}

void fetch_cell_rainfall(int period, int gage_count, const int* nearest, const array2d<double>& precip_values,
                         double* rain_rate, int num_cells) {
    double* const* values = precip_values.rows;
#pragma omp parallel for schedule(static) if (num_cells >= min_parallel_cells)
    for (int cell = 1; cell <= num_cells; ++cell)
        rain_rate[cell] = values[gage_count == 1 ? 1 : nearest[cell]][period];
}

}  // namespace zavro
