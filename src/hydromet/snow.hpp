// Snow accumulation and melt of every cell: the precipitation of the last six
// hours, melt by the temperature index, the energy balance or the hybrid of
// both, the pack's heat deficit and liquid water, and the release of melt to
// the overland depth, directly or delayed through the cell's `Melt_Vol` row.
//
// Units: `snow_swe` and the overland depth in m; the NWSRFS bookkeeping
// (heat deficit, liquid and ice water, precipitation history) in mm;
// temperatures in deg C; rates in mm/h.
#pragma once

#include <array>

#include "core/base/one_based.hpp"

namespace zavro {

// The weather of the snow step, set by the caller from the current hourly
// record. A per-cell array that is not null takes the place of its scalar.
struct snow_weather {
    double air_temperature = 0;             // deg C
    double wind_speed = 0;                  // m/s
    double relative_humidity = 0;           // percent
    double pressure = 0;                    // mbar
    int month = 1, day = 1;                 // date of the current hourly record
    const vec1* cell_air_temperature = nullptr;
    const vec1* cell_wind_speed = nullptr;
    const vec1* cell_relative_humidity = nullptr;
    const vec1* cell_pressure = nullptr;
};

// The snow state of a run (per cell 1..num_cells, made by `make_snow_cells`)
// and the switches of the step.
struct snow_cells {
    vec1 nwsrfs_ati;                        // antecedent temperature index, deg C
    vec1 nwsrfs_heat_deficit;               // mm
    vec1 snow_liquid_water;                 // liquid water held by the pack, mm
    vec1 snow_ice_water;                    // ice of the pack, mm
    std::array<vec1, 6> snow_precip_history;  // precipitation of the last six hours, newest [0], mm
    vec1 snow_precip_hour_sum;              // precipitation of the hour so far, mm
    vec1 snow_hour_time;                    // hours of the current hour so far
    vec1 snow_precip_total;                 // precipitation of the completed hours, mm
    ivec1 snow_step_counter;                // rainy steps of the hour with a single precipitation record
    vec1 snowmelt_volume;                   // melt released to the surface, m3 (constituent transport)
    int melt_month_offset = 285;            // day offset of the last valid month (January)

    // Set by the caller before each call.
    snow_weather weather;
    int hourly_call = 0;                    // 1 on the call of the hourly step
    int rainfall_active = 0;                // rain is falling in this step
    int single_precip_record = 0;           // the precipitation table holds one record

    // Totals of the run, m3: melt that left the snow water equivalent, and
    // melt released to the overland depth (directly or from the lag table).
    double melt_out_of_swe = 0;
    double melt_to_surface = 0;
};

// Water equivalent that is no snow: m, or mm in the bookkeeping.
inline constexpr double no_snow = 1e-16;

// Cell i's value of a weather quantity: from `cells` when the weather is
// gridded, else the station's `scalar`.
inline double snow_weather_value(const vec1* cells, double scalar, int i) { return cells ? (*cells)[i] : scalar; }

// Moves cell i's precipitation history one hour back and puts `newest` first.
inline void shift_snow_history(std::array<vec1, 6>& h, int i, double newest) {
    for (int k = 5; k >= 1; --k) h[k][i] = h[k - 1][i];
    h[0][i] = newest;
}

// Allocates the per-cell snow state for `num_cells` cells, zeroed.
void make_snow_cells(snow_cells& snow, int num_cells);

// Day count of the seasonal melt factor for `month` and `day` (0 on 21 March);
// false for a month outside 1..12.
bool snow_melt_day(int month, int day, int& n);

// Seasonal melt factor for day count n over dtp hours, mm/degC per step.
double seasonal_melt_factor(double mf_max, double mf_min, int n, double dtp);

// Energy reaching the pack (the driver's Q): temperature T (deg C), relative
// humidity RH (percent), pressure p (mbar), wind u (m/s), rain heat Hr and the
// longwave offset.
double snow_energy_flux(double T, double RH, double p, double u, double Hr, double longwave_offset);

// Rain-on-snow melt over the hour, mm: T (deg C), the hour's precipitation h0
// (mm) and the fraction of the cell `fr_use`.
double rain_on_snow_melt(double T, double h0, double fr_use);

// The pack's heat deficit and liquid water after the hour's liquid input I
// (mm) and refreezing heat F plus negative melt NM (mm); returns the melt
// outflow, mm. swe_mm is the pack's water equivalent.
double snow_liquid_water_balance(double swe_mm, double I, double F_plus_NM, double plwhc, double& heat_deficit,
                                 double& liquid, double& ice);

// Spreads one hour's melt (m) over slots 1..n of a cell's lag row (slots
// 0..lag_steps). Shapes: 1 decreasing, 3 increasing, 4 uniform, other
// symmetric.
void distribute_melt_lag(double* melt_vol, int shape, double melt, double swe, int lag_steps, double depth,
                         double permeability, double porosity);

}  // namespace zavro
