// The hourly evapotranspiration and snow steps over 100,000 cells, on 1, 2
// and all threads:
// - BM_evapo_trans: one summer afternoon hour, again and again (Penman-
//   Monteith, sloped cells; the ground temperatures carry from one iteration
//   to the next), as cells per second;
// - BM_year_evapo_trans, BM_year_snow: a year of hourly steps without storms,
//   one iteration per hour from 1 January 00:00 to 31 December 23:00, under a
//   seasonal and daily weather wave (cold January, warm July, clear-sky sun at
//   40 N). The snow step runs on a pack of 150 mm on every cell; a pack that
//   has melted away is laid again outside the timing, so every timed hour
//   steps snow on every cell. Reported as steps (hours) per second and the
//   seconds a year of steps takes.
//
//   build/release/bench/bench_hydromet --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/state/run_state.hpp"
#include "hydromet/evapotranspiration.hpp"
#include "hydromet/snow.hpp"
#include "simulation/hydromet_step.hpp"

namespace {

using namespace zavro;

constexpr int num_cells = 100000;

void BM_evapo_trans(benchmark::State& bench) {
    const int threads = bench.range(0) > 0 ? static_cast<int>(bench.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    auto s = init_run_state();
    s->num_cells = num_cells;
    s->latitude = 40.0;
    s->year = 2001;
    s->month = 7;
    s->day = 15;
    s->hour = 14;
    s->et_calc_penman = 1;
    s->seasonal_rs = 1;
    for (vec1* v : {&s->slope_x, &s->slope_y, &s->overland_depth, &s->albedo, &s->vheight, &s->tcoeff, &s->canopy})
        *v = vec1::zeroed(num_cells);
    for (int c = 1; c <= num_cells; ++c) {
        s->slope_x[c] = 0.001 * (c % 50);
        s->slope_y[c] = -0.002 * (c % 30);
        s->albedo[c] = 0.2;
        s->vheight[c] = 0.1 + 0.01 * (c % 100);
        s->tcoeff[c] = 0.8;
        s->canopy[c] = 60.0;
    }
    hmet_record& w = s->hmet;
    w.hmet_pressure = 1000.0;
    w.hmet_air_temperature = 25.0;
    w.hmet_wind_speed = 2.0;
    w.hmet_relative_humidity = 40.0;
    w.hmet_cloud_cover = 2.0;
    w.hmet_global_radiation = 600.0;
    evapo_trans(*s);
    for (auto _ : bench) benchmark::DoNotOptimize(evapo_trans(*s));
    bench.counters["threads"] = threads;
    bench.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(num_cells), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_evapo_trans)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int hours_per_year = 8760;
constexpr double pi = 3.141592653589793;
constexpr double snow_pack = 0.15;  // m of water on every cell

// The calendar of hour k (0..8759) of the year 2001.
struct year_hour {
    int month = 1, day = 1, hour = 0, day_of_year = 1;
};

year_hour hour_of_year(int k) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    year_hour h;
    h.hour = k % 24;
    h.day_of_year = k / 24 + 1;
    int d = h.day_of_year;
    int m = 0;
    while (d > days[m]) d -= days[m++];
    h.month = m + 1;
    h.day = d;
    return h;
}

// The weather of hour k: a seasonal and a daily temperature wave, dry
// afternoons, clear-sky global radiation from the sun's height at 40 N.
void set_weather(run_state& s, int k) {
    const year_hour h = hour_of_year(k);
    s.year = 2001;
    s.month = h.month;
    s.day = h.day;
    s.hour = h.hour;
    const double doy = h.day_of_year;
    const double decl = 23.45 * pi / 180.0 * std::cos(2 * pi * (172 - doy) / 365.0);
    const double lat = 40.0 * pi / 180.0;
    const double sun = std::max(0.0, std::sin(lat) * std::sin(decl) + std::cos(lat) * std::cos(decl) *
                                                                          std::cos((h.hour + 0.5 - 12.0) * pi / 12.0));
    hmet_record& w = s.hmet;
    w.hmet_pressure = 1000.0;
    w.hmet_air_temperature =
        6.0 - 15.0 * std::cos(2 * pi * (doy - 15) / 365.0) + 5.0 * std::sin(2 * pi * (h.hour - 9) / 24.0);
    w.hmet_relative_humidity = 55.0 + 15.0 * std::cos(2 * pi * (h.hour - 3) / 24.0);
    w.hmet_cloud_cover = 3.0;
    w.hmet_wind_speed = 3.0;
    w.hmet_global_radiation = sun > 0 ? 1000.0 * sun * std::pow(0.75, 1.0 / std::max(sun, 0.05)) : 0.0;
    w.hmet_start_date.year = 2001;
    w.hmet_start_date.month = h.month;
    w.hmet_start_date.day = h.day;
    w.hmet_start_date.hour = h.hour;
}

int thread_count(const benchmark::State& bench) {
    const int threads = bench.range(0) > 0 ? static_cast<int>(bench.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    return threads;
}

// 100,000 sloped cells of 30 m with their evapotranspiration maps, dry.
std::unique_ptr<run_state> year_watershed() {
    auto s = init_run_state();
    s->num_cells = num_cells;
    s->gridsize = 30.0;
    s->latitude = 40.0;
    s->et_calc_penman = 1;
    s->seasonal_rs = 1;
    for (vec1* v : {&s->slope_x, &s->slope_y, &s->overland_depth, &s->albedo, &s->vheight, &s->tcoeff, &s->canopy,
                    &s->rain_rate, &s->snow_swe})
        *v = vec1::zeroed(num_cells);
    for (int c = 1; c <= num_cells; ++c) {
        s->slope_x[c] = 0.001 * (c % 50);
        s->slope_y[c] = -0.002 * (c % 30);
        s->albedo[c] = 0.2;
        s->vheight[c] = 0.1 + 0.01 * (c % 100);
        s->tcoeff[c] = 0.8;
        s->canopy[c] = 60.0;
    }
    return s;
}

void report_year(benchmark::State& bench, int threads) {
    bench.counters["threads"] = threads;
    bench.counters["steps_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    // time / (iterations / hours_per_year): the seconds of a year of steps
    bench.counters["year_s"] = benchmark::Counter(
        1.0 / hours_per_year, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_year_evapo_trans(benchmark::State& bench) {
    const int threads = thread_count(bench);
    auto s = year_watershed();
    int k = 0;
    for (auto _ : bench) {
        set_weather(*s, k);
        benchmark::DoNotOptimize(evapo_trans(*s));
        k = (k + 1) % hours_per_year;
    }
    report_year(bench, threads);
}

void BM_year_snow(benchmark::State& bench) {
    const int threads = thread_count(bench);
    auto s = year_watershed();
    s->nwsrfs_snow = 1;
    make_snow_cells(s->snow, num_cells);
    int k = 0, present = 0;
    for (auto _ : bench) {
        if (!present) {
            bench.PauseTiming();
            for (int c = 1; c <= num_cells; ++c) s->snow_swe[c] = snow_pack;
            bench.ResumeTiming();
        }
        set_weather(*s, k);
        snow_weather& sw = s->snow.weather;
        sw = snow_weather{};
        sw.air_temperature = s->hmet.hmet_air_temperature;
        sw.wind_speed = s->hmet.hmet_wind_speed;
        sw.relative_humidity = s->hmet.hmet_relative_humidity;
        sw.pressure = s->hmet.hmet_pressure;
        sw.month = s->month;
        sw.day = s->day;
        s->snow.hourly_call = 1;
        s->snow.rainfall_active = 0;
        present = snow_accumulation_melt(*s, 3600.0);
        k = (k + 1) % hours_per_year;
    }
    report_year(bench, threads);
}

// One iteration per hour, a whole year per measurement.
BENCHMARK(BM_year_evapo_trans)
    ->Arg(1)->Arg(2)->Arg(0)->Iterations(hours_per_year)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_year_snow)
    ->Arg(1)->Arg(2)->Arg(0)->Iterations(hours_per_year)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
