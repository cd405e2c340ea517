// Hourly evapotranspiration of long-term runs: a surface energy balance solved
// for the ground temperature of every cell, then the potential and actual
// rates, by the bare-soil evaporation of the balance itself or by
// Penman-Monteith with an hourly (and optionally seasonal) canopy resistance.
//
// The kernels below are plain functions of their arguments so that each can
// be checked against its textbook form; the run's hourly step strings them
// together over its cells.
//
// Units: temperatures in K unless the name says deg C, pressures in kPa,
// fluxes in kW/m2, radiation in W/m2, resistances in s/m, rates in cm/s.
#pragma once

#include <array>

namespace zavro {

class first_failure;

// ---- constants of the energy balance (the same in every run) ---------------
inline constexpr double et_pi = 3.141592653589793;
inline constexpr double solar_constant = 1353.0;        // W/m2
inline constexpr double stefan_boltzmann = 5.67e-8;     // W/m2/K4
inline constexpr double air_specific_heat = 1.013;      // kJ/kg/K
inline constexpr double latent_heat = 2500.36;          // kJ/kg
inline constexpr double vapour_gas_constant = 461.0;    // J/kg/K
inline constexpr double water_density = 1000.0;         // kg/m3
inline constexpr double bulk_transfer_coefficient = 0.0025;
inline constexpr double kelvin_offset = 273.15;
inline constexpr double calm_wind_speed = 1e-4;         // m/s: at or below it the air is taken as still
inline constexpr double min_vegetation_height = 0.001;  // m
inline constexpr int ground_temperature_max_iterations = 1000;
inline constexpr double ground_temperature_tolerance = 0.001;  // K

// Canopy-resistance factor by clock hour 0..23 (1 at noon).
inline constexpr std::array<double, 24> canopy_resistance_hour_factor = {
    4.023803564, 3.837220945, 3.588557905, 3.210454452, 2.430375714, 1.617231413, 1.196049428, 1.066950368,
    1.014336754, 0.995198325, 0.976059896, 0.976059896, 1.0,         1.052613613, 1.167444189, 1.354095078,
    1.636506383, 2.043283344, 2.660309947, 3.215256127, 3.507134242, 3.688915186, 3.818082516, 3.923343877};

// ---- air and vapour ----------------------------------------------------------
// Saturation vapour pressure over water at `t` (K), kPa (Tetens form).
double saturation_vapour_pressure(double t);
// Slope of the saturation curve at `t` (K), kPa/K.
double saturation_vapour_slope(double t);
// Psychrometric constant at pressure `p` (kPa), kPa/K: cp p / (0.622 lambda).
double psychrometric_constant(double p);
// Density of moist air at pressure `p` (kPa) and temperature `t` (K), kg/m3.
double air_density(double p, double t);
// Specific humidity of air holding vapour at `e` (kPa) under pressure `p` (kPa), kg/kg.
double specific_humidity(double e, double p);

// ---- sun -----------------------------------------------------------------------
// Day of the year of a calendar date (February taken with 28 days, plus one
// day from March on in a year divisible by 4).
int et_day_of_year(int year, int month, int day);
// Month factor of the canopy resistance with seasonal resistances (1..12).
double seasonal_resistance_factor(int month, double latitude_deg);
// Solar declination of day `j`, radians.
double solar_declination(int j);
// Hour angle of clock hour `hour` (0..23, no longitude correction), radians; noon is 2 pi.
double solar_hour_angle(int hour);
// Earth-sun distance factor of day `j` (mean 1).
double earth_sun_factor(int j);

// The sun in one hour, the same over the watershed.
struct sun_position {
    double sin_altitude = 0;   // sine of the solar altitude
    double altitude_deg = 0;   // solar altitude, degrees (<= 0: night)
    double azimuth = 0;        // solar azimuth, radians
    double air_mass = 0;       // optical air mass (day only)
    double turbidity = 0;      // beam extinction exponent per air mass (day only)
    double distance_factor = 0;  // earth-sun factor
};
sun_position sun_at(double latitude_rad, int day_of_year, int hour);

// Radiation on a horizontal surface at the top of the atmosphere, W/m2 (0 at night).
double extraterrestrial_radiation(const sun_position& sun);

// Net short-wave radiation absorbed by a cell, W/m2. The slopes are the
// cell's overland slopes (falling east and falling south positive); cloud in
// fractions 0..1; `global` the measured global radiation on the horizontal.
double net_shortwave(const sun_position& sun, double slope_x, double slope_y, double global, double cloud,
                     double transmission, double albedo);

// ---- the surface energy balance of one cell ------------------------------------
struct energy_balance_input {
    double pressure = 0;         // kPa
    double air_temperature = 0;  // K
    double humidity = 0;         // relative humidity, fraction
    double wind = 0;             // m/s, already raised to `calm_wind_speed`
    double cloud = 0;            // fraction 0..1
    double net_shortwave = 0;    // W/m2
};

struct energy_balance_result {
    double ground_temperature = 0;  // K
    double evaporation = 0;         // bare-soil evaporation, kg/m2/s
    double sensible_heat = 0;       // H, kW/m2
    double radiation_term = 0;      // D: minus the net radiation, kW/m2
    double residual = 0;            // -lambda E - H - D of the last step, kW/m2
    double vapour_pressure = 0;     // of the air, kPa
    double density = 0;             // of the air, kg/m3
    bool converged = false;
};

// Newton iteration on the ground temperature from `start` (K).
energy_balance_result solve_ground_temperature(const energy_balance_input& in, double start);

// ---- Penman-Monteith ------------------------------------------------------------
// Aerodynamic resistance over vegetation `height` m tall in wind `wind` m/s, s/m.
double aerodynamic_resistance(double height, double wind);
// Latent heat flux, kW/m2: (delta A + rho cp (es - ea) / ra) / (delta + gamma (1 + rs / ra)),
// with A = net radiation - ground heat (kW/m2). `ra` infinite gives the
// radiation-only form.
double penman_monteith_flux(double available_energy, double vapour_deficit, double delta, double gamma,
                            double density, double ra, double rs);

// ---- one cell's hour ---------------------------------------------------------------
// The hour's weather of one cell.
struct et_cell_weather {
    double pressure;     // kPa
    double temperature;  // K
    double wind;         // m/s as given
    double humidity;     // fraction
    double cloud;        // fraction
    double global;       // W/m2
};

// What one cell's hourly evapotranspiration reads and writes, made by the
// caller once per hour: the hour's values and switches and the run's
// per-cell arrays (1-based by cell; an array a switch leaves unused may be
// null).
struct et_step_cells {
    et_cell_weather station{};        // the station's weather of the hour
    bool gridded = false;             // gridded weather: each cell's grids, else their means
    bool orog = false;                // the station's weather with each cell's orographic temperature
    bool penman = false;              // Penman-Monteith (else the balance's own evaporation)
    bool snow = false;                // snow lies: it sets the albedo where it covers the vegetation
    bool reduce = false;              // the actual rate is reduced by the cell's area factor
    bool have_depth = false;          // open water sets the albedo where it covers the vegetation
    bool have_slopes = false;         // the cells' slopes tilt the short-wave radiation
    // Gridded weather in the order pressure, cloud cover, relative
    // humidity, air temperature, global radiation, wind speed (the units of
    // the weather record), and the mean that stands in for a missing value.
    std::array<const double*, 6> grid{};
    std::array<double, 6> grid_mean{};
    const double* cell_air_temperature = nullptr;  // orographic temperature, deg C
    sun_position sun;
    double hour_factor = 1;           // canopy resistance factor of the hour
    double month_factor = 1;          // canopy resistance factor of the month
    const double* overland_depth = nullptr;  // m
    const double* snow_swe = nullptr;        // m
    const double* slope_x = nullptr;
    const double* slope_y = nullptr;
    const double* area_reduction = nullptr;
    const double* tcoeff = nullptr;          // transmission coefficient (0: 1)
    const double* canopy = nullptr;          // canopy resistance, s/m
    const double* albedo = nullptr;
    double* vheight = nullptr;               // vegetation height, m; raised to the least height
    double* ground_temperature = nullptr;    // K; the start and the result of the balance
    double* surface_energy_residual = nullptr;  // kW/m2
    double* pet_rate = nullptr;              // cm/s
    double* aet_rate = nullptr;              // cm/s
};

// The energy balance and the rates of cell c in the hour. A clamped cloud
// cover, an iteration that did not converge and one that gave no number
// are noted by the cell (a diverged cell starts again from the air
// temperature, and without a number evaporates nothing).
void evapotranspiration_cell(const et_step_cells& in, int c, first_failure& cloud_clamped,
                             first_failure& not_converged, first_failure& not_finite);

}  // namespace zavro
