// One snow step over the cells of a run (see hydromet/snow.hpp): the pack's
// water, heat and melt, and the melt's release to the surface.
#include <algorithm>
#include <cmath>

#include "core/base/cell_chunks.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/snow.hpp"
#include "hydromet/snow_pack.hpp"
#include "simulation/hydromet_step.hpp"
#include "simulation/passed_cells.hpp"

namespace zavro {

namespace {

// The melt of `volume` m3 released on cell i brings each constituent's mass at
// its concentration in the snow, the concentration of the precipitation that
// made the pack (g/m3): into the cell's overland water and into the pool of
// precipitation mass that the overland transport books, as the rain's mass is.
void melt_carries_constituents(run_state& s, int i, double volume) {
    const double area = s.gridsize * s.gridsize;
    const int rows = std::min(s.num_constituents, s.precip_conc.count);
    for (int c = 1; c <= rows; ++c) {
        double* mass = s.constituent_mass.row(c);
        double* pool = s.ov_precip_mass.row(c);
        if (mass == nullptr || pool == nullptr) continue;
        const double m = volume * s.precip_conc[c];  // g
        mass[i] += m;
        pool[i] += m;
        double* conc = s.constituent_conc.row(c);
        if (conc != nullptr && s.overland_depth[i] > 1e-16) conc[i] = mass[i] / (s.overland_depth[i] * area);
    }
}

}  // namespace

int snow_accumulation_melt(run_state& s, double seconds) {
    snow_cells& sn = s.snow;
    const int num = s.num_cells;
    if (num <= 0 || s.snow_swe.empty() || sn.nwsrfs_ati.empty()) return 0;

    const double dt = seconds / 3600.0;  // hours of this step
    const bool eb = s.eb_snow != 0;
    const bool ti = s.nwsrfs_snow != 0;
    const bool snap = s.snap_retention != 0 && !s.sn_stat.empty() && !s.wave.empty();
    const bool routed = s.vorls_waves > 0 && !s.Melt_Vol.empty();
    const int lag = s.melt_history_length;
    const bool hourly = sn.hourly_call != 0 && dt >= 0.99;
    const bool use_ri = s.interception_coeff_given && !s.ri_eff.empty();
    const snow_weather& w = sn.weather;
    const bool con = s.ov_con_trans != 0;
    const double area = s.gridsize * s.gridsize;

    // The melt-factor day count is the same for every cell.
    int day_n = 0;
    if (!eb) {
        if (snow_melt_day(w.month, w.day, day_n)) {
            sn.melt_month_offset = day_n - w.day;
        } else {
            raise_error(245, {}, {}, w.month);
            day_n = w.day + sn.melt_month_offset;
        }
    }

    // Totals by fixed chunks of cells, added in chunk order: the same bits at
    // any thread count.
    std::array<double, cell_chunk_count> chunk_out{}, chunk_surface{};
    int present = 0, overshoot = 0, pack_error = 0;
#pragma omp parallel for schedule(static) reduction(max : present, overshoot, pack_error) if (num >= min_parallel_cells)
    for (int c = 0; c < cell_chunk_count; ++c) {
        const cell_chunk chunk = chunk_of_cells(num, c);
        double out_of_swe = 0, to_surface = 0;
        for (int i = chunk.first; i <= chunk.last; ++i) {
            if (head_boundary_cell(s, i) || in_lake_cell(s, i)) continue;

            if (snap) s.sn_stat[i][snowpack_value::swe] = s.snow_swe[i] * 100.0;

            // Release of routed melt.
            int held = 0;
            if (routed) {
                double* mv = s.Melt_Vol[i];
                if (eb || dt < 0.99) {
                    const double r = std::min(dt, 1.0) * mv[0];
                    s.overland_depth[i] += r;
                    to_surface += r * area;
                    mv[0] -= r;
                } else {
                    s.overland_depth[i] += mv[0];
                    to_surface += mv[0] * area;
                    for (int l = 0; l < lag; ++l) mv[l] = mv[l + 1];
                    mv[lag] = 0;
                }
                for (int l = 0; l <= lag && !held; ++l) held = mv[l] > no_snow;
            }

            const double T = snow_weather_value(w.cell_air_temperature, w.air_temperature, i);
            const double u = snow_weather_value(w.cell_wind_speed, w.wind_speed, i);
            const double RH = snow_weather_value(w.cell_relative_humidity, w.relative_humidity, i);
            const double p = snow_weather_value(w.cell_pressure, w.pressure, i);
            const double rate = use_ri ? s.ri_eff[i] : s.rain_rate[i];
            const double scf = (!s.SCF.empty() && s.SCF[i] > 0) ? s.SCF[i] : 1.0;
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
                        if (hour_time > 1.01) overshoot = 1;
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
            double& swe = s.snow_swe[i];
            if (swe > no_snow) {
                const double Hr = sn.rainfall_active ? rate / 10.0 * T : 0.0;
                if (eb) {
                    const double Q = snow_energy_flux(T, RH, p, u, Hr, s.snow_balance_offset);
                    m = Q / s.snow_melt_divisor * seconds / 360000.0;
                } else if (complete) {
                    const double mf_max = s.MF_Max.empty() ? 1.2 : s.MF_Max[i];
                    const double mf_min = s.MF_Min.empty() ? 0.0 : s.MF_Min[i];
                    const double tipm = s.TIPM.empty() ? 0.2 : s.TIPM[i];
                    const double nmf = s.NMF.empty() ? 0.0 : s.NMF[i];
                    const double fr = s.fr_use.empty() ? 0.0 : s.fr_use[i];
                    const double plwhc = s.PLWHC.empty() ? 0.05 : s.PLWHC[i];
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
                        const double Q = snow_energy_flux(T, RH, p, u, 0.0, s.snow_balance_offset);
                        double melt_eb = Q / s.snow_melt_divisor * dtp * 3600.0 / 360000.0;
                        if (rain_on_snow && T > 0) {
                            const double r = rain_on_snow_melt(T, h0, 1.0);
                            if (r > 0) melt_eb += r / 1000.0;
                        }
                        melt = std::max(melt_eb, 0.0) * 1000.0;
                    }
                    const double F = (h0 > 0 && T <= 0) ? h0 * std::min(T, 0.0) / -40.0 : 0.0;
                    const double I = ti ? (T > 0 ? fr * h0 : 0.0) + melt + R : melt;
                    const double E =
                        snow_liquid_water_balance(swe * 1000.0, I, F + NM, plwhc, sn.nwsrfs_heat_deficit[i],
                                                  sn.snow_liquid_water[i], sn.snow_ice_water[i]);
                    m = E / 1000.0;
                }
            }

            // The hybrid pack, once per hour.
            if (snap && (complete || eb)) {
                if (swe <= 0) s.sn_stat[i][snowpack_value::restore_mark] = 0;
                int err = 0;
                hybrid_snowpack_step(P / 10.0 * std::max(dtp, 0.0), T, u, s.sn_stat[i], s.wave[i], s.snow_interval_s,
                                     err);
                pack_error = std::max(pack_error, err);
            }

            // Removal from the snow water equivalent and release.
            if (T >= 0 && m > no_snow) {
                swe -= m;
                if (swe < 0) {
                    m += swe;
                    swe = 0;
                }
                out_of_swe += m * area;
                // The liquid water a pack holds is part of its water equivalent:
                // a pack that is gone has released it with the melt above.
                if (swe <= no_snow) sn.snow_liquid_water[i] = 0;
                if (m > no_snow) {
                    double released = 0;
                    if (eb) {
                        released = m;
                        s.overland_depth[i] += m;
                        to_surface += m * area;
                    } else if (complete) {
                        if (!routed) {
                            // Without routing the melt reaches the surface now: the
                            // pack's own outflow with the hybrid pack, else the melt.
                            released = snap ? s.sn_stat[i][snowpack_value::outflow] / 100.0 : m;
                            s.overland_depth[i] += released;
                            to_surface += released * area;
                        } else {
                            const int shape = s.vorls_waves;
                            if (snap)
                                distribute_melt_lag(s.Melt_Vol[i], shape, m, swe, lag,
                                                    s.sn_stat[i][snowpack_value::depth] / 100.0,
                                                    s.sn_stat[i][snowpack_value::permeability] / 100.0,
                                                    s.sn_stat[i][snowpack_value::porosity]);
                            else
                                distribute_melt_lag(s.Melt_Vol[i], shape, m, swe, lag, swe / 0.1, 19.98, 0.67);
                            released = m;
                        }
                    }
                    if (con && !sn.snowmelt_volume.empty()) {
                        sn.snowmelt_volume[i] += released * area;
                        melt_carries_constituents(s, i, released * area);
                    }
                }
            }
            if (routed && !held)
                for (int l = 0; l <= lag && !held; ++l) held = s.Melt_Vol[i][l] > no_snow;
            if (swe <= 0) sn.snow_ice_water[i] = 0;
            if (swe > no_snow || held) present = 1;
        }
        chunk_out[c] = out_of_swe;
        chunk_surface[c] = to_surface;
    }
    for (int c = 0; c < cell_chunk_count; ++c) {
        sn.melt_out_of_swe += chunk_out[c];
        sn.melt_to_surface += chunk_surface[c];
    }
    if (overshoot) raise_error(246);
    if (pack_error) print_out("error_code = 1\n");
    return present;
}

}  // namespace zavro
