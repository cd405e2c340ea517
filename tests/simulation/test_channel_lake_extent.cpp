// The extent of the channel-network lakes on a staircase: one row of cells
// of 10 m whose grounds step by a metre, so that every level, area and
// volume has a closed form. Also the lake evaporation and the depth map.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "output/lake_depth_map.hpp"
#include "simulation/channel_lake_extent.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;

constexpr double A = 100.0;  // m2 per cell

// One row of cells with the given grounds, and `lakes` lakes with room for
// every cell in their search lists.
std::unique_ptr<run_state> staircase(const std::vector<double>& ground, int lakes) {
    auto s = init_run_state();
    const int n = static_cast<int>(ground.size());
    s->num_cells = n;
    s->rows = 1;
    s->cols = n;
    s->gridsize = 10.0;
    s->chan_lakes_on = 1;
    s->num_lakes = lakes;
    alloc_int_matrix_named(s->mask, 2, n + 1, "mask");
    alloc_double_vector(s->elevation, n, "elevation");
    alloc_double_vector(s->overland_depth, n, "overland_depth");
    alloc_int_vector(s->lake_mask, n, "lake_mask");
    alloc_int_vector(s->new_flooded_grid, n, "new_flooded_grid");
    for (int c = 1; c <= n; ++c) {
        s->mask[1][c] = c;
        s->elevation[c] = ground[static_cast<std::size_t>(c - 1)];
    }
    alloc_lake_search(s->lake_search, lakes + 1, n);
    for (ivec1* v : {&s->numpts, &s->lake_cells, &s->yes_static_lake, &s->numrate, &s->yes_defined_curve_lake})
        alloc_int_vector(*v, lakes + 1, "lake");
    for (vec1* v : {&s->lake_elev, &s->lake_volume, &s->prevlake_volume, &s->lake_area, &s->lake_in_dv,
                    &s->lake_out_dv, &s->cumulative_lake_evap, &s->minwse})
        alloc_double_vector(*v, lakes + 1, "lake");
    for (matrix1* m : {&s->lake_rate_elev, &s->lake_rate_volume, &s->lake_rate_area})
        alloc_double_matrix_named(lakes + 1, 4, *m, "rating");
    return s;
}

// Lake `j` lists the cells `cells` (row 1) and holds the first `held`.
void list_cells(run_state& s, int j, const std::vector<int>& cells, int held, double level) {
    s.numpts[j] = static_cast<int>(cells.size());
    for (int m = 1; m <= s.numpts[j]; ++m) {
        s.lake_search[j][1][m] = 1;
        s.lake_search[j][2][m] = cells[static_cast<std::size_t>(m - 1)];
    }
    double volume = 0;
    for (int m = 1; m <= held; ++m) {
        s.lake_mask[cells[static_cast<std::size_t>(m - 1)]] = j;
        volume += (level - s.elevation[cells[static_cast<std::size_t>(m - 1)]]) * A;
    }
    s.lake_cells[j] = held;
    s.lake_elev[j] = level;
    s.lake_area[j] = held * A;
    s.lake_volume[j] = s.prevlake_volume[j] = volume;
}

// Runs the update with the console (both streams) captured.
std::string update(run_state& s) {
    capture_output capture(capture_output::both_streams);
    update_lake_extent_from_cell_lists(s);
    return capture.finish();
}

struct error_reset {
    ~error_reset() { error_state = error_record{}; }
};

// A sequence lake over the staircase 100, 101, 102, 103 m holding cell 1 at
// 100.5 m (50 m3): a new volume V gives the level of the closed form (V is
// filled over the steps in order) and the cells below that level.
TEST(ChannelLakeExtent, SequenceLakeRisesAndFallsOverTheStaircase) {
    struct change {
        double volume;          // m3 after other steps
        double level;           // m
        int cells;
        std::vector<int> flooded;  // new_flooded_grid of cells 1..4
    } cases[] = {
        {50.0, 100.5, 1, {0, 0, 0, 0}},      // unchanged
        {80.0, 100.8, 1, {0, 0, 0, 0}},      // below the next step
        {200.0, 101.5, 2, {0, 1, 0, 0}},     // 100 m3 to reach 101, then 100 m3 over 200 m2
        {500.0, 102.0 + 2.0 / 3.0, 3, {0, 1, 1, 0}},  // 300 m3 to reach 102, then 200 m3 over 300 m2
        {0.0, 100.0, 0, {-1, 0, 0, 0}},      // every cell given back: the level at the last ground
        {30.0, 100.3, 1, {0, 0, 0, 0}},
    };
    for (const change& c : cases) {
        auto s = staircase({100, 101, 102, 103}, 1);
        list_cells(*s, 1, {1, 2, 3, 4}, 1, 100.5);
        s->lake_volume[1] = c.volume;
        update(*s);
        EXPECT_NEAR(s->lake_elev[1], c.level, 1e-9) << c.volume;
        EXPECT_EQ(s->lake_cells[1], c.cells) << c.volume;
        EXPECT_DOUBLE_EQ(s->lake_area[1], c.cells * A) << c.volume;
        EXPECT_DOUBLE_EQ(s->lake_volume[1], c.volume);
        EXPECT_DOUBLE_EQ(s->prevlake_volume[1], c.volume);
        for (int cell = 1; cell <= 4; ++cell) {
            EXPECT_EQ(s->new_flooded_grid[cell], c.flooded[static_cast<std::size_t>(cell - 1)]) << c.volume;
            EXPECT_EQ(s->lake_mask[cell], cell <= c.cells ? 1 : 0) << c.volume << " cell " << cell;
        }
    }
    // Falling from three cells at 102.5 m (450 m3) to 30 m3 gives back cells 3 and 2.
    auto s = staircase({100, 101, 102, 103}, 1);
    list_cells(*s, 1, {1, 2, 3, 4}, 3, 102.5);
    s->lake_volume[1] = 30.0;
    const std::string printed = update(*s);
    EXPECT_NEAR(s->lake_elev[1], 100.3, 1e-9);
    EXPECT_EQ(printed, "Removing cell 3 from lake\nRemoving cell 2 from lake\n");
}

// The surface water of a cell the lake takes joins the lake (and its level),
// booked as lake inflow; the cell is left dry.
TEST(ChannelLakeExtent, TakenCellBringsItsSurfaceWater) {
    auto s = staircase({100, 101, 102, 103}, 1);
    list_cells(*s, 1, {1, 2, 3, 4}, 1, 100.5);
    s->overland_depth[2] = 0.1;  // 10 m3
    s->lake_volume[1] = 200.0;
    const std::string printed = update(*s);
    EXPECT_EQ(printed, "Lake 1 is taking cell 2 with depth 0.100000\n");
    EXPECT_NEAR(s->lake_elev[1], 101.0 + 110.0 / 200.0, 1e-12);
    EXPECT_DOUBLE_EQ(s->lake_volume[1], 210.0);
    EXPECT_DOUBLE_EQ(s->lake_in_dv[1], 10.0);
    EXPECT_EQ(s->overland_depth[2], 0.0);
}

// With the aquifer simulated a cell the lake takes becomes a lake cell of
// the aquifer (code 7) and a cell it gives back takes back its own code; a
// fixed-head cell keeps its code throughout.
TEST(ChannelLakeExtent, AquiferCodesFollowTheLakeCells) {
    auto s = staircase({100, 101, 102, 103}, 1);
    list_cells(*s, 1, {1, 2, 3, 4}, 1, 100.5);
    s->gw_simulation = 1;
    alloc_int_vector(s->gwbound, 4, "gwbound");
    alloc_int_vector(s->og_gwbound_type, 4, "og_gwbound_type");
    const int before[5] = {0, 7, 4, 2, 1};  // cell 1 already a lake cell
    for (int c = 1; c <= 4; ++c) {
        s->gwbound[c] = before[c];
        s->og_gwbound_type[c] = c == 1 ? 1 : before[c];
    }
    s->lake_volume[1] = 500.0;  // takes cells 2 and 3
    update(*s);
    EXPECT_EQ(s->lake_cells[1], 3);
    EXPECT_EQ(s->gwbound[2], 7);
    EXPECT_EQ(s->gwbound[3], 2);
    EXPECT_EQ(s->gwbound[4], 1);
    s->lake_volume[1] = 30.0;  // gives back cells 3 and 2
    update(*s);
    EXPECT_EQ(s->lake_cells[1], 1);
    EXPECT_EQ(s->gwbound[1], 7);
    EXPECT_EQ(s->gwbound[2], 4);
    EXPECT_EQ(s->gwbound[3], 2);
}

// A lake holding every listed point rises over the same area, and the
// warning comes once per run whichever lake reaches its end.
TEST(ChannelLakeExtent, FullExtentWarningOncePerRun) {
    auto s = staircase({100, 101, 102, 103}, 2);
    list_cells(*s, 1, {1, 2}, 2, 101.5);  // 200 m3
    list_cells(*s, 2, {4, 3}, 2, 103.5);  // 200 m3
    s->lake_volume[1] += 100.0;
    s->lake_volume[2] += 50.0;
    const std::string first = update(*s);
    EXPECT_NEAR(s->lake_elev[1], 102.0, 1e-12);
    EXPECT_NEAR(s->lake_elev[2], 103.75, 1e-12);
    EXPECT_EQ(first, "Warning: Lake #1 has reached your specified maximum areal extent\n"
                     "This likely means you should increase the maximum water surface elevation\n"
                     "The last grid cell coordinates defined in your input file are: [1][2] \n");
    s->lake_volume[2] += 50.0;
    EXPECT_EQ(update(*s), "");
    EXPECT_NEAR(s->lake_elev[2], 104.0, 1e-12);
    // A new run warns again.
    auto next = staircase({100, 101, 102, 103}, 1);
    list_cells(*next, 1, {1, 2}, 2, 101.5);
    next->lake_volume[1] += 1.0;
    EXPECT_NE(update(*next).find("Warning: Lake #1"), std::string::npos);
}

// A sequence lake that grows into a cell of another lake stops the run with
// the merge message; the cell stays with the lake that had it.
TEST(ChannelLakeExtent, MergingSequenceLakesStopTheRun) {
    error_reset reset;
    auto s = staircase({100, 101, 102, 103}, 2);
    list_cells(*s, 1, {1, 2}, 2, 101.5);
    list_cells(*s, 2, {3, 2}, 1, 102.2);
    s->lake_volume[2] += 50.0;
    const std::string printed = update(*s);
    EXPECT_NE(printed.find("Your lake has potentially merged with another lake.....\n"
                           "Current ZAVRO formulation is not up for this. Will be soon.\n"
                           "ZAVRO Terminating.\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(error_state.code, code_message_printed);
    EXPECT_EQ(s->lake_mask[2], 1);
    EXPECT_EQ(s->lake_cells[2], 2);
}

// A rating lake (volume 0..1000 m3 -> level 100..104 m, area 0..400 m2)
// whose cells lie anywhere in its list, beside a cell of another lake: its
// level and area follow the table, it takes and gives back by the ground
// under that level, and never touches the other lake's cell.
TEST(ChannelLakeExtent, RatingLakeActsOnItsOwnCellsAnywhereInItsList) {
    auto make = [] {
        // Ground of cells 1..5; cell 1 belongs to lake 2.
        auto s = staircase({102.5, 100.0, 103.5, 101.0, 102.0}, 2);
        s->yes_defined_curve_lake[1] = 1;
        s->numrate[1] = 2;
        s->lake_rate_elev[1][1] = 100.0;  // an empty lake stands at 100 m
        s->lake_rate_volume[1][2] = 1000.0;
        s->lake_rate_elev[1][2] = 104.0;
        s->lake_rate_area[1][2] = 400.0;
        list_cells(*s, 1, {1, 2, 3, 4, 5}, 0, 0.0);
        s->lake_mask[2] = s->lake_mask[4] = 1;  // held at 101.5 m: list positions 2 and 4
        s->lake_cells[1] = 2;
        s->lake_volume[1] = s->prevlake_volume[1] = 375.0;
        s->lake_elev[1] = 101.5;
        list_cells(*s, 2, {1}, 1, 103.0);
        return s;
    };
    // Falling to 100.5 m gives back cell 4 (position 4), and only it.
    auto s = make();
    s->lake_volume[1] = 125.0;
    EXPECT_EQ(update(*s), "Removing cell 4 from lake 1 \n");
    EXPECT_NEAR(s->lake_elev[1], 100.5, 1e-12);
    EXPECT_NEAR(s->lake_area[1], 50.0, 1e-12);
    EXPECT_EQ(s->lake_cells[1], 1);
    EXPECT_EQ(s->lake_mask[1], 2);
    EXPECT_EQ(s->lake_mask[2], 1);
    EXPECT_EQ(s->lake_mask[4], 0);
    // Rising to 102.75 m takes cell 5 and passes over lake 2's cell 1; the
    // level is the table's at the volume before the cell's water joins.
    s = make();
    s->overland_depth[5] = 0.02;
    s->lake_volume[1] = 687.5;
    EXPECT_EQ(update(*s), "Lake 1 is taking cell 5 with depth 0.020000\n");
    EXPECT_NEAR(s->lake_elev[1], 102.75, 1e-12);
    EXPECT_DOUBLE_EQ(s->lake_volume[1], 689.5);
    EXPECT_EQ(s->lake_mask[1], 2);
    EXPECT_EQ(s->lake_mask[5], 1);
    EXPECT_EQ(s->lake_cells[1], 3);
    // Unchanged volume: still takes a listed cell more than 1e-7 m below.
    s = make();
    s->elevation[5] = 101.5 - 2e-7;
    update(*s);
    EXPECT_EQ(s->lake_mask[5], 1);
    // A static lake follows its table but keeps its cells.
    s = make();
    s->yes_static_lake[1] = 1;
    s->lake_volume[1] = 125.0;
    EXPECT_EQ(update(*s), "");
    EXPECT_NEAR(s->lake_elev[1], 100.5, 1e-12);
    EXPECT_EQ(s->lake_mask[4], 1);
    EXPECT_EQ(s->lake_cells[1], 2);
}

// Depth map: overland depths, and each lake cell at its lake's level above
// its ground, wherever it stands in a rating lake's list.
TEST(ChannelLakeExtent, DepthMapShowsTheLakes) {
    auto s = staircase({102.5, 100.0, 103.5, 101.0, 102.0}, 1);
    s->yes_defined_curve_lake[1] = 1;
    list_cells(*s, 1, {1, 2, 3, 4, 5}, 0, 0.0);
    s->lake_mask[2] = s->lake_mask[4] = 1;
    s->lake_cells[1] = 2;
    s->lake_elev[1] = 101.5;
    s->overland_depth[1] = 0.25;
    s->overland_depth[5] = 0.125;
    fill_depth_with_lakes(*s);
    const double expected[] = {0.25, 1.5, 0.0, 0.5, 0.125};
    for (int c = 1; c <= 5; ++c) EXPECT_DOUBLE_EQ(s->output_depth[c], expected[c - 1]) << c;
    s->chan_lakes_on = 0;
    fill_depth_with_lakes(*s);
    EXPECT_EQ(s->output_depth[2], 0.0);
}

// Hourly evaporation: the saturation vapour pressure at 20 C is 23.4 hPa
// (2.34 kPa), and the lake loses the hour's volume of the mass-transfer law;
// a lake holding less loses what it holds. The extent follows at once.
TEST(ChannelLakeExtent, EvaporationTakesTheHourOrTheWholeLake) {
    const double es20 = 6.11 * std::exp(17.3 * 20.0 / (20.0 + 237.3));
    EXPECT_NEAR(es20, 23.4, 0.1);
    EXPECT_NEAR(tetens_es0_hpa * std::exp(tetens_a * 20.0 / (20.0 + tetens_b_celsius)), es20, 1e-12);

    auto s = staircase({100, 101, 102, 103}, 2);
    list_cells(*s, 1, {1, 2}, 2, 101.5);  // 200 m3 over 200 m2
    list_cells(*s, 2, {4}, 1, 103.0001);  // 0.01 m3
    const double v2 = s->lake_volume[2];
    const double u = 2.0 * 86.4;          // km/day
    const double e1 = std::pow(200.0 / 1e6, -0.05) * 1.69e-4 * u * 0.5 * es20 / 24.0 * 200.0 / 100.0;
    {
        capture_output quiet(capture_output::both_streams);
        apply_lake_evaporation(*s, 20.0, 50.0, 2.0);
    }
    EXPECT_NEAR(s->cumulative_lake_evap[1], e1, 1e-12);
    EXPECT_NEAR(s->lake_volume[1], 200.0 - e1, 1e-12);
    EXPECT_NEAR(s->lake_elev[1], 101.5 - e1 / 200.0, 1e-12);
    EXPECT_DOUBLE_EQ(s->prevlake_volume[1], s->lake_volume[1]);
    const double e2 = std::pow(100.0 / 1e6, -0.05) * 1.69e-4 * u * 0.5 * es20 / 24.0 * 100.0 / 100.0;
    ASSERT_GT(e2, v2);
    EXPECT_EQ(s->lake_volume[2], 0.0);
    EXPECT_DOUBLE_EQ(s->cumulative_lake_evap[2], v2);
    EXPECT_NEAR(s->volume_of_lake_evap, e1 + v2, 1e-12);
}

}  // namespace
