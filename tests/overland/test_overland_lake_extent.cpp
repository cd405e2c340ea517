// The overland lake extent: level, volume and cells of a lake as its pending
// volume changes, against hand-computed levels and against the closed-form
// volume-level relation of a stepped bowl.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error_state.hpp"
#include "overland/overland_lake_extent.hpp"
#include "support/test_support.hpp"
#include "test_overland_grid.hpp"

namespace {

using namespace zavro;
using overland_test::test_grid;

// A grid with one overland lake (lake 1) whose initial cells are listed.
struct lake_grid {
    test_grid g;
    ivec1 initial;  // oland_lake_mask
    overland_lake_work work;
    double into = 0, from = 0;

    lake_grid(int rows, int cols, double dx) : g(rows, cols, dx, 0, 0, 0.035) {
        g.oland_lake = ivec1::zeroed(g.n);
        initial = ivec1::zeroed(g.n);
        g.overland_lakes.assign(2, overland_lake{});
    }

    overland_lake& lake() { return g.overland_lakes[1]; }

    // Puts cell (row, col) into the initial lake.
    void initial_cell(int row, int col) {
        const int k = g.cell(row, col);
        g.oland_lake[k] = initial[k] = 1;
        ++lake().num_cells;
    }

    // Level `level` m; the volume from the cells' ground.
    void start_level(double level) {
        lake().water_surface_elevation = lake().initial_water_surface_elevation = level;
        lake().volume = geometric_volume();
    }

    double geometric_volume() const {
        double v = 0;
        for (int k = 1; k <= g.n; ++k)
            if (g.oland_lake[k] == 1) v += (g.overland_lakes[1].water_surface_elevation - g.z[k]) * g.dx * g.dx;
        return v;
    }

    bool in_lake(int row, int col) const { return g.oland_lake[g.cell(row, col)] == 1; }

    bool extent(double pending) {
        lake().pending_volume_change = pending;
        overland_lake_cells c;
        c.num_cells = g.n;
        c.gridsize = g.dx;
        c.elevation = g.z.data();
        c.overland_depth = g.h.data();
        c.abovecon = g.above.data();
        c.rightcon = g.right.data();
        c.belowcon = g.below.data();
        c.leftcon = g.left.data();
        c.num_overland_lakes = 1;
        c.oland_lake_mask = initial.data();
        c.oland_lake_new = g.oland_lake.data();
        c.overland_lakes = g.overland_lakes.data();
        if (!g.dike.empty()) {
            c.dike_map_given = 1;
            c.dike_mask = g.dike.data();
        }
        const bool ok = olake_extent(c, work, into, from);
        lake().pending_volume_change = 0;
        return ok;
    }
};

// A 3 x 3 grid of 10 m cells, ground 10 m with the centre lake cell at 9 m,
// the lake at 9.5 m.
lake_grid centre_lake() {
    lake_grid t(3, 3, 10.0);
    for (int k = 1; k <= t.g.n; ++k) t.g.z[k] = 10.0;
    t.g.z[t.g.cell(2, 2)] = 9.0;
    t.initial_cell(2, 2);
    t.start_level(9.5);
    return t;
}

TEST(sort2, sorts_keys_and_moves_the_cells_with_them) {
    std::mt19937 random(7);
    for (const int m : {1, 2, 6, 7, 8, 50, 1000, 20000}) {
        for (const int distinct : {3, 1000000}) {  // many ties, then nearly none
            std::vector<double> keys(static_cast<std::size_t>(m) + 1);
            std::vector<int> cells(static_cast<std::size_t>(m) + 1);
            std::vector<std::pair<double, int>> expected;
            for (int k = 1; k <= m; ++k) {
                keys[static_cast<std::size_t>(k)] = static_cast<double>(random() % distinct);
                cells[static_cast<std::size_t>(k)] = k;
                expected.emplace_back(keys[static_cast<std::size_t>(k)], k);
            }
            ASSERT_TRUE(sort2(m, keys.data(), cells.data()));
            std::vector<std::pair<double, int>> got;
            for (int k = 1; k <= m; ++k) {
                if (k > 1) {
                    ASSERT_LE(keys[static_cast<std::size_t>(k) - 1], keys[static_cast<std::size_t>(k)]);
                }
                got.emplace_back(keys[static_cast<std::size_t>(k)], cells[static_cast<std::size_t>(k)]);
            }
            std::sort(expected.begin(), expected.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected) << m << " keys, " << distinct << " distinct values";
        }
    }
}

// Changes that leave the cells alone: the lake's volume and the run totals
// take the change in every case, so the lake balance keeps it.
TEST(olake_extent, changes_that_leave_the_cells_alone_are_booked) {
    {  // Below the initial level: held at the initial level.
        lake_grid t = centre_lake();
        const double v0 = t.lake().volume;
        ASSERT_TRUE(t.extent(-5.0));
        EXPECT_DOUBLE_EQ(t.lake().water_surface_elevation, 9.5);
        EXPECT_DOUBLE_EQ(t.lake().volume, v0 - 5.0);
        EXPECT_DOUBLE_EQ(t.from, 5.0);
        EXPECT_EQ(t.lake().num_cells, 1);
    }
    {  // A rise below 1e-10 m: no cell moves, the level and volume take it.
        lake_grid t = centre_lake();
        const double v0 = t.lake().volume;
        ASSERT_TRUE(t.extent(5e-9));  // 5e-11 m over 100 m2
        EXPECT_EQ(t.lake().num_cells, 1);
        EXPECT_NEAR(t.lake().water_surface_elevation, 9.5 + 5e-11, 1e-13);
        EXPECT_DOUBLE_EQ(t.lake().volume, v0 + 5e-9);
        EXPECT_DOUBLE_EQ(t.into, 5e-9);
    }
    {  // A rise without candidates (neighbours' ground 10 m, level stays below).
        lake_grid t = centre_lake();
        ASSERT_TRUE(t.extent(30.0));
        EXPECT_DOUBLE_EQ(t.lake().water_surface_elevation, 9.8);
        EXPECT_EQ(t.lake().num_cells, 1);
        EXPECT_DOUBLE_EQ(t.into, 30.0);

        // Falling back while above its initial level is no drain below it,
        // though the lake has taken no cell.
        error_state = error_record{};
        ASSERT_TRUE(t.extent(-20.0));
        EXPECT_EQ(error_state.code, 0);
        EXPECT_DOUBLE_EQ(t.lake().water_surface_elevation, 9.6);
        EXPECT_DOUBLE_EQ(t.from, 20.0);
    }
}

// One candidate: the level is the mean of the lake's tentative level and the
// cell's water surface, weighted by cells; the cell's water joins the lake.
// A neighbour whose surface lies below the lake's level already is the land
// below its edge, which the lake spills onto and does not take in.
TEST(olake_extent, a_single_candidate_joins_at_the_volume_weighted_mean) {
    {
        lake_grid t = centre_lake();
        const int east = t.g.cell(2, 3);
        t.g.z[east] = 9.5;
        t.g.h[east] = 0.1;  // surface 9.6 m
        ASSERT_TRUE(t.extent(50.0));  // tentative level 10.0 m
        EXPECT_TRUE(t.in_lake(2, 3));
        EXPECT_EQ(t.lake().num_cells, 2);
        EXPECT_DOUBLE_EQ(t.lake().water_surface_elevation, (10.0 + 9.6) / 2);
        EXPECT_DOUBLE_EQ(t.g.h[east], 0.0);
        EXPECT_DOUBLE_EQ(t.lake().volume, 50.0 + 50.0 + 10.0);  // initial + pending + the cell's water
        EXPECT_DOUBLE_EQ(t.into, 60.0);
        EXPECT_NEAR(t.geometric_volume(), t.lake().volume, 1e-9);
    }
    {
        lake_grid t = centre_lake();
        const int east = t.g.cell(2, 3);
        t.g.z[east] = 9.2;
        t.g.h[east] = 0.1;  // surface 9.3 m, below the lake's 9.5 m
        ASSERT_TRUE(t.extent(50.0));
        EXPECT_FALSE(t.in_lake(2, 3));
        EXPECT_DOUBLE_EQ(t.lake().water_surface_elevation, 10.0);
        EXPECT_DOUBLE_EQ(t.g.h[east], 0.1);
        EXPECT_DOUBLE_EQ(t.lake().volume, 100.0);
        EXPECT_NEAR(t.geometric_volume(), t.lake().volume, 1e-9);
    }
}

// Candidates within 1e-4 m of each other fill as one level: the four
// neighbours (ground 9.6 and 9.60005 m) join together, the corners (10 m)
// stay out.
TEST(olake_extent, candidates_at_one_elevation_fill_as_one_level) {
    lake_grid t = centre_lake();
    for (const auto& [row, col] : {std::pair{1, 2}, {2, 1}, {2, 3}, {3, 2}}) t.g.z[t.g.cell(row, col)] = 9.6;
    t.g.z[t.g.cell(3, 2)] = 9.60005;
    // Volume to 9.6 m: 0.1 x 100 = 10 m3; then 40 m3 more over 5 cells.
    ASSERT_TRUE(t.extent(50.0));
    EXPECT_EQ(t.lake().num_cells, 5);
    EXPECT_NEAR(t.lake().water_surface_elevation, 9.6 + 40.0 / 500.0, 1e-12);
    EXPECT_FALSE(t.in_lake(1, 1));
    EXPECT_DOUBLE_EQ(t.lake().volume, 100.0);
}

// A dike on a side of the lake cell keeps the lake from that neighbour.
TEST(olake_extent, a_dike_side_keeps_the_lake_out) {
    for (const int dike : {0, 2}) {  // none, then the right side
        lake_grid t = centre_lake();
        t.g.z[t.g.cell(2, 3)] = 9.6;
        t.g.dike = ivec1::zeroed(t.g.n);
        t.g.dike[t.g.cell(2, 2)] = dike;
        ASSERT_TRUE(t.extent(50.0));
        EXPECT_EQ(t.in_lake(2, 3), dike == 0) << "dike bits " << dike;
    }
}

// A falling lake gives back the cells it took, highest ground first, and
// keeps its initial cells; the level follows the cells still wet.
TEST(olake_extent, a_falling_lake_gives_back_its_added_cells_highest_first) {
    lake_grid t = centre_lake();
    t.start_level(9.1);
    t.lake().initial_water_surface_elevation = 9.05;  // let it fall below its starting 9.1 m
    const double v0 = t.lake().volume;
    t.g.z[t.g.cell(2, 3)] = 9.2;
    t.g.z[t.g.cell(2, 1)] = 9.4;
    // Up by 60 m3: 10 m3 lift the centre to 9.2 m, 40 m3 the centre and the
    // 9.2 m cell to 9.4 m, the other 10 m3 spread over three cells (the 10 m
    // cells stay out).
    ASSERT_TRUE(t.extent(60.0));
    ASSERT_EQ(t.lake().num_cells, 3);
    const double level = t.lake().water_surface_elevation;
    ASSERT_NEAR(level, 9.4 + 10.0 / 300.0, 1e-12);
    ASSERT_NEAR(t.geometric_volume(), t.lake().volume, 1e-9);

    // Down to 9.3 m: the 9.4 m cell leaves, the 9.2 m cell stays.
    const double to_9_4 = (level - 9.4) * 300.0;
    const double to_9_3 = 0.1 * 200.0;
    ASSERT_TRUE(t.extent(-(to_9_4 + to_9_3)));
    EXPECT_FALSE(t.in_lake(2, 1));
    EXPECT_TRUE(t.in_lake(2, 3));
    EXPECT_NEAR(t.lake().water_surface_elevation, 9.3, 1e-12);
    EXPECT_NEAR(t.geometric_volume(), t.lake().volume, 1e-9);

    // Down past 9.2 m: the 9.2 m cell leaves too, the centre stays.
    ASSERT_TRUE(t.extent(-0.1 * 200.0));
    EXPECT_NEAR(t.lake().water_surface_elevation, 9.2, 1e-12);
    ASSERT_TRUE(t.extent(-1e-6));
    EXPECT_FALSE(t.in_lake(2, 3));
    EXPECT_TRUE(t.in_lake(2, 2));
    EXPECT_EQ(t.lake().num_cells, 1);
    EXPECT_NEAR(t.geometric_volume(), t.lake().volume, 1e-9);
    EXPECT_NEAR(t.into - t.from, t.lake().volume - v0, 1e-9);
}

// The stops of a lake that cannot be reshaped: each prints its message and
// stores code 4000, and the call ends there.
TEST(olake_extent, a_lake_that_cannot_be_reshaped_stops_with_its_message) {
    struct stop_case {
        const char* name;
        bool added_cells;  // the emerging cell was taken in (else it is an initial cell)
        const char* message;
    };
    for (const stop_case& sc :
         {stop_case{"emerging initial cell", false,
                    "Lake 1 is being drained below its' original elevation.  This is not\n"
                    "allowed.  Re-size your initial lake. Program stopped.\n"},
          stop_case{"every cell added", true,
                    "Not enough volume in lake 1 to satisfy drainage demand.\nProgram stopped in olake_extent\n"}}) {
        lake_grid t(1, 2, 10.0);
        t.g.z[1] = 9.0;
        t.g.z[2] = 9.4;
        t.g.oland_lake[1] = t.g.oland_lake[2] = 1;
        t.lake().num_cells = 2;
        if (!sc.added_cells) t.initial[1] = t.initial[2] = 1;  // a state the set-up refuses: ground above the level
        t.lake().water_surface_elevation = 9.5;
        t.lake().initial_water_surface_elevation = 8.0;
        error_state = error_record{};
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        EXPECT_FALSE(t.extent(-90.0)) << sc.name;  // tentative 9.05 m
        const std::string printed = out.finish();
        EXPECT_NE(printed.find(sc.message), std::string::npos) << sc.name << ": " << printed;
        EXPECT_EQ(error_state.code, code_message_printed) << sc.name;
        error_state = error_record{};
    }
}

// The stepped bowl: every cell's ground is its Manhattan distance r (m) from
// the centre, so below level H the lake holds the centre and the 4r cells of
// each ring r < H. Its volume is V(H) = A (H + sum over r < H of 4r (H - r)),
// A the cell area. Filled by many small inflows and drained again, the lake's
// level must follow V, take the rings in order going up and give them back
// in reverse order going down.
double bowl_volume(double level, double area) {
    double v = level;  // the centre, ground 0
    for (int r = 1; r < level; ++r) v += 4.0 * r * (level - r);
    return v * area;
}

double bowl_level(double volume, double area) {
    double lo = 0, hi = 100;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        (bowl_volume(mid, area) < volume ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

TEST(olake_extent, a_stepped_bowl_fills_and_drains_along_its_volume_level_relation) {
    const int half = 5;
    lake_grid t(2 * half + 1, 2 * half + 1, 10.0);
    const double area = 100.0;
    for (int row = 1; row <= 2 * half + 1; ++row)
        for (int col = 1; col <= 2 * half + 1; ++col)
            t.g.z[t.g.cell(row, col)] = std::abs(row - half - 1) + std::abs(col - half - 1);
    t.initial_cell(half + 1, half + 1);
    t.start_level(0.5);

    auto check = [&](double volume, const char* phase) {
        const double level = bowl_level(volume, area);
        ASSERT_NEAR(t.lake().water_surface_elevation, level, 1e-9) << phase << " volume " << volume;
        ASSERT_NEAR(t.lake().volume, volume, 1e-9) << phase;
        int wet = 0;
        for (int k = 1; k <= t.g.n; ++k) {
            const bool below = t.g.z[k] < level - 1e-9;
            if (below) ++wet;
            if (std::fabs(t.g.z[k] - level) > 1e-9) {
                ASSERT_EQ(t.g.oland_lake[k] == 1, below) << phase << " cell " << k << " level " << level;
            }
        }
        ASSERT_EQ(t.lake().num_cells, wet) << phase;
    };

    double volume = t.lake().volume;
    const double inflow = 7.3;  // m3 per step, never a whole ring
    while (volume + inflow < bowl_volume(4.5, area)) {
        ASSERT_TRUE(t.extent(inflow));
        volume += inflow;
        check(volume, "filling");
    }
    EXPECT_EQ(t.lake().num_cells, 1 + 4 + 8 + 12 + 16);
    while (volume - inflow > bowl_volume(0.6, area)) {
        ASSERT_TRUE(t.extent(-inflow));
        volume -= inflow;
        check(volume, "draining");
    }
    EXPECT_EQ(t.lake().num_cells, 1);
    EXPECT_NEAR(t.into - t.from, volume - area * 0.5, 1e-8);
}

}  // namespace
