// Overland boundary conditions: each type against a hand computation on a
// small grid of 10 m cells (area 100 m2), the balance of the six totals with
// the depth changes, and the set-up from the OVERLAND_BOUNDARY table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/elevation_series_file.hpp"
#include "input/mapping_table.hpp"
#include "input/parameter_tables.hpp"
#include "input/setup_test_support.hpp"
#include "core/base/time_series.hpp"
#include "overland/overland_boundaries.hpp"
#include "simulation/overland_boundary_step.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

// Rating curves: discharge (m3/s) against head or depth (m), one linear piece.
elevation_series* rating_curve(const std::string& name, double discharge_at_one_metre) {
    elevation_series* curve = new_elevation_series();
    curve->name = name;
    curve->x = {0.0, 1.0};
    curve->y = {0.0, discharge_at_one_metre};
    return curve;
}

// A series of two values half a day apart, mapped to `id` by the time-series index.
constexpr double day_one = 2451545.0;  // Julian date of the first value
void head_series(int id, double first, double second) {
    time_series* series = new_time_series();
    series->name = "series_" + std::to_string(id);
    series->times = {day_one, day_one + 0.5};
    series->values = {first, second};
    time_series_index_add(id, series);
}

// A rows x cols block of cells, all inside the watershed, numbered row by row,
// ground at 10 m, Manning n 0.05, no depth-dependence, no boundary.
class BoundaryGrid : public ::testing::Test {
protected:
    static constexpr double dx = 10.0;
    static constexpr double area = dx * dx;
    int rows = 0, cols = 0, n = 0;
    std::vector<double> depth, elevation, rough, rough_exp, value;
    std::vector<int> above, right, below, left, type;
    std::vector<overland_boundary_record> records;
    std::array<int, 5> face_dir{};
    std::array<double, 5> face_head{};
    std::vector<int> lake_mask;
    std::vector<double> lake_elev, lake_volume, lake_in, lake_out;
    int num_lakes = 0;
    overland_boundary_totals totals;

    void SetUp() override {
        error_state = error_record{};
        console_quiet = false;
    }
    void TearDown() override {
        time_series_free_all();
        elevation_series_free_all();
        error_state = error_record{};
    }

    void make_grid(int r, int c) {
        rows = r, cols = c, n = r * c;
        const auto size = static_cast<std::size_t>(n) + 1;
        depth.assign(size, 0.0);
        elevation.assign(size, 10.0);
        rough.assign(size, 0.05);
        rough_exp.assign(size, 0.0);
        value.assign(size, 0.0);
        type.assign(size, 0);
        above.assign(size, 0), right.assign(size, 0), below.assign(size, 0), left.assign(size, 0);
        records.assign(size, overland_boundary_record{});
        lake_mask.assign(size, 0);
        for (int i = 1; i <= r; ++i)
            for (int j = 1; j <= c; ++j) {
                const int k = cell(i, j);
                if (i > 1) above[k] = cell(i - 1, j);
                if (i < r) below[k] = cell(i + 1, j);
                if (j > 1) left[k] = cell(i, j - 1);
                if (j < c) right[k] = cell(i, j + 1);
            }
        totals = overland_boundary_totals{};
    }
    int cell(int r, int c) const { return (r - 1) * cols + c; }

    // One lake (number 1) at `elev` holding `volume` m3.
    void add_lake(double elev, double volume) {
        num_lakes = 1;
        lake_elev = {0.0, elev};
        lake_volume = {0.0, volume};
        lake_in = {0.0, 0.0};
        lake_out = {0.0, 0.0};
    }

    overland_boundary_cells view() {
        overland_boundary_cells c;
        c.num_cells = n;
        c.gridsize = dx;
        c.overland_depth = depth.data();
        c.elevation = elevation.data();
        c.dist_rough = rough.data();
        c.roughness_exp = rough_exp.data();
        c.abovecon = above.data(), c.rightcon = right.data(), c.belowcon = below.data(), c.leftcon = left.data();
        c.boundary_type = type.data();
        c.boundary_value = value.data();
        c.records = records.data();
        c.record_count = static_cast<int>(records.size());
        c.face_dir = face_dir.data();
        c.face_head = face_head.data();
        if (num_lakes > 0) {
            c.chan_lakes_on = 1;
            c.num_lakes = num_lakes;
            c.lake_mask = lake_mask.data();
            c.lake_elev = lake_elev.data();
            c.lake_volume = lake_volume.data();
            c.lake_in_dv = lake_in.data();
            c.lake_out_dv = lake_out.data();
        }
        return c;
    }

    void apply(double dt, bool first_call = false) { apply_overland_boundaries(view(), dt, first_call, totals); }

    double surface_volume() const {
        double v = 0;
        for (int i = 1; i <= n; ++i) v += depth[i] * area;
        return v;
    }
    double lake_water() const { return num_lakes > 0 ? lake_volume[1] : 0.0; }
    // What entered minus what left through the boundaries, m3.
    double net_boundary_inflow() const {
        return totals.volume_gained_from_specified_head_boundary + totals.volume_gained_from_specified_discharge_boundary -
               totals.volume_lost_to_specified_slope_boundary - totals.volume_lost_to_specified_head_boundary -
               totals.volume_lost_from_specified_discharge_boundary;
    }
};

// Normal-depth outflow over the watershed's edge, d = sqrt(S) h^1.666667 dx / n dt / A
// per edge face, at most the water of the cell; 3 x 3 cells holding 0.1 m, S = 0.01, n = 0.05.
TEST_F(BoundaryGrid, specified_slope_outflow_per_edge_face) {
    struct slope_case {
        const char* what;
        int row, col;
        double dt, slope, coefficient;
        double depth_lost;  // m, hand computed
    };
    const slope_case cases[] = {
        {"interior cell keeps its water", 2, 2, 10, 0.01, 0, 0.0},
        {"one edge face", 1, 2, 10, 0.01, 0, 0.043088660728855706},
        {"corner: both edge faces carry d", 1, 1, 10, 0.01, 0, 0.08617732145771141},
        {"corner: 2d above the depth empties the cell", 3, 3, 20, 0.01, 0, 0.1},
        {"roughness falls with depth: n = 0.05 exp(-5 x 0.1)", 2, 3, 10, 0.01, 5.0, 0.07104119146964569},
        {"a negative slope carries nothing", 1, 2, 10, -0.01, 0, 0.0},
    };
    for (const slope_case& c : cases) {
        SCOPED_TRACE(c.what);
        make_grid(3, 3);
        const int i = cell(c.row, c.col);
        depth[i] = 0.1;
        type[i] = 1;
        value[i] = c.slope;
        rough_exp[i] = c.coefficient;
        apply(c.dt);
        EXPECT_NEAR(depth[i], 0.1 - c.depth_lost, 1e-12);
        EXPECT_GE(depth[i], 0.0);
        EXPECT_NEAR(totals.volume_lost_to_specified_slope_boundary, c.depth_lost * area, 1e-9);
        EXPECT_DOUBLE_EQ(surface_volume() + totals.volume_lost_to_specified_slope_boundary, 0.1 * area);
    }
}

// Types 1 and 2 take their table values at the first call only; types 3 to 5
// read their series at the current time, before the first time the first
// value and after the last the last; every other type is 0.
TEST_F(BoundaryGrid, boundary_values_in_force) {
    make_grid(1, 8);
    head_series(7, 10.25, 10.75);
    const std::vector<int> types = {0, 1, 2, 3, 4, 5, 6, 99, 0};
    const std::vector<double> inputs = {0, 0.01, 105.0, 7.9, 7, 7, 3, 0, 0};
    std::vector<double> in_force = {0, 1, 2, 3, 4, 5, 6, 99, 0};  // the codes until the first step

    set_overland_boundary_values(8, inputs.data(), types.data(), in_force.data(), day_one + 0.25, true);
    EXPECT_EQ(in_force, (std::vector<double>{0, 0.01, 105.0, 10.5, 10.5, 10.5, 0, 0, 0}));

    struct time_case {
        double t, expected;
    };
    for (const time_case c : {time_case{day_one - 3, 10.25}, time_case{day_one + 4, 10.75}}) {
        std::vector<double> later = in_force;
        std::vector<double> changed_inputs = inputs;
        changed_inputs[1] = 0.5, changed_inputs[2] = 1.0;  // not taken again
        set_overland_boundary_values(8, changed_inputs.data(), types.data(), later.data(), c.t, false);
        EXPECT_EQ(later, (std::vector<double>{0, 0.01, 105.0, c.expected, c.expected, c.expected, 0, 0, 0}));
    }
    EXPECT_EQ(error_state.code, 0);
}

// A series identifier that the index does not list, or that is no whole
// number (NaN, beyond the int range), is reported by the series service and
// gives 0.
TEST_F(BoundaryGrid, unknown_series_identifiers_are_reported) {
    for (const double id : {8.0, std::nan(""), 1e12, -1e12}) {
        SCOPED_TRACE(id);
        error_state = error_record{};
        const int types[2] = {0, 3};
        const double inputs[2] = {0, id};
        double in_force[2] = {0, 99.0};
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        set_overland_boundary_values(1, inputs, types, in_force, day_one, false);
        const std::string printed = out.finish();
        EXPECT_EQ(in_force[1], 0.0);
        EXPECT_EQ(error_state.fatal, 1);
        EXPECT_NE(printed.find("index is not found in the time series index table"), std::string::npos) << printed;
    }
}

// Type 2 fills the cell to the held level at the first step only, booked as
// discharge gained (a drained cell as discharge lost); type 3 follows its
// level every step, booked as head gain or loss; in a channel lake it does nothing.
TEST_F(BoundaryGrid, held_water_surface_levels) {
    make_grid(1, 4);
    type = {0, 2, 2, 3, 3};
    value = {0, 10.4, 9.0, 10.5, 9.5};  // elevations, m; ground at 10 m
    depth = {0, 0.1, 0.2, 0.1, 0.3};
    apply(60, true);
    const double filled[] = {0, 0.4, 0.0, 0.5, 0.0};
    for (int k = 1; k <= 4; ++k) EXPECT_NEAR(depth[k], filled[k], 1e-12) << "cell " << k;
    EXPECT_NEAR(totals.volume_gained_from_specified_discharge_boundary, 0.3 * area, 1e-9);
    EXPECT_NEAR(totals.volume_lost_from_specified_discharge_boundary, 0.2 * area, 1e-9);
    EXPECT_NEAR(totals.volume_gained_from_specified_head_boundary, 0.4 * area, 1e-9);
    EXPECT_NEAR(totals.volume_lost_to_specified_head_boundary, 0.3 * area, 1e-9);

    // Later steps leave the type-2 cells to the routing.
    totals = overland_boundary_totals{};
    depth[1] = 0.25;
    value[3] = 10.2;
    apply(60);
    EXPECT_DOUBLE_EQ(depth[1], 0.25);
    EXPECT_NEAR(depth[3], 0.2, 1e-12);
    EXPECT_NEAR(totals.volume_lost_to_specified_head_boundary, 0.3 * area, 1e-9);
    EXPECT_EQ(totals.volume_gained_from_specified_discharge_boundary, 0.0);

    add_lake(10.8, 50.0);
    lake_mask[3] = 1;
    apply(60);
    EXPECT_NEAR(depth[3], 0.2, 1e-12);
}

// Discharges from a series: ft3/s times 0.0283168466, or m3/s, over 60 s on
// 100 m2; a withdrawal takes at most the water present, the rest is unmet.
TEST_F(BoundaryGrid, specified_discharge_in_cfs_and_cms) {
    struct discharge_case {
        const char* what;
        int type;
        double discharge, start_depth;
        double end_depth, gained, lost, unmet;  // m and m3, hand computed
    };
    const discharge_case cases[] = {
        {"1 ft3/s in", 4, 1.0, 0.0, 0.016990107960, 1.6990107960, 0, 0},
        {"0.5 m3/s in", 5, 0.5, 0.0, 0.3, 30.0, 0, 0},
        {"0.1 m3/s out of 0.1 m", 5, -0.1, 0.1, 0.04, 0, 6.0, 0},
        {"1 ft3/s out of 5 mm", 4, -1.0, 0.005, 0.0, 0, 0.5, 1.1990107960},
        {"withdrawal from a dry cell", 5, -0.2, 0.0, 0.0, 0, 0, 12.0},
    };
    for (const discharge_case& c : cases) {
        SCOPED_TRACE(c.what);
        make_grid(1, 3);
        type[2] = c.type;
        value[2] = c.discharge;
        depth[2] = c.start_depth;
        apply(60);
        EXPECT_NEAR(depth[2], c.end_depth, 1e-12);
        EXPECT_NEAR(totals.volume_gained_from_specified_discharge_boundary, c.gained, 1e-9);
        EXPECT_NEAR(totals.volume_lost_from_specified_discharge_boundary, c.lost, 1e-9);
        EXPECT_NEAR(totals.volume_of_specified_discharge_boundary_unmet, c.unmet, 1e-9);
        // The value in force is converted anew each step, never in place.
        if (c.discharge > 0) {
            apply(60);
            EXPECT_NEAR(depth[2], 2 * c.end_depth, 1e-12);
            EXPECT_EQ(value[2], c.discharge);
        }
    }
}

// Type 6 with q = 10 m3/s per metre of head, dt = 1 s: each receiving face by
// its own head, d = 0.1 |head|; the inflow face is served first.
TEST_F(BoundaryGrid, rating_exchange_both_ways) {
    make_grid(1, 3);
    records[2].rating_curve = rating_curve("culvert", 10.0);
    type = {0, 99, 6, 99};
    depth = {0, 0.1, 0.5, 1.1};  // surfaces 10.1, 10.5, 11.1
    apply(1);
    EXPECT_EQ(face_dir[2], -1);
    EXPECT_EQ(face_dir[4], 1);
    EXPECT_NEAR(face_head[2], -0.6, 1e-12);
    EXPECT_NEAR(face_head[4], 0.4, 1e-12);
    EXPECT_NEAR(depth[3], 1.04, 1e-12);
    EXPECT_NEAR(depth[2], 0.52, 1e-12);
    EXPECT_NEAR(depth[1], 0.14, 1e-12);
    EXPECT_EQ(net_boundary_inflow(), 0.0);
    EXPECT_NEAR(surface_volume(), 1.7 * area, 1e-9);

    // A strong curve moves at most the head, and no more than the giver holds:
    // inflow 0.2 m first (head -0.2), then outflow wants 0.4 m but the cell holds 0.25 m.
    make_grid(1, 3);
    records[2].rating_curve = rating_curve("big_culvert", 1000.0);
    type = {0, 99, 6, 99};
    elevation[2] = 10.35;
    depth = {0, 0.0, 0.05, 0.6};  // surfaces 10.0, 10.4, 10.6
    apply(1);
    EXPECT_NEAR(depth[3], 0.4, 1e-12);
    EXPECT_NEAR(depth[2], 0.0, 1e-12);
    EXPECT_NEAR(depth[1], 0.25, 1e-12);
    EXPECT_NEAR(surface_volume(), 0.65 * area, 1e-9);
}

// Type 7 with q = 2 m3/s per metre of depth, dt = 10 s: d = 0.2 h into each
// receiving neighbour in face order (right before left), with the depth left
// after each face; only type-99 neighbours receive.
TEST_F(BoundaryGrid, rating_outflow_into_receiving_cells) {
    make_grid(3, 3);
    const int spill = cell(2, 2);
    records[spill].rating_curve = rating_curve("spillway", 2.0);
    type[spill] = 7;
    type[cell(2, 3)] = 99;
    type[cell(2, 1)] = 99;
    depth[spill] = 0.5;
    apply(10);
    EXPECT_NEAR(depth[cell(2, 3)], 0.1, 1e-12);
    EXPECT_NEAR(depth[cell(2, 1)], 0.08, 1e-12);
    EXPECT_NEAR(depth[spill], 0.32, 1e-12);
    EXPECT_EQ(depth[cell(1, 2)], 0.0);  // type 0 neighbours receive nothing
    EXPECT_EQ(depth[cell(3, 2)], 0.0);

    // A step long enough to drain it: the first face takes all, the cell is never negative.
    depth[spill] = 0.5;
    depth[cell(2, 3)] = depth[cell(2, 1)] = 0.0;
    apply(1000);
    EXPECT_EQ(depth[spill], 0.0);
    EXPECT_NEAR(depth[cell(2, 3)], 0.5, 1e-12);
    EXPECT_EQ(depth[cell(2, 1)], 0.0);
    EXPECT_EQ(net_boundary_inflow(), 0.0);
}

// A rating cell without a curve stops the run with the series service's
// message, once, and moves nothing.
TEST_F(BoundaryGrid, missing_rating_curve_stops_the_run) {
    make_grid(1, 3);
    type = {0, 6, 99, 6};
    depth = {0, 0.5, 0.1, 0.5};
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    apply(10);
    const std::string printed = out.finish();
    EXPECT_EQ(error_state.fatal, 1);
    const std::string message = "Error: attempting to extract a value from an elevation series that does not exist.\n";
    ASSERT_NE(printed.find(message), std::string::npos) << printed;
    EXPECT_EQ(printed.find(message), printed.rfind(message)) << "reported once";
    EXPECT_EQ(depth, (std::vector<double>{0, 0.5, 0.1, 0.5}));
}

// Cells in a channel lake: the lake gives or takes the water, never more than it holds.
TEST_F(BoundaryGrid, conditions_on_channel_lake_cells) {
    // Type 1: Q = 0.2^1.666667 sqrt(0.01) 10 / 0.05 x 10 s = 13.68 m3 wanted, 5 m3 held.
    make_grid(1, 3);
    add_lake(10.2, 5.0);
    lake_mask[2] = 1;
    type[2] = 1;
    value[2] = 0.01;
    apply(10);
    EXPECT_EQ(lake_volume[1], 0.0);
    EXPECT_DOUBLE_EQ(lake_out[1], 5.0);
    EXPECT_DOUBLE_EQ(totals.volume_lost_to_specified_slope_boundary, 5.0);
    lake_volume[1] = 100.0;
    totals = overland_boundary_totals{};
    apply(1);
    EXPECT_NEAR(totals.volume_lost_to_specified_slope_boundary, 1.36798002344819, 1e-9);

    // A lake below the edge loses nothing (no power of a negative head).
    make_grid(1, 3);
    add_lake(9.9, 5.0);
    lake_mask[2] = 1;
    type[2] = 1;
    value[2] = 0.01;
    apply(10);
    EXPECT_EQ(lake_volume[1], 5.0);
    EXPECT_EQ(totals.volume_lost_to_specified_slope_boundary, 0.0);

    // A withdrawal of 10 m3 from a lake holding 5 m3.
    make_grid(1, 3);
    add_lake(10.2, 5.0);
    lake_mask[2] = 1;
    type[2] = 5;
    value[2] = -1.0;
    apply(10);
    EXPECT_EQ(lake_volume[1], 0.0);
    EXPECT_DOUBLE_EQ(lake_out[1], 5.0);
    EXPECT_DOUBLE_EQ(totals.volume_lost_from_specified_discharge_boundary, 5.0);
    EXPECT_DOUBLE_EQ(totals.volume_of_specified_discharge_boundary_unmet, 5.0);

    // Type 6 with its receiving neighbour in the lake: the lake takes the water.
    make_grid(1, 2);
    add_lake(10.1, 5.0);
    lake_mask[2] = 1;
    records[1].rating_curve = rating_curve("culvert", 10.0);
    type = {0, 6, 99};
    depth[1] = 0.5;  // head 0.4 m: 0.04 m over 100 m2
    apply(1);
    EXPECT_NEAR(depth[1], 0.46, 1e-12);
    EXPECT_NEAR(lake_volume[1], 9.0, 1e-9);
    EXPECT_NEAR(lake_in[1], 4.0, 1e-9);
    EXPECT_EQ(depth[2], 0.0);

    // A lake number beyond the lakes, or a neighbour number beyond the cells,
    // indexes nothing: the cell is treated as a plain cell without that neighbour.
    make_grid(1, 2);
    add_lake(10.2, 5.0);
    lake_mask[2] = 7;  // only lake 1 exists
    right[1] = 1000;   // only cells 1 and 2 exist
    records[1].rating_curve = rating_curve("culvert", 10.0);
    type = {0, 6, 5};
    value = {0, 0, 0.1};
    depth = {0, 0.5, 0.0};
    apply(10);
    EXPECT_NEAR(depth[2], 0.01, 1e-12);
    EXPECT_EQ(depth[1], 0.5);
    EXPECT_EQ(lake_volume[1], 5.0);
}

// Every type over several steps on one grid: the boundary totals account for
// every change of the water on the cells and in the lake, and no depth turns negative.
TEST_F(BoundaryGrid, totals_balance_the_depth_changes) {
    make_grid(4, 4);
    head_series(1, 10.6, 10.1);
    head_series(2, 2.0, -30.0);
    head_series(3, -0.05, 0.2);
    std::vector<double> inputs(17, 0.0);
    auto set_cell = [&](int r, int c, int t, double input) {
        type[cell(r, c)] = t;
        inputs[cell(r, c)] = input;
    };
    for (int k = 1; k <= 16; ++k) depth[k] = 0.02 * k;
    const double start = surface_volume();
    // With no boundary types nothing changes.
    apply(30, true);
    EXPECT_EQ(surface_volume(), start);
    EXPECT_EQ(net_boundary_inflow(), 0.0);

    set_cell(1, 1, 1, 0.02);
    set_cell(1, 4, 1, 0.005);
    set_cell(2, 2, 2, 10.3);
    set_cell(2, 3, 3, 1);
    set_cell(3, 1, 4, 2);
    set_cell(3, 4, 5, 3);
    set_cell(4, 2, 6, 0);
    set_cell(4, 1, 99, 0);
    set_cell(4, 3, 99, 0);
    set_cell(3, 3, 7, 0);
    set_cell(3, 2, 99, 0);
    records[cell(4, 2)].rating_curve = rating_curve("culvert", 3.0);
    records[cell(3, 3)].rating_curve = rating_curve("spillway", 1.5);
    add_lake(10.25, 40.0);
    lake_mask[cell(4, 3)] = 1;
    lake_mask[cell(4, 4)] = 1;
    set_cell(4, 4, 5, 3);

    totals = overland_boundary_totals{};
    const double water_before = surface_volume() + lake_water();
    for (int step = 0; step < 12; ++step) {
        set_overland_boundary_values(n, inputs.data(), type.data(), value.data(), day_one + step * 0.05, step == 0);
        apply(30, step == 0);
        for (int k = 1; k <= n; ++k) ASSERT_GE(depth[k], 0.0) << "cell " << k << ", step " << step;
        ASSERT_GE(lake_volume[1], 0.0);
    }
    EXPECT_EQ(error_state.code, 0);
    EXPECT_GT(totals.volume_lost_to_specified_slope_boundary, 0.0);
    EXPECT_GT(totals.volume_of_specified_discharge_boundary_unmet, 0.0);
    EXPECT_NEAR(surface_volume() + lake_water() - water_before, net_boundary_inflow(), 1e-9);
}

TEST(MaximumValues, keeps_the_largest_value_of_each_cell) {
    const double depths[4] = {9, 0.3, 0.1, 0.5};
    double maxima[4] = {-1, 0.2, 0.4, 0.5};
    update_maximum_values(depths, maxima, 3);
    EXPECT_EQ(maxima[0], -1);  // slot 0 is not a cell
    EXPECT_EQ(maxima[1], 0.3);
    EXPECT_EQ(maxima[2], 0.4);
    EXPECT_EQ(maxima[3], 0.5);
}

// ---- the step on the run state ---------------------------------------------------

// Three cells in a row, the middle one held at 10.4 m and the east one with a
// specified slope, as the set-up leaves them.
void make_row_run(run_state& s) {
    s.num_cells = 3;
    s.gridsize = 10.0;
    s.ov_boundary = 1;
    for (vec1* v : {&s.elevation, &s.overland_depth, &s.dist_rough, &s.roughness_exp, &s.boundary_value,
                    &s.boundary_input})
        alloc_double_vector(*v, 3, "test");
    for (ivec1* v : {&s.abovecon, &s.rightcon, &s.belowcon, &s.leftcon, &s.boundary_type})
        alloc_int_vector(*v, 3, "test");
    for (int i = 1; i <= 3; ++i) {
        s.elevation[i] = 10.0;
        s.dist_rough[i] = 0.05;
    }
    s.rightcon[1] = 2, s.rightcon[2] = 3, s.leftcon[2] = 1, s.leftcon[3] = 2;
    s.boundary_type[2] = 2, s.boundary_value[2] = 2, s.boundary_input[2] = 10.4;
    s.boundary_type[3] = 1, s.boundary_value[3] = 1, s.boundary_input[3] = 0.01;
}

// Types 1 and 2 take their values, and type 2 fills its cell, at the first
// boundary step of every run, the second run of a batch as well.
TEST(BoundaryRunState, first_step_marks_belong_to_the_run) {
    error_state = error_record{};
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        std::unique_ptr<run_state> state = init_run_state();
        run_state& s = *state;
        make_row_run(s);
        s.volume_lost_to_specified_head_boundary = 1.5;  // booked earlier by the rain step
        for (int step = 0; step < 2; ++step) {
            set_overland_boundary_values(s);
            apply_overland_boundaries(s, 10.0);
            s.overland_depth[2] = 0.1;  // the routing moves the water on
            // The values stand at the list's positions: 1 for cell 2, 2 for cell 3.
            s.boundary_input[1] = 99.0;  // never read again in this run
            s.boundary_value[2] = 7.0;   // without series cells a later step sets no value
        }
        ASSERT_EQ(s.boundary_value.size(), 2);
        EXPECT_EQ(s.boundary_value[1], 10.4);
        EXPECT_EQ(s.boundary_value[2], 7.0);
        EXPECT_NEAR(s.volume_gained_from_specified_discharge_boundary, 0.4 * 100.0, 1e-9);
        EXPECT_EQ(s.volume_lost_to_specified_head_boundary, 1.5);
        EXPECT_EQ(s.boundary_cells, (std::vector<int>{2, 3}));  // the cells the step visits
        EXPECT_TRUE(s.boundary_series_cells.empty());
        destroy_run_state(s);
    }
    EXPECT_EQ(error_state.code, 0);
}

// After the first step only the series cells are looked up again: a head
// series on the west cell follows its series, the slope keeps its first value.
TEST(BoundaryRunState, later_steps_follow_the_series_of_the_listed_cells) {
    error_state = error_record{};
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;
    make_row_run(s);
    head_series(4, 10.2, 10.4);
    s.boundary_type[1] = 3, s.boundary_input[1] = 4;
    const double expected[] = {10.2, 10.3, 10.4};
    for (int step = 0; step < 3; ++step) {
        s.current_time = day_one + 0.25 * step;
        set_overland_boundary_values(s);
        s.boundary_input[3] = 0.5;  // taken at the first step only
        EXPECT_NEAR(s.boundary_value[1], expected[step], 1e-12) << "step " << step;
        EXPECT_EQ(s.boundary_value[3], 0.01);
    }
    EXPECT_EQ(s.boundary_series_cells, (std::vector<int>{1}));
    EXPECT_EQ(error_state.code, 0);
    destroy_run_state(s);
}

// ---- set-up from the OVERLAND_BOUNDARY table --------------------------------------

namespace fs = std::filesystem;
const std::string boundary_fixtures = std::string(ZAVRO_FIXTURES) + "/boundaries/";

// Nine cells: boundary.idx gives them the identifiers
//   1 2 3 4      cells 1 2 3 4
//   1 5 6 4            5 6 7 8
//   . . 1 .            . . 9 .
class BoundarySetup : public setup_test::SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(build_grid("1 1 1 1\n1 1 1 1\n0 0 1 0\n", "10 10 10 10\n10 10 10 10\n10 10 10 10\n"));
        s.ov_boundary = 1;
    }
    void TearDown() override {
        elevation_series_free_all();
        SetupTest::TearDown();
    }
    void use_table(const std::string& cmt_text = {}) {
        for (const char* name : {"boundary.cmt", "boundary.idx"})
            fs::copy_file(boundary_fixtures + name, dir / name, fs::copy_options::overwrite_existing);
        if (!cmt_text.empty()) write("boundary.cmt", cmt_text);
        s.mapping_table_given = 1;
        s.mapping_table_path = "boundary.cmt";
        s.maptable_present[maptable_check::overland_boundary] = 1;
    }
};

TEST_F(BoundarySetup, types_values_and_rating_curves_from_the_table) {
    ASSERT_EQ(read_elevation_series_file(boundary_fixtures + "curves.txt"), 2);
    use_table();
    const setup_test::outcome o = run([&] { init_overland_boundaries(s); });
    ASSERT_TRUE(o.ok()) << o.printed;
    const std::vector<int> types = {0, 0, 2, 6, 99, 0, 8, 7, 99, 0};
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(s.boundary_type[k], types[k]) << "cell " << k;
    // The two values of the listed cells 2, 3 and 7 (types 1 to 7), by position in the list.
    const std::vector<double> codes = {0, 2.9, 6, 7};
    const std::vector<double> inputs = {0, 105.0, 3, 4};
    ASSERT_EQ(s.boundary_value.size(), 3);
    ASSERT_EQ(s.boundary_input.size(), 3);
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(s.boundary_value[p], codes[p]) << "position " << p;
        EXPECT_EQ(s.boundary_input[p], inputs[p]) << "position " << p;
    }
    ASSERT_EQ(s.ov_boundary_records.size(), 10u);
    EXPECT_EQ(s.ov_boundary_records[3].rating_curve, elevation_series_find("culvert"));
    EXPECT_EQ(s.ov_boundary_records[7].rating_curve, elevation_series_find("spillway"));
    EXPECT_EQ(s.ov_boundary_records[6].rating_curve, nullptr);  // code 8 asks for the table, gets no curve
    // The step visits the pond, the culvert and the spillway only.
    EXPECT_EQ(s.boundary_cells, (std::vector<int>{2, 3, 7}));

    // The set-up state drives the step: the culvert cell (type 6) and its
    // receiving east neighbour, the pond (type 2) filled to 105 m.
    ASSERT_TRUE(run([&] { build_cell_connectivity(s); }).ok());
    s.overland_depth[3] = 0.5;
    set_overland_boundary_values(s);
    apply_overland_boundaries(s, 1.0);
    EXPECT_DOUBLE_EQ(s.overland_depth[2], 95.0);
    EXPECT_NEAR(s.overland_depth[4], 10 * 0.5 * 1.0 / 10000.0, 1e-12);  // q = 10 x 0.5 m head over 100 m cells
    EXPECT_NEAR(s.volume_gained_from_specified_discharge_boundary, 95.0 * 10000.0, 1e-6);
}

TEST_F(BoundarySetup, rating_table_read_only_for_codes_of_six_and_up_other_than_99) {
    const std::string head = "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP boundary.idx \"Boundary\"\nOVERLAND_BOUNDARY \"Boundary\"\n"
                             "NUM_IDS 6\nID\n";
    auto row = [](int id, const char* values) { return format_text("%6d %-79s%s\n", id, "cell", values); };
    struct code_case {
        const char* code;
        bool reads_curves;
    };
    for (const code_case c : {code_case{"99 0", false}, code_case{"5.99 1", false}, code_case{"8 0", true},
                              code_case{"-6 0", false}}) {
        SCOPED_TRACE(c.code);
        use_table(head + row(1, "0 0") + row(2, "1 0.01") + row(3, "3 1") + row(4, "99 0") + row(5, c.code) +
                  row(6, "4 2"));
        const setup_test::outcome o = run([&] { init_overland_boundaries(s); });
        ASSERT_TRUE(o.ok()) << o.printed;
        EXPECT_EQ(s.ov_boundary_records.size(), c.reads_curves ? 10u : 0u);
    }
}

TEST_F(BoundarySetup, missing_table_leaves_code_84_for_the_driver) {
    const setup_test::outcome o = run([&] { init_overland_boundaries(s); });
    EXPECT_EQ(o.code, 84);
    EXPECT_EQ(o.fatal, 0);
    EXPECT_EQ(o.printed, "");
    EXPECT_EQ(s.boundary_type.size(), 9);  // made before the table was looked for
}

TEST_F(BoundarySetup, bad_tables_stop_the_set_up) {
    // A curve name that finds no elevation series: code 86 with the fatal flag, for the driver to report.
    use_table();
    setup_test::outcome o = run([&] { init_overland_boundaries(s); });
    EXPECT_EQ(o.code, 86);
    EXPECT_EQ(o.fatal, 1);

    // A type that is no number of the int range names its cell.
    const std::string text = zavro_test::read_file(boundary_fixtures + "boundary.cmt");
    std::string huge = text;
    huge.replace(huge.find("6 3\n"), 3, "6e12 3");
    use_table(huge);
    o = run([&] { init_overland_boundaries(s); });
    EXPECT_EQ(o.fatal, 1);
    EXPECT_TRUE(o.has("cell 3 (row 1, column 3) the boundary type 6e+12")) << o.printed;
}

}  // namespace
