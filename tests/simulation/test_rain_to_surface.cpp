// Canopy interception and the rain put onto lakes, snow and the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/lake_files.hpp"
#include "simulation/process_steps.hpp"
#include "simulation/rain_to_surface.hpp"
#include "support/test_support.hpp"
#include "precip_test_grid.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;

TEST(InterceptionMonthFactor, divides_the_store_by_season_and_latitude) {
    struct factor_case {
        int month;
        double latitude;
        int seasonal;
        double factor;
    } cases[] = {
        {1, 30, 1, 4},   {4, 30, 1, 2.5}, {4, 40, 1, 4}, {5, 40, 1, 3}, {6, 40, 1, 2},
        {6, 30, 1, 1},   {8, 45, 1, 1},   {10, 20, 1, 2.5}, {12, 37, 1, 4},
        {13, 40, 1, 1},  {0, 40, 1, 1},   {1, 40, 0, 1},
    };
    for (const factor_case& c : cases)
        EXPECT_DOUBLE_EQ(interception_month_factor(c.month, c.latitude, c.seasonal), c.factor)
            << "month " << c.month << " latitude " << c.latitude;
}

// One cell of 10 m, 600 s: the canopy keeps what fits its free store and the
// fraction c of the rest; what it keeps and what passes make up the fall.
TEST(CanopyInterception, keeps_the_free_store_and_a_fraction_of_the_rest) {
    struct canopy_case {
        const char* what;
        int month;
        double store, held, coef, rate;  // mm, mm, -, mm/h
        double passed_rate, kept;        // mm/h, mm
    } cases[] = {
        // 2 mm fall, 1.5 mm free, c 0.1: keeps 1.5 + 0.1 x 0.5 = 1.55 mm, passes 0.45 mm.
        {"July, store part full", 7, 2.0, 0.5, 0.1, 12.0, 2.7, 1.55},
        // Factor 4: capacity 0.5 mm already held; c = 0.025.
        {"January, store full", 1, 2.0, 0.5, 0.1, 12.0, 0.975 * 12.0, 0.025 * 2.0},
        {"fall fits the store", 7, 2.0, 0.0, 0.1, 6.0, 0.0, 1.0},
        {"no rain", 7, 2.0, 0.0, 0.1, 0.0, 0.0, 0.0},
        {"negative rate", 7, 2.0, 0.5, 0.1, -3.0, 0.0, 0.0},
    };
    for (const canopy_case& c : cases) {
        SCOPED_TRACE(c.what);
        double store[2] = {0, c.store}, coef[2] = {0, c.coef}, rate[2] = {0, c.rate};
        double passed[2] = {0, -1}, held[2] = {0, c.held};
        double total = 0;
        apply_canopy_interception(1, 600, store, coef, rate, passed, held, total, 10.0, c.month, 1, 40.0, 0, nullptr);
        EXPECT_NEAR(passed[1], c.passed_rate, 1e-12);
        EXPECT_NEAR(held[1] - c.held, c.kept, 1e-12);
        EXPECT_NEAR(total, c.kept * 100.0 / 1000.0, 1e-15);
        if (c.rate >= 0) {
            EXPECT_NEAR(c.kept + c.passed_rate * 600 / 3600, c.rate * 600 / 3600, 1e-12);
        }
    }
}

TEST(CanopyInterception, a_channel_lake_cell_passes_all_its_rain) {
    double store[2] = {0, 2}, coef[2] = {0, 0.1}, rate[2] = {0, 12}, passed[2] = {0, 0}, held[2] = {0, 0};
    const int lake[2] = {0, 3};
    double total = 0;
    apply_canopy_interception(1, 600, store, coef, rate, passed, held, total, 10.0, 7, 1, 40.0, 1, lake);
    EXPECT_DOUBLE_EQ(passed[1], 12.0);
    EXPECT_DOUBLE_EQ(held[1], 0.0);
    EXPECT_DOUBLE_EQ(total, 0.0);
}

// Four cells of 10 m, one hour of 10 mm/h (1 m3 per cell): a channel-lake
// cell, an overland-lake cell, a specified-head boundary cell, a plain cell.
TEST(RainOnCells, each_cell_sends_its_rain_where_it_belongs) {
    double rate[5] = {0, 10, 10, 10, 10}, depth[5] = {}, work[5] = {0, 1, 1, 1, 1}, lake_volume[2] = {};
    const int lake_mask[5] = {0, 1, 0, 0, 0}, oland[5] = {0, 0, 1, 0, 0}, boundary[5] = {0, 0, 0, 2, 0};
    overland_lake lakes[2];
    rain_surface_cells cells;
    cells.num_cells = 4;
    cells.cell_size = 10;
    cells.dt = 3600;
    cells.rain_rate = rate;
    cells.overland_depth = depth;
    cells.overland_depth_work = work;
    cells.lake_mask = lake_mask;
    cells.lake_volume = lake_volume;
    cells.oland_lake_new = oland;
    cells.overland_lakes = lakes;
    cells.boundary_type = boundary;
    rain_surface_totals totals;
    ASSERT_EQ(apply_rain_to_cells(cells, totals), rain_depth_ok);

    EXPECT_DOUBLE_EQ(lake_volume[1], 1.0);  // the channel lake only
    EXPECT_DOUBLE_EQ(depth[1], 0.0);
    EXPECT_DOUBLE_EQ(work[1], 1.0);
    // The overland-lake cell's rain goes to its lake once: not to its depth
    // too, and the lake's run total takes it when the extent update books it.
    EXPECT_DOUBLE_EQ(lakes[1].pending_volume_change, 1.0);
    EXPECT_DOUBLE_EQ(depth[2], 0.0);
    EXPECT_DOUBLE_EQ(work[2], 0.0);
    EXPECT_DOUBLE_EQ(depth[3], 0.0);  // lost at the boundary
    EXPECT_DOUBLE_EQ(depth[4], 0.01);
    EXPECT_DOUBLE_EQ(work[4], 0.0);
    EXPECT_DOUBLE_EQ(totals.volume_precip_to_lake, 1.0);
    EXPECT_DOUBLE_EQ(totals.volume_of_flow_into_lakes, 1.0);
    EXPECT_DOUBLE_EQ(totals.volume_of_flow_into_overland_lakes, 0.0);
    EXPECT_DOUBLE_EQ(totals.volume_lost_to_specified_head_boundary, 1.0);
    EXPECT_DOUBLE_EQ(totals.event_reference_volume, 3.0);
    EXPECT_DOUBLE_EQ(totals.total_amount_of_precip, 4.0);
    EXPECT_DOUBLE_EQ(totals.event_rain_volume_sum, 30.0);
    EXPECT_EQ(totals.overland_lake_changed, 1);
}

// A long-term run at 0 degC with a snow base of 1 degC stores the rain as
// snow water equivalent; at 2 degC it reaches the surface.
TEST(RainOnCells, rain_at_or_below_the_snow_base_falls_as_snow) {
    double rate[2] = {0, 10}, depth[2] = {}, swe[2] = {}, factor[2] = {0, 0.5};
    rain_surface_cells cells;
    cells.num_cells = 1;
    cells.cell_size = 10;
    cells.dt = 3600;
    cells.rain_rate = rate;
    cells.overland_depth = depth;
    cells.long_term = 1;
    cells.snow_temp_base = 1;
    cells.air_temperature = 0;
    cells.eb_snow = 1;  // energy-balance snow takes the whole fall
    cells.snowfall_factor = factor;
    cells.snow_swe = swe;
    rain_surface_totals totals;
    ASSERT_EQ(apply_rain_to_cells(cells, totals), rain_depth_ok);
    EXPECT_DOUBLE_EQ(swe[1], 0.01);
    EXPECT_DOUBLE_EQ(depth[1], 0.0);
    EXPECT_EQ(totals.snow_present, 1);

    cells.air_temperature = 2;
    ASSERT_EQ(apply_rain_to_cells(cells, totals), rain_depth_ok);
    EXPECT_DOUBLE_EQ(swe[1], 0.01);
    EXPECT_DOUBLE_EQ(depth[1], 0.01);
}

// ---------------------------------------------------------------------------

class RainStep : public ::testing::Test {
protected:
    void SetUp() override {
        precip_test::clear_errors();
        s = precip_test::small_watershed(1, 2);
        s->precip_state = precip_raining;
        precip_test::clock_at_step(*s, precip_test::julian(2004, 7, 1, 10, 0), 600, 1);
        s->month = 7;
        s->water_input.set_interval(600);
        s->water_input.next = s->current_time;
        s->water_input.last = s->current_time - s->water_input.interval_days;
        s->first_rain = 1;
        for (int i = 1; i <= 2; ++i) s->rain_rate[i] = 12;
    }
    void TearDown() override { precip_test::clear_errors(); }

    std::unique_ptr<run_state> s;
};

// With interception the rain that reaches the cells and the rain the canopy
// keeps make up the rain that fell: 2 mm on two cells of 100 m2 = 0.4 m3.
TEST_F(RainStep, interception_neither_creates_nor_destroys_water) {
    s->interception_coeff_given = 1;
    s->seasonal_rs = 1;
    s->latitude = 40;
    s->icep_stor = vec1::zeroed(2);
    s->icep_coef = vec1::zeroed(2);
    s->icep_dep = vec1::zeroed(2);
    s->ri_eff = vec1::zeroed(2);
    for (int i = 1; i <= 2; ++i) {
        s->icep_stor[i] = 2;
        s->icep_coef[i] = 0.1;
    }
    s->icep_dep[1] = 0.5;
    const double dt = elapsed_seconds(*s, s->water_input.last);  // 600 s
    apply_rainfall_to_surface(*s);
    ASSERT_EQ(error_state.fatal, 0);
    // Cell 1 keeps 1.55 mm and passes 0.45 mm; cell 2 keeps the whole 2 mm.
    EXPECT_NEAR(s->total_amount_of_interception, (1.55 + 2.0) * 100 / 1000, 1e-6);
    EXPECT_NEAR(s->overland_depth[1], 0.00045, 1e-9);
    EXPECT_NEAR(s->overland_depth[2], 0.0, 1e-9);
    EXPECT_NEAR(s->event_reference_volume + s->total_amount_of_interception, 2 * 12 * dt / 3600 * 100 / 1000, 1e-15);
    EXPECT_EQ(s->rain_timesteps, 1);
    EXPECT_DOUBLE_EQ(s->time_of_first_rain, 10.0);
    EXPECT_EQ(s->first_rain, 0);

    // Not due: nothing happens.
    s->water_input.next += s->water_input.interval_days;
    apply_rainfall_to_surface(*s);
    EXPECT_EQ(s->rain_timesteps, 1);
}

TEST_F(RainStep, a_depth_that_is_not_a_number_or_negative_stops_the_run) {
    struct depth_case {
        const char* what;
        int cell;
        double depth, rate;
        const char* message;
    } cases[] = {
        {"not a number", 2, std::numeric_limits<double>::quiet_NaN(), 12,
         "A non-real number for water depth has been detected for overland cell 2 after applying rainfall\n"},
        {"negative", 1, 0, -5,
         "A negative depth has been detected for overland cell 1 after applying rainfall, check your rainfall input "
         "for negative values\n"},
    };
    for (const depth_case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        s->overland_depth[c.cell] = c.depth;
        s->rain_rate[c.cell] = c.rate;
        capture_output out(capture_output::both_streams);
        apply_rainfall_to_surface(*s);
        EXPECT_NE(out.finish().find(c.message), std::string::npos);
        EXPECT_EQ(error_state.fatal, 1);
    }
}

}  // namespace
