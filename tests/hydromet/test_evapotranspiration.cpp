// Hourly evapotranspiration: the air and vapour kernels against the FAO-56
// equations (Allen et al. 1998), the Penman-Monteith kernel through the hourly
// example of FAO-56 (Example 19), the sun against its closed forms, the
// energy balance against its own terms, and the hourly step over a few cells.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/evapotranspiration.hpp"
#include "simulation/hydromet_step.hpp"

namespace {

using namespace zavro;

constexpr double pi = 3.141592653589793;
constexpr double k0 = 273.15;

// FAO-56 Annex 2, Table 2.3 and 2.4: saturation vapour pressure and the slope
// of its curve, at the table's rounding (3 decimals).
TEST(EtAirKernels, SaturationVapourPressureAndSlopeMatchFaoTables) {
    struct row { double t_c, es_kpa, slope_kpa_per_c; };
    const row rows[] = {{1.0, 0.657, 0.047}, {10.0, 1.228, 0.082}, {20.0, 2.338, 0.145},
                        {28.0, 3.780, 0.220}, {38.0, 6.625, 0.358}};
    for (const row& r : rows) {
        EXPECT_NEAR(saturation_vapour_pressure(r.t_c + k0), r.es_kpa, 0.0006) << r.t_c;
        EXPECT_NEAR(saturation_vapour_slope(r.t_c + k0), r.slope_kpa_per_c, 0.0006) << r.t_c;
    }
}

// FAO-56 eq. 8: gamma = cp P / (eps lambda), here with the model's latent heat
// (2.50036 MJ/kg); FAO's own table takes lambda = 2.45 MJ/kg (gamma = 0.665e-3 P),
// about 2 % higher. Air density, FAO-56 Box 6 (rho = P / (1.01 (T + 273) R),
// R = 0.287 kJ/kg/K), within half a percent from -10 to 40 deg C.
TEST(EtAirKernels, PsychrometricConstantAndAirDensityMatchFaoEquations) {
    for (double p : {81.8, 95.0, 101.3}) {
        EXPECT_NEAR(psychrometric_constant(p), 1.013e-3 * p / (0.622 * 2.50036), 1e-9) << p;
        EXPECT_NEAR(psychrometric_constant(p), 0.665e-3 * p, 0.025 * 0.665e-3 * p) << p;
    }
    for (double t : {-10.0, 0.0, 20.0, 40.0}) {
        const double fao = 101.3 / (1.01 * (t + 273.0) * 0.287);
        EXPECT_NEAR(air_density(101.3, t + k0), fao, 0.005 * fao) << t;
    }
    // Specific humidity of 2 kPa of vapour under 100 kPa.
    EXPECT_NEAR(specific_humidity(2.0, 100.0), 0.622 * 2.0 / (100.0 - 0.378 * 2.0), 1e-15);
}

// FAO-56 eq. 4 with zm = zh = h + 2 m, d = 0.67 h, zom = 0.123 h, zoh = 0.0123 h;
// for the reference grass (h = 0.12 m) this is FAO's ra = 208 / u2 within 3 %.
TEST(EtPenmanMonteith, AerodynamicResistanceIsTheLogProfile) {
    for (double h : {0.05, 0.12, 1.0, 10.0}) {
        const double u = 2.5;
        const double z = h + 2.0 - 0.67 * h;
        const double eq4 = std::log(z / (0.123 * h)) * std::log(z / (0.0123 * h)) / (0.41 * 0.41 * u);
        EXPECT_NEAR(aerodynamic_resistance(h, u), eq4, 1e-9 * eq4) << h;
    }
    EXPECT_NEAR(aerodynamic_resistance(0.12, 3.3), 208.0 / 3.3, 0.03 * 208.0 / 3.3);
}

// FAO-56 Example 19 (N'Diaye, Senegal, 1 October; P = 101.2 kPa at 8 m): the
// hour 14-15 (T = 38 C, RH = 52 %, u2 = 3.3 m/s, Rn = 1.749, G = 0.175 MJ/m2/h,
// rs = 50 s/m) gives ETo = 0.63 mm/h; the hour 2-3 (T = 28 C, RH = 90 %,
// u2 = 1.9 m/s, Rn = -0.100, G = -0.050 MJ/m2/h, rs = 200 s/m) gives 0.0 mm/h.
TEST(EtPenmanMonteith, FaoHourlyExampleThroughTheKernel) {
    struct hour { double t, rh, u2, rn, g, rs, vpd, eto_mm_h, tolerance; };
    const hour hours[] = {{38.0, 0.52, 3.3, 1.749, 0.175, 50.0, 3.180, 0.63, 0.03},
                          {28.0, 0.90, 1.9, -0.100, -0.050, 200.0, 0.378, 0.0, 0.01}};
    const double p = 101.2;
    for (const hour& h : hours) {
        const double tk = h.t + k0;
        const double es = saturation_vapour_pressure(tk);
        const double deficit = es - h.rh * es;
        EXPECT_NEAR(deficit, h.vpd, 0.002);
        const double available = (h.rn - h.g) * 1e3 / 3600.0;  // MJ/m2/h to kW/m2
        const double flux = penman_monteith_flux(available, deficit, saturation_vapour_slope(tk),
                                                 psychrometric_constant(p), air_density(p, tk), 208.0 / h.u2, h.rs);
        const double eto = flux / latent_heat * 3600.0;  // kg/m2/h = mm/h
        EXPECT_NEAR(eto, h.eto_mm_h, h.tolerance) << h.t;
    }
}

// Still air (infinite ra): the radiation term alone, Delta A / (Delta + gamma).
TEST(EtPenmanMonteith, StillAirKeepsTheRadiationTermOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(penman_monteith_flux(0.4, 2.0, 0.2, 0.066, 1.2, inf, 300.0), 0.2 * 0.4 / 0.266);
}

// Declination against FAO-56 eq. 24 (0.409 sin(2 pi J / 365 - 1.39)) and the
// earth-sun factor against eq. 23 (1 + 0.033 cos(2 pi J / 365)).
TEST(EtSun, DeclinationAndDistanceFactorMatchTheirClosedForms) {
    for (int j : {1, 80, 172, 246, 266, 355}) {
        EXPECT_NEAR(solar_declination(j), 0.409 * std::sin(2 * pi * j / 365.0 - 1.39), 0.012) << j;
        EXPECT_NEAR(earth_sun_factor(j), 1.0 + 0.033 * std::cos(2 * pi * j / 365.0), 0.004) << j;
    }
    EXPECT_NEAR(solar_declination(172), 23.45 * pi / 180.0, 1e-12);
}

// At clock noon the sun stands at 90 - |latitude - declination| degrees, in
// the meridian (azimuth 0); at midnight it is below the horizon.
TEST(EtSun, NoonAltitudeAndNight) {
    for (double lat : {-33.9, 0.0, 16.2, 40.0, 60.0}) {
        for (int j : {15, 172, 300}) {
            const sun_position noon = sun_at(lat * pi / 180.0, j, 12);
            const double expected = 90.0 - std::abs(lat - solar_declination(j) * 180.0 / pi);
            EXPECT_NEAR(noon.altitude_deg, expected, 1e-9) << lat << " " << j;
            EXPECT_NEAR(noon.azimuth, 0.0, 1e-9);
        }
    }
    EXPECT_LT(sun_at(40.0 * pi / 180.0, 172, 0).altitude_deg, 0.0);
    EXPECT_EQ(extraterrestrial_radiation(sun_at(40.0 * pi / 180.0, 172, 0)), 0.0);
}

// The hourly values summed over a day give the daily extraterrestrial
// radiation of FAO-56 eq. 21 (with the same declination, distance factor and
// solar constant): 24 x 60 / pi Gsc dr (ws sin(phi) sin(d) + cos(phi) cos(d) sin(ws)).
// FAO-56 Example 8 (20 deg S, 3 September): 32.2 MJ/m2/day.
TEST(EtSun, HourlyRadiationSumsToTheDailyClosedForm) {
    for (double lat : {-20.0, 16.2, 45.0}) {
        for (int j : {35, 172, 246}) {
            const double phi = lat * pi / 180.0;
            double sum = 0;  // MJ/m2/day
            for (int h = 0; h < 24; ++h) sum += extraterrestrial_radiation(sun_at(phi, j, h)) * 3600.0 / 1e6;
            const double d = solar_declination(j);
            const double ws = std::acos(-std::tan(phi) * std::tan(d));
            const double daily = 24.0 * 60.0 / pi * solar_constant * 60.0 / 1e6 * earth_sun_factor(j) *
                                 (ws * std::sin(phi) * std::sin(d) + std::cos(phi) * std::cos(d) * std::sin(ws));
            EXPECT_NEAR(sum, daily, 0.01 * daily) << lat << " " << j;
        }
    }
    double example8 = 0;
    for (int h = 0; h < 24; ++h)
        example8 += extraterrestrial_radiation(sun_at(-20.0 * pi / 180.0, 246, h)) * 3600.0 / 1e6;
    EXPECT_NEAR(example8 * 1366.7 / solar_constant, 32.2, 0.5);
}

// A slope tilted towards the noon sun by its zenith angle takes the beam at
// normal incidence; a flat cell takes it at the sun's altitude. Night: nothing.
TEST(EtSun, BeamOnFlatAndSunFacingCells) {
    const double phi = 40.0 * pi / 180.0;
    const sun_position noon = sun_at(phi, 172, 12);
    const double zenith = pi / 2.0 - noon.altitude_deg * pi / 180.0;
    const double normal = std::exp(-2.0 * noon.turbidity * noon.air_mass) * solar_constant * noon.distance_factor;
    EXPECT_NEAR(net_shortwave(noon, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0), normal * noon.sin_altitude, 1e-9);
    EXPECT_NEAR(net_shortwave(noon, 0.0, std::tan(zenith), 0.0, 0.0, 1.0, 0.0), normal, 1e-9);
    // Global radiation on a flat cell enters whole; albedo and cloud as given.
    const double cloudy = net_shortwave(noon, 0.0, 0.0, 300.0, 1.0, 0.5, 0.2);
    EXPECT_NEAR(cloudy, (300.0 + 0.5 * normal * noon.sin_altitude * (0.18 + 0.0853 * 0.4)) * 0.8, 1e-9);
    EXPECT_EQ(net_shortwave(sun_at(phi, 172, 23), 0.0, 0.0, 300.0, 0.0, 1.0, 0.2), 0.0);
}

TEST(EtSun, DayOfYearAndSeasonalFactor) {
    EXPECT_EQ(et_day_of_year(2001, 1, 1), 1);
    EXPECT_EQ(et_day_of_year(2000, 3, 1), 61);
    EXPECT_EQ(et_day_of_year(2001, 3, 1), 60);
    EXPECT_EQ(et_day_of_year(2000, 12, 31), 366);
    EXPECT_EQ(seasonal_resistance_factor(4, 30.0), 2.5);
    EXPECT_EQ(seasonal_resistance_factor(4, 37.0), 4.0);
    EXPECT_EQ(seasonal_resistance_factor(6, 45.0), 2.0);
    EXPECT_EQ(seasonal_resistance_factor(12, 10.0), 4.0);
}

// The converged ground temperature closes its own energy balance: with the
// ground heat a third of the sensible heat, lambda E + 4/3 H + D = 0, so the
// residual -lambda E - H - D equals H / 3. A clear calm night cools the
// ground below the air; strong sun warms it above.
TEST(EtEnergyBalance, ConvergedTemperatureClosesTheBalance) {
    struct tc { double rns, wind, humidity; bool warmer; };
    const tc cases[] = {{0.0, 1.0, 0.6, false}, {700.0, 2.0, 0.3, true}, {300.0, 1e-4, 0.9, true}};
    for (const tc& c : cases) {
        const energy_balance_input in = {100.0, 288.15, c.humidity, c.wind, 0.0, c.rns};
        const energy_balance_result r = solve_ground_temperature(in, 288.15);
        ASSERT_TRUE(r.converged);
        const double balance = latent_heat * r.evaporation + 4.0 / 3.0 * r.sensible_heat + r.radiation_term;
        EXPECT_NEAR(balance, 0.0, 2e-4) << c.rns;
        EXPECT_NEAR(r.residual, r.sensible_heat / 3.0, 2e-4);
        EXPECT_EQ(r.ground_temperature > 288.15, c.warmer) << c.rns;
    }
}

// ---- the hourly step over a few cells ---------------------------------------------

struct et_case {
    std::unique_ptr<run_state> s = init_run_state();
    explicit et_case(int n, bool penman = true) {
        s->num_cells = n;
        s->latitude = 40.0;
        s->year = 2001;
        s->month = 7;
        s->day = 15;
        s->hour = 13;
        s->et_calc_penman = penman ? 1 : 0;
        s->slope_x = vec1::zeroed(n);
        s->slope_y = vec1::zeroed(n);
        s->overland_depth = vec1::zeroed(n);
        s->albedo = vec1::zeroed(n);
        s->vheight = vec1::zeroed(n);
        s->tcoeff = vec1::zeroed(n);
        s->canopy = vec1::zeroed(n);
        for (int c = 1; c <= n; ++c) {
            s->albedo[c] = 0.2;
            s->vheight[c] = 0.3;
            s->tcoeff[c] = 0.8;
            s->canopy[c] = 60.0;
            s->slope_x[c] = 0.01 * (c % 5);
            s->slope_y[c] = -0.02 * (c % 3);
        }
        hmet_record& w = s->hmet;
        w.hmet_pressure = 1000.0;
        w.hmet_air_temperature = 25.0;
        w.hmet_wind_speed = 2.0;
        w.hmet_relative_humidity = 40.0;
        w.hmet_cloud_cover = 2.0;
        w.hmet_global_radiation = 600.0;
    }
    // Runs `hours` hours from the current hour.
    void run(int hours) {
        for (int k = 0; k < hours; ++k) {
            evapo_trans(*s);
            s->hour = (s->hour + 1) % 24;
            s->hmet.hmet_air_temperature += 0.5;
        }
    }
};

struct EtStep : ::testing::Test {
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }
};

// Two runs in one process, on different thread counts, give the same numbers
// as each other: the ground temperatures start from each run's own air.
TEST_F(EtStep, TwoRunsInOneProcessGiveTheSameNumbers) {
    const int saved = omp_get_max_threads();
    std::vector<std::vector<double>> results;
    for (int threads : {1, 3}) {
        omp_set_num_threads(threads);
        et_case run(40);
        run.run(30);
        std::vector<double> v;
        for (int c = 1; c <= 40; ++c) {
            v.push_back(run.s->pet_rate[c]);
            v.push_back(run.s->aet_rate[c]);
            v.push_back(run.s->ground_temperature[c]);
        }
        results.push_back(v);
    }
    omp_set_num_threads(saved);
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t i = 0; i < results[0].size(); ++i) EXPECT_EQ(results[0][i], results[1][i]) << i;
}

TEST_F(EtStep, FirstCallStartsTheGroundAtTheAirAndReturnsTheAirTemperature) {
    et_case run(2);
    run.s->hour = 0;  // night: the ground moves only a little from its start
    run.s->hmet.hmet_air_temperature = -3.0;
    EXPECT_EQ(evapo_trans(*run.s), -3.0);
    EXPECT_NEAR(run.s->ground_temperature[1], 270.15, 8.0);
    // A later call continues from the carried temperature, not the air.
    run.s->ground_temperature[1] = 250.0;
    run.s->ground_temperature[2] = 250.0;
    run.s->hmet.hmet_wind_speed = 1e-4;
    evapo_trans(*run.s);
    EXPECT_EQ(run.s->ground_temperature[1], run.s->ground_temperature[2]);

    // Gridded weather: the mean of the cells that have a temperature.
    et_case grid(3);
    grid.s->hmet_ascii_given = 1;
    hmet_record& w = grid.s->hmet;
    for (vec1* v : {&w.hmet_cell_pressure, &w.hmet_cell_air_temperature, &w.hmet_cell_wind_speed,
                    &w.hmet_cell_relative_humidity, &w.hmet_cell_cloud_cover, &w.hmet_cell_global_radiation,
                    &w.hmet_cell_direct_radiation})
        *v = vec1::zeroed(3);
    for (int c = 1; c <= 3; ++c) {
        w.hmet_cell_pressure[c] = 1000.0;
        w.hmet_cell_wind_speed[c] = 2.0;
        w.hmet_cell_relative_humidity[c] = 50.0;
        w.hmet_cell_global_radiation[c] = 500.0;
        grid.s->slope_x[c] = grid.s->slope_y[c] = 0.0;
    }
    w.hmet_cell_air_temperature[1] = 10.0;
    w.hmet_cell_air_temperature[2] = 20.0;
    w.hmet_cell_air_temperature[3] = -9999.0;
    EXPECT_DOUBLE_EQ(evapo_trans(*grid.s), 15.0);
    EXPECT_GT(grid.s->ground_temperature[2], grid.s->ground_temperature[1]);  // each cell its own air
    // The cell without a temperature takes the mean, not -9999 C: it lies
    // between the other two.
    EXPECT_GT(grid.s->ground_temperature[3], grid.s->ground_temperature[1]);
    EXPECT_LT(grid.s->ground_temperature[3], grid.s->ground_temperature[2]);
    EXPECT_TRUE(std::isfinite(grid.s->pet_rate[3]));
}

// Rates of single cells: water over the vegetation and snow deeper than it
// take the albedo of water and snow; cloud beyond 10 tenths counts as 10;
// still air gives equal potential and actual rates; the canopy resistance
// holds the actual rate below the potential one; the area reduction scales
// the actual rate only.
TEST_F(EtStep, CellRulesOfTheRates) {
    auto rates = [](auto&& adjust) {
        et_case run(1);
        adjust(*run.s);
        evapo_trans(*run.s);
        return std::pair{run.s->pet_rate[1], run.s->aet_rate[1]};
    };
    const auto plain = rates([](run_state&) {});
    EXPECT_GT(plain.first, 0.0);
    EXPECT_LT(plain.second, plain.first);
    EXPECT_GT(plain.second, 0.0);

    const auto flooded = rates([](run_state& s) { s.overland_depth[1] = 0.5; });
    EXPECT_EQ(flooded, rates([](run_state& s) { s.albedo[1] = 0.08; }));
    const auto snowy = rates([](run_state& s) {
        s.overland_depth[1] = 0.5;
        s.snow_present = 1;
        s.snow_swe = vec1::zeroed(1);
        s.snow_swe[1] = 0.4;
    });
    EXPECT_EQ(snowy, rates([](run_state& s) { s.albedo[1] = 0.5; }));

    EXPECT_EQ(rates([](run_state& s) { s.hmet.hmet_cloud_cover = 15.0; }),
              rates([](run_state& s) { s.hmet.hmet_cloud_cover = 10.0; }));

    const auto still = rates([](run_state& s) { s.hmet.hmet_wind_speed = 0.0; });
    EXPECT_EQ(still.first, still.second);

    const auto reduced = rates([](run_state& s) {
        s.area_reduction_given = 1;
        s.area_reduction = vec1::zeroed(1);
        s.area_reduction[1] = 0.25;
    });
    EXPECT_EQ(reduced.first, plain.first);
    EXPECT_DOUBLE_EQ(reduced.second, 0.25 * plain.second);

    // Bare-soil evaporation: both rates are the balance's own evaporation.
    et_case bare(1, false);
    evapo_trans(*bare.s);
    EXPECT_EQ(bare.s->pet_rate[1], bare.s->aet_rate[1]);
    EXPECT_GT(bare.s->pet_rate[1], 0.0);
}

// Rates stay finite and never negative through day and night, dry and humid.
TEST_F(EtStep, RatesStayFiniteAndNonNegativeOverTwoDays) {
    et_case run(12);
    run.s->hour = 0;
    for (int k = 0; k < 48; ++k) {
        run.s->hmet.hmet_relative_humidity = k % 2 ? 99.0 : 20.0;
        run.s->hmet.hmet_air_temperature = 10.0 + 10.0 * std::sin(2 * pi * k / 24.0);
        run.s->hmet.hmet_global_radiation = std::max(0.0, 800.0 * std::sin(2 * pi * (k - 6) / 24.0));
        evapo_trans(*run.s);
        for (int c = 1; c <= 12; ++c) {
            ASSERT_TRUE(std::isfinite(run.s->pet_rate[c]) && run.s->pet_rate[c] >= 0) << k;
            ASSERT_TRUE(std::isfinite(run.s->aet_rate[c]) && run.s->aet_rate[c] >= 0) << k;
            ASSERT_TRUE(std::isfinite(run.s->ground_temperature[c])) << k;
        }
        run.s->hour = (run.s->hour + 1) % 24;
    }
}

}  // namespace
