// The hybrid snowpack of one cell (see snow_pack.hpp for units and the wave law).
#include "hydromet/snow_pack.hpp"

#include <algorithm>
#include <cmath>

namespace zavro {

namespace {

constexpr double fresh_grain = 5e-5;          // grain size of new snow, m
constexpr double latent_heat_cm = 3330464.0;  // heat that melts 1 cm of water equivalent over 1 m2, J
// The same over 1 cm2 (J): the unit of the cold content rho (g/cm3) x zf (cm)
// x c_ice / 2 (J/g/K) x Tm, against which liquid input refreezes.
constexpr double latent_heat_cm_per_cm2 = latent_heat_cm / 1e4;
constexpr double swi_min = 0.005, swi_max = 0.1, swi_new = 0.07;
constexpr double max_density = 0.55;

double clamp_swi(double swi) { return std::clamp(swi, swi_min, swi_max); }

double truncate_rate(double r) {
    r = std::trunc(r / 1e-10) * 1e-10;
    return std::min(r, 0.0);
}

// F of the drainage law of wave k: (z / a)^(n/(n-1)).
double drainage_scale(const snowpack_column& c, int k) {
    const double n = c.exponent;
    if (c.flux_coef <= 0) return 0;
    return std::pow(c.wave[k][wave_value::creation_depth] / c.flux_coef, n / (n - 1.0));
}

// Water drained by wave k between the times since creation tau1 and tau2.
double drained_between(const snowpack_column& c, int k, double tau1, double tau2) {
    const double n = c.exponent;
    const double e = 1.0 / (1.0 - n);
    return drainage_scale(c, k) * (1.0 - n) * (std::pow(tau2, e) - std::pow(tau1, e));
}

double arrival_of(const snowpack_column& c, int k) {
    return c.wave[k][wave_value::travel_time] - c.wave[k][wave_value::minus_creation_time];
}

double end_of(const snowpack_column& c, int k) {
    const double e = c.wave[k][wave_value::end_time];
    return e < 0 ? HUGE_VAL : e - c.wave[k][wave_value::minus_creation_time];
}

void load(snowpack_column& c, const double* s) {
    using namespace snowpack_value;
    c.prev_depth = s[prev_depth];
    c.depth = s[depth];
    c.density = s[density];
    c.wetted_depth = s[wetted_depth];
    c.prev_wetted_depth = s[prev_wetted_depth];
    c.dry_grain = s[dry_grain];
    c.wet_grain = s[wet_grain];
    c.elapsed = s[elapsed];
    c.cold_mean_temp = s[cold_mean_temp];
    c.porosity = s[porosity];
    c.swi = s[swi];
    c.swe = s[swe];
    c.rain_store = s[rain_store];
    c.cold_steps = static_cast<int>(s[cold_steps]);
    c.wave_count = static_cast<int>(s[wave_count]);
    c.exponent = s[exponent] > 1.0 ? s[exponent] : 3.0;
    c.freeze_depth = s[freeze_depth];
    c.retained = s[retained];
    c.outflow = s[outflow];
    c.permeability = s[permeability];
}

void save(const snowpack_column& c, double* s) {
    using namespace snowpack_value;
    s[prev_depth] = c.prev_depth;
    s[depth] = c.depth;
    s[density] = c.density;
    s[wetted_depth] = c.wetted_depth;
    s[prev_wetted_depth] = c.prev_wetted_depth;
    s[dry_grain] = c.dry_grain;
    s[wet_grain] = c.wet_grain;
    s[elapsed] = c.elapsed;
    s[cold_mean_temp] = c.cold_mean_temp;
    s[porosity] = (c.porosity > 0 && c.porosity <= 1) ? c.porosity : 0.67;
    s[swi] = c.swi;
    s[swe] = c.swe;
    s[rain_store] = c.rain_store;
    s[cold_steps] = c.cold_steps;
    s[wave_count] = c.wave_count;
    s[exponent] = c.exponent;
    s[freeze_depth] = c.freeze_depth;
    s[retained] = c.retained;
    s[outflow] = c.outflow;
    s[permeability] = c.permeability;
    s[restore_mark] = 1;
}

void end_cold_spell(snowpack_column& c) {
    c.freeze_depth = 0;
    c.cold_steps = 0;
    c.cold_mean_temp = 0;
}

}  // namespace

void hybrid_snowpack_step(double P, double T, double u, double* stat, double* const* wave, double dt,
                          int& error_code) {
    snowpack_column c;
    c.dt = dt;
    c.wave = wave;
    if (stat[snowpack_value::restore_mark] != 0) {
        load(c, stat);
    } else {
        // A fresh pack: the snow water equivalent written by the driver, no
        // waves, the cold spell starting at the air temperature.
        c.swe = stat[snowpack_value::swe];
        c.depth = 0;
        c.cold_mean_temp = T;
        c.exponent = stat[snowpack_value::exponent] > 1.0 ? stat[snowpack_value::exponent] : 3.0;
        const double p = stat[snowpack_value::porosity];
        c.porosity = (p > 0 && p <= 1) ? p : 0.67;
        c.swi = swi_new;
        c.wave_count = 0;
        c.elapsed = 0;
    }
    c.swe = stat[snowpack_value::swe];
    c.elapsed += c.dt;
    snow_grain_permeability(c);
    snow_surface_input(c, P, T, u);
    snow_wave_propagate(c);
    if (c.depth < 0.1) {
        c.depth = 0;
        c.density = 0;
    }
    save(c, stat);
    if (c.error_code) error_code = 1;
}

void snow_grain_permeability(snowpack_column& c) {
    double& rho = c.density;
    if (rho == 0) rho = 0.3;
    const double H = c.depth, W = c.wetted_depth, W0 = c.prev_wetted_depth, H0 = c.prev_depth;
    double& gd = c.dry_grain;
    double& gw = c.wet_grain;
    if (W >= H) {
        if (W > W0 && W > 0) gw = ((W - W0) * gd + W0 * gw) / W;
        gd = fresh_grain;
    } else if (W > W0) {
        gw = ((W - W0) * gd + W0 * gw) / W;
        if (H > H0) gd = ((H0 - W) * gd + (H - H0) * fresh_grain) / (H - W);
    } else if (W < W0) {
        if (H > H0)
            gd = ((H0 - W0) * gd + (H - H0) * fresh_grain + (W0 - W) * gw) / (H - W);
        else
            gd = ((W0 - W) * gw + (H - W0) * gd) / (H - W);
    } else if (H > H0) {
        gd = ((H0 - W) * gd + (H - H0) * fresh_grain) / (H - W);
    }
    c.prev_depth = H;
    c.prev_wetted_depth = W;
    const double theta = c.swi / rho * 100.0;
    gd += 1.25e-11 * c.dt;
    gw += (theta > 0 ? 1.25e-11 + 4.22e-13 * theta * theta * theta : 1.25e-11) * c.dt;
    c.permeability = 7.8 * rho > 50 ? 0.077 : 0.077 * 0.2 * 0.2 * std::exp(-7.8 * rho);
    const double n = c.exponent;
    c.flux_coef = c.permeability > 0
                      ? n * std::pow(54700.0, 1.0 / n) * std::pow(c.permeability, 1.0 / n) / c.porosity
                      : 0.0;
}

void snow_surface_input(snowpack_column& c, double P, double T, double u) {
    const double C = (u == 10000) ? 10.0 * T : (6.0 * u + 1.8) * T;
    snowpack_compaction(c, 0, 0, T);
    double M = c.depth > 0 ? c.dt * C / latent_heat_cm : 0.0;
    if (T >= 0) {
        M += (T / 80.0 + 1.0) * P;
        snowpack_compaction(c, 2, P, T);
    } else {
        snowpack_compaction(c, 1, P, T);
    }
    double L = std::max(M, 0.0);
    snow_cold_content(c, T, L);
    snow_liquid_retention(c, 1, 0, T, P, L);
    if (L > 1e-4) {
        if (c.wave_count >= snowpack_wave_slots) {
            // Every slot holds a wave: the input joins the newest one.
            const int k = c.wave_count;
            c.wave[k][wave_value::water] += L;
            c.wave[k][wave_value::travel_time] = snow_wave_arrival_time(c, k);
        } else {
            const int k = ++c.wave_count;
            c.wave[k][wave_value::minus_creation_time] = -c.elapsed;
            c.wave[k][wave_value::creation_depth] = c.depth;
            c.wave[k][wave_value::water] = L;
            c.wave[k][wave_value::end_time] = -1;
            c.wave[k][wave_value::travel_time] = snow_wave_arrival_time(c, k);
        }
        if (c.wave_count >= 2) snow_wave_merge_check(c);
    } else if (L > 0 && c.wave_count >= 2) {
        c.wave[c.wave_count - 1][wave_value::water] += L;
    }
}

void snowpack_compaction(snowpack_column& c, int type, double P, double T) {
    double& H = c.depth;
    double& S = c.swe;
    double& rho = c.density;
    switch (type) {
    case 0: {
        // A pack without depth has nothing to compact (and no density to form).
        if (H <= 0) break;
        double c3 = 1.0;
        if (rho > 0.1) {
            const double x = -46.0 * (rho - 0.1);
            c3 = std::fabs(x) > 50 ? 1.0 : std::exp(x);
        }
        const double c4 = std::min(1.0 + c.wetted_depth / H, 2.0);
        const double e1 = -0.04 * T;
        const double R1 = std::fabs(e1) >= 50 ? 0.0 : truncate_rate(-2.778e-6 * c3 * c4 * std::exp(e1));
        const double e2 = 0.08 * T + 23.0 * rho;
        const double R2 = std::fabs(e2) >= 50 ? 0.0 : truncate_rate(-(0.5 * rho * H * 981.0) / (9e6 * std::exp(e2)));
        const double H_before = H;
        H = H * (1.0 + (R1 + R2) * c.dt);
        rho = S * (1.0 - c.swi) / H_before;
        if (rho > max_density) {
            rho = max_density;
            c.swi = swi_new;
            S = max_density * H / 0.93;
        }
        c.porosity = (1.0 - rho) * (1.0 - c.swi);
        break;
    }
    case 1:
        if (P <= 0) break;
        rho = (H * rho + P) / (P / 0.08 + H);
        c.porosity = (1.0 - c.swi) * (1.0 - rho);
        H += 12.5 * P;
        S += P;
        break;
    case 2:
        c.rain_store = P;
        break;
    case 3:
        if (c.rain_store >= P) {
            c.rain_store -= P;
        } else {
            S -= P - c.rain_store;
            c.rain_store = 0;
            if (S < 0) {
                H = 0;
                S = 0;
                rho = 0;
            }
        }
        break;
    default:
        c.error_code = 1;
    }
    if (H < 0) {
        H = 0;
        S = 0;
    }
}

void snow_cold_content(snowpack_column& c, double T, double& L) {
    const double rho = c.density;
    const double k = rho <= 0 ? 0.0045
                              : ((1.105e-6 * (1000 * rho) * (1000 * rho) + 7.775e-5 * 1000 * rho) * 2.267 + 0.023) * 0.01;
    if (L > 0) {
        if (c.wetted_depth < c.depth) {
            if (c.cold_steps > 0 || c.cold_mean_temp > 0) {
                // Both in J/cm2: the input's latent heat and the cold content.
                const double heat = L * latent_heat_cm_per_cm2;
                const double cold = rho * 1.0405 * c.freeze_depth * c.cold_mean_temp;
                if (cold > heat && rho > 0 && c.freeze_depth > 0) {
                    c.cold_mean_temp = (cold - heat) * 0.9611 / (rho * c.freeze_depth);
                    L = 0;
                    return;
                }
                if (heat > 0) L *= 1.0 - std::max(cold, 0.0) / heat;
                end_cold_spell(c);
            }
            const double capacity = (c.depth - c.wetted_depth) * c.swi;
            if (L < capacity) {
                snow_liquid_retention(c, 2, L);
                L = 0;
            } else {
                snow_liquid_retention(c, 2, capacity);
                L -= capacity;
                end_cold_spell(c);
            }
        } else {
            c.wetted_depth = c.depth;
            end_cold_spell(c);
        }
        return;
    }
    if (T >= 0) return;
    c.cold_mean_temp = (c.cold_steps * c.cold_mean_temp - T) / (c.cold_steps + 1);
    c.cold_steps += 1;
    const double zf_old = c.freeze_depth;
    c.freeze_depth = std::sqrt(2.0 * k * c.cold_mean_temp * c.dt * c.cold_steps / (c.swi * 333.05));
    if (c.freeze_depth > zf_old) snow_liquid_retention(c, 3, c.freeze_depth - zf_old);
    if (c.freeze_depth >= c.depth) {
        c.wave_count = 0;
        return;
    }
    for (int w = c.wave_count; w >= 1; --w) {
        const double tau = c.elapsed + c.wave[w][wave_value::minus_creation_time];
        const double x = c.wave[w][wave_value::water];
        const double front = snow_wave_front_depth(c, x, tau);
        if (front <= c.freeze_depth) {
            snow_wave_remove(c, w);
            continue;
        }
        // The share of the wave's water above the freezing front is frozen:
        // the wave ends once it has drained the rest.
        const double frozen = x * c.freeze_depth / front;
        const double F = drainage_scale(c, w);
        const double n = c.exponent;
        if (F > 0 && frozen > 0) {
            c.wave[w][wave_value::end_time] = std::pow(frozen / (F * (n - 1.0)), 1.0 - n);
            if (c.wave[w][wave_value::travel_time] > c.wave[w][wave_value::end_time]) snow_wave_remove(c, w);
        }
        break;
    }
}

void snow_liquid_retention(snowpack_column& c, int type, double x, double T, double P, double L) {
    double& H = c.depth;
    double& W = c.wetted_depth;
    double& R = c.retained;
    switch (type) {
    case 1: {
        if (H <= 0) {
            c.swi = swi_new;
            W = 0;
            R = 0;
            break;
        }
        const double f = std::min(c.freeze_depth / H, 1.0);
        const double Pw = T >= 0 ? P : 0.0;
        c.swi = clamp_swi(c.swi - c.dt * (T * 1.388888888888889e-9 + Pw * 1.1111111111111112e-5 +
                                          f * 4.166666666666666e-8 + L * 4.1666666666666667e-7));
        if (H > c.prev_depth && c.elapsed > 1.5 * c.dt)
            c.swi = clamp_swi(((H - c.prev_depth) * swi_new + c.prev_depth * c.swi) / H);
        W = std::max(0.0, std::min(H, R / c.swi));
        if (R / c.swi > H) R = c.swi * H;
        c.prev_depth = H;
        break;
    }
    case 2:
        R += x;
        W = std::max(0.0, std::min(H, R / c.swi));
        break;
    case 3: {
        const double W_old = W;
        W = std::min(std::max(0.0, W - x), std::max(0.0, H - c.freeze_depth));
        R = std::max(0.0, R - (W_old - W) * c.swi);
        break;
    }
    default:
        c.error_code = 1;
    }
}

double snow_wave_front_depth(const snowpack_column& c, double x, double tau) {
    const double n = c.exponent;
    if (x <= 0 || tau <= 0 || c.flux_coef <= 0) return 0;
    return c.flux_coef * std::pow(x / (n - 1.0), (n - 1.0) / n) * std::pow(tau, 1.0 / n);
}

double snow_wave_arrival_time(const snowpack_column& c, int k) {
    const double z = c.wave[k][wave_value::creation_depth];
    const double x = c.wave[k][wave_value::water];
    const double n = c.exponent;
    if (z <= 0 || x <= 0 || c.flux_coef <= 0) return 0;
    return std::pow(z / c.flux_coef, n) * std::pow((n - 1.0) / x, n - 1.0);
}

void snow_wave_merge_check(snowpack_column& c) {
    while (c.wave_count >= 2 && arrival_of(c, c.wave_count - 1) > arrival_of(c, c.wave_count))
        snow_wave_merge(c, c.wave_count - 1, 1, c.elapsed);
}

double snow_wave_remaining(const snowpack_column& c, int k, double now) {
    const double n = c.exponent;
    const double F = drainage_scale(c, k);
    const double tau = now + c.wave[k][wave_value::minus_creation_time];
    if (F <= 0 || now <= arrival_of(c, k) || tau <= 0) return c.wave[k][wave_value::water];
    double left = F * (n - 1.0) * std::pow(tau, 1.0 / (1.0 - n));
    const double end = c.wave[k][wave_value::end_time];
    if (end > 0) left -= F * (n - 1.0) * std::pow(end, 1.0 / (1.0 - n));
    return std::max(left, 0.0);
}

void snow_wave_merge(snowpack_column& c, int k, int type, double now) {
    double* A = c.wave[k];
    const double* B = c.wave[k + 1];
    const double n = c.exponent;
    if (type == 1) {
        double water = A[wave_value::water] + B[wave_value::water];
        if (A[wave_value::end_time] >= 0 && c.flux_coef > 0 && A[wave_value::end_time] > 0) {
            const double Dr = std::pow(A[wave_value::end_time], 1.0 / (1.0 - n)) * (n - 1.0) *
                              std::pow(A[wave_value::creation_depth] / c.flux_coef, n / (n - 1.0));
            water = std::max(0.0, water - Dr);
        }
        A[wave_value::minus_creation_time] = B[wave_value::minus_creation_time];
        A[wave_value::creation_depth] = B[wave_value::creation_depth];
        A[wave_value::water] = water;
        A[wave_value::end_time] = B[wave_value::end_time];
        snow_wave_remove(c, k + 1);
        A[wave_value::travel_time] = snow_wave_arrival_time(c, k);
    } else {
        const double water = snow_wave_remaining(c, k, now) + B[wave_value::water];
        A[wave_value::minus_creation_time] = B[wave_value::minus_creation_time];
        A[wave_value::creation_depth] = B[wave_value::creation_depth];
        A[wave_value::end_time] = B[wave_value::end_time];
        A[wave_value::water] = water;
        A[wave_value::travel_time] = now + A[wave_value::minus_creation_time];
        snow_wave_remove(c, k + 1);
        // The merged wave drains by the law of one wave from the newer wave's
        // depth; B's own timing would leave it B's water alone to drain, and
        // what A still held would never leave the base. Date it instead to the
        // age at which that law holds all of its water now; a frozen share of
        // B stays behind as before.
        const double F = drainage_scale(c, k);
        if (F > 0 && water > 0) {
            const double frozen = A[wave_value::end_time] > 0
                                      ? F * (n - 1.0) * std::pow(A[wave_value::end_time], 1.0 / (1.0 - n))
                                      : 0.0;
            const double age = std::pow(water / (F * (n - 1.0)), 1.0 - n);
            A[wave_value::minus_creation_time] = age - now;
            A[wave_value::travel_time] = age;
            if (frozen > 0) A[wave_value::end_time] = std::pow(frozen / (F * (n - 1.0)), 1.0 - n);
        }
    }
}

void snow_wave_remove(snowpack_column& c, int k) {
    for (int w = k; w < c.wave_count; ++w)
        for (int v = 1; v <= 5; ++v) c.wave[w][v] = c.wave[w + 1][v];
    if (c.wave_count >= 1) {
        for (int v = 1; v <= 5; ++v) c.wave[c.wave_count][v] = 0;
        c.wave_count -= 1;
    }
}

void snow_wave_propagate(snowpack_column& c) {
    double Q = 0;
    const double t = c.elapsed, t_end = c.elapsed + c.dt;
    if (c.depth <= 0 || c.wave_count == 0) {
        for (int k = 1; k <= c.wave_count; ++k) Q += snow_wave_remaining(c, k, t);
        while (c.wave_count > 0) snow_wave_remove(c, c.wave_count);
    } else {
        while (c.wave_count > 0) {
            const double arrival = arrival_of(c, 1);
            if (arrival >= t_end) break;
            if (c.wave[1][wave_value::creation_depth] <= 0 || drainage_scale(c, 1) <= 0) {
                Q += c.wave[1][wave_value::water];
                snow_wave_remove(c, 1);
                continue;
            }
            const double start = std::max(t, arrival);
            const double own_end = end_of(c, 1);
            const double next = c.wave_count >= 2 ? arrival_of(c, 2) : HUGE_VAL;
            const double stop = std::min({t_end, own_end, next});
            const double v1 = c.wave[1][wave_value::minus_creation_time];
            if (stop > start && start + v1 > 0) Q += drained_between(c, 1, start + v1, stop + v1);
            if (stop == own_end) {
                snow_wave_remove(c, 1);
            } else if (stop == next) {
                snow_wave_merge(c, 1, 2, next);
            } else {
                break;
            }
        }
    }
    if (Q > 0) snowpack_compaction(c, 3, Q, 0);
    c.outflow = Q;
}

}  // namespace zavro
