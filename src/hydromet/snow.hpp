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

#include "core/base/checked_containers.hpp"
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

// What one cell's snow step reads and changes besides the cell's
// `snow_cells` state, made by the caller once per step: the step's switches
// and parameters and the run's per-cell arrays (a null array: the run keeps
// none, and the default stands).
struct snow_step_cells {
    double seconds = 0;                     // length of the step, s
    double dt = 0;                          // hours of the step
    double area = 0;                        // cell area, m2
    bool eb = false;                        // energy-balance melt
    bool ti = false;                        // temperature-index melt (else the hourly energy balance)
    bool snap = false;                      // the hybrid pack runs (its state rows exist)
    bool routed = false;                    // melt is delayed through the lag rows
    bool hourly = false;                    // the hourly call of a step of an hour or more
    bool con = false;                       // the overland water carries constituents
    int lag = 0;                            // last slot of a lag row
    int shape = 0;                          // lag shape (see `distribute_melt_lag`)
    int day_n = 0;                          // day count of the seasonal melt factor
    double balance_offset = 0;              // longwave offset of the energy flux
    double melt_divisor = 0;                // energy-balance melt divisor
    int snow_interval_s = 0;                // s per interval of the hybrid pack
    const double* rate = nullptr;           // precipitation reaching the pack, mm/h
    const double* scf = nullptr;            // snowfall correction factor
    const double* mf_max = nullptr;         // largest melt factor of the year, mm/degC/6 h
    const double* mf_min = nullptr;         // smallest melt factor of the year, mm/degC/6 h
    const double* tipm = nullptr;           // antecedent temperature index parameter
    const double* nmf = nullptr;            // negative melt factor
    const double* fr_use = nullptr;         // fraction of the cell where the melt factors apply
    const double* plwhc = nullptr;          // liquid water holding capacity, fraction of the ice
    double* snow_swe = nullptr;             // snow water equivalent, m; changed
    double* overland_depth = nullptr;       // m; the released melt is added
    // The run's tables, never null (used only where their switch is on).
    matrix1* sn_stat = nullptr;             // the hybrid pack's state rows (with `snap`)
    cube1* wave = nullptr;                  // the hybrid pack's wave rows (with `snap`)
    matrix1* melt_vol = nullptr;            // lag rows of the routed melt, m (with `routed`)
    // Constituents the melt brings (with `con`): rows 1..constituent_rows.
    int constituent_rows = 0;
    const checked_array<double>* precip_conc = nullptr;  // concentration in the precipitation, g/m3
    array2d<double>* constituent_mass = nullptr;         // mass in the overland water, g
    array2d<double>* ov_precip_mass = nullptr;           // precipitation mass not yet transported, g
    array2d<double>* constituent_conc = nullptr;         // concentration in the overland water, g/m3
    // The cells the step passes over (null: none of the kind): under an
    // overland or a channel lake, or held by a head boundary.
    const int* oland_lake_new = nullptr;    // overland lake of the cell, 0 none
    const int* lake_mask = nullptr;         // channel lake of the cell, 0 none
    const int* boundary_type = nullptr;     // overland boundary type of the cell
};

// What the cells of a chunk gave: the melt that left the water equivalent
// and the melt released to the surface (m3, added cell by cell in cell
// order), and the flags: snow or held melt remains, an hour overshot, the
// hybrid pack failed a check.
struct snow_cell_totals {
    double out_of_swe = 0;
    double to_surface = 0;
    int present = 0, overshoot = 0, pack_error = 0;
};

// One step of the packs of cells first..last in order (one chunk of the
// caller's), each by the cell's law: the precipitation history, the melt,
// the hybrid pack, and the release of melt to the surface or the lag row.
// The cells under a lake or held by a head boundary are passed over.
void snow_chunk_step(const snow_step_cells& in, snow_cells& sn, int first, int last, snow_cell_totals& totals);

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
