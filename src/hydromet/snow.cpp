// Snow accumulation and melt of every cell (see snow.hpp).
#include "hydromet/snow.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/cell_chunks.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "hydromet/snow_pack.hpp"

namespace zavro {

namespace {

constexpr double kelvin = 273.15;
constexpr double pi = 3.14159265;

}  // namespace

void make_snow_cells(snow_cells& snow, int num_cells) {
    alloc_double_vector(snow.nwsrfs_ati, num_cells, "nwsrfs_ati");
    alloc_double_vector(snow.nwsrfs_heat_deficit, num_cells, "nwsrfs_heat_deficit");
    alloc_double_vector(snow.snow_liquid_water, num_cells, "snow_liquid_water");
    alloc_double_vector(snow.snow_ice_water, num_cells, "snow_ice_water");
    for (vec1& h : snow.snow_precip_history) alloc_double_vector(h, num_cells, "snow_precip_history");
    alloc_double_vector(snow.snow_precip_hour_sum, num_cells, "snow_precip_hour_sum");
    alloc_double_vector(snow.snow_hour_time, num_cells, "snow_hour_time");
    alloc_double_vector(snow.snow_precip_total, num_cells, "snow_precip_total");
    alloc_int_vector(snow.snow_step_counter, num_cells, "snow_step_counter");
    alloc_double_vector(snow.snowmelt_volume, num_cells, "snowmelt_volume");
    snow.melt_month_offset = 285;
    snow.melt_out_of_swe = 0;
    snow.melt_to_surface = 0;
}

bool snow_melt_day(int month, int day, int& n) {
    static constexpr int offset[13] = {0, 285, 316, 344, 10, 40, 71, 101, 132, 163, 193, 224, 254};
    if (month < 1 || month > 12) return false;
    n = (month == 3 && day >= 21) ? day - 21 : day + offset[month];
    return true;
}

double seasonal_melt_factor(double mf_max, double mf_min, int n, double dtp) {
    return ((mf_max - mf_min) * (0.5 * std::sin(2.0 * n * pi / 366.0) + 0.5) + mf_min) * dtp / 6.0;
}

double snow_energy_flux(double T, double RH, double p, double u, double Hr, double longwave_offset) {
    const double f = u * 0.0002 / 1000.0 * 3600.0;
    const double es = 2.749e8 * std::exp(-4278.6 / (T + 242.8));
    const double t4 = std::pow(T + kelvin, 4);
    return t4 * 4.956e-9 - longwave_offset + (RH / 100.0 * es - 6.11) * f * 600.0 + p * 0.00061 * 600.0 * f * T + Hr;
}

double rain_on_snow_melt(double T, double h0, double fr_use) {
    return (std::pow(T + kelvin, 4) - std::pow(kelvin, 4)) * 6.12e-10 + h0 * 0.0125 * fr_use * T;
}

double snow_liquid_water_balance(double swe_mm, double I, double F_plus_NM, double plwhc, double& D, double& liquid,
                                 double& ice) {
    if (ice <= no_snow) ice = (1.0 - plwhc) * swe_mm;
    if (swe_mm <= 0) ice = 0;
    ice = std::min(ice, (1.0 - plwhc) * swe_mm);
    const double W = plwhc * ice;
    D = std::max(0.0, D + F_plus_NM);
    if (swe_mm <= no_snow) D = 0;
    double E = I + liquid - W - D - D * plwhc;
    if (E < 0) {
        if (I + liquid - D <= 0) {
            D -= I;
            ice += I;
        } else {
            liquid = I + liquid - D;
            ice += D;
            D = 0;
        }
        E = 0;
    } else {
        liquid = W;
        ice += D;
        D = 0;
    }
    ice = std::max(0.0, ice - E - liquid);
    return E;
}

void distribute_melt_lag(double* mv, int shape, double melt, double swe, int lag_steps, double depth,
                         double permeability, double porosity) {
    if (lag_steps < 1) return;
    double v = std::cbrt(permeability) * 3.0 / (porosity - 0.05) * std::pow(std::max(melt, 0.0), 2.0 / 3.0);
    if (v < 0) v = 0.001;
    // A tiny melt travels so slowly that its step count passes any int: the
    // count is bounded by the table before it becomes an integer.
    double t = v > 0 ? depth / v : HUGE_VAL;
    if (!(t >= 0)) t = 0;
    const double t_bounded = std::min(t, static_cast<double>(lag_steps));
    const int n = std::min(lag_steps, static_cast<int>(t_bounded) + 1);
    double S = melt;
    if (t <= lag_steps) {
        S += mv[n];
        mv[n] = 0;
    }
    // Every shape adds to the slots: they may still hold melt of earlier hours.
    double given = 0;
    const double n2 = static_cast<double>(n) * n;
    for (int l = 1; l < n; ++l) {
        double share;
        switch (shape) {
        case 1:
            share = (n - l + 1) * 2.0 * S / n2;
            break;
        case 3:
            share = l * 2.0 * S / n2;
            break;
        case 4:
            share = S / n;
            break;
        default:
            share = (l <= n / 2.0 ? l : n - l) * 4.0 * S / n2;
            break;
        }
        share = std::min(share, std::max(S - given, 0.0));
        mv[l] += share;
        given += share;
    }
    mv[n] += std::max(S - given, 0.0);
    if (swe <= 1e-5) {
        for (int l = 1; l <= lag_steps; ++l) {
            mv[0] += mv[l];
            mv[l] = 0;
        }
    }
}

}  // namespace zavro
