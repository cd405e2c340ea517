// The frozen ground index over hand-computed hours:
// I(next) = max(0, 0.99875 I - exp(-0.4 K D) T), K = 0.08 below 0 C and 0.5
// above, D the snow water equivalent in cm, T the day's mean temperature.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/state/run_state.hpp"
#include "hydromet/frozen_ground.hpp"
#include "simulation/hydromet_step.hpp"

namespace {

using namespace zavro;

TEST(FrozenGround, HandComputedHours) {
    struct tc { double index, t, snow_cm, expected; };
    const tc cases[] = {
        {0.0, -5.0, 0.0, 5.0},                                      // a cold hour, bare ground
        {5.0, -5.0, 0.0, 0.99875 * 5.0 + 5.0},                      // the next cold hour
        {0.0, -5.0, 10.0, 5.0 * std::exp(-0.4 * 0.08 * 10.0)},      // under 10 cm of water equivalent
        {1.0, 10.0, 0.0, 0.0},                                      // a warm hour never drives it below 0
        {20.0, 2.0, 10.0, 0.99875 * 20.0 - std::exp(-2.0) * 2.0},   // thaw under snow
        {3.0, 0.0, 0.0, 0.99875 * 3.0},                             // 0 C: decay alone
    };
    for (const tc& c : cases)
        EXPECT_NEAR(frozen_ground_hour(c.index, c.t, c.snow_cm), c.expected, 1e-12) << c.index << " " << c.t;
}

struct shed {
    std::unique_ptr<run_state> s = init_run_state();
    explicit shed(int n) {
        s->num_cells = n;
        s->cfgi = vec1::zeroed(n);
        s->snow_swe = vec1::zeroed(n);
        s->elevation = vec1::zeroed(n);
    }
    void history(double t, int hours = 24) {
        for (int h = 0; h < 24; ++h)
            s->hmet.hmet_temperature_history[0][static_cast<std::size_t>(h)] = h < hours ? t : 0;
    }
};

// Three cold days' hours on four cells: bare, under snow, in an overland lake
// and in a channel lake; then snow that keeps water out sets the index to 86.
TEST(FrozenGround, CellsOfOneWatershed) {
    shed w(4);
    run_state& s = *w.s;
    s.snow_swe[2] = 0.1;  // 10 cm of water equivalent
    s.overland_lake_map_given = 1;
    s.oland_lake_new = ivec1::zeroed(4);
    s.oland_lake_new[3] = 1;
    s.chan_lakes_on = 1;
    s.lake_mask = ivec1::zeroed(4);
    s.lake_mask[4] = 2;
    s.cfgi[3] = s.cfgi[4] = 7.0;
    w.history(-5.0);
    double bare = 0, snowy = 0;
    for (int h = 0; h < 3; ++h) {
        update_frozen_ground_index(s);
        bare = 0.99875 * bare + 5.0;
        snowy = 0.99875 * snowy + 5.0 * std::exp(-0.32);
    }
    EXPECT_NEAR(s.cfgi[1], bare, 1e-12);
    EXPECT_NEAR(s.cfgi[2], snowy, 1e-12);
    EXPECT_EQ(s.cfgi[3], 7.0);
    EXPECT_EQ(s.cfgi[4], 7.0);

    s.snow_no_infiltrate = 1;
    update_frozen_ground_index(s);
    EXPECT_EQ(s.cfgi[2], 86.0);
    EXPECT_NEAR(s.cfgi[1], 0.99875 * bare + 5.0, 1e-12);  // no snow: the plain rule
}

// The day's temperature of a cell: hours not read yet count as 0; with a fixed
// lapse rate a cell 1000 m above the gage differs by the rate; with two gages
// the temperature follows the line through them; gridded weather gives each
// cell its own hour.
TEST(FrozenGround, TemperatureOfTheDayPerCell) {
    {
        shed w(1);
        w.history(-4.0, 6);  // six hours read: the mean over 24 is -1
        update_frozen_ground_index(*w.s);
        EXPECT_NEAR(w.s->cfgi[1], 1.0, 1e-12);
    }
    {
        shed w(2);
        w.history(-2.0);
        hmet_record& r = w.s->hmet;
        r.hmet_orog_gages_given = 1;
        r.hmet_lapse_rate = -5.0;
        r.hmet_elev_gage = 500.0;
        w.s->elevation[1] = 500.0;
        w.s->elevation[2] = 1500.0;
        update_frozen_ground_index(*w.s);
        EXPECT_NEAR(w.s->cfgi[1], 2.0, 1e-12);
        EXPECT_NEAR(w.s->cfgi[2], 7.0, 1e-12);
    }
    {
        shed w(2);
        w.history(-2.0);
        hmet_record& r = w.s->hmet;
        for (int h = 0; h < 24; ++h) r.hmet_temperature_history[1][static_cast<std::size_t>(h)] = -8.0;
        r.hmet_orog_gages_given = 1;
        r.orog_gages_file_given = 1;
        r.orog_gage1_elevation = 100.0;
        r.orog_gage2_elevation = 1100.0;
        w.s->elevation[1] = 600.0;  // half way: -5
        w.s->elevation[2] = 100.0;
        update_frozen_ground_index(*w.s);
        EXPECT_NEAR(w.s->cfgi[1], 5.0, 1e-12);
        EXPECT_NEAR(w.s->cfgi[2], 2.0, 1e-12);
        // Two gages at one elevation: no lapse rate, the main gage's mean.
        r.orog_gage2_elevation = 100.0;
        w.s->cfgi[1] = 0;
        update_frozen_ground_index(*w.s);
        EXPECT_NEAR(w.s->cfgi[1], 2.0, 1e-12);
    }
    {
        shed w(3);
        w.history(-30.0);  // not used with gridded weather
        w.s->hmet_ascii_given = 1;
        w.s->hmet.hmet_air_temperature = -1.0;  // the hour's mean of the cells that have a value
        w.s->hmet.hmet_cell_air_temperature = vec1::zeroed(3);
        w.s->hmet.hmet_cell_air_temperature[1] = -3.0;
        w.s->hmet.hmet_cell_air_temperature[2] = 4.0;
        w.s->hmet.hmet_cell_air_temperature[3] = hmet_missing_value;
        w.s->cfgi[2] = 10.0;
        update_frozen_ground_index(*w.s);
        EXPECT_NEAR(w.s->cfgi[1], 3.0, 1e-12);
        EXPECT_NEAR(w.s->cfgi[2], 0.99875 * 10.0 - 4.0, 1e-12);
        EXPECT_NEAR(w.s->cfgi[3], 1.0, 1e-12);  // no grid value: not a cold of -9999 C
    }
}

// A watershed large enough for the parallel loop: every cell follows its own
// chained hours (lapse-rate temperature, its snow; lake cells untouched), and
// 1 and 4 threads give the same bits.
TEST(FrozenGround, LargeWatershedGivesTheSameIndexOnAnyThreadCount) {
    constexpr int n = 10000;
    const auto day_t = [](int hour) { return -6.0 + 0.25 * hour; };  // the day's mean of hour `hour`, deg C
    const int saved = omp_get_max_threads();
    std::vector<std::vector<double>> results;
    for (const int threads : {1, 4}) {
        omp_set_num_threads(threads);
        shed w(n);
        run_state& s = *w.s;
        s.chan_lakes_on = 1;
        s.lake_mask = ivec1::zeroed(n);
        s.hmet.hmet_orog_gages_given = 1;
        s.hmet.hmet_lapse_rate = -5.0;
        s.hmet.hmet_elev_gage = 0.0;
        for (int c = 1; c <= n; ++c) {
            s.elevation[c] = (c % 400) * 5.0;       // 0 to 1995 m
            s.snow_swe[c] = (c % 7) * 0.02;         // 0 to 12 cm of water
            if (c % 97 == 0) s.lake_mask[c] = 1;
        }
        for (int hour = 0; hour < 48; ++hour) {
            w.history(day_t(hour));
            update_frozen_ground_index(s);
        }
        results.emplace_back(&s.cfgi[1], &s.cfgi[1] + n);
        for (int c = 1; c <= n; ++c) {
            double expected = 0;
            if (c % 97 != 0)
                for (int hour = 0; hour < 48; ++hour)
                    expected = frozen_ground_hour(expected, day_t(hour) - 5.0 * s.elevation[c] / 1000.0,
                                                  s.snow_swe[c] * 100.0);
            ASSERT_NEAR(s.cfgi[c], expected, 1e-12) << "cell " << c << " on " << threads << " threads";
        }
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
