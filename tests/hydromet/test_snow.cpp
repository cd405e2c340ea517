// Snow accumulation and melt: the degree-day melt by hand, the energy terms of
// a rain-on-snow hour, the kinematic-wave closed forms of the layered pack,
// the melt lag table and the water balance of the pack over a season.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/snow.hpp"
#include "simulation/hydromet_step.hpp"
#include "hydromet/snow_pack.hpp"
#include "input/quality_steps.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/overland_constituent_sources.hpp"
#include "simulation/overland_constituent_steps.hpp"
#include "simulation/rain_to_surface.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

// A run of n cells of 10 m with snow arrays, no rain, and constant melt
// factors (MF_Max = MF_Min, so the season does not matter) unless changed.
struct snow_run {
    std::unique_ptr<run_state> owner = init_run_state();
    run_state& s = *owner;

    explicit snow_run(int n, double swe_m = 0.1) {
        error_state = error_record{};
        s.num_cells = n;
        s.gridsize = 10.0;
        s.long_term = 1;
        for (vec1* v : {&s.snow_swe, &s.overland_depth, &s.rain_rate, &s.SCF, &s.MF_Max, &s.MF_Min, &s.fr_use,
                        &s.TIPM, &s.NMF, &s.PLWHC})
            alloc_double_vector(*v, n, "test");
        alloc_double_matrix_named(n, s.melt_history_length + melt_history_extra_columns, s.Melt_Vol, "Melt_Vol");
        alloc_double_matrix_named(n, snowpack_state_values, s.sn_stat, "sn_stat");
        alloc_double_cube_named(n, snow_wave_count, snow_wave_values, s.wave, "wave");
        make_snow_cells(s.snow, n);
        for (int i = 1; i <= n; ++i) {
            s.snow_swe[i] = swe_m;
            s.SCF[i] = 1.0;
            s.MF_Max[i] = s.MF_Min[i] = 1.2;
            s.TIPM[i] = 0.2;
            s.PLWHC[i] = 0.0;
            s.sn_stat[i][snowpack_value::porosity] = 0.67;
            s.sn_stat[i][snowpack_value::exponent] = 3.0;
        }
        s.snow.weather.month = 4;
        s.snow.weather.day = 1;
    }
    int hour(double T) {
        s.snow.weather.air_temperature = T;
        s.snow.hourly_call = 1;
        return snow_accumulation_melt(s, 3600.0);
    }
    double lag_content(int i) const {
        double sum = 0;
        for (int l = 0; l <= s.melt_history_length; ++l) sum += s.Melt_Vol[i][l];
        return sum;
    }
};

TEST(snow_melt_factor, day_count_follows_the_season) {
    struct { int month, day, n; } cases[] = {{3, 21, 0}, {6, 21, 92}, {12, 21, 275}, {1, 1, 286}, {3, 20, 364}};
    for (const auto& c : cases) {
        int n = -1;
        ASSERT_TRUE(snow_melt_day(c.month, c.day, n));
        EXPECT_EQ(n, c.n) << c.month << "/" << c.day;
    }
    int n = 7;
    EXPECT_FALSE(snow_melt_day(13, 1, n));
    // Equinox: the mean factor; 21 June nearly MF_Max; 21 December nearly MF_Min (6-hour factors).
    EXPECT_NEAR(seasonal_melt_factor(1.8, 0.2, 0, 6), 1.0, 1e-12);
    EXPECT_NEAR(seasonal_melt_factor(1.8, 0.2, 92, 6), 1.8, 1e-3);
    EXPECT_NEAR(seasonal_melt_factor(1.8, 0.2, 275, 6), 0.2, 1e-3);
}

// Degree-day melt: melt = factor x (T - 0) x dt, with the hourly factor
// 1.2 / 6 mm/degC; no liquid-water capacity, so the melt leaves the pack at
// once. Without routing and without the layered pack it reaches the surface.
TEST(snow_temperature_index, degree_day_melt_limited_by_the_pack) {
    struct { double swe_m, T, melt_m; } cases[] = {
        {0.1, 5.0, 5.0 * 0.2 / 1000},     // 1 mm
        {0.1, 12.5, 12.5 * 0.2 / 1000},   // 2.5 mm
        {0.0005, 5.0, 0.0005},            // the pack holds only 0.5 mm
        {0.1, -3.0, 0.0},                 // no melt below 0
    };
    for (const auto& c : cases) {
        snow_run r(1, c.swe_m);
        r.s.nwsrfs_snow = 1;
        const int present = r.hour(c.T);
        EXPECT_NEAR(r.s.overland_depth[1], c.melt_m, 1e-15) << c.swe_m << " " << c.T;
        EXPECT_NEAR(r.s.snow_swe[1], c.swe_m - c.melt_m, 1e-15);
        EXPECT_EQ(present, r.s.snow_swe[1] > 1e-16 ? 1 : 0);
    }
}

// A rain-on-snow hour of the energy-balance model: T 2 degC, RH 80 %, 900 mbar,
// wind 3 m/s, rain 5 mm/h. Terms: longwave (T + 273.15)^4 4.956e-9 - 27,
// vapour (RH es / 100 - 6.11) f 600, sensible p 0.00061 600 f T, rain heat
// rate / 10 x T, with f = u 0.0002 / 1000 x 3600 and es = 2.749e8 exp(-4278.6 / (T + 242.8)).
TEST(snow_energy_balance, rain_on_snow_hour_melts_by_its_energy_terms) {
    const double T = 2, RH = 80, p = 900, u = 3, rate = 5;
    const double f = 3 * 0.0002 / 1000 * 3600;  // 0.00216
    const double es = 2.749e8 * std::exp(-4278.6 / 244.8);
    const double longwave = std::pow(275.15, 4) * 4.956e-9 - 27;
    const double vapour = (0.8 * es - 6.11) * f * 600;
    const double sensible = 900 * 0.00061 * 600 * f * 2;
    const double rain = 5.0 / 10 * 2;
    const double melt_m = (longwave + vapour + sensible + rain) / 80 * 3600 / 360000;
    ASSERT_GT(melt_m, 0);

    snow_run r(1);
    r.s.eb_snow = 1;
    r.s.rain_rate[1] = rate;
    r.s.snow.rainfall_active = 1;
    r.s.snow.weather = snow_weather{T, u, RH, p, 4, 1};
    snow_accumulation_melt(r.s, 3600.0);
    EXPECT_NEAR(r.s.overland_depth[1], melt_m, 1e-14);
    EXPECT_NEAR(r.s.snow_swe[1], 0.1 - melt_m, 1e-14);
}

// The temperature-index rain-on-snow hour: four 15-minute steps of 12 mm/h
// complete the hour with h0 = 12 mm (mean of six hours 2 > 1.5): melt
// R = ((T + 273.15)^4 - 273.15^4) 6.12e-10 + h0 0.0125 fr_use T, plus the rain fr_use h0.
TEST(snow_temperature_index, rain_on_snow_hour) {
    snow_run r(1);
    r.s.nwsrfs_snow = 1;
    r.s.fr_use[1] = 1.0;
    r.s.rain_rate[1] = 12.0;
    r.s.snow.rainfall_active = 1;
    r.s.snow.weather.air_temperature = 3.0;
    for (int k = 0; k < 4; ++k) snow_accumulation_melt(r.s, 900.0);
    const double R = (std::pow(276.15, 4) - std::pow(273.15, 4)) * 6.12e-10 + 12 * 0.0125 * 3;
    EXPECT_NEAR(r.s.snow.snow_precip_history[0][1], 12.0, 1e-12);
    EXPECT_NEAR(r.s.overland_depth[1], (12.0 + R) / 1000, 1e-12);
}

// A single wave in a pack of depth z with flux coefficient a and exponent n
// reaches the base after (z / a)^n ((n - 1) / x)^(n - 1) and then drains its
// water x by q ~ tau^(n/(1-n)): over a very long time the base gets all of x.
TEST(snow_pack_waves, single_wave_arrival_and_drainage_close) {
    cube1 wave;
    alloc_double_cube_named(1, snow_wave_count, snow_wave_values, wave, "wave");
    snowpack_column c;
    c.wave = wave[1];
    c.depth = 50.0;
    c.density = 0.3;
    c.porosity = 0.6;
    snow_grain_permeability(c);
    ASSERT_GT(c.flux_coef, 0);
    const double z = 50.0, x = 0.8, n = 3.0;
    c.wave_count = 1;
    c.wave[1][wave_value::minus_creation_time] = 0;
    c.wave[1][wave_value::creation_depth] = z;
    c.wave[1][wave_value::water] = x;
    c.wave[1][wave_value::end_time] = -1;
    const double closed = std::pow(z / c.flux_coef, n) * std::pow((n - 1) / x, n - 1);
    EXPECT_NEAR(snow_wave_arrival_time(c, 1), closed, 1e-9 * closed);
    // The front depth at that time is the full depth.
    EXPECT_NEAR(snow_wave_front_depth(c, x, closed), z, 1e-9 * z);
    c.wave[1][wave_value::travel_time] = closed;

    // One step across the arrival gives x - F (n - 1) tau^(1/(1-n)) at its end.
    c.elapsed = 0.5 * closed;
    c.dt = closed;
    snow_wave_propagate(c);
    const double F = std::pow(z / c.flux_coef, n / (n - 1));
    EXPECT_NEAR(c.outflow, x - F * (n - 1) * std::pow(1.5 * closed, 1 / (1 - n)), 1e-12);
    double total = c.outflow;
    c.elapsed += c.dt;
    c.dt = 1e9 * closed;
    snow_wave_propagate(c);
    total += c.outflow;
    EXPECT_NEAR(total, x, 1e-4 * x);
}

// Rain on a pack: a fresh pack starts with Swi 0.07 and no wave; 1e-4 cm or
// less makes no wave; a pack of zero depth compacts to nothing, without NaN;
// more inputs than slots join the newest wave and never pass the 51 slots.
TEST(snow_pack_waves, fresh_pack_small_inputs_zero_depth_and_full_slots) {
    double stat[snowpack_state_values + 1] = {};
    stat[snowpack_value::exponent] = 3.0;
    stat[snowpack_value::porosity] = 0.67;
    cube1 wave;
    alloc_double_cube_named(1, snow_wave_count, snow_wave_values, wave, "wave");
    int err = 0;
    hybrid_snowpack_step(2.0, -5.0, 2.0, stat, wave[1], 3600, err);  // snowfall, 2 cm water
    EXPECT_EQ(stat[snowpack_value::wave_count], 0);
    EXPECT_NEAR(stat[snowpack_value::swi], 0.07, 0.01);
    EXPECT_NEAR(stat[snowpack_value::depth], 25.0, 1e-9);
    EXPECT_EQ(stat[snowpack_value::restore_mark], 1);

    snowpack_column zero;
    zero.wave = wave[1];
    snowpack_compaction(zero, 0, 0, -2.0);
    EXPECT_EQ(zero.depth, 0);
    EXPECT_FALSE(std::isnan(zero.density));

    snowpack_column c;
    c.wave = wave[1];
    c.depth = 100.0;
    c.swe = 30.0;
    c.density = 0.3;
    c.swi = 0.07;
    c.wetted_depth = c.depth;  // wet to the base: every input passes on
    c.retained = 7.0;
    snow_grain_permeability(c);
    snow_surface_input(c, 1e-4 / 2, 0.0, 10000);  // melt heat 0 at 0 degC; 5e-5 cm of rain
    EXPECT_EQ(c.wave_count, 0);
    double given = 0;
    for (int k = 0; k < 60; ++k) {
        c.elapsed += 3600;
        c.wetted_depth = c.depth;
        snow_surface_input(c, 0.01, 0.0, 10000);
        given += 0.01;
        ASSERT_LE(c.wave_count, snowpack_wave_slots);
    }
    double held = 0;
    for (int k = 1; k <= c.wave_count; ++k) held += c.wave[k][wave_value::water];
    EXPECT_NEAR(held, given, 1e-12);
}

// The lag table: every shape conserves the melt and what the slots already
// held; a melt so small that its travel time passes any int still fits the table.
TEST(snow_melt_lag, shapes_conserve_water_and_tiny_melts_do_not_overflow) {
    const int lag = 20;
    for (int shape : {1, 2, 3, 4}) {
        std::vector<double> mv(lag + 2, 0.0);
        mv[1] = 0.002;
        mv[3] = 0.001;
        distribute_melt_lag(mv.data(), shape, 0.004, 0.5, lag, 0.5 / 0.1, 19.98, 0.67);
        EXPECT_NEAR(std::accumulate(mv.begin(), mv.end(), 0.0), 0.007, 1e-15) << "shape " << shape;
        for (double v : mv) EXPECT_GE(v, 0.0);
    }
    std::vector<double> mv(lag + 2, 0.0);
    distribute_melt_lag(mv.data(), 4, 1e-300, 0.5, lag, 5.0, 19.98, 0.67);
    EXPECT_NEAR(std::accumulate(mv.begin(), mv.end(), 0.0), 1e-300, 1e-310);
    // Once the snow is gone every routed slot is released at the next call.
    std::vector<double> gone(lag + 2, 0.0);
    gone[5] = 0.003;
    distribute_melt_lag(gone.data(), 4, 0.001, 0.0, lag, 0.01, 19.98, 0.67);
    EXPECT_NEAR(gone[0], 0.004, 1e-15);
}

// A melt season on three cells, with and without routing: the water the
// surface received plus the water waiting in the lag tables equals the snow
// water equivalent lost, to round-off; a second run in the same process gives
// the same numbers.
TEST(snow_temperature_index, season_closes_the_water_balance) {
    auto season = [](int vorls) {
        snow_run r(3, 0.05);
        r.s.nwsrfs_snow = 1;
        r.s.vorls_waves = vorls;
        r.s.MF_Max[2] = 2.0;
        r.s.snow_swe[3] = 0.002;
        for (int d = 0; d < 20; ++d)
            for (int h = 0; h < 24; ++h) r.hour(-5.0 + 12.0 * std::sin(h / 24.0 * 6.283) + d);
        std::vector<double> out;
        for (int i = 1; i <= 3; ++i) {
            const double initial = i == 3 ? 0.002 : 0.05;
            EXPECT_NEAR(r.s.overland_depth[i] + r.lag_content(i), initial - r.s.snow_swe[i], 1e-14) << i;
            out.push_back(r.s.overland_depth[i]);
            out.push_back(r.s.snow_swe[i]);
        }
        EXPECT_NEAR(r.s.snow.melt_to_surface + 100.0 * (r.lag_content(1) + r.lag_content(2) + r.lag_content(3)),
                    r.s.snow.melt_out_of_swe, 1e-12);
        return out;
    };
    for (int vorls : {0, 4}) {
        const std::vector<double> first = season(vorls);
        EXPECT_GT(first[0], 0.0);
        EXPECT_EQ(season(vorls), first);
    }
}

// A tracer of 10 g/m3 in the precipitation: snowfall takes its mass into the
// pack (the rain kernel leaves it off the surface), and every cubic metre of
// melt released brings 10 g into the cell's overland water and the pool of
// precipitation mass, with and without the lag table.
TEST(snow_constituents, melt_brings_the_mass_of_the_snow_to_the_surface) {
    constexpr double c_snow = 10.0;  // g/m3
    for (int vorls : {0, 4}) {
        snow_run r(2, 0.05);
        run_state& s = r.s;
        s.nwsrfs_snow = 1;
        s.vorls_waves = vorls;
        s.ov_con_trans = 1;
        alloc_constituent_arrays(s, 1, 2, 0);
        s.precip_conc.grow(1);
        s.precip_conc[1] = c_snow;
        s.constituent_type[1] = constituent_contaminant;
        s.overland_depth_prev = vec1::zeroed(2);

        // An hour of snowfall at -5 C: no mass on the surface.
        s.snow_temp_base = 0.0;
        s.air_temperature = -5.0;
        s.rain_rate[1] = s.rain_rate[2] = 2.0;  // mm/h
        constituent_precip_mass_ov(overland_constituent_view_of(s), 1, 3600.0, cell_air_temperatures(s));
        EXPECT_EQ(s.constituent_mass.row(1)[1], 0.0);
        EXPECT_EQ(s.ov_precip_mass.row(1)[2], 0.0);
        s.rain_rate[1] = s.rain_rate[2] = 0.0;

        for (int d = 0; d < 10; ++d)
            for (int h = 0; h < 24; ++h) r.hour(3.0 + 6.0 * std::sin(h / 24.0 * 6.283));
        for (int i = 1; i <= 2; ++i) {
            const double melt = s.snow.snowmelt_volume[i];  // m3 released (or queued) by the melt
            EXPECT_GT(melt, 0.0) << vorls;
            EXPECT_NEAR(s.constituent_mass.row(1)[i], c_snow * melt, 1e-9 * c_snow * melt) << vorls;
            EXPECT_EQ(s.ov_precip_mass.row(1)[i], s.constituent_mass.row(1)[i]) << vorls;
        }
        // Rain above the base temperature reaches the surface with its mass.
        s.air_temperature = 5.0;
        s.rain_rate[1] = 3.6;  // mm/h: 1 mm in 1000 s
        const double before = s.constituent_mass.row(1)[1];
        constituent_precip_mass_ov(overland_constituent_view_of(s), 1, 1000.0, cell_air_temperatures(s));
        EXPECT_NEAR(s.constituent_mass.row(1)[1] - before, 0.001 * c_snow * 100.0, 1e-12);
    }
}

// With routing the melt of an hour waits in the lag table: slot 1 moves to
// slot 0 at the next hourly call and reaches the surface at the one after.
TEST(snow_melt_lag, routed_melt_arrives_later) {
    snow_run r(1);
    r.s.nwsrfs_snow = 1;
    r.s.vorls_waves = 4;
    r.hour(5.0);
    EXPECT_EQ(r.s.overland_depth[1], 0.0);
    EXPECT_NEAR(r.lag_content(1), 0.001, 1e-15);
    const double first_slot = r.s.Melt_Vol[1][1];
    EXPECT_GT(first_slot, 0.0);
    r.hour(-10.0);
    EXPECT_EQ(r.s.overland_depth[1], 0.0);
    r.hour(-10.0);
    EXPECT_NEAR(r.s.overland_depth[1], first_slot, 1e-18);
}

TEST(snow_messages, bad_month_and_overshooting_hour_warn_once_and_go_on) {
    snow_run r(2);
    r.s.nwsrfs_snow = 1;
    r.s.snow.weather.month = 13;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    for (int k = 0; k < 3; ++k) snow_accumulation_melt(r.s, 1500.0);  // 75 minutes: past the hour
    const std::string text = out.finish();
    EXPECT_NE(text.find("WE HAVE A PROBLEM WITH THE DATES!!!\n"), std::string::npos);
    const std::string line = "\nTime Step Became Greater Than 1 hour in Snow Melt\nChanging dtp to 1.0 hour \n";
    const auto first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
    EXPECT_EQ(error_state.fatal, 0);
}

}  // namespace

namespace {

using namespace zavro;

// The hybrid mode with the layered pack, over snowfall, rain and melt, on
// enough cells for the parallel loop: every number stays finite, the waves
// stay within their slots, the pack never drains more than the cell's snow
// and every cell gives what a one-cell run gives.
TEST(snow_hybrid, layered_pack_season_is_finite_and_cell_independent) {
    auto season = [](int n) {
        snow_run r(n, 0.03);
        r.s.snap_retention = 1;
        r.s.snow.weather = snow_weather{0, 2.0, 70, 850, 2, 10};
        for (int h = 0; h < 72; ++h) {
            const double T = -4.0 + 0.2 * h;
            for (int i = 1; i <= n; ++i) {
                r.s.rain_rate[i] = (h % 12 < 4) ? 3.0 : 0.0;
                // Cold hours add their precipitation to the pack as the rain step does.
                if (T <= 0) r.s.snow_swe[i] += r.s.rain_rate[i] / 1000.0;
            }
            r.s.snow.rainfall_active = h % 12 < 4;
            r.hour(T);
            int bad = 0;
            for (int i = 1; i <= n && !bad; ++i) {
                const double* st = r.s.sn_stat[i];
                if (!std::isfinite(r.s.overland_depth[i]) || !std::isfinite(r.s.snow_swe[i]) ||
                    st[snowpack_value::wave_count] > snowpack_wave_slots || !(st[snowpack_value::outflow] >= 0) ||
                    !std::isfinite(st[snowpack_value::depth]))
                    bad = i;
            }
            EXPECT_EQ(bad, 0) << "hour " << h;
        }
        return std::vector<double>{r.s.overland_depth[1], r.s.snow_swe[1], r.s.overland_depth[n], r.s.snow_swe[n],
                                   r.s.sn_stat[n][snowpack_value::depth]};
    };
    const std::vector<double> one = season(1);
    const std::vector<double> many = season(min_parallel_cells);
    EXPECT_EQ(many, one);
    EXPECT_GT(one[0], 0.0);
}

}  // namespace
