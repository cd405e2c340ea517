// Weir flow over dike low spots between two 10 m cells (ground 100 m, spot on
// the right side of cell 1), and the depth-dependent roughness.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "test_overland_grid.hpp"

namespace overland_test {
namespace {

struct spot_fixture {
    test_grid g{1, 2, 10.0, 0.0, 0.0, 0.04};
    low_spot spots[2] = {};
    head_boundary_volumes volumes;

    spot_fixture() {
        spots[1].row = 1;
        spots[1].column = 1;
        spots[1].side = 2;
        spots[1].width_fraction = 1.0;
        spots[1].crest_elevation = 100.1;
        spots[1].spot_flow = -1.0;  // untouched unless the spot flows
    }

    low_spot_cells cells() {
        low_spot_cells c;
        c.gridsize = g.dx;
        c.mask = g.mask.row_table();
        c.elevation = g.z.data();
        c.overland_depth = g.h.data();
        c.low_spot_flow_cell = g.flow_cell.data();
        if (!g.boundary.empty()) c.boundary_type = g.boundary.data();
        if (g.lake_count > 0) {
            c.lake_mask = g.lake_of.data();
            c.lake_elev = g.lake_elev.data();
            c.lake_volume = g.lake_volume.data();
            c.lake_in_dv = g.lake_in.data();
            c.lake_out_dv = g.lake_out.data();
        }
        return c;
    }

    void route(double dt) { route_flow_over_dikes(dt, cells(), 1, spots, volumes); }
};

double weir(double width_fraction, double head) { return 1.48 * width_fraction * 10.0 * std::pow(head, 1.5); }

TEST(overland_low_spots, weir_flow_between_two_cells) {
    struct spot_case {
        std::string name;
        double h1, h2, width, dt;
        double moved;  // m of depth from cell 1 to cell 2 (negative: from 2 to 1)
    };
    const std::vector<spot_case> cases = {
        {"levels within 1 mm move nothing", 0.5005, 0.5, 1.0, 10.0, 0.0},
        {"both levels below the crest move nothing", 0.08, 0.05, 1.0, 10.0, 0.0},
        {"the higher side above the crest flows", 0.3, 0.0, 1.0, 1.0, weir(1.0, 0.2) / 100.0},
        {"the lower level only sets the direction", 0.3, 0.25, 1.0, 1.0, weir(1.0, 0.2) / 100.0},
        {"flow the other way", 0.0, 0.3, 1.0, 1.0, -weir(1.0, 0.2) / 100.0},
        {"a wide spot passes 1.5 times the flow", 0.3, 0.0, 1.5, 1.0, 1.5 * weir(1.0, 0.2) / 100.0},
        {"a source with little water above the crest passes just that", 0.3, 0.0, 1.0, 600.0, 0.2},
    };
    for (const spot_case& c : cases) {
        SCOPED_TRACE(c.name);
        spot_fixture f;
        f.g.h[1] = c.h1;
        f.g.h[2] = c.h2;
        f.spots[1].width_fraction = c.width;
        f.route(c.dt);
        EXPECT_NEAR(f.g.h[1], c.h1 - c.moved, 1e-12);
        EXPECT_NEAR(f.g.h[2], c.h2 + c.moved, 1e-12);
        const bool flowed = c.moved != 0.0;
        EXPECT_EQ(f.g.flow_cell[1], flowed ? 1 : 0);
        EXPECT_EQ(f.g.flow_cell[2], flowed ? 1 : 0);
        if (flowed) EXPECT_NEAR(f.spots[1].spot_flow, weir(c.width, 0.2), 1e-12);
        else EXPECT_EQ(f.spots[1].spot_flow, -1.0);
    }

    // A level exactly at the crest is not above it.
    spot_fixture at;
    at.g.h[1] = 0.1;
    at.spots[1].crest_elevation = at.g.z[1] + at.g.h[1];
    at.route(10.0);
    EXPECT_EQ(at.g.h[1], 0.1);
    EXPECT_EQ(at.g.flow_cell[1], 0);
}

// A head-boundary cell keeps its depth; the exchange is booked as volume
// into or out of the head boundary.
TEST(overland_low_spots, head_cells_keep_their_depth_and_book_the_volume) {
    for (int receiver_is_head : {1, 0}) {
        SCOPED_TRACE(receiver_is_head);
        spot_fixture f;
        f.g.boundary = ivec1::zeroed(2);
        f.g.boundary[receiver_is_head ? 2 : 1] = 9;
        f.g.h[1] = 0.3;
        f.route(1.0);
        const double volume = weir(1.0, 0.2) * 1.0;
        if (receiver_is_head) {
            EXPECT_NEAR(f.g.h[1], 0.3 - volume / 100.0, 1e-12);
            EXPECT_EQ(f.g.h[2], 0.0);
            EXPECT_NEAR(f.volumes.into_head_cells, volume, 1e-12);
        } else {
            EXPECT_EQ(f.g.h[1], 0.3);
            EXPECT_NEAR(f.g.h[2], volume / 100.0, 1e-12);
            EXPECT_NEAR(f.volumes.out_of_head_cells, volume, 1e-12);
        }
    }
}

// A channel lake gives at most its volume and books it as outflow.
TEST(overland_low_spots, a_channel_lake_gives_at_most_its_volume) {
    spot_fixture f;
    f.g.add_channel_lakes(1);
    f.g.lake_of[1] = 1;
    f.g.lake_elev[1] = 100.3;
    f.g.lake_volume[1] = 2.0;
    f.route(60.0);
    EXPECT_EQ(f.g.lake_volume[1], 0.0);
    EXPECT_EQ(f.g.lake_out[1], 2.0);
    EXPECT_NEAR(f.g.h[2], 0.02, 1e-15);
}

// An overland lake on cell 1 stands at its water surface, gives without limit
// and takes what comes: its pending volume change carries the exchange.
TEST(overland_low_spots, an_overland_lake_side_books_its_pending_change) {
    struct lake_case {
        std::string name;
        double level, h2;
        double moved;  // m3 from the lake to cell 2 (negative: from cell 2 into the lake)
    };
    // Weir head 0.2 m over the crest at 100.1 m, 1 s.
    const std::vector<lake_case> cases = {{"the lake spills over the spot", 100.3, 0.0, weir(1.0, 0.2)},
                                          {"the cell spills into the lake", 100.0, 0.3, -weir(1.0, 0.2)}};
    for (const lake_case& c : cases) {
        SCOPED_TRACE(c.name);
        spot_fixture f;
        f.g.h[2] = c.h2;
        f.g.oland_lake = ivec1::zeroed(2);
        f.g.oland_lake[1] = 1;
        f.g.overland_lakes.resize(2);
        f.g.overland_lakes[1].water_surface_elevation = c.level;
        low_spot_cells cells = f.cells();
        cells.oland_lake_new = f.g.oland_lake.data();
        cells.overland_lakes = f.g.overland_lakes.data();
        route_flow_over_dikes(1.0, cells, 1, f.spots, f.volumes);
        EXPECT_NEAR(f.g.overland_lakes[1].pending_volume_change, -c.moved, 1e-12);
        EXPECT_NEAR(f.g.h[2], c.h2 + c.moved / 100.0, 1e-12);
        EXPECT_EQ(f.g.h[1], 0.0);
    }
}

TEST(overland_low_spots, depth_dependent_roughness) {
    const double base[4] = {0, 0.05, 0.05, 0.05};
    const double coefficient[4] = {0, 0.0, 2.0, 2.0};
    const double depth[4] = {0, 0.7, 0.5, 0.1};
    double out[4] = {-1, -1, -1, -1};
    depth_dependent_roughness(1, 3, base, coefficient, depth, out);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 0.05);
    EXPECT_DOUBLE_EQ(out[2], 0.05 * std::exp(-1.0));
    EXPECT_DOUBLE_EQ(out[3], 0.05 * std::exp(-0.2));
    depth_dependent_roughness(3, 2, base, coefficient, depth, out);
    EXPECT_DOUBLE_EQ(out[3], 0.05 * std::exp(-0.2));
}

}  // namespace
}  // namespace overland_test
