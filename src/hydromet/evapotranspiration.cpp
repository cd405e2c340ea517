// Hourly evapotranspiration of long-term runs.
#include "hydromet/evapotranspiration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "hydromet/hmet_record.hpp"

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

void evapotranspiration_cell(const et_step_cells& in, int c, first_failure& cloud_clamped,
                             first_failure& not_converged, first_failure& not_finite) {
    const bool penman = in.penman;
    et_cell_weather x = in.station;
    if (in.orog) x.temperature = in.cell_air_temperature[c] + kelvin_offset;
    if (in.gridded) {
        // Gridded weather: the cell's radiation grid is its incoming global
        // radiation, entering the same net radiation as a station's value
        // (sunshine warms the ground in both).
        const auto value = [&in, c](std::size_t q) {
            const double* grid = in.grid[q];
            return grid[c] > hmet_missing_limit ? grid[c] : in.grid_mean[q];
        };
        x = {value(0) * 0.1, value(3) + kelvin_offset, value(5), value(2) / 100.0, value(1) / 10.0, value(4)};
    }
    if (x.cloud > 1.0) {
        x.cloud = 1.0;
        cloud_clamped.note(c);
    }
    const double wind = std::max(x.wind, calm_wind_speed);

    // Albedo: open water over the vegetation, snow over it wins.
    const double hv = penman ? in.vheight[c] : min_vegetation_height;
    double albedo = in.albedo[c];
    if (in.have_depth && hv <= in.overland_depth[c]) albedo = 0.08;
    if (in.snow && hv <= in.snow_swe[c]) albedo = 0.5;

    double transmission = 1.0;
    if (penman && in.tcoeff[c] != 0) transmission = in.tcoeff[c];
    const double sx = in.have_slopes ? in.slope_x[c] : 0.0;
    const double sy = in.have_slopes ? in.slope_y[c] : 0.0;
    const double rns = net_shortwave(in.sun, sx, sy, x.global, x.cloud, transmission, albedo);

    const energy_balance_input eb_in = {x.pressure, x.temperature, x.humidity, wind, x.cloud, rns};
    energy_balance_result eb = solve_ground_temperature(eb_in, in.ground_temperature[c]);
    if (!eb.converged) not_converged.note(c);
    if (!std::isfinite(eb.ground_temperature)) {
        // A diverged iteration would carry a non-number into every later
        // hour: start the next hour from the air temperature, no evaporation.
        not_finite.note(c);
        eb = solve_ground_temperature(eb_in, x.temperature);
        if (!std::isfinite(eb.ground_temperature)) {
            eb.ground_temperature = x.temperature;
            eb.evaporation = 0;
            eb.sensible_heat = 0;
            eb.radiation_term = -rns / 1000.0;
            eb.residual = 0;
        }
    }
    in.ground_temperature[c] = eb.ground_temperature;
    in.surface_energy_residual[c] = eb.residual;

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
            if (in.vheight[c] < min_vegetation_height) in.vheight[c] = min_vegetation_height;
            const double ra = aerodynamic_resistance(in.vheight[c], x.wind);
            const double deficit = saturation_vapour_pressure(eb.ground_temperature) - eb.vapour_pressure;
            pet = penman_monteith_flux(available, deficit, delta, gamma, eb.density, ra, 0.0) * to_rate;
            const double rs = in.hour_factor * in.canopy[c] * in.month_factor;
            aet = penman_monteith_flux(available, deficit, delta, gamma, eb.density, ra, rs) * to_rate;
        }
    }
    if (in.reduce) aet *= in.area_reduction[c];
    in.pet_rate[c] = std::max(pet, 0.0) * 100.0;
    in.aet_rate[c] = std::max(aet, 0.0) * 100.0;
}

}  // namespace zavro
