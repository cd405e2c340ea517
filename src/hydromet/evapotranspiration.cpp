#include "hydromet/evapotranspiration.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

namespace {

constexpr std::array<int, 13> days_before_month = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Transmission of the cloud layer to the beam.
constexpr double cloud_transmission = 0.18 + 0.0853 * 0.4;

}  // namespace

// ---- air and vapour ----------------------------------------------------------

double saturation_vapour_pressure(double t) {
    const double c = t - kelvin_offset;
    return 0.6108 * std::exp(17.27 * c / (c + 237.3));
}

double saturation_vapour_slope(double t) {
    const double c = t - kelvin_offset + 237.3;
    return 4098.0 * saturation_vapour_pressure(t) / (c * c);
}

double psychrometric_constant(double p) {
    // cp p / (0.622 lambda) with cp in J/kg/K: 1013 / 622 = 1.6286...
    return 1.6286173633440513 * p / latent_heat;
}

double air_density(double p, double t) { return 3.486 * p / (t - kelvin_offset + 275.0); }

double specific_humidity(double e, double p) { return 0.622 * e / (p - 0.378 * e); }

// ---- sun -----------------------------------------------------------------------

int et_day_of_year(int year, int month, int day) {
    if (month < 1 || month > 12) return day;
    int j = days_before_month[static_cast<std::size_t>(month)] + day;
    if (month > 2 && year % 4 == 0) ++j;
    return j;
}

double seasonal_resistance_factor(int month, double latitude_deg) {
    const bool north = latitude_deg >= 37.0;
    switch (month) {
    case 4: return north ? 4.0 : 2.5;
    case 5: return north ? 3.0 : 1.0;
    case 6: return north ? 2.0 : 1.0;
    case 7: case 8: case 9: return 1.0;
    case 10: return 2.5;
    default: return 4.0;
    }
}

double solar_declination(int j) { return 23.45 * et_pi / 180.0 * std::cos((172.0 - j) * 2.0 * et_pi / 365.0); }

double solar_hour_angle(int hour) {
    const double degrees = hour <= 12 ? (hour + 12) * 15.0 : (hour - 12) * 15.0;
    return degrees * et_pi / 180.0;
}

double earth_sun_factor(int j) {
    const double g = 2.0 * et_pi * (j - 1) / 365.0;
    return 1.00011 + 0.034221 * std::cos(g) + 0.00128 * std::sin(g) + 0.000719 * std::cos(2.0 * g) +
           0.000077 * std::sin(2.0 * g);
}

sun_position sun_at(double latitude_rad, int day_of_year, int hour) {
    sun_position sun;
    const double delta = solar_declination(day_of_year);
    const double omega = solar_hour_angle(hour);
    sun.sin_altitude = std::cos(latitude_rad) * std::cos(delta) * std::cos(omega) +
                       std::sin(latitude_rad) * std::sin(delta);
    const double alpha = std::asin(std::clamp(sun.sin_altitude, -1.0, 1.0));
    sun.altitude_deg = alpha * 180.0 / et_pi;
    sun.distance_factor = earth_sun_factor(day_of_year);
    if (sun.altitude_deg > 0) {
        sun.air_mass = 1.0 / (sun.sin_altitude + 0.15 * std::pow(sun.altitude_deg + 3.885, -1.253));
        sun.turbidity = 0.128 - 0.054 * std::log10(sun.air_mass);
        sun.azimuth = std::asin(std::clamp(std::sin(omega) * std::cos(delta) / std::cos(alpha), -1.0, 1.0));
    }
    return sun;
}

double extraterrestrial_radiation(const sun_position& sun) {
    return sun.altitude_deg > 0 ? solar_constant * sun.distance_factor * sun.sin_altitude : 0.0;
}

double net_shortwave(const sun_position& sun, double slope_x, double slope_y, double global, double cloud,
                     double transmission, double albedo) {
    if (sun.altitude_deg <= 0) return 0.0;
    const double sx = slope_x;
    const double sy = -slope_y;
    const double slope = std::atan(std::sqrt(sx * sx + sy * sy));
    const double aspect = sx != 0 ? et_pi / 2.0 - std::atan(sy / sx) : 0.0;
    const double cos_alpha = std::sqrt(std::max(0.0, 1.0 - sun.sin_altitude * sun.sin_altitude));
    const double cos_incidence =
        std::cos(sun.azimuth - aspect) * std::sin(slope) * cos_alpha + std::cos(slope) * sun.sin_altitude;
    const double beam = std::exp(-2.0 * sun.turbidity * sun.air_mass) * solar_constant * sun.distance_factor *
                        cos_incidence * (1.0 - (1.0 - cloud_transmission) * cloud);
    const double sky_view = std::cos(slope / 2.0) * std::cos(slope / 2.0);
    return (sky_view * global + transmission * std::max(beam, 0.0)) * (1.0 - albedo);
}

// ---- the surface energy balance ------------------------------------------------

energy_balance_result solve_ground_temperature(const energy_balance_input& in, double start) {
    energy_balance_result r;
    const double p = in.pressure;
    const double ta = in.air_temperature;
    const double u = in.wind;
    r.vapour_pressure = saturation_vapour_pressure(ta) * in.humidity;
    const double qa = specific_humidity(r.vapour_pressure, p);
    r.density = air_density(p, ta);
    const double rho = r.density;
    const double sky_emissivity = (0.74 + 0.0049 * r.vapour_pressure) * (1.0 + 0.17 * in.cloud * in.cloud);
    const double incoming = sky_emissivity * stefan_boltzmann * ta * ta * ta * ta + in.net_shortwave;
    const double transfer = bulk_transfer_coefficient * rho * u;          // kg/m2/s per unit humidity
    const double heat_transfer = rho * air_specific_heat * bulk_transfer_coefficient * u;  // kW/m2/K

    double ts = start;
    for (int it = 1; it <= ground_temperature_max_iterations; ++it) {
        const double es = saturation_vapour_pressure(ts);
        const double qs = specific_humidity(es, p);
        r.evaporation = qs > qa ? transfer * (qs - qa) : 0.0;
        const double latent = latent_heat * r.evaporation;
        r.sensible_heat = (ts - ta) * heat_transfer;
        r.radiation_term = -(incoming - stefan_boltzmann * ts * ts * ts * ts) / 1000.0;
        r.residual = -latent - r.sensible_heat - r.radiation_term;
        // The ground heat flux is taken as a third of the sensible heat.
        const double f = r.sensible_heat + latent + r.sensible_heat / 3.0 + r.radiation_term;
        const double df = p / (p - 0.378 * es) * (latent_heat / (ts * ts * vapour_gas_constant / 1000.0)) * qs *
                              (transfer * latent_heat) +
                          4.0 * stefan_boltzmann * ts * ts * ts / 1000.0 + heat_transfer + heat_transfer / 3.0;
        const double next = ts - f / df;
        const bool settled = std::abs(next - ts) <= ground_temperature_tolerance;
        ts = next;
        if (settled) {
            r.converged = true;
            break;
        }
    }
    r.ground_temperature = ts;
    return r;
}

// ---- Penman-Monteith ------------------------------------------------------------

double aerodynamic_resistance(double height, double wind) {
    const double z = height + 2.0 - 0.67 * height;
    return std::log(z / (0.0123 * height)) * std::log(z / (0.123 * height)) / (0.41 * 0.41 * wind);
}

double penman_monteith_flux(double available_energy, double vapour_deficit, double delta, double gamma,
                            double density, double ra, double rs) {
    if (std::isinf(ra)) return delta * available_energy / (gamma + delta);
    const double aerodynamic = density * air_specific_heat * vapour_deficit / ra;
    return (delta * available_energy + aerodynamic) / ((1.0 + rs / ra) * gamma + delta);
}

// ---- the hourly step -------------------------------------------------------------

namespace {

// Allocates the outputs of the step that the set-up has not made (a run that
// reaches the step without them, or a caller outside the model).
void ensure_et_arrays(run_state& s) {
    const int n = s.num_cells;
    for (vec1* v : {&s.pet_rate, &s.aet_rate, &s.ground_temperature, &s.surface_energy_residual, &s.albedo})
        if (v->size() < n) *v = vec1::zeroed(n);
    // Penman-Monteith without vegetation maps: the least height, no canopy
    // resistance, full transmission (a coefficient of 0 means 1).
    if (s.et_calc_penman)
        for (vec1* v : {&s.vheight, &s.tcoeff, &s.canopy})
            if (v->size() < n) *v = vec1::zeroed(n);
}

// The gridded quantities in the order of `grid_mean`, with the kind whose
// default stands in when no cell of a grid has a value.
constexpr std::array<hmet_quantity, 6> gridded_kinds = {
    hmet_quantity::pressure,          hmet_quantity::cloud_cover,      hmet_quantity::relative_humidity,
    hmet_quantity::air_temperature,   hmet_quantity::global_radiation, hmet_quantity::wind_speed};

std::array<const vec1*, 6> gridded_quantities(const hmet_record& w) {
    return {&w.hmet_cell_pressure,          &w.hmet_cell_cloud_cover,       &w.hmet_cell_relative_humidity,
            &w.hmet_cell_air_temperature,   &w.hmet_cell_global_radiation,  &w.hmet_cell_wind_speed};
}

// Gridded grids the reader has not sized yet hold no value in any cell.
void ensure_gridded_arrays(run_state& s) {
    const int n = s.num_cells;
    hmet_record& w = s.hmet;
    for (vec1* v : {&w.hmet_cell_pressure, &w.hmet_cell_cloud_cover, &w.hmet_cell_relative_humidity,
                    &w.hmet_cell_air_temperature, &w.hmet_cell_global_radiation, &w.hmet_cell_wind_speed}) {
        if (v->size() >= n) continue;
        *v = vec1::zeroed(n);
        for (int c = 1; c <= n; ++c) (*v)[c] = hmet_missing_value;
    }
}

// Threads for the hourly energy balance: the run's threads, but no more than
// the processors that other programs leave idle by the one-minute load
// average (this run's own thread counted as busy). On a machine busier than
// its processors a region waits at its closing barrier until every worker
// has been scheduled, which costs more than the balance itself. Any count
// gives the same numbers: each cell solves its own balance.
int energy_balance_threads() {
    const int most = omp_get_max_threads();
    double load = 0;  // runnable tasks, one-minute mean
    if (most <= 1 || getloadavg(&load, 1) != 1) return most;
    const int idle = omp_get_num_procs() - static_cast<int>(load) + 1;
    return std::clamp(idle, 1, most);
}

// The hour's weather of one cell.
struct cell_weather {
    double pressure;     // kPa
    double temperature;  // K
    double wind;         // m/s as given
    double humidity;     // fraction
    double cloud;        // fraction
    double global;       // W/m2
};

}  // namespace

double evapo_trans(run_state& s) {
    const hmet_record& w = s.hmet;
    const int n = s.num_cells;
    if (n <= 0) return w.hmet_air_temperature;
    ensure_et_arrays(s);

    const bool gridded = s.hmet_ascii_given != 0;
    const bool per_cell_temperature =
        (gridded || w.hmet_orog_gages_given) && w.hmet_cell_air_temperature.size() >= n;

    // Gridded weather: a cell whose grid gives no value (the missing mark)
    // takes the mean of the cells that have one, or the quantity's default
    // when no cell has; the air temperature of the hour is the mean.
    std::array<double, 6> grid_mean = {};
    first_failure grid_gap;
    if (gridded) {
        ensure_gridded_arrays(s);
        const std::array<const vec1*, 6> grids = gridded_quantities(w);
        for (std::size_t q = 0; q < grids.size(); ++q) {
            double sum = 0;
            int count = 0;
            for (int c = 1; c <= n; ++c) {
                const double v = (*grids[q])[c];
                if (v > hmet_missing_limit) {
                    sum += v;
                    ++count;
                } else {
                    grid_gap.note(c);
                }
            }
            grid_mean[q] = count > 0 ? sum / count : hmet_repair_memory::physical_default(gridded_kinds[q]);
        }
    }
    const double air_temperature = gridded ? grid_mean[3] : w.hmet_air_temperature;

    // The first call of every run starts the ground at the air temperature.
    if (!s.et_ground_temperature_set) {
        double* ground = s.ground_temperature.data();
        const double* cell_t = per_cell_temperature ? w.hmet_cell_air_temperature.data() : nullptr;
        const double station_t = air_temperature;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
        for (int c = 1; c <= n; ++c) {
            const double t = cell_t && cell_t[c] > hmet_missing_limit ? cell_t[c] : station_t;
            ground[c] = t + kelvin_offset;
        }
        s.et_ground_temperature_set = 1;
    }

    // Scalars of the hour.
    const cell_weather station = {w.hmet_pressure * 0.1, w.hmet_air_temperature + kelvin_offset,
                                  w.hmet_wind_speed, w.hmet_relative_humidity / 100.0, w.hmet_cloud_cover / 10.0,
                                  w.hmet_global_radiation};
    const int j = et_day_of_year(s.year, s.month, s.day);
    const int hour = std::clamp(s.hour, 0, 23);
    const double month_factor = s.seasonal_rs ? seasonal_resistance_factor(s.month, s.latitude) : 1.0;
    const double hour_factor = canopy_resistance_hour_factor[static_cast<std::size_t>(hour)];
    const sun_position sun = sun_at(s.latitude * et_pi / 180.0, j, hour);

    const bool penman = s.et_calc_penman != 0;
    const bool snow = s.snow_present != 0 && s.snow_swe.size() >= n;
    const bool reduce = s.area_reduction_given != 0 && s.area_reduction.size() >= n;
    const bool orog = w.hmet_orog_gages_given && !gridded && w.hmet_cell_air_temperature.size() >= n;
    const bool have_depth = s.overland_depth.size() >= n;
    const bool have_slopes = s.slope_x.size() >= n && s.slope_y.size() >= n;

    first_failure cloud_clamped, not_converged, not_finite;

    // Each cell solves its own energy balance and writes only its own values.
    const int threads = n >= min_parallel_solve_cells ? energy_balance_threads() : 1;
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int c = 1; c <= n; ++c) {
        cell_weather x = station;
        if (orog) x.temperature = w.hmet_cell_air_temperature[c] + kelvin_offset;
        if (gridded) {
            // Gridded weather: the cell's radiation grid is its incoming global
            // radiation, entering the same net radiation as a station's value
            // (sunshine warms the ground in both).
            const auto value = [&grid_mean, c](const vec1& grid, std::size_t q) {
                return grid[c] > hmet_missing_limit ? grid[c] : grid_mean[q];
            };
            x = {value(w.hmet_cell_pressure, 0) * 0.1, value(w.hmet_cell_air_temperature, 3) + kelvin_offset,
                 value(w.hmet_cell_wind_speed, 5), value(w.hmet_cell_relative_humidity, 2) / 100.0,
                 value(w.hmet_cell_cloud_cover, 1) / 10.0, value(w.hmet_cell_global_radiation, 4)};
        }
        if (x.cloud > 1.0) {
            x.cloud = 1.0;
            cloud_clamped.note(c);
        }
        const double wind = std::max(x.wind, calm_wind_speed);

        // Albedo: open water over the vegetation, snow over it wins.
        const double hv = penman ? s.vheight[c] : min_vegetation_height;
        double albedo = s.albedo[c];
        if (have_depth && hv <= s.overland_depth[c]) albedo = 0.08;
        if (snow && hv <= s.snow_swe[c]) albedo = 0.5;

        double transmission = 1.0;
        if (penman && s.tcoeff[c] != 0) transmission = s.tcoeff[c];
        const double sx = have_slopes ? s.slope_x[c] : 0.0;
        const double sy = have_slopes ? s.slope_y[c] : 0.0;
        const double rns = net_shortwave(sun, sx, sy, x.global, x.cloud, transmission, albedo);

        const energy_balance_input in = {x.pressure, x.temperature, x.humidity, wind, x.cloud, rns};
        energy_balance_result eb = solve_ground_temperature(in, s.ground_temperature[c]);
        if (!eb.converged) not_converged.note(c);
        if (!std::isfinite(eb.ground_temperature)) {
            // A diverged iteration would carry a non-number into every later
            // hour: start the next hour from the air temperature, no evaporation.
            not_finite.note(c);
            eb = solve_ground_temperature(in, x.temperature);
            if (!std::isfinite(eb.ground_temperature)) {
                eb.ground_temperature = x.temperature;
                eb.evaporation = 0;
                eb.sensible_heat = 0;
                eb.radiation_term = -rns / 1000.0;
                eb.residual = 0;
            }
        }
        s.ground_temperature[c] = eb.ground_temperature;
        s.surface_energy_residual[c] = eb.residual;

        double pet = 0, aet = 0;  // m/s
        if (!penman) {
            pet = aet = eb.evaporation / water_density;
        } else {
            const double delta = saturation_vapour_slope(x.temperature);
            const double gamma = psychrometric_constant(x.pressure);
            const double available = -eb.radiation_term - eb.sensible_heat / 3.0;
            const double to_rate = 1.0 / (latent_heat * water_density);
            if (x.wind <= calm_wind_speed) {
                const double ra = std::numeric_limits<double>::infinity();
                pet = aet = penman_monteith_flux(available, 0.0, delta, gamma, eb.density, ra, 0.0) * to_rate;
            } else {
                if (s.vheight[c] < min_vegetation_height) s.vheight[c] = min_vegetation_height;
                const double ra = aerodynamic_resistance(s.vheight[c], x.wind);
                const double deficit = saturation_vapour_pressure(eb.ground_temperature) - eb.vapour_pressure;
                pet = penman_monteith_flux(available, deficit, delta, gamma, eb.density, ra, 0.0) * to_rate;
                const double rs = hour_factor * s.canopy[c] * month_factor;
                aet = penman_monteith_flux(available, deficit, delta, gamma, eb.density, ra, rs) * to_rate;
            }
        }
        if (reduce) aet *= s.area_reduction[c];
        s.pet_rate[c] = std::max(pet, 0.0) * 100.0;
        s.aet_rate[c] = std::max(aet, 0.0) * 100.0;
    }

    if (grid_gap.failed()) raise_error(238, {}, {}, grid_gap.item());
    if (cloud_clamped.failed()) raise_error(235, {}, {}, cloud_clamped.item());
    if (not_converged.failed()) raise_error(236, {}, {}, not_converged.item());
    if (not_finite.failed()) raise_error(237, {}, {}, not_finite.item());
    return air_temperature;
}

}  // namespace zavro
