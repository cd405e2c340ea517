// The hourly weather step of long-term runs: the hour's record, the soil-water
// line, evapotranspiration, lake evaporation, the frozen-ground index and the
// snow pack.
#include "simulation/hydromet_step.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/julian_date.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/evapotranspiration.hpp"
#include "hydromet/frozen_ground.hpp"
#include "hydromet/snow.hpp"
#include "core/state/run_warnings.hpp"
#include "simulation/channel_lake_extent.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

int catch_up_hmet_data(hmet_reader& reader, hmet_record& record, const hmet_watershed& shed, double t,
                       double tolerance) {
    // Every read advances the file, so the loop ends with the data at the latest.
    for (;;) {
        const int result = read_hmet_data(reader, record, shed);
        ++record.hmet_call_count;
        if (result == -1 || error_state.code != 0) return -1;
        const hmet_date& d = record.hmet_start_date;
        if (julian_date(d.year, d.month, d.day, d.hour, 0, 0.0) >= t - tolerance) return result;
    }
}

hmet_watershed hmet_watershed_of(const run_state& s) {
    hmet_watershed shed;
    shed.map_rows = s.rows;
    shed.map_cols = s.cols;
    shed.num_cells = s.num_cells;
    shed.west = s.west;
    shed.north = s.north;
    shed.gridsize = map_gridsize(s);  // placed on the map coordinates
    shed.mask = &s.mask;
    shed.elevation = &s.elevation;
    return shed;
}

void set_snow_weather(run_state& s, bool gridded_extras) {
    const hmet_record& w = s.hmet;
    const int n = s.num_cells;
    snow_weather& sw = s.snow.weather;
    sw = snow_weather{};
    sw.air_temperature = s.air_temperature;
    sw.wind_speed = w.hmet_wind_speed;
    sw.relative_humidity = w.hmet_relative_humidity;
    sw.pressure = w.hmet_pressure;
    sw.month = w.hmet_start_date.month;
    sw.day = w.hmet_start_date.day;
    const bool gridded = s.hmet_ascii_given || s.hmet_ascii_pet_given;
    if ((gridded || w.hmet_orog_gages_given) && w.hmet_cell_air_temperature.size() >= n)
        sw.cell_air_temperature = &w.hmet_cell_air_temperature;
    if (gridded && gridded_extras) {
        if (w.hmet_cell_wind_speed.size() >= n) sw.cell_wind_speed = &w.hmet_cell_wind_speed;
        if (w.hmet_cell_relative_humidity.size() >= n) sw.cell_relative_humidity = &w.hmet_cell_relative_humidity;
        if (w.hmet_cell_pressure.size() >= n) sw.cell_pressure = &w.hmet_cell_pressure;
    }
}

namespace {

hmet_format format_of(const run_state& s) {
    if (s.hmet_ascii_given || s.hmet_ascii_pet_given) return hmet_format::gridded;
    if (s.hmet_surfaways_given) return hmet_format::surface_airways;
    if (s.hmet_samson_given) return hmet_format::samson;
    return hmet_format::station;
}

date_time_record rolled_date(hmet_date d) {
    roll_hmet_date(d);
    date_time_record r;
    r.year = d.year;
    r.month = d.month;
    r.day = d.day;
    r.hour = d.hour;
    r.minute = 0;
    return r;
}

bool console_on(const run_state& s) { return !s.super_quiet && s.optimizer_quiet != 1; }

// The hourly soil-water summary: console line and, with a soil-water model,
// the "evap_out" line. Returns the hour's actual evapotranspiration, cm/h
// (0 without a soil-water model, which extracts none).
double write_soil_water_line(run_state& s) {
    const hmet_date& d = s.hmet.hmet_start_date;
    const bool soil_model = scheme_of(s).feeds_et;
    if (!soil_model) {
        if (console_on(s))
            print_out("longterm %d/%d/%d  %2d:00 Avg. Soil Moisture: %7.2lf  \n", d.year, d.month, d.day, d.hour,
                      s.avg_soil_moisture);
        if (s.flush_buffer_given) {
            const int every = s.flush_buffer > 0 ? s.flush_buffer : 5000;
            if (++s.flush_counter >= every) {
                std::fflush(stdout);
                s.flush_counter = 0;
            }
        }
        return 0.0;
    }

    const int n = s.num_cells;
    const bool overland_lakes = s.overland_lake_map_given && s.oland_lake_new.size() >= n;
    const bool channel_lakes = s.chan_lakes_on && s.lake_mask.size() >= n;
    const bool layered = scheme_of(s).has_layers;
    int counted = 0, layer1_count = 0, layer2_count = 0;
    double flux = 0, bottom = 0, theta = 0, pet = 0, cfgi = 0, layer1 = 0, layer2 = 0;
    for (int j = 1; j <= n; ++j) {
        if (overland_lakes && s.oland_lake_new[j] > 0) continue;
        if (channel_lakes && s.lake_mask[j] > 0) continue;
        ++counted;
        if (scheme_of(s).solves_columns && s.richards.THETA.rows() >= j) {
            s.surface_moisture[j] = s.richards.THETA[j][1];
            if (std::isnan(s.surface_moisture[j]))
                give_run_warning(s, format_text("Theta_all for cell %d is not a number \n", j));
        }
        if (!s.infil_flux_cell.empty()) flux += s.infil_flux_cell[j];
        if (!s.downward_flux_cm.empty()) bottom += s.downward_flux_cm[j];
        if (!s.surface_moisture.empty()) theta += s.surface_moisture[j];
        if (!s.pet_rate.empty()) pet += s.pet_rate[j] * 3600.0;
        if (!s.cfgi.empty()) cfgi += s.cfgi[j];
        if (scheme_of(s).accounts_soil_moisture && !s.unsat_depth.empty()) {
            double top = s.top_layer_depth;  // cm
            if (layered) {
                const int type = s.soiltype[j];
                if (type >= 0 && type < soil_layer_block_size)
                    top = s.soil_layer_block[static_cast<std::size_t>(type)].thickness[0];
            }
            const double unsat = s.unsat_depth[j];
            if (top < unsat) {
                layer1 += s.top_layer_water[j] / top;
                ++layer1_count;
                layer2 += s.second_layer_water[j] / (unsat - top);
                ++layer2_count;
            } else if (unsat > 1e-16) {
                layer1 += s.top_layer_water[j] / unsat;
                ++layer1_count;
            }
        }
    }
    const double N = counted > 0 ? counted : 1.0;
    flux /= N;
    bottom /= N;
    theta /= N;
    pet /= N;
    cfgi /= N;
    layer1 = layer1_count > 0 ? layer1 / layer1_count : 999.99;
    layer2 = layer2_count > 0 ? layer2 / layer2_count : 999.99;
    const double area = s.gridsize * s.gridsize;
    const double aet = (s.total_amount_of_evaporation - s.evaporation_at_last_hour) / (area * N) * 100.0;
    s.evaporation_at_last_hour = s.total_amount_of_evaporation;
    s.avg_soil_moisture = theta;

    if (console_on(s))
        print_out("%d/%d/%d %2d:00 PET cm/h %6.4lf AET cm/h %6.4lf Infil cm/h %6.4lf Theta %5.2lf \n", d.year, d.month,
                  d.day, d.hour, pet, aet, flux, theta);
    if (std::FILE* out = s.evap_out_file.file) {
        std::fprintf(out, "%d/%d/%d  %2d:00 %12.6lf %12.6lf %12.6lf %12.6lf %12.6lf %12.6lf %12.6lf", d.year, d.month,
                     d.day, d.hour, theta, pet, aet, flux, bottom, cfgi, s.air_temperature);
        if (scheme_of(s).accounts_soil_moisture) std::fprintf(out, "%12.6lf   %12.6lf", layer1, layer2);
        std::fputs("\n", out);
    }
    return aet;
}

// The per-cell state of a snow event: the rainy-step counter, the six hours of
// precipitation history and the hour's sum.
double snow_event_sum(const snow_cells& sn, int i) {
    double sum = sn.snow_step_counter[i] + sn.snow_precip_hour_sum[i];
    for (const vec1& h : sn.snow_precip_history) sum += h[i];
    return sum;
}

void clear_snow_event(snow_cells& sn, int n) {
    for (int i = 1; i <= n; ++i) {
        sn.snow_step_counter[i] = 0;
        sn.snow_precip_hour_sum[i] = 0;
        for (vec1& h : sn.snow_precip_history) h[i] = 0;
    }
}

}  // namespace

bool start_hmet_data(run_state& s) {
    hmet_record& w = s.hmet;
    hmet_reader& reader = s.hmet_input;
    w.hmet_repaired_points = 0;
    w.hmet_call_count = 1;
    w.orog_gages_file_given = s.hmet_orog_gages_given;
    w.hmet_orog_gages_given = s.hmet_orog_gages_given || s.orogvar_hmet;
    w.hmet_lapse_rate = s.hmet_lapse_rate;
    w.hmet_elev_gage = s.hmet_elev_gage;
    reader.format = format_of(s);
    reader.optimizer_quiet = s.optimizer_quiet;
    // The set-up opened the files (and named them in its messages); the reader owns them from here.
    reader.hmet_file = std::move(s.hmet_file);
    if (s.hmet_orog_gages_given) {
        reader.hmet_orog_gages_file = std::move(s.hmet_orog_gages_file);
        if (!read_orographic_header(reader, w)) return false;
    }

    const hmet_watershed shed = hmet_watershed_of(s);
    const int counted = read_hmet_data(reader, w, shed);
    ++w.hmet_call_count;
    if (counted < 0 || error_state.code != 0) return false;
    s.hmet_first_date = rolled_date(w.hmet_start_date);
    s.hmet_last_date = rolled_date(w.hmet_end_date);

    const int first = read_hmet_data(reader, w, shed);
    ++w.hmet_call_count;
    if (first < 0 || error_state.code != 0) {
        if (error_state.code == 0)
            stop_with_message(format_text("The hydrometeorological file %s holds no hourly record.\n",
                                          reader.hmet_file.name.c_str()));
        return false;
    }
    s.air_temperature = w.hmet_air_temperature;
    s.evaporation_at_last_hour = s.total_amount_of_evaporation;
    return true;
}

void hydrometeorology_step(run_state& s) {
    if (!s.long_term || !due_now(s, s.hydromet.next)) return;
    const double T = s.current_time;
    const double L = s.hydromet.last;
    const hmet_watershed shed = hmet_watershed_of(s);
    hmet_record& w = s.hmet;

    // 1. A run from its START_DATE first skips the hours before it (once per run).
    int result = 0;
    if (s.start_from_date && !s.hmet_catch_up_done) {
        s.hmet_catch_up_done = 1;
        result = catch_up_hmet_data(s.hmet_input, w, shed, T, s.time_tolerance);
    } else {
        // 2. The hour's record.
        result = read_hmet_data(s.hmet_input, w, shed);
        ++w.hmet_call_count;
    }
    if (error_state.code != 0) return;

    if (result == -1) {
        if (s.event_active && s.event >= s.event_count) {
            s.hydromet.next = hmet_data_exhausted;  // the last storm still runs; the hourly processes stop
        } else {
            s.run_on = 0;
            print_out("End of meteorology data reached.  ZAVRO terminated\n");
        }
    } else {
        // 3. The soil-water line of the hour.
        s.hourly_aet_cm_per_h = write_soil_water_line(s);
        // 4. Evapotranspiration; its air temperature is the hour's.
        s.air_temperature = evapo_trans(s);
        if (error_state.fatal != 0) return;
        // 5. Lake evaporation.
        if (s.chan_lakes_on)
            apply_lake_evaporation(s, s.air_temperature, w.hmet_relative_humidity, w.hmet_wind_speed);
        // 6. The schedule: one hour on.
        s.hydromet.last = T;
        s.hydromet.next = T + s.hydromet.interval_days;
    }

    // 7. Frozen ground.
    update_frozen_ground_index(s);

    // 8. Snow between storms (the rain step runs it while it rains).
    const bool dry = !s.event_active || s.precip_state == precip_waiting;
    if (s.snow_present && dry && !s.snow.nwsrfs_ati.empty()) {
        set_snow_weather(s, true);
        s.snow.hourly_call = 1;
        s.snow.rainfall_active = 0;
        s.snow_present = snow_accumulation_melt(s, (T - L) * 86400.0);
    }

    // 9. A storm's snow-event state ends with the storm.
    if (!s.eb_snow && !s.snow.snow_step_counter.empty() && s.num_cells > 0) {
        const bool per_cell = s.hmet_ascii_given || s.hmet_ascii_pet_given || w.hmet_orog_gages_given;
        if (per_cell ? (s.precip_state == precip_waiting && !s.snow_present) : snow_event_sum(s.snow, 1) > 0)
            clear_snow_event(s.snow, s.num_cells);
    }

    // 10.
    s.snow.hourly_call = 0;
}

}  // namespace zavro
