// Snow accumulation and melt of every cell (see snow.hpp).
#include "hydromet/snow.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/cell_chunks.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "hydromet/snow_pack.hpp"
#include "overland/dike_low_spots.hpp"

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

namespace {

// The melt of `volume` m3 released on cell i brings each constituent's mass at
// its concentration in the snow, the concentration of the precipitation that
// made the pack (g/m3): into the cell's overland water and into the pool of
// precipitation mass that the overland transport books, as the rain's mass is.
void melt_carries_constituents(const snow_step_cells& in, int i, double volume) {
    for (int c = 1; c <= in.constituent_rows; ++c) {
        double* mass = in.constituent_mass->row(c);
        double* pool = in.ov_precip_mass->row(c);
        if (mass == nullptr || pool == nullptr) continue;
        const double m = volume * (*in.precip_conc)[c];  // g
        mass[i] += m;
        pool[i] += m;
        double* conc = in.constituent_conc->row(c);
        if (conc != nullptr && in.overland_depth[i] > 1e-16) conc[i] = mass[i] / (in.overland_depth[i] * in.area);
    }
}

}  // namespace

namespace {

// One step of cell i's pack.
void snow_cell_step(const snow_step_cells& in, snow_cells& sn, int i, snow_cell_totals& totals) {
    const double dt = in.dt;
    const double seconds = in.seconds;
    const double area = in.area;
    const bool eb = in.eb, ti = in.ti, snap = in.snap, routed = in.routed, hourly = in.hourly;
    const int lag = in.lag;
    const int day_n = in.day_n;
    const snow_weather& w = sn.weather;
    matrix1& sn_stat = *in.sn_stat;

    if (snap) sn_stat[i][snowpack_value::swe] = in.snow_swe[i] * 100.0;

    // Release of routed melt.
    int held = 0;
    if (routed) {
        double* mv = (*in.melt_vol)[i];
        if (eb || dt < 0.99) {
            const double r = std::min(dt, 1.0) * mv[0];
            in.overland_depth[i] += r;
            totals.to_surface += r * area;
            mv[0] -= r;
        } else {
            in.overland_depth[i] += mv[0];
            totals.to_surface += mv[0] * area;
            for (int l = 0; l < lag; ++l) mv[l] = mv[l + 1];
            mv[lag] = 0;
        }
        for (int l = 0; l <= lag && !held; ++l) held = mv[l] > no_snow;
    }

    const double T = snow_weather_value(w.cell_air_temperature, w.air_temperature, i);
    const double u = snow_weather_value(w.cell_wind_speed, w.wind_speed, i);
    const double RH = snow_weather_value(w.cell_relative_humidity, w.relative_humidity, i);
    const double p = snow_weather_value(w.cell_pressure, w.pressure, i);
    const double rate = in.rate[i];
    const double scf = (in.scf != nullptr && in.scf[i] > 0) ? in.scf[i] : 1.0;
    const double P = rate / scf;

    // Precipitation history of the last six hours.
    bool complete = false;
    double dtp = dt;
    int rain_on_snow = 0;
    auto& h = sn.snow_precip_history;
    if (!eb) {
        double& hour_sum = sn.snow_precip_hour_sum[i];
        double& hour_time = sn.snow_hour_time[i];
        if (hourly) {
            if (hour_time <= 0.1 || !(hour_sum > 0 || h[0][i] > 0)) {
                shift_snow_history(h, i, P * dt);
            } else {
                hour_sum = 0;
                shift_snow_history(h, i, 0.0);
            }
            hour_time = 0;
            hour_sum = 0;
            dtp = 1;
            complete = true;
            sn.snow_step_counter[i] = 0;
        } else {
            if (sn.rainfall_active) {
                if (hour_time <= 0) hour_sum = 0;
                hour_sum += P * dt;
                if (sn.single_precip_record) sn.snow_step_counter[i] += 1;
            } else {
                hour_sum = 0;
                sn.snow_step_counter[i] = 0;
            }
            hour_time += dt;
            if (hour_time >= 0.99) {
                if (hour_time > 1.01) totals.overshoot = 1;
                const double h0 = std::fabs(P - hour_sum) > 1e-4 ? P : hour_sum;
                shift_snow_history(h, i, h0);
                hour_time = 0;
                hour_sum = 0;
                dtp = 1;
                complete = true;
                double mean = 0;
                for (int k = 0; k < 6; ++k) mean += h[k][i];
                rain_on_snow = (mean / 6.0 > 1.5 && h[0][i] > 0.25) ? 1 : 0;
            }
        }
        if (complete) sn.snow_precip_total[i] += h[0][i];
    }

    // Melt.
    double m = 0;  // melt outflow of the step, m
    double& swe = in.snow_swe[i];
    if (swe > no_snow) {
        const double Hr = sn.rainfall_active ? rate / 10.0 * T : 0.0;
        if (eb) {
            const double Q = snow_energy_flux(T, RH, p, u, Hr, in.balance_offset);
            m = Q / in.melt_divisor * seconds / 360000.0;
        } else if (complete) {
            const double mf_max = in.mf_max == nullptr ? 1.2 : in.mf_max[i];
            const double mf_min = in.mf_min == nullptr ? 0.0 : in.mf_min[i];
            const double tipm = in.tipm == nullptr ? 0.2 : in.tipm[i];
            const double nmf = in.nmf == nullptr ? 0.0 : in.nmf[i];
            const double fr = in.fr_use == nullptr ? 0.0 : in.fr_use[i];
            const double plwhc = in.plwhc == nullptr ? 0.05 : in.plwhc[i];
            const double MF = seasonal_melt_factor(mf_max, mf_min, day_n, dtp);
            const double h0 = h[0][i];
            double& ati = sn.nwsrfs_ati[i];
            double melt = 0, R = 0, NM = 0;
            const double ratio = ti && mf_max != 0 ? MF / mf_max : 1.0;
            if (T <= no_snow) {
                double next = (T - ati) * (1.0 - std::pow(1.0 - tipm, dtp / 6.0)) + ati;
                if (h0 > 1.5 * dt && T <= 0) next = T;
                NM = std::max(0.0, dt / 6.0 * nmf * ratio * (std::min(ati, 0.0) - T));
                ati = std::min(next, 0.0);
            } else if (ti) {
                if (rain_on_snow)
                    R = rain_on_snow_melt(T, h0, fr);
                else
                    melt = T * MF * dt / dtp + h0 * 0.0125 * fr * T;
            }
            if (!ti) {
                const double Q = snow_energy_flux(T, RH, p, u, 0.0, in.balance_offset);
                double melt_eb = Q / in.melt_divisor * dtp * 3600.0 / 360000.0;
                if (rain_on_snow && T > 0) {
                    const double r = rain_on_snow_melt(T, h0, 1.0);
                    if (r > 0) melt_eb += r / 1000.0;
                }
                melt = std::max(melt_eb, 0.0) * 1000.0;
            }
            const double F = (h0 > 0 && T <= 0) ? h0 * std::min(T, 0.0) / -40.0 : 0.0;
            const double I = ti ? (T > 0 ? fr * h0 : 0.0) + melt + R : melt;
            const double E = snow_liquid_water_balance(swe * 1000.0, I, F + NM, plwhc, sn.nwsrfs_heat_deficit[i],
                                                       sn.snow_liquid_water[i], sn.snow_ice_water[i]);
            m = E / 1000.0;
        }
    }

    // The hybrid pack, once per hour.
    if (snap && (complete || eb)) {
        if (swe <= 0) sn_stat[i][snowpack_value::restore_mark] = 0;
        int err = 0;
        hybrid_snowpack_step(P / 10.0 * std::max(dtp, 0.0), T, u, sn_stat[i], (*in.wave)[i], in.snow_interval_s, err);
        totals.pack_error = std::max(totals.pack_error, err);
    }

    // Removal from the snow water equivalent and release.
    if (T >= 0 && m > no_snow) {
        swe -= m;
        if (swe < 0) {
            m += swe;
            swe = 0;
        }
        totals.out_of_swe += m * area;
        // The liquid water a pack holds is part of its water equivalent:
        // a pack that is gone has released it with the melt above.
        if (swe <= no_snow) sn.snow_liquid_water[i] = 0;
        if (m > no_snow) {
            double released = 0;
            if (eb) {
                released = m;
                in.overland_depth[i] += m;
                totals.to_surface += m * area;
            } else if (complete) {
                if (!routed) {
                    // Without routing the melt reaches the surface now: the
                    // pack's own outflow with the hybrid pack, else the melt.
                    released = snap ? sn_stat[i][snowpack_value::outflow] / 100.0 : m;
                    in.overland_depth[i] += released;
                    totals.to_surface += released * area;
                } else {
                    const int shape = in.shape;
                    if (snap)
                        distribute_melt_lag((*in.melt_vol)[i], shape, m, swe, lag,
                                            sn_stat[i][snowpack_value::depth] / 100.0,
                                            sn_stat[i][snowpack_value::permeability] / 100.0,
                                            sn_stat[i][snowpack_value::porosity]);
                    else
                        distribute_melt_lag((*in.melt_vol)[i], shape, m, swe, lag, swe / 0.1, 19.98, 0.67);
                    released = m;
                }
            }
            if (in.con && !sn.snowmelt_volume.empty()) {
                sn.snowmelt_volume[i] += released * area;
                melt_carries_constituents(in, i, released * area);
            }
        }
    }
    if (routed && !held)
        for (int l = 0; l <= lag && !held; ++l) held = (*in.melt_vol)[i][l] > no_snow;
    if (swe <= 0) sn.snow_ice_water[i] = 0;
    if (swe > no_snow || held) totals.present = 1;
}

bool passed_over(const snow_step_cells& in, int i) {
    if (in.boundary_type != nullptr && is_head_boundary_type(in.boundary_type[i])) return true;
    if (in.oland_lake_new != nullptr && in.oland_lake_new[i] >= 1) return true;
    return in.lake_mask != nullptr && in.lake_mask[i] >= 1;
}

}  // namespace

void snow_chunk_step(const snow_step_cells& in, snow_cells& sn, int first, int last, snow_cell_totals& totals) {
    for (int i = first; i <= last; ++i) {
        if (passed_over(in, i)) continue;
        snow_cell_step(in, sn, i, totals);
    }
}

}  // namespace zavro
